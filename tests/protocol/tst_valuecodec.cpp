/*
 * Checks the conversions between what a user types or reads and the 16-bit values in frames. Typed
 * numbers are parsed to an int, in tenths or whole, and then written as hex groups for a request.
 * In the other direction two received bytes become a signed number, which is then shown as text
 * with one decimal. The parsers report success by their return value and leave the output alone on
 * failure, and the tests start it with a marker to prove that.
 */
#include "valuecodec.h"

#include <QtTest>

class tst_valuecodec : public QObject
{
    Q_OBJECT

private slots:
    void tenthsFromText_data();
    void tenthsFromText();
    void wholeNumberFromText_data();
    void wholeNumberFromText();
    void groups_data();
    void groups();
    void signedValues_data();
    void signedValues();
    void textOfTenths_data();
    void textOfTenths();
};

void tst_valuecodec::tenthsFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("pair");
    QTest::newRow("1.5 gives 00 0F") << "1.5" << true << 15 << "00 0F";
    QTest::newRow("-0.5 gives FF FB") << "-0.5" << true << -5 << "FF FB";
    QTest::newRow("100 gives 03 E8") << "100" << true << 1000 << "03 E8";
    // Ties go to the even tenth, judged on the decimal digits: 0.15 is 1.5 tenths and 0.25 is 2.5,
    // and both give 2. A further digit such as in 0.2500001 breaks the tie and gives 3.
    QTest::newRow("0.15 tie rounds to even 2") << "0.15" << true << 2 << "00 02";
    QTest::newRow("0.25 tie rounds to even 2") << "0.25" << true << 2 << "00 02";
    QTest::newRow("0.05 tie rounds to even 0") << "0.05" << true << 0 << "00 00";
    QTest::newRow("-0.15 tie rounds to even -2") << "-0.15" << true << -2 << "FF FE";
    QTest::newRow("0.2500001 above the tie rounds up") << "0.2500001" << true << 3 << "00 03";
    QTest::newRow("0.1499999 below the tie rounds down") << "0.1499999" << true << 1 << "00 01";
    QTest::newRow("0.2501 rounds up") << "0.2501" << true << 3 << "00 03";
    // -0.4 tenths rounds to plain 0, with the pair 00 00 and no trace of the sign.
    QTest::newRow("-0.04 gives 0") << "-0.04" << true << 0 << "00 00";
    QTest::newRow("blanks around 12.7") << "  12.7 " << true << 127 << "00 7F";
    QTest::newRow("+3") << "+3" << true << 30 << "00 1E";
    QTest::newRow(".5") << ".5" << true << 5 << "00 05";
    QTest::newRow("5.") << "5." << true << 50 << "00 32";
    QTest::newRow("3276.7 the largest") << "3276.7" << true << 32767 << "7F FF";
    QTest::newRow("-3276.8 the smallest") << "-3276.8" << true << -32768 << "80 00";
    QTest::newRow("3276.74 rounds into range") << "3276.74" << true << 32767 << "7F FF";
    // The limits apply to the rounded value. -32768.5 tenths goes to the even -32768 and still
    // fits, while 32767.5 in the next row goes to the even 32768 and does not.
    QTest::newRow("-3276.85 tie rounds to even -32768") << "-3276.85" << true << -32768 << "80 00";
    QTest::newRow("3276.75 rounds out of range") << "3276.75" << false << 0 << "";
    QTest::newRow("-3276.9 out of range") << "-3276.9" << false << 0 << "";
    // Far more digits than an int can hold have to end in a refusal, not in a wrapped number.
    QTest::newRow("huge 99999999999999999999") << "99999999999999999999" << false << 0 << "";
    QTest::newRow("empty") << "" << false << 0 << "";
    QTest::newRow("blank") << " " << false << 0 << "";
    QTest::newRow("point alone") << "." << false << 0 << "";
    QTest::newRow("sign alone") << "-" << false << 0 << "";
    QTest::newRow("1e3") << "1e3" << false << 0 << "";
    QTest::newRow("0x10") << "0x10" << false << 0 << "";
    QTest::newRow("12abc") << "12abc" << false << 0 << "";
    QTest::newRow("+-1") << "+-1" << false << 0 << "";
    QTest::newRow("1.2.3") << "1.2.3" << false << 0 << "";
    QTest::newRow("comma 1,5") << "1,5" << false << 0 << "";
    QTest::newRow("inner blank 1 5") << "1 5" << false << 0 << "";
    // U+FF11 is a digit to Unicode, but only the ASCII digits count here.
    QTest::newRow("fullwidth digit") << QString::fromUtf16(u"\uFF11") << false << 0 << "";
}

void tst_valuecodec::tenthsFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, tenths);
    QFETCH(QString, pair);
    // A value that no row expects, so a refused text that changed it would show.
    int got = 12345;
    QCOMPARE(parseTenths(text, got), ok);
    if (ok) {
        QCOMPARE(got, tenths);
        // Negative tenths are sent as two's complement, high byte first: -5 is 65536 - 5 = 65531,
        // so FF FB.
        QCOMPARE(signedTenthsPair(got), pair);
    } else {
        QCOMPARE(got, 12345);
    }
}

