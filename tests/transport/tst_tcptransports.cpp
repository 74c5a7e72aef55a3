#include "modbusmaster.h"
#include "modbustcptransport.h"
#include "rawtcptransport.h"
#include "testpeer.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// RTU over TCP and Modbus TCP against a server of the test's own on
// 127.0.0.1: real frames through the master, the connection lost and made
// again by the back-off or at once when asked.

using namespace std::chrono_literals;
using Kind = NetworkAddress::Kind;

Q_DECLARE_METATYPE(NetworkAddress::Kind)

namespace {

std::unique_ptr<TcpStreamTransport> transportFor(const NetworkAddress &address)
{
    if (address.kind() == Kind::ModbusTcp)
        return std::make_unique<ModbusTcpTransport>(address);
    return std::make_unique<RawTcpTransport>(address);
}

// Answers each whole request the way its framing asks.
void answerRequests(TestPeer &p, Kind kind)
{
    QByteArray &in = p.received();
    const int length = kind == Kind::ModbusTcp ? 12 : 8;
    while (in.size() >= length) {
        const QByteArray request = in.left(length);
        in.remove(0, length);
        p.write(kind == Kind::ModbusTcp ? peer::mbapReply(request) : peer::rtuReply(request));
    }
}

} // namespace

class tst_TcpTransports : public QObject
{
    Q_OBJECT

private slots:
    void readsAndWritesThroughMaster_data();
    void readsAndWritesThroughMaster();
    void reconnectsAfterLoss();
    void triesLessOftenAfterEachFailure();
    void masterReopensThroughBackoff();
    void requestsWaitForTheConnection();
};

void tst_TcpTransports::readsAndWritesThroughMaster_data()
{
    QTest::addColumn<NetworkAddress::Kind>("kind");
    QTest::addColumn<QByteArray>("readFrame"); // as the server must get it
    QTest::newRow("RTU over TCP") << Kind::RtuOverTcp << peer::hex("01 03 00 28 00 02 44 03");
    // The master's first request has id 1: its transaction id.
    QTest::newRow("Modbus TCP") << Kind::ModbusTcp << peer::hex("00 01 00 00 00 06 01 03 00 28 00 02");
}

void tst_TcpTransports::readsAndWritesThroughMaster()
{
    QFETCH(NetworkAddress::Kind, kind);
    QFETCH(QByteArray, readFrame);
    TestPeer server;
    QVERIFY(server.listen());
    server.onData = [kind](TestPeer &p, const QByteArray &) { answerRequests(p, kind); };
    const std::unique_ptr<TcpStreamTransport> transport = transportFor(server.address(kind));
    QSignalSpy connected(transport.get(), &TcpStreamTransport::connected);
    transport->open();
    QCOMPARE(transport->state(), TcpStreamTransport::State::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(connected.size(), 1, 10000);
    QCOMPARE(connected.at(0).at(0).toString(), QStringLiteral("127.0.0.1:%1").arg(server.port()));
    QVERIFY(transport->stateText().contains(QStringLiteral("127.0.0.1:%1").arg(server.port())));
    QVERIFY(!transport->canSetLine());
    QCOMPARE(transport->bitRate(), 0);

    ModbusMaster master(transport.get());
    const ModbusResult read = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 2));
    QCOMPARE(read.outcome, ModbusOutcome::Reply);
    QCOMPARE(read.registers, (QVector<quint16>{peer::value(0x28), peer::value(0x29)}));
    QCOMPARE(server.all().left(readFrame.size()).toHex(' '), readFrame.toHex(' '));
    const ModbusResult written = peer::outcomeOf(master, ModbusRequest::writeRegister(1, 0x01F4, 0xFFF6));
    QCOMPARE(written.outcome, ModbusOutcome::Reply);
    QCOMPARE(written.registers, QVector<quint16>{0xFFF6});
}

