#include "modbusmaster.h"
#include "rfc2217transport.h"
#include "testpeer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// RTU through telnet with the COM-PORT-OPTION, against a server of the
// test's own: the bytes of the negotiation and the line settings exactly, the
// server's answers kept, 0xFF doubled both ways, a server that refuses or
// never answers, and one that never answers the DTR/RTS controls.

using namespace std::chrono_literals;
using Kind = NetworkAddress::Kind;

namespace {

const QByteArray kOffer = peer::hex("FF FB 00 FF FD 00 FF FB 2C"); // WILL BINARY, DO BINARY, WILL COM-PORT
const QByteArray kDtrRtsOn = peer::hex("FF FA 2C 05 08 FF F0 FF FA 2C 05 0B FF F0");

// A telnet server in front of a module: what it says on each connection,
// and RTU answers (0xFF doubled) to the requests in the data.
struct TelnetModule
{
    TestPeer server;
    TelnetCodec codec;
    QByteArray data; // the data the transport sent, telnet taken off
    QByteArray greeting;
    std::function<quint16(quint16)> values = peer::value;

    explicit TelnetModule(const QByteArray &hello = peer::hex("FF FD 2C")) : greeting(hello)
    {
        server.onConnect = [this](TestPeer &p) {
            codec.reset();
            data.clear();
            if (!greeting.isEmpty())
                p.write(greeting);
        };
        server.onData = [this](TestPeer &p, const QByteArray &chunk) {
            QByteArray in;
            codec.decode(chunk, in);
            data += in;
            while (data.size() >= 8) {
                const QByteArray request = data.left(8);
                data.remove(0, 8);
                p.write(TelnetCodec::escape(peer::rtuReply(request, values)));
            }
        };
    }
};

} // namespace

class tst_Rfc2217Transport : public QObject
{
    Q_OBJECT

private slots:
    void negotiatesAndSetsTheLine();
    void asksTheServersLineWhenNoneWasSet();
    void doublesIacBothWays();
    void refusalLeavesTheLineToTheServer_data();
    void refusalLeavesTheLineToTheServer();
};

// The offer, then once the server agrees the settings and the controls, not
// waiting for any answer: the server here never answers SET-CONTROL, and
// requests go all the same. The answers that come are kept.
void tst_Rfc2217Transport::negotiatesAndSetsTheLine()
{
    TelnetModule module;
    QVERIFY(module.server.listen());
    Rfc2217Transport transport(module.server.address(Kind::Rfc2217));
    QVERIFY(transport.canSetLine());
    QVERIFY(transport.setLineSettings(19200, 2, 0));
    QVERIFY(!transport.setLineSettings(19200, 3, 0));
    QVERIFY(!transport.setLineSettings(0, 0, 0));
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    const QByteArray settings = peer::hex("FF FA 2C 01 00 00 4B 00 FF F0" // 19200
                                          "FF FA 2C 02 08 FF F0"          // 8 data bits
                                          "FF FA 2C 03 03 FF F0"          // even
                                          "FF FA 2C 04 01 FF F0");        // one stop bit
    QTRY_COMPARE_WITH_TIMEOUT(module.server.all().toHex(' '), (kOffer + settings + kDtrRtsOn).toHex(' '), 10000);
    QCOMPARE(transport.comPortState(), Rfc2217Transport::ComPort::Accepted);
    QCOMPARE(transport.bitRate(), 19200);

    QSignalSpy acknowledged(&transport, &Rfc2217Transport::lineAcknowledged);
    module.server.write(peer::hex("FF FA 2C 65 00 00 4B 00 FF F0 FF FA 2C 66 08 FF F0"
                                  "FF FA 2C 67 03 FF F0 FF FA 2C 68 01 FF F0 FF FA 2C 6A 60 FF F0"));
    QTRY_COMPARE_WITH_TIMEOUT(acknowledged.size(), 4, 10000);
    QCOMPARE(transport.acknowledged().rate, 19200u);
    QCOMPARE(transport.acknowledged().dataSize, quint8(8));
    QCOMPARE(transport.acknowledged().parity, quint8(3));
    QCOMPARE(transport.acknowledged().stopSize, quint8(1));
    QCOMPARE(transport.acknowledged().lineState, quint8(0x60));

    // Moved while connected: the new settings go at once; a rate byte 0xFF
    // is doubled in the sub-negotiation as in the data.
    const qsizetype before = module.server.all().size();
    QVERIFY(transport.setLineSettings(0x0001FEFF, 0, 1));
    const QByteArray moved = peer::hex("FF FA 2C 01 00 01 FE FF FF FF F0 FF FA 2C 02 08 FF F0"
                                       "FF FA 2C 03 01 FF F0 FF FA 2C 04 02 FF F0");
    QTRY_COMPARE_WITH_TIMEOUT(module.server.all().mid(before).toHex(' '), moved.toHex(' '), 10000);
    QCOMPARE(transport.bitRate(), 0x0001FEFF);

    ModbusMaster master(&transport);
    const ModbusResult read = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 2));
    QCOMPARE(read.outcome, ModbusOutcome::Reply);
    QCOMPARE(read.registers, (QVector<quint16>{peer::value(0x28), peer::value(0x29)}));
}