void tst_valuecodec::wholeNumberFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("0") << "0" << true << 0;
    QTest::newRow("65535") << "65535" << true << 65535;
    QTest::newRow("blanks around 17") << " 17  " << true << 17;
    QTest::newRow("leading zeros 007") << "007" << true << 7;
    QTest::newRow("65536 too big") << "65536" << false << 0;
    QTest::newRow("-1 too small") << "-1" << false << 0;
    // This is 2^32 + 1, which would come out as an acceptable 1 if it were cut to 32 bits.
    QTest::newRow("4294967297 wraps nowhere") << "4294967297" << false << 0;
    QTest::newRow("1.0 not whole") << "1.0" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("1e3") << "1e3" << false << 0;
    QTest::newRow("0x10") << "0x10" << false << 0;
    QTest::newRow("12abc") << "12abc" << false << 0;
    QTest::newRow("+-1") << "+-1" << false << 0;
}

void tst_valuecodec::wholeNumberFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    int got = -7;
    QCOMPARE(parseWholeNumber(text, 0, 65535, got), ok);
    // On a refusal the marker -7, which lies outside the permitted 0 to 65535, has to be still
    // there.
    QCOMPARE(got, ok ? value : -7);
}

// The functions are called while the rows are built, so the test itself only compares two texts.
void tst_valuecodec::groups_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("expected");
    QTest::newRow("address 0 gives 00") << addressGroup(0) << "00";
    QTest::newRow("address 17 gives 11") << addressGroup(17) << "11";
    // A single group keeps the low byte: 300 is 0x012C and gives 2C. Nothing is refused at this
    // point, so the range has to be checked before, as parseWholeNumber does.
    QTest::newRow("address 300 gives 2C") << addressGroup(300) << "2C";
    QTest::newRow("address 65535 gives FF") << addressGroup(65535) << "FF";
    // An index of -1 is not refused either; its low byte is FF.
    QTest::newRow("index -1 gives FF") << indexGroup(-1) << "FF";
    QTest::newRow("index 11 gives 0B") << indexGroup(11) << "0B";
    QTest::newRow("unsigned 300 gives 01 2C") << unsignedPair(300) << "01 2C";
    QTest::newRow("unsigned 65535 gives FF FF") << unsignedPair(65535) << "FF FF";
    QTest::newRow("unsigned 0 gives 00 00") << unsignedPair(0) << "00 00";
}

void tst_valuecodec::groups()
{
    QFETCH(QString, got);
    QFETCH(QString, expected);
    QCOMPARE(got, expected);
}

void tst_valuecodec::signedValues_data()
{
    QTest::addColumn<int>("hi");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("value");
    QTest::newRow("00 EB is 235") << 0x00 << 0xEB << 235;
    QTest::newRow("7F FF is 32767") << 0x7F << 0xFF << 32767;
    QTest::newRow("80 00 is -32768") << 0x80 << 0x00 << -32768;
    // 0xFFF1 is 65521, less 65536 is -15.
    QTest::newRow("FF F1 is -15") << 0xFF << 0xF1 << -15;
    QTest::newRow("F8 00 is -2048") << 0xF8 << 0x00 << -2048;
}

void tst_valuecodec::signedValues()
{
    QFETCH(int, hi);
    QFETCH(int, lo);
    QFETCH(int, value);
    // Preset to a number that no row expects, so the test fails if the call does not write it. A
    // float holds each 16-bit integer exactly.
    float nums = 99.0f;
    byte_to_Integer(nums, quint8(hi), quint8(lo));
    QCOMPARE(nums, float(value));
    QCOMPARE(signedValue(quint8(hi), quint8(lo)), value);
}

void tst_valuecodec::textOfTenths_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<QString>("tenths");
    QTest::addColumn<QString>("temperature");
    QTest::newRow("235 is 23.5") << 235 << "23.5" << "23.5";
    // Whole degrees are shown without a decimal: 200 is "20", not "20.0".
    QTest::newRow("200 is 20") << 200 << "20" << "20";
    // Dividing -5 by 10 as integers gives 0 and loses the sign, so the minus has to be kept
    // separately or come from a different calculation.
    QTest::newRow("-5 is -0.5") << -5 << "-0.5" << "-0.5";
    QTest::newRow("-15 is -1.5") << -15 << "-1.5" << "-1.5";
    QTest::newRow("0 is 0") << 0 << "0" << "0";
    // -2048 is the word F8 00, the fault marker of a temperature. tenthsText treats it as a plain
    // number, so temperatureText is the one to use for measured values.
    QTest::newRow("-2048 is 错误 only as a temperature") << -2048 << "-204.8" << QString::fromUtf8("错误");
    QTest::newRow("-2037 is -203.7") << -2037 << "-203.7" << "-203.7";
    QTest::newRow("-32768 is -3276.8") << -32768 << "-3276.8" << "-3276.8";
    QTest::newRow("32767 is 3276.7") << 32767 << "3276.7" << "3276.7";
}

void tst_valuecodec::textOfTenths()
{
    QFETCH(int, v);
    QFETCH(QString, tenths);
    QFETCH(QString, temperature);
    QCOMPARE(tenthsText(v), tenths);
    QCOMPARE(temperatureText(v), temperature);
}

QTEST_APPLESS_MAIN(tst_valuecodec)
#include "tst_valuecodec.moc"