// A connection lost is made again after the first wait (1 s) by itself, and
// at once when the user asks.
void tst_TcpTransports::reconnectsAfterLoss()
{
    TestPeer server;
    QVERIFY(server.listen());
    RawTcpTransport transport(server.address(Kind::RtuOverTcp));
    transport.setAutoReconnect(true);
    QSignalSpy lost(&transport, &ModbusTransport::lineLost);
    QSignalSpy gone(&transport, &TcpStreamTransport::disconnected);
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);

    server.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    QCOMPARE(gone.size(), 1);
    QCOMPARE(transport.state(), TcpStreamTransport::State::Waiting);
    QCOMPARE(transport.retryDelay(), 1000ms);
    QCOMPARE(transport.lastFailure(), TcpStreamTransport::Failure::RemoteClosed);
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 2, 10000);

    server.closeClient();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 2, 10000);
    // A connection made starts the waits over.
    QCOMPARE(transport.retryDelay(), 1000ms);
    transport.reconnectNow();
    QCOMPARE(transport.state(), TcpStreamTransport::State::Connecting);
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 3, 10000);
}

// Each failed try waits twice as long before the next, at most 30 s; a try
// asked for at once does not start the waits over. Closed, nothing is tried.
void tst_TcpTransports::triesLessOftenAfterEachFailure()
{
    quint16 port = 0;
    {
        TestPeer closed;
        QVERIFY(closed.listen());
        port = closed.port();
    }
    RawTcpTransport transport(NetworkAddress(Kind::RtuOverTcp, QStringLiteral("127.0.0.1"), port));
    transport.setAutoReconnect(true);
    QSignalSpy failed(&transport, &TcpStreamTransport::connectFailed);
    transport.open();
    QVector<qint64> waits;
    for (int i = 1; i <= 7; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), i, 10000);
        QCOMPARE(transport.state(), TcpStreamTransport::State::Waiting);
        QCOMPARE(transport.lastFailure(), TcpStreamTransport::Failure::Refused);
        waits.append(transport.retryDelay().count());
        transport.reconnectNow();
    }
    QCOMPARE(waits, (QVector<qint64>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 8, 10000);
    transport.close();
    QCOMPARE(transport.state(), TcpStreamTransport::State::Closed);
    QCOMPARE(transport.retryDelay(), 0ms);
}

// The master's reopening after a lost line asks the transport, which keeps
// to its back-off; once connected the master says the line is back.
void tst_TcpTransports::masterReopensThroughBackoff()
{
    TestPeer server;
    QVERIFY(server.listen());
    server.onData = [](TestPeer &p, const QByteArray &) { answerRequests(p, Kind::RtuOverTcp); };
    RawTcpTransport transport(server.address(Kind::RtuOverTcp));
    ModbusMaster master(&transport);
    master.setAutoReopen(true);
    QSignalSpy reopened(&master, &ModbusMaster::lineReopened);
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    server.closeClient();
    QTRY_VERIFY_WITH_TIMEOUT(master.isReopening(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(reopened.size(), 1, 15000);
    QCOMPARE(server.connections(), 2);
    QCOMPARE(peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 1)).outcome, ModbusOutcome::Reply);
}

// Asked while the connection is being made, a request waits for it; asked
// against a port where nothing listens, it ends once the attempt has failed.
void tst_TcpTransports::requestsWaitForTheConnection()
{
    TestPeer server;
    QVERIFY(server.listen());
    server.onData = [](TestPeer &p, const QByteArray &) { answerRequests(p, Kind::RtuOverTcp); };
    RawTcpTransport transport(server.address(Kind::RtuOverTcp));
    ModbusMaster master(&transport);
    transport.open();
    QCOMPARE(transport.state(), TcpStreamTransport::State::Connecting);
    const ModbusResult read = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 1));
    QCOMPARE(read.outcome, ModbusOutcome::Reply);

    quint16 closedPort = 0;
    {
        TestPeer gone;
        QVERIFY(gone.listen());
        closedPort = gone.port();
    }
    RawTcpTransport nowhere(NetworkAddress(Kind::RtuOverTcp, QStringLiteral("127.0.0.1"), closedPort));
    ModbusMaster alone(&nowhere);
    nowhere.open();
    const ModbusResult refused = peer::outcomeOf(alone, ModbusRequest::readRegisters(1, 0x0028, 1));
    QCOMPARE(refused.outcome, ModbusOutcome::Cancelled);
}

QTEST_GUILESS_MAIN(tst_TcpTransports)
#include "tst_tcptransports.moc"
