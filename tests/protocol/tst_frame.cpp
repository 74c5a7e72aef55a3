/*
 * Checks the path from typed hex text to a finished request frame, and the check made on a
 * received one. Text is split at blanks into bytes, the CRC is computed over them and appended
 * with its low byte first. CheckCRC goes the other way and compares the last two bytes counted
 * with the CRC of those before them. Byte counts are passed apart from the arrays, so several rows
 * use counts that disagree with the array size.
 */
#include "frame.h"

#include <QtTest>

class tst_frame : public QObject
{
    Q_OBJECT

private slots:
    void completion_data();
    void completion();
    void completionRefusesBadText_data();
    void completionRefusesBadText();
    void crcCatalogueCheckValue();
    void crcOfNothing();
    void crcCountsOnlyNums_data();
    void crcCountsOnlyNums();
    void checkReceivedFrame_data();
    void checkReceivedFrame();
    void checkEveryChangedByteFails();
    void textToBytes_data();
    void textToBytes();
    void bytesToText_data();
    void bytesToText();
};

// fromHex skips characters that are not hex digits, so the literals may group their digits with
// blanks.
static QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

void tst_frame::completion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");
    QTest::newRow("00 03 00 00 00 05 scan probe") << "00 03 00 00 00 05" << "00 03 00 00 00 05 84 18";
    QTest::newRow("01 03 00 28 00 01 channel 1 read") << "01 03 00 28 00 01" << "01 03 00 28 00 01 04 02";
    QTest::newRow("01 06 00 03 00 05 rate write") << "01 06 00 03 00 05" << "01 06 00 03 00 05 B9 C9";
    // Digits may be typed in lower case but come back in upper case. The CRC 0x0BF8 ends the frame
    // as F8 0B.
    QTest::newRow("lowercase 01 03 02 00 eb") << "01 03 02 00 eb" << "01 03 02 00 EB F8 0B";
    QTest::newRow("blanks around 01 03 02 00 EB") << "  01 03 02 00 EB " << "01 03 02 00 EB F8 0B";
}

void tst_frame::completion()
{
    QFETCH(QString, text);
    QFETCH(QString, frame);
    // Starts as the opposite of the expected result, so the test passes only if the call sets it.
    bool ok = false;
    QCOMPARE(GetHEXString(CompleteRequest(text, &ok)), frame);
    QVERIFY(ok);
}

void tst_frame::completionRefusesBadText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty text") << "";
    QTest::newRow("only blanks") << "   ";
    // Blanks at the ends are dropped, but two between bytes leave an empty piece, which is
    // refused.
    QTest::newRow("double blank 01  03") << "01  03";
    QTest::newRow("not hex 01 0G") << "01 0G";
    // Pieces are judged by value: hex 100 is 256, one more than a byte holds.
    QTest::newRow("above FF 01 100") << "01 100";
    QTest::newRow("sign -1") << "01 -1";
    QTest::newRow("prefix 0x10") << "0x10";
}

void tst_frame::completionRefusesBadText()
{
    QFETCH(QString, text);
    bool ok = true;
    QVERIFY(CompleteRequest(text, &ok).isEmpty());
    QVERIFY(!ok);
    // Set back to true, since the call above has left it false and would hide a parser that does
    // not report.
    ok = true;
    QVERIFY(GetByteArrForHexString(text, QStringLiteral(" "), &ok).isEmpty());
    QVERIFY(!ok);
}

void tst_frame::crcCatalogueCheckValue()
{
    // CRC-16/MODBUS check value of the CRC catalogue: 0x4B37 over "123456789".
    const QByteArray data("123456789");
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(data, data.size(), crcL, crcH);
    QCOMPARE(crcL, quint8(0x37));
    QCOMPARE(crcH, quint8(0x4B));
}

// CRC-16/MODBUS starts from 0xFFFF and has no final inversion, so counting no bytes returns that
// start value. The array is not empty here, which shows that the count decides.
void tst_frame::crcOfNothing()
{
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(bytes("0103"), 0, crcL, crcH);
    QCOMPARE(crcL, quint8(0xFF));
    QCOMPARE(crcH, quint8(0xFF));
}

