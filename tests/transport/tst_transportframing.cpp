/*
 * Compares hex strings with what the framer, the codec and the backoff return, so no event loop is
 * needed. QtTest pairs each function ending in _data with the test of the same name, which then
 * runs once for each row. The MBAP search has to pick out the frame that answers one given request
 * and pass over the others. The telnet test collects data and events apart from one stream, and
 * the backoff test depends on the order of the calls to next().
 */
#include "mbapframer.h"
#include "reconnectbackoff.h"
#include "telnetcodec.h"

#include <QTest>

// The bytes of the network transports without a network: MBAP frames and
// the reply found among them, the telnet layer's doubling and commands, and
// the waits between reconnection tries.

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class tst_TransportFraming : public QObject
{
    Q_OBJECT

private slots:
    void mbapEncodes_data();
    void mbapEncodes();
    void mbapFinds_data();
    void mbapFinds();
    void telnetDecodes_data();
    void telnetDecodes();
    void telnetSubnegotiationIsBounded();
    void backoffDoubles();
};

// The length field counts the unit byte and what follows it: reading registers gives 00 06, for
// unit, function, two address bytes and two count bytes. The reply length counts the whole frame,
// so two registers take 7 header bytes, function, byte count and 4 data bytes, 13 in all.
void tst_TransportFraming::mbapEncodes_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<int>("transaction");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("replyLength");
    // As mbpoll -m tcp writes them.
    QTest::newRow("00 01 00 00 00 06 01 03 00 28 00 02")
        << ModbusRequest::readRegisters(1, 0x0028, 2) << 1 << hex("00 01 00 00 00 06 01 03 00 28 00 02") << 13;
    // The reply to a write repeats the address and the value or count, so it takes 7 + 5 = 12
    // bytes however many registers went out.
    QTest::newRow("12 34 00 00 00 06 F7 06 01 F4 FF F6")
        << ModbusRequest::writeRegister(247, 0x01F4, 0xFFF6) << 0x1234 << hex("12 34 00 00 00 06 F7 06 01 F4 FF F6")
        << 12;
    QTest::newRow("FF FF 00 00 00 0B 01 10 02 58 00 02 04 00 00 00 01")
        << ModbusRequest::writeRegisters(1, 0x0258, {0, 1}) << 0xFFFF
        << hex("FF FF 00 00 00 0B 01 10 02 58 00 02 04 00 00 00 01") << 12;
    // The length of a reply to a function given as raw bytes cannot be told beforehand, which
    // expectedLength() reports as -1.
    QTest::newRow("00 05 00 00 00 02 01 11") << ModbusRequest::other(1, 0x11, QByteArray()) << 5
                                             << hex("00 05 00 00 00 02 01 11") << -1;
}

void tst_TransportFraming::mbapEncodes()
{
    QFETCH(ModbusRequest, request);
    QFETCH(int, transaction);
    QFETCH(QByteArray, frame);
    QFETCH(int, replyLength);
    QCOMPARE(MbapFramer::instance().encode(request, quint16(transaction)), frame);
    QCOMPARE(MbapFramer::instance().expectedLength(request), replyLength);
}

void tst_TransportFraming::mbapFinds_data()
{
    using K = ModbusFramer::Found::Kind;
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QVector<quint16>>("registers");
    const QByteArray reply = hex("00 07 00 00 00 05 01 03 02 00 FA");
    const QByteArray older = hex("00 06 00 00 00 05 01 03 02 01 00");
    QTest::newRow("the reply") << reply << int(K::Reply) << 0 << QVector<quint16>{0x00FA};
    // Nine bytes hold the header, function and byte count, but the length field 00 05 promises 6 +
    // 5 = 11 bytes, so the frame is not whole yet.
    QTest::newRow("half of it") << reply.left(9) << int(K::Nothing) << 0 << QVector<quint16>{};
    QTest::newRow("older reply alone") << older << int(K::Nothing) << 0 << QVector<quint16>{};
    // The older reply carries transaction 6 and is 11 bytes long, so the match starts at offset
    // 11. Taking the first whole frame would give 0x0100 instead of 0x00FA.
    QTest::newRow("older reply, then the reply") << older + reply << int(K::Reply) << 11 << QVector<quint16>{0x00FA};
    QTest::newRow("another unit's, then the reply")
        << hex("00 07 00 00 00 05 02 03 02 01 00") + reply << int(K::Reply) << 11 << QVector<quint16>{0x00FA};
    QTest::newRow("noise, then the reply") << hex("FF 00 13") + reply << int(K::Reply) << 3
                                           << QVector<quint16>{0x00FA};
    QTest::newRow("protocol 1 is not Modbus") << hex("00 07 00 01 00 05 01 03 02 00 FA") << int(K::Nothing) << 0
                                              << QVector<quint16>{};
    QTest::newRow("length 65535 is no frame") << hex("00 07 00 00 FF FF 01 03 02 00 FA") << int(K::Nothing) << 0
                                              << QVector<quint16>{};
    // 0x83 is function 03 with the top bit set, the mark of an exception.
    QTest::newRow("exception 02") << hex("00 07 00 00 00 03 01 83 02") << int(K::Exception) << 0
                                  << QVector<quint16>{};
    // Transaction and unit match in this row and the next, so the frame counts as found but does
    // not fit the request: WrongReply, not Nothing.
    QTest::newRow("count of 4 for one register") << hex("00 07 00 00 00 07 01 03 04 00 FA 00 01")
                                                 << int(K::WrongReply) << 0 << QVector<quint16>{};
    QTest::newRow("another function") << hex("00 07 00 00 00 05 01 04 02 00 FA") << int(K::WrongReply) << 0
                                      << QVector<quint16>{};
}

