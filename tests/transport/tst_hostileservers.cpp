#include "modbusmaster.h"
#include "modbustcptransport.h"
#include "rawtcptransport.h"
#include "rfc2217transport.h"
#include "testpeer.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

// Servers that do what no good one does: each case ends in an outcome the
// user is told, the memory kept stays bounded, nothing crashes or hangs.

using namespace std::chrono_literals;
using Kind = NetworkAddress::Kind;

Q_DECLARE_METATYPE(NetworkAddress::Kind)

namespace {

enum class Script {
    Flood,                 // a megabyte of junk where the reply should be
    MbapLength65535,       // a header that claims 65535 bytes
    MbapLength1,           // a header too short for any PDU
    OlderReplyFirst,       // an older transaction's reply, the current one 300 ms later
    OptionStorm,           // endless telnet negotiation before it agrees
    EndlessSubnegotiation, // IAC SB and never IAC SE
    CloseMidFrame,         // half a reply, then the connection closed
};

std::unique_ptr<TcpStreamTransport> transportFor(const NetworkAddress &address)
{
    switch (address.kind()) {
    case Kind::ModbusTcp: return std::make_unique<ModbusTcpTransport>(address);
    case Kind::Rfc2217: return std::make_unique<Rfc2217Transport>(address);
    case Kind::RtuOverTcp: break;
    }
    return std::make_unique<RawTcpTransport>(address);
}

QByteArray optionStorm()
{
    QByteArray storm;
    for (int i = 0; i < 20000; ++i) {
        storm.append(char(TelnetCodec::kIac));
        storm.append(char(TelnetCodec::kWill + i % 4));
        storm.append(char(i % 256 == TelnetCodec::kComPortOption ? 1 : i % 256));
    }
    return storm;
}

// The reply to what came, as the framing of kind has it, and its request.
QByteArray replyTo(Kind kind, const QByteArray &request)
{
    return kind == Kind::ModbusTcp ? peer::mbapReply(request) : peer::rtuReply(request);
}

void script(TestPeer &server, Kind kind, Script what)
{
    const int requestLength = kind == Kind::ModbusTcp ? 12 : 8;
    if (kind == Kind::Rfc2217) {
        server.onConnect = [what](TestPeer &p) {
            if (what == Script::OptionStorm)
                p.write(optionStorm());
            p.write(peer::hex("FF FD 2C"));
        };
    }
    server.onData = [=](TestPeer &p, const QByteArray &) {
        QByteArray &in = p.received();
        // Past the telnet negotiation and the line settings: the read.
        if (kind == Kind::Rfc2217) {
            const qsizetype read = in.indexOf(peer::hex("01 03 00 28"));
            if (read < 0)
                return;
            in.remove(0, read);
        }
        if (in.size() < requestLength)
            return;
        const QByteArray request = in.left(requestLength);
        in.clear();
        const QByteArray reply = replyTo(kind, request);
        switch (what) {
        case Script::Flood:
            for (int i = 0; i < 16; ++i)
                p.write(QByteArray(64 * 1024, '\x55'));
            break;
        case Script::MbapLength65535:
            p.write(peer::hex("00 01 00 00 FF FF 01 03") + QByteArray(1000, '\x11'));
            break;
        case Script::MbapLength1:
            p.write(peer::hex("00 01 00 00 00 01 01 03 02 00 FA"));
            break;
        case Script::OlderReplyFirst: {
            p.write(peer::mbapReply(request, peer::word(request, 0) - 1));
            QPointer<TestPeer> alive(&p);
            QTimer::singleShot(300ms, &p, [alive, reply] {
                if (alive)
                    alive->write(reply);
            });
            break;
        }
        case Script::OptionStorm:
            p.write(reply);
            break;
        case Script::EndlessSubnegotiation:
            p.write(peer::hex("FF FA 2C 65") + QByteArray(200 * 1024, '\x41') + reply);
            break;
        case Script::CloseMidFrame:
            p.write(reply.left(5));
            p.closeClient();
            break;
        }
    };
}

// A port with a full backlog: the connection is never accepted, and stays on
// 127.0.0.1. The filler holds the one place the queue has.
struct FullBacklog
{
    int fd = -1;
    quint16 port = 0;
    QTcpSocket filler;

