/*
 * Table-driven Qt tests that hand byte arrays straight to the RTU framing code, with no port,
 * timer or master involved. Qt Test runs each test slot once per row of the matching `_data` slot,
 * and the columns are fetched by name, so a name or type changed in one must change in the other.
 * Hex strings in the tables become bytes through the two helpers at the top, one of which adds the
 * checksum with the project's own `appendCrc`.
 */
#include "frame.h"
#include "modbusframer.h"

#include <QTest>

// The RTU framer: the bytes of each kind of request, a request read back from
// its frame, and the reply found in what came, with the words it carries.

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray withCrc(const char *text)
{
    return appendCrc(hex(text));
}

} // namespace

class tst_ModbusFramer : public QObject
{
    Q_OBJECT

private slots:
    void encodesAndReadsBack_data();
    void encodesAndReadsBack();
    void findsTheReply_data();
    void findsTheReply();
    void replyRegisters_data();
    void replyRegisters();
};

void tst_ModbusFramer::encodesAndReadsBack_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("replyLength");
    // The checksum 44 03 is spelled out here, so this row checks it independently of `appendCrc`.
    // The reply takes 9 bytes: address, function, byte count, 2 * 2 data bytes and 2 of CRC.
    QTest::newRow("read") << ModbusRequest::readRegisters(1, 0x0028, 2) << hex("01 03 00 28 00 02 44 03") << 9;
    QTest::newRow("write one") << ModbusRequest::writeRegister(2, 0x01F4, 0xFFF6)
                               << withCrc("02 06 01 F4 FF F6") << 8;
    // The reply carries only the start and count, not the values: 1 + 1 + 2 + 2 + 2 = 8 bytes,
    // against 13 sent.
    QTest::newRow("write two") << ModbusRequest::writeRegisters(1, 0x0258, {0, 1})
                               << withCrc("01 10 02 58 00 02 04 00 00 00 01") << 8;
    QTest::newRow("other function") << ModbusRequest::other(1, 0x11, QByteArray()) << withCrc("01 11") << -1;
    // A read's data is four bytes, start and count. With three, the request stays raw despite
    // function 03, and its reply length is unknown, -1.
    QTest::newRow("read with stray data") << ModbusRequest::other(1, 0x03, hex("00 28 00"))
                                          << withCrc("01 03 00 28 00") << -1;
}

// What goes on the line is exact to the byte, and a frame typed or composed
// is the request it reads as.
void tst_ModbusFramer::encodesAndReadsBack()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, frame);
    QFETCH(int, replyLength);
    const RtuFramer &framer = RtuFramer::instance();
    QCOMPARE(framer.encode(request), frame);
    QCOMPARE(framer.expectedLength(request), replyLength);
    const std::optional<ModbusRequest> back = ModbusRequest::fromRtuFrame(frame);
    // Ends the row here on failure, before `back` is dereferenced.
    QVERIFY(back);
    QCOMPARE(framer.encode(*back), frame);
    // Equal bytes alone would not show this: a raw request can encode to the same frame without
    // its start and values being parsed.
    QCOMPARE(back->function, request.function);
    QCOMPARE(back->first, request.first);
    QCOMPARE(back->values, request.values);
}

void tst_ModbusFramer::findsTheReply_data()
{
    using K = ModbusFramer::Found::Kind;
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("length");
    const ModbusRequest read = ModbusRequest::readRegisters(1, 0x0028, 1);
    const QByteArray reply = withCrc("01 03 02 00 FA");
    QTest::newRow("whole") << read << reply << int(K::Reply) << 0 << 7;
    QTest::newRow("after noise") << read << hex("FF 00") + reply << int(K::Reply) << 2 << 7;
    QTest::newRow("half") << read << reply.left(4) << int(K::Nothing) << 0 << 0;
    QTest::newRow("bad crc") << read << hex("01 03 02 00 FA 00 00") << int(K::Nothing) << 0 << 0;
    // An exception sets the top bit of the function, 0x03 to 0x83, and is found at 5 bytes
    // although the read expects 7.
    QTest::newRow("exception") << read << withCrc("01 83 02") << int(K::Exception) << 0 << 5;
    QTest::newRow("another station") << read << withCrc("02 03 02 00 FA") << int(K::WrongStation) << 0 << 7;
    QTest::newRow("two registers for one") << read << withCrc("01 03 04 00 FA 00 FB") << int(K::WrongReply) << 0
                                           << 9;
    // Length (3 + 4 + 2 = 9) and CRC both fit the request, but the count byte says 2 where 4 data
    // bytes follow.
    QTest::newRow("count against its bytes") << ModbusRequest::readRegisters(1, 0x28, 2)
                                             << withCrc("01 03 02 00 FA 00 FB") << int(K::WrongReply) << 0 << 9;
    QTest::newRow("any station for address 0") << ModbusRequest::readRegisters(0, 0x28, 1)
                                               << withCrc("07 03 02 00 FA") << int(K::Reply) << 0 << 7;
    QTest::newRow("write echo") << ModbusRequest::writeRegister(1, 0x01F4, 5) << withCrc("01 06 01 F4 00 05")
                                << int(K::Reply) << 0 << 8;
}

void tst_ModbusFramer::findsTheReply()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, input);
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(int, length);
    const ModbusFramer::Found found = RtuFramer::instance().find(input, request, 0);
    QCOMPARE(int(found.kind), kind);
    // Without a frame there is no position to check; the zeros in those rows are only fillers.
    if (kind == ModbusFramer::Found::Nothing)
        return;
    QCOMPARE(found.offset, offset);
    QCOMPARE(found.length, length);
}

void tst_ModbusFramer::replyRegisters_data()
{
    QTest::addColumn<ModbusRequest>("request");
    // The frame without its address and CRC.
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QVector<quint16>>("words");
    const ModbusRequest two = ModbusRequest::readRegisters(1, 0x28, 2);
    QTest::newRow("two words") << two << hex("03 04 00 FA FF 38") << QVector<quint16>{0x00FA, 0xFF38};
    // The count promises 4 bytes but 2 are there: only words actually present are returned.
    QTest::newRow("count beyond its bytes") << two << hex("03 04 00 FA") << QVector<quint16>{0x00FA};
    QTest::newRow("odd byte left") << two << hex("03 03 00 FA FF") << QVector<quint16>{0x00FA};
    QTest::newRow("exception") << two << hex("83 02") << QVector<quint16>{};
    // The word is the value after the register address 01 F4.
    QTest::newRow("single write echo") << ModbusRequest::writeRegister(1, 0x1F4, 5) << hex("06 01 F4 00 05")
                                       << QVector<quint16>{5};
}

void tst_ModbusFramer::replyRegisters()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, pdu);
    QFETCH(QVector<quint16>, words);
    // The `::` is needed because this slot hides the free function of the same name.
    QCOMPARE(::replyRegisters(pdu, request), words);
}

QTEST_GUILESS_MAIN(tst_ModbusFramer)
#include "tst_modbusframer.moc"