// A reply to read one register at station 1, sent as transaction 7.
void tst_TransportFraming::mbapFinds()
{
    QFETCH(QByteArray, input);
    QFETCH(int, kind);
    QFETCH(int, offset);
    QFETCH(QVector<quint16>, registers);
    const ModbusRequest request = ModbusRequest::readRegisters(1, 0x0028, 1);
    const MbapFramer &framer = MbapFramer::instance();
    const ModbusFramer::Found found = framer.find(input, request, 7);
    QCOMPARE(int(found.kind), kind);
    // The offset means nothing without a frame; the 0 in those rows is a filler.
    if (found.kind == ModbusFramer::Found::Nothing)
        return;
    QCOMPARE(found.offset, offset);
    // Cutting by offset and length keeps older replies and noise out of pdu(), so the registers
    // also check where the frame was cut.
    if (found.kind == ModbusFramer::Found::Reply)
        QCOMPARE(replyRegisters(framer.pdu(input.mid(found.offset, found.length)), request), registers);
}

void tst_TransportFraming::telnetDecodes_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("events"); // verb option, or FA option data... for each
    QTest::newRow("plain") << hex("01 03 02") << hex("01 03 02") << QByteArray();
    QTest::newRow("doubled FF is one") << hex("01 FF FF 02") << hex("01 FF 02") << QByteArray();
    QTest::newRow("DO 44 between data") << hex("01 FF FD 2C 02") << hex("01 02") << hex("FD 2C");
    QTest::newRow("rate answer 9600") << hex("FF FA 2C 65 00 00 25 80 FF F0 07") << hex("07")
                                      << hex("FA 2C 65 00 00 25 80");
    // FF FF inside stands for one FF byte, and it is the following FF F0 that ends the
    // sub-negotiation.
    QTest::newRow("doubled FF in a sub-negotiation") << hex("FF FA 2C 65 00 00 FF FF FF F0") << QByteArray()
                                                     << hex("FA 2C 65 00 00 FF");
    QTest::newRow("NOP and GA carry nothing") << hex("FF F1 05 FF F9 06") << hex("05 06") << QByteArray();
    // The WILL (FB) inside the unfinished sub-negotiation breaks it off: its bytes are dropped
    // without an event, and 09 is data again.
    QTest::newRow("sub-negotiation broken off by a command") << hex("FF FA 2C 65 FF FB 01 09") << hex("09")
                                                             << hex("FB 01");
}

void tst_TransportFraming::telnetDecodes()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, events);
    // Whole, and a byte at a time: the layer keeps its state across reads.
    for (const bool bytewise : {false, true}) {
        // A new codec for each pass, so that nothing left by the first can help the second.
        TelnetCodec codec;
        QByteArray seen;
        codec.setHandlers(
            [&seen](quint8 verb, quint8 option) {
                seen.append(char(verb));
                seen.append(char(option));
            },
            [&seen](quint8 option, const QByteArray &sub) {
                seen.append(char(TelnetCodec::kSb));
                seen.append(char(option));
                seen.append(sub);
            });
        QByteArray out;
        if (bytewise) {
            for (char c : stream)
                codec.decode(QByteArray(1, c), out);
        } else {
            codec.decode(stream, out);
        }
        QCOMPARE(out, data);
        QCOMPARE(seen.toHex(' '), events.toHex(' '));
    }
    QCOMPARE(TelnetCodec::escape(hex("01 FF 02 FF")), hex("01 FF FF 02 FF FF"));
}

// A sub-negotiation that never ends keeps no more than its bound, and the
// stream is read again after its end.
void tst_TransportFraming::telnetSubnegotiationIsBounded()
{
    TelnetCodec codec;
    int subs = 0;
    qsizetype longest = 0;
    codec.setHandlers({}, [&](quint8, const QByteArray &sub) {
        ++subs;
        longest = std::max(longest, sub.size());
    });
    QByteArray out;
    codec.decode(hex("FF FA 2C"), out);
    // A megabyte of 41 has no FF in it, so nothing can end the sub-negotiation early.
    const QByteArray junk(1 << 20, '\x41');
    codec.decode(junk, out);
    codec.decode(hex("FF F0 01 02"), out);
    QCOMPARE(out, hex("01 02"));
    QCOMPARE(subs, 1);
    QCOMPARE(longest, qsizetype(TelnetCodec::kMaxSubnegotiation));
    // The option byte 2C is not counted against the bound: exactly kMaxSubnegotiation of the junk
    // bytes are kept and the rest are counted as dropped.
    QCOMPARE(codec.droppedBytes(), qint64(junk.size() - TelnetCodec::kMaxSubnegotiation));
}

// The sixth wait would be 32000 ms by doubling, but it is held at 30000 and stays there until
// reset().
void tst_TransportFraming::backoffDoubles()
{
    using std::chrono::milliseconds;
    ReconnectBackoff backoff;
    QVector<qint64> waits;
    for (int i = 0; i < 8; ++i)
        waits.append(backoff.next().count());
    QCOMPARE(waits, (QVector<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    backoff.reset();
    QCOMPARE(backoff.next(), milliseconds(1000));
}

QTEST_APPLESS_MAIN(tst_TransportFraming)
#include "tst_transportframing.moc"
