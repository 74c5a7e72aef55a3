/*
 * Feeds hand-written frames to the helpers that take register words out of them. One group reads
 * the reply to a read request, either as the whole list or as one register with or without sign.
 * The other splits a request into function, first register, count and values. Many rows have
 * lengths that contradict the byte count, to fix what is returned when the two disagree.
 */
#include "frame.h"
#include "registerwords.h"

#include <QTest>

// The registers of frames as words. The helpers check no CRC (the link has
// done so), so the last two bytes of these frames are 00 00.
class tst_RegisterWords : public QObject
{
    Q_OBJECT

private slots:
    void readReply_data();
    void readReply();
    void replyValue_data();
    void replyValue();
    void request_data();
    void request();
};

namespace {

// Uses the strict parser of the frame code, so the bytes have to be separated by single blanks.
QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

} // namespace

void tst_RegisterWords::readReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVector<quint16>>("words");
    QTest::newRow("two registers, high byte first")
        << hex("01 03 04 00 EB FF FB 00 00") << QVector<quint16>{0x00EB, 0xFFFB};
    // The count announces 6 bytes, but only 4 lie between the header and the CRC, so two words
    // come back and the CRC bytes are not read as data.
    QTest::newRow("byte count beyond the bytes: only those carried before the CRC")
        << hex("01 03 06 00 EB FF FB 00 00") << QVector<quint16>{0x00EB, 0xFFFB};
    QTest::newRow("bytes beyond the byte count: only those it announces")
        << hex("01 03 02 00 EB FF FB 00 00") << QVector<quint16>{0x00EB};
    // Three data bytes make one word; the leftover FF is dropped.
    QTest::newRow("odd byte count: whole registers only")
        << hex("01 03 03 00 EB FF 00 00") << QVector<quint16>{0x00EB};
    QTest::newRow("no data") << hex("01 03 00 00 00") << QVector<quint16>{};
    // Four bytes cannot hold address, function, byte count and a two-byte CRC.
    QTest::newRow("shorter than a reply") << hex("01 03 02 00") << QVector<quint16>{};
}

void tst_RegisterWords::readReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QVector<quint16>, words);
    QCOMPARE(readReplyRegisters(reply), words);
}

void tst_RegisterWords::replyValue_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<int>("value");
    // 0xFFFB is 65531 unsigned and 65531 - 65536 = -5 signed.
    QTest::newRow("FFFB signed") << 1 << true << -5;
    QTest::newRow("FFFB unsigned") << 1 << false << 65531;
    QTest::newRow("00EB signed") << 0 << true << 235;
    // The frame holds registers 0 and 1. Index 2 gives 0, which looks the same as a register that
    // really holds 0.
    QTest::newRow("a register the reply lacks") << 2 << true << 0;
}

void tst_RegisterWords::replyValue()
{
    QFETCH(int, index);
    QFETCH(bool, isSigned);
    QFETCH(int, value);
    QCOMPARE(replyRegisterValue(hex("01 03 04 00 EB FF FB 00 00"), index, isSigned), value);
}

void tst_RegisterWords::request_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint16>>("values");
    QTest::newRow("read 0028, two") << hex("01 03 00 28 00 02 00 00") << true << 0x03 << 0x0028 << 2
                                    << QVector<quint16>{};
    // A single write carries no count in the frame; it is reported as 1.
    QTest::newRow("write 01F4 with -0.5") << hex("01 06 01 F4 FF FB 00 00") << true << 0x06 << 0x01F4 << 1
                                          << QVector<quint16>{0xFFFB};
    QTest::newRow("write two from 01F4") << hex("01 10 01 F4 00 02 04 00 0F FF FB 00 00") << true << 0x10
                                         << 0x01F4 << 2 << QVector<quint16>{0x000F, 0xFFFB};
    // The count stays at the announced 2 while the values hold just the one word carried, so loops
    // over the values have to go by their own size.
    QTest::newRow("write of two carrying one: the one")
        << hex("01 10 01 F4 00 02 04 00 0F 00 00") << true << 0x10 << 0x01F4 << 2 << QVector<quint16>{0x000F};
    // A refused frame has its function, first register and count at 0 and its values empty.
    QTest::newRow("seven bytes: no request") << hex("01 06 01 F4 00 0F 00") << false << 0 << 0 << 0
                                             << QVector<quint16>{};
}

void tst_RegisterWords::request()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QFETCH(int, function);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QVector<quint16>, values);
    const RequestRegisters r = requestRegisters(frame);
    QCOMPARE(r.valid, valid);
    QCOMPARE(int(r.function), function);
    QCOMPARE(int(r.first), first);
    QCOMPARE(r.count, count);
    QCOMPARE(r.values, values);
}

QTEST_GUILESS_MAIN(tst_RegisterWords)
#include "tst_registerwords.moc"