void tst_Rfc2217Transport::asksTheServersLineWhenNoneWasSet()
{
    TelnetModule module;
    QVERIFY(module.server.listen());
    Rfc2217Transport transport(module.server.address(Kind::Rfc2217));
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    const QByteArray questions = peer::hex("FF FA 2C 01 00 00 00 00 FF F0 FF FA 2C 02 00 FF F0"
                                           "FF FA 2C 03 00 FF F0 FF FA 2C 04 00 FF F0");
    QTRY_COMPARE_WITH_TIMEOUT(module.server.all().toHex(' '), (kOffer + questions + kDtrRtsOn).toHex(' '), 10000);
    QCOMPARE(transport.bitRate(), 0);
    module.server.write(peer::hex("FF FA 2C 65 00 00 25 80 FF F0"));
    QTRY_COMPARE_WITH_TIMEOUT(transport.bitRate(), 9600, 10000);
}

// A request and a reply with 0xFF in them: doubled on the stream, single in
// the frames.
void tst_Rfc2217Transport::doublesIacBothWays()
{
    TelnetModule module;
    module.values = [](quint16) { return quint16(0xFFFF); };
    QVERIFY(module.server.listen());
    Rfc2217Transport transport(module.server.address(Kind::Rfc2217));
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    ModbusMaster master(&transport);

    const qsizetype before = module.server.all().size();
    const ModbusResult written = peer::outcomeOf(master, ModbusRequest::writeRegister(1, 0x00FF, 0xFFFF));
    QCOMPARE(written.outcome, ModbusOutcome::Reply);
    QCOMPARE(written.registers, QVector<quint16>{0xFFFF});
    const QByteArray frame = appendCrc(peer::hex("01 06 00 FF FF FF"));
    QCOMPARE(written.sent, frame);
    QCOMPARE(module.server.all().mid(before, frame.size() + 3).toHex(' '), TelnetCodec::escape(frame).toHex(' '));
    QCOMPARE(TelnetCodec::escape(frame).size(), frame.size() + 3);

    const ModbusResult read = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 2));
    QCOMPARE(read.outcome, ModbusOutcome::Reply);
    QCOMPARE(read.registers, (QVector<quint16>{0xFFFF, 0xFFFF}));
}

void tst_Rfc2217Transport::refusalLeavesTheLineToTheServer_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<int>("state");
    QTest::newRow("DONT COM-PORT") << peer::hex("FF FE 2C") << int(Rfc2217Transport::ComPort::Refused);
    QTest::newRow("WONT COM-PORT") << peer::hex("FF FC 2C") << int(Rfc2217Transport::ComPort::Refused);
    QTest::newRow("no answer") << QByteArray() << int(Rfc2217Transport::ComPort::NoAnswer);
}

// The connection opens with the line as the server has it, says so, and
// sends no line setting; the data is still telnet's.
void tst_Rfc2217Transport::refusalLeavesTheLineToTheServer()
{
    QFETCH(QByteArray, greeting);
    QFETCH(int, state);
    TelnetModule module(greeting);
    module.values = [](quint16) { return quint16(0x00FF); };
    QVERIFY(module.server.listen());
    Rfc2217Transport transport(module.server.address(Kind::Rfc2217));
    QVERIFY(transport.setLineSettings(9600, 0, 0));
    QSignalSpy notices(&transport, &TcpStreamTransport::notice);
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    QCOMPARE(int(transport.comPortState()), state);
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).at(0).toString().contains(QStringLiteral("COM-PORT-OPTION")),
             qPrintable(notices.at(0).at(0).toString()));
    QVERIFY(!transport.canSetLine());
    QCOMPARE(transport.bitRate(), 0);
    QVERIFY(!transport.setLineSettings(19200, 0, 0));
    QCOMPARE(module.server.all().toHex(' '), kOffer.toHex(' '));

    ModbusMaster master(&transport);
    const ModbusResult read = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 1));
    QCOMPARE(read.outcome, ModbusOutcome::Reply);
    QCOMPARE(read.registers, QVector<quint16>{0x00FF});
}

QTEST_GUILESS_MAIN(tst_Rfc2217Transport)
#include "tst_rfc2217transport.moc"