    bool make()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 0) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return false;
        port = ntohs(a.sin_port);
        filler.connectToHost(QHostAddress::LocalHost, port);
        return filler.waitForConnected(10000);
    }
    ~FullBacklog()
    {
        filler.abort();
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Q_DECLARE_METATYPE(Script)

class tst_HostileServers : public QObject
{
    Q_OBJECT

private slots:
    void endsInAnOutcome_data();
    void endsInAnOutcome();
    void floodIsBounded();
    void connectFails_data();
    void connectFails();
};

void tst_HostileServers::endsInAnOutcome_data()
{
    QTest::addColumn<NetworkAddress::Kind>("kind");
    QTest::addColumn<Script>("what");
    QTest::addColumn<ModbusOutcome>("outcome");
    QTest::addColumn<QString>("told"); // in a notice, when not empty
    QTest::newRow("flood over RTU") << Kind::RtuOverTcp << Script::Flood << ModbusOutcome::CrcError << QString();
    QTest::newRow("flood over Modbus TCP")
        << Kind::ModbusTcp << Script::Flood << ModbusOutcome::LineLost << QStringLiteral("21845");
    QTest::newRow("MBAP length 65535") << Kind::ModbusTcp << Script::MbapLength65535 << ModbusOutcome::LineLost
                                       << QStringLiteral("65535");
    QTest::newRow("MBAP length 1") << Kind::ModbusTcp << Script::MbapLength1 << ModbusOutcome::LineLost
                                   << QStringLiteral("长度 1");
    QTest::newRow("older transaction's reply first")
        << Kind::ModbusTcp << Script::OlderReplyFirst << ModbusOutcome::Reply << QString();
    QTest::newRow("telnet option storm") << Kind::Rfc2217 << Script::OptionStorm << ModbusOutcome::Reply
                                         << QStringLiteral("telnet");
    QTest::newRow("sub-negotiation without end")
        << Kind::Rfc2217 << Script::EndlessSubnegotiation << ModbusOutcome::Timeout << QString();
    QTest::newRow("RTU closed mid-frame") << Kind::RtuOverTcp << Script::CloseMidFrame << ModbusOutcome::LineLost
                                          << QString();
    QTest::newRow("MBAP closed mid-frame") << Kind::ModbusTcp << Script::CloseMidFrame << ModbusOutcome::LineLost
                                           << QString();
}

void tst_HostileServers::endsInAnOutcome()
{
    QFETCH(NetworkAddress::Kind, kind);
    QFETCH(Script, what);
    QFETCH(ModbusOutcome, outcome);
    QFETCH(QString, told);
    TestPeer server;
    QVERIFY(server.listen());
    script(server, kind, what);
    const std::unique_ptr<TcpStreamTransport> transport = transportFor(server.address(kind));
    QSignalSpy notices(transport.get(), &TcpStreamTransport::notice);
    transport->open();
    QTRY_VERIFY_WITH_TIMEOUT(transport->isOpen(), 10000);

    ModbusMaster master(transport.get());
    const ModbusResult result = peer::outcomeOf(master, ModbusRequest::readRegisters(1, 0x0028, 2));
    QVERIFY2(result.outcome == outcome, qPrintable(outcomeName(result.outcome) + QLatin1Char(' ') + transport->lastError()));
    if (outcome == ModbusOutcome::Reply)
        QCOMPARE(result.registers, (QVector<quint16>{peer::value(0x28), peer::value(0x29)}));
    if (!told.isEmpty()) {
        QVERIFY(!notices.isEmpty());
        QVERIFY2(notices.last().at(0).toString().contains(told), qPrintable(notices.last().at(0).toString()));
    }
    switch (what) {
    case Script::OlderReplyFirst:
        QCOMPARE(static_cast<ModbusTcpTransport *>(transport.get())->staleFrames(), 1);
        break;
    case Script::OptionStorm: {
        auto *telnet = static_cast<Rfc2217Transport *>(transport.get());
        QVERIFY(telnet->ignoredNegotiation() > 0);
        // No storm back: the answers are bounded by the limit, not the storm.
        QVERIFY2(server.all().size() < 3 * Rfc2217Transport::kMaxNegotiation + 200,
                 qPrintable(QString::number(server.all().size())));
        break;
    }
    case Script::EndlessSubnegotiation:
        QVERIFY(static_cast<Rfc2217Transport *>(transport.get())->droppedSubnegotiationBytes() > 100 * 1024);
        break;
    case Script::MbapLength65535:
    case Script::MbapLength1:
        QVERIFY(transport->droppedBytes() > 0);
        QCOMPARE(transport->lastFailure(), TcpStreamTransport::Failure::Corrupt);
        break;
    default:
        break;
    }
    // Whatever came, no more than the input limit is ever held.
    QVERIFY(transport->takeInput().size() <= TcpStreamTransport::kInputLimit);
}

// A server that floods a transport nobody reads: the input held stops at its
// limit and the rest is counted.
void tst_HostileServers::floodIsBounded()
{
    TestPeer server;
    QVERIFY(server.listen());
    constexpr int kFlood = 1024 * 1024;
    server.onConnect = [](TestPeer &p) {
        for (int i = 0; i < kFlood / (64 * 1024); ++i)
            p.write(QByteArray(64 * 1024, '\x55'));
    };
    RawTcpTransport transport(server.address(Kind::RtuOverTcp));
    transport.open();
    QTRY_VERIFY_WITH_TIMEOUT(transport.isOpen(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(transport.droppedBytes(), qint64(kFlood - TcpStreamTransport::kInputLimit), 20000);
    QCOMPARE(transport.takeInput().size(), TcpStreamTransport::kInputLimit);
    QVERIFY(transport.isOpen());
}

void tst_HostileServers::connectFails_data()
{
    QTest::addColumn<QString>("where"); // "closed", "backlog" or a host name
    QTest::addColumn<TcpStreamTransport::Failure>("failure");
    QTest::addColumn<QString>("told");
    QTest::newRow("closed port") << "closed" << TcpStreamTransport::Failure::Refused << QStringLiteral("拒绝");
    QTest::newRow("name that does not resolve") << "kt60-no-such-host.invalid"
                                                << TcpStreamTransport::Failure::HostNotFound
                                                << QStringLiteral("kt60-no-such-host.invalid");
    QTest::newRow("never accepted") << "backlog" << TcpStreamTransport::Failure::TimedOut << QStringLiteral("0.5 s");
}

// A try that fails is told once, with where and why; no line was up, so
// none is lost; and without reconnecting the transport is closed after it.
void tst_HostileServers::connectFails()
{
    QFETCH(QString, where);
    QFETCH(TcpStreamTransport::Failure, failure);
    QFETCH(QString, told);
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    FullBacklog backlog;
    if (where == QLatin1String("closed")) {
        TestPeer gone;
        QVERIFY(gone.listen());
        port = gone.port();
    } else if (where == QLatin1String("backlog")) {
        QVERIFY2(backlog.make(), "no listening socket with a full backlog");
        port = backlog.port;
    } else {
        host = where;
        port = 4001;
    }
    RawTcpTransport transport(NetworkAddress(Kind::RtuOverTcp, host, port));
    transport.setConnectTimeout(where == QLatin1String("backlog") ? 500ms : 20s);
    QSignalSpy failed(&transport, &TcpStreamTransport::connectFailed);
    QSignalSpy lost(&transport, &ModbusTransport::lineLost);
    transport.open();
    // The name is looked up while the event loop goes on.
    QCOMPARE(transport.state(), TcpStreamTransport::State::Connecting);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    QCOMPARE(transport.lastFailure(), failure);
    QCOMPARE(failed.at(0).at(0).toString(), transport.endpoint());
    QVERIFY2(failed.at(0).at(1).toString().contains(told), qPrintable(failed.at(0).at(1).toString()));
    QVERIFY(transport.stateText().contains(transport.endpoint()));
    QCOMPARE(transport.state(), TcpStreamTransport::State::Closed);
    QCOMPARE(lost.size(), 0);
    QVERIFY(!transport.isOpen());
}

QTEST_GUILESS_MAIN(tst_HostileServers)
#include "tst_hostileservers.moc"