void tst_frame::crcCountsOnlyNums_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<int>("crcL");
    QTest::addColumn<int>("crcH");
    QTest::newRow("01 03 02 00 EB with trailing bytes, Nums 5") << bytes("010302 00EB 1234") << 5 << 0xF8 << 0x0B;
    QTest::newRow("01 alone, Nums 1") << bytes("01FFFF") << 1 << 0x7E << 0x80;
    // GetCRC cuts a count that is too large down to the array: 9 over one byte gives the same 7E
    // 80 as 1.
    QTest::newRow("Nums beyond the array counts the array") << bytes("01") << 9 << 0x7E << 0x80;
}

void tst_frame::crcCountsOnlyNums()
{
    QFETCH(QByteArray, data);
    QFETCH(int, nums);
    QFETCH(int, crcL);
    QFETCH(int, crcH);
    quint8 l = 0;
    quint8 h = 0;
    GetCRC(data, nums, l, h);
    QCOMPARE(int(l), crcL);
    QCOMPARE(int(h), crcH);
}

void tst_frame::checkReceivedFrame_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("nums");
    QTest::addColumn<bool>("passes");
    QTest::newRow("01 03 02 00 EB F8 0B") << bytes("01030200EBF80B") << 7 << true;
    QTest::newRow("01 03 02 00 EB 0B F8 CRC bytes swapped") << bytes("01030200EB0BF8") << 7 << false;
    QTest::newRow("01 7E 80 three bytes") << bytes("017E80") << 3 << true;
    QTest::newRow("01 80 7E three bytes wrong") << bytes("01807E") << 3 << false;
    // FF FF equals the CRC of no bytes, so a plain comparison would match. It has to fail because
    // no data byte comes before the CRC; three bytes are the shortest frame that passes.
    QTest::newRow("FF FF two bytes") << bytes("FFFF") << 2 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
    // Unlike GetCRC, the check refuses a count beyond the array instead of cutting it down, even
    // though the first three bytes would pass.
    QTest::newRow("Nums beyond the array") << bytes("017E80") << 4 << false;
    QTest::newRow("Nums shorter than the array checks the head") << bytes("017E80AA") << 3 << true;
    QTest::newRow("negative Nums") << bytes("017E80") << -1 << false;
}

void tst_frame::checkReceivedFrame()
{
    QFETCH(QByteArray, data);
    QFETCH(int, nums);
    QFETCH(bool, passes);
    QCOMPARE(CheckCRC(data, nums), passes);
}

// Flips each bit of a good frame in turn, 7 bytes by 8 bits or 56 frames, the two CRC bytes
// included. A CRC detects any single-bit error, so none may pass.
void tst_frame::checkEveryChangedByteFails()
{
    const QByteArray good = bytes("01030200EBF80B");
    for (int i = 0; i < good.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = good;
            bad[i] = static_cast<char>(bad.at(i) ^ (1 << bit));
            QVERIFY2(!CheckCRC(bad, bad.size()), qPrintable(GetHEXString(bad)));
        }
    }
}

void tst_frame::textToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("leading and trailing blanks") << "  01 0A ff  " << bytes("010AFF");
    QTest::newRow("single digit piece 5") << "5" << bytes("05");
    // The number of digits in a piece is free as long as its value fits a byte: 000A is 0A, and a
    // lone 1 is 01.
    QTest::newRow("leading zeros 000A") << "000A 1" << bytes("0A01");
    QTest::newRow("mixed case aB") << "aB Cd" << bytes("ABCD");
}

void tst_frame::textToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    bool ok = false;
    QCOMPARE(GetByteArrForHexString(text, QStringLiteral(" "), &ok), expected);
    QVERIFY(ok);
}

void tst_frame::bytesToText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty array") << QByteArray() << QString();
    QTest::newRow("0A not A") << bytes("0A") << "0A";
    QTest::newRow("uppercase AB CD EF") << bytes("ABCDEF") << "AB CD EF";
    QTest::newRow("00 and FF") << bytes("00FF") << "00 FF";
}

void tst_frame::bytesToText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(GetHEXString(data), text);
}

QTEST_APPLESS_MAIN(tst_frame)
#include "tst_frame.moc"
