#include "modulesession.h"

#include "moduleregisters.h"
#include "modulevalues.h"
#include "stopsignals.h"
#include "simprocess.h"
#include "tcpstreamtransport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

#include <csignal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kTimeout{1000};
constexpr quint16 kRegRate = registerNumber(ModuleRegister::Rate);
constexpr quint16 kRegId = registerNumber(ModuleRegister::Id);

ModbusRequest readOne(quint16 reg)
{
    ModbusRequest r = ModbusRequest::readRegisters(1, reg, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

} // namespace

class tst_ModuleSession : public QObject
{
    Q_OBJECT

private slots:
    void openReportsWhyNot_data();
    void openReportsWhyNot();
    void followsARateWriteByOpeningAgain();
    void shutDownLeavesTheLayerSendingNothing();
    void networkPortOnTheSameMaster();
    void connectingLetsTheEventLoopRun();
    void connectionThatNeverComesTimesOut();
    void waitOnTheDevice_data();
    void waitOnTheDevice();
};

void tst_ModuleSession::openReportsWhyNot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("why");

    QTest::newRow("COM9 not in the port map")
        << QStringLiteral("COM9") << 9600 << int(ModuleSession::OpenResult::Unmapped)
        << QStringLiteral("COM9 is not mapped to a device");
    QTest::newRow("a path to no device")
        << QStringLiteral("/nonexistent/ttyKT60") << 9600 << int(ModuleSession::OpenResult::Failed)
        << QStringLiteral("no such device");
    QTest::newRow("a regular file") << QStringLiteral("FILE") << 9600 << int(ModuleSession::OpenResult::Failed)
                                    << QStringLiteral("it is a regular file, not a serial device");
    QTest::newRow("a network port nothing listens on")
        << QStringLiteral("tcp://127.0.0.1:CLOSED") << 9600 << int(ModuleSession::OpenResult::Failed)
        << QStringLiteral("connection refused by 127.0.0.1 port CLOSED (nothing listens there)");
    QTest::newRow("a network address without its port")
        << QStringLiteral("rfc2217://127.0.0.1") << 9600 << int(ModuleSession::OpenResult::Failed)
        << QStringLiteral("'rfc2217://127.0.0.1' is no network address (tcp://HOST:PORT, rfc2217://HOST:PORT, "
                          "modbus-tcp://HOST[:PORT])");
    QTest::newRow("a rate no port takes") << QStringLiteral("SIM") << 43000
                                          << int(ModuleSession::OpenResult::RateRefused)
                                          << QStringLiteral("no port of the tool takes 43000 bit/s");
}

void tst_ModuleSession::openReportsWhyNot()
{
    QFETCH(QString, name);
    QFETCH(int, baud);
    QFETCH(int, result);
    QFETCH(QString, why);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimProcess sim;
    if (name == QLatin1String("SIM")) {
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        name = sim.linkPath();
    } else if (name == QLatin1String("FILE")) {
        name = dir.filePath(QStringLiteral("plain"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (name.contains(QLatin1String("CLOSED"))) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        server.close();
        name.replace(QLatin1String("CLOSED"), port);
        why.replace(QLatin1String("CLOSED"), port);
    }
    qputenv("KT60_PORTS", dir.filePath(QStringLiteral("none")).toLocal8Bit());

    ModuleSession session;
    session.start();
    ModuleSession::Settings s;
    s.baud = baud;
    QCOMPARE(int(session.openNamed(name, s)), result);
    QCOMPARE(session.openFailure(), why);
    QVERIFY(!session.isOpen());
    QCOMPARE(session.lineText(), QString());
}

// The module takes a new rate once its echo has gone; the session opened
// again at that rate speaks to it there, and no longer at the old one.
void tst_ModuleSession::followsARateWriteByOpeningAgain()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    ModuleSession session;
    session.start();
    session.setTimeout(kTimeout);
    ModuleSession::Settings s;
    QCOMPARE(int(session.openNamed(sim.linkPath(), s)), int(ModuleSession::OpenResult::Opened));
    QCOMPARE(session.lineText(), QStringLiteral("COM1 9600 8N1"));
    QVERIFY(session.transact(readOne(kRegId)).ok());

    const int rate = int(moduleRates().indexOf(19200));
    QVERIFY(rate >= 0);
    ModbusRequest write = ModbusRequest::writeRegister(1, kRegRate, quint16(rate));
    write.completion = ModbusRequest::Completion::Immediate;
    QVERIFY(session.transact(write).ok());

    ModuleSession::Settings moved = session.settings();
    moved.baud = 19200;
    QVERIFY(session.pause(50ms));
    QString why;
    QVERIFY2(session.open(moved, &why), qPrintable(why));
    QCOMPARE(session.lineText(), QStringLiteral("COM1 19200 8N1"));
    const ModbusResult there = session.transact(readOne(kRegRate));
    QVERIFY(there.ok());
    QCOMPARE(there.registers.value(0), quint16(rate));

    // At the old rate the module hears only noise.
    session.setTimeout(200ms);
    QVERIFY(session.open(s, &why));
    QVERIFY(!session.transact(readOne(kRegRate)).ok());
}

// The window lets its port object go when it closes; whoever still holds
// the transaction layer gets outcomes, not a crash.
void tst_ModuleSession::shutDownLeavesTheLayerSendingNothing()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    ModuleSession session;
    QVERIFY(!session.master());
    QVERIFY(!session.portObject());
    session.start();
    ModbusMaster *master = session.master();
    QVERIFY(master);
    QCOMPARE(int(session.openNamed(sim.linkPath(), {})), int(ModuleSession::OpenResult::Opened));
    QVERIFY(session.isOpen());

    session.shutDown();
    QVERIFY(!session.portObject());
    QVERIFY(!session.isOpen());
    QCOMPARE(session.master(), master);
    QCOMPARE(session.lineText(), QString());
    const ModbusResult r = session.transact(readOne(kRegId));
    QVERIFY(!r.ok());
}

// The window keeps the session's master: a network port and a local one
// after it are spoken to through the same one, each through its transport.
void tst_ModuleSession::networkPortOnTheSameMaster()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--listen"), QStringLiteral("tcp:0")}), qPrintable(sim.error()));
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(sim.listenPort(QStringLiteral("tcp")));
    ModuleSession session;
    session.start();
    session.setTimeout(kTimeout);
    ModbusMaster *master = session.master();
    ModbusTransport *serial = master->transport();

    QCOMPARE(int(session.openNamed(address, {})), int(ModuleSession::OpenResult::Opened));
    QVERIFY(session.isNetwork());
    QVERIFY(session.isOpen());
    QVERIFY(!session.canSetLine());
    QCOMPARE(session.master(), master);
    QCOMPARE(master->transport(), static_cast<ModbusTransport *>(session.networkTransport()));
    QCOMPARE(session.lineText(), address);
    QVERIFY(session.transact(readOne(kRegId)).ok());

    QCOMPARE(int(session.openNamed(sim.linkPath(), {})), int(ModuleSession::OpenResult::Opened));
    QVERIFY(!session.isNetwork());
    QVERIFY(session.canSetLine());
    QCOMPARE(session.master(), master);
    QCOMPARE(master->transport(), serial);
    QCOMPARE(session.lineText(), QStringLiteral("COM1 9600 8N1"));
    QVERIFY(session.transact(readOne(kRegId)).ok());
}

// Waiting for the name and the connection, the session still runs the
// event loop: the window's timers and paints go on meanwhile.
void tst_ModuleSession::connectingLetsTheEventLoopRun()
{
    ModuleSession session;
    session.start();
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, &tick, [&] { ++ticks; });
    tick.start(0);
    QCOMPARE(int(session.openNamed(QStringLiteral("modbus-tcp://no-such-host.invalid"), {})),
             int(ModuleSession::OpenResult::Failed));
    QVERIFY2(ticks > 0, qPrintable(session.openFailure()));
    QCOMPARE(session.openFailure(), QStringLiteral("host not found: no-such-host.invalid"));
}

// A listener whose queue is full takes no more connections: the kernel
// drops the next one's handshake, and the session gives up within its
// connect time-out.
void tst_ModuleSession::connectionThatNeverComesTimesOut()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0 && ::listen(fd, 0) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0);
    const quint16 port = ntohs(addr.sin_port);
    // Never accepted: these fill the queue.
    QTcpSocket fillers[2];
    for (QTcpSocket &f : fillers) {
        f.connectToHost(QHostAddress::LocalHost, port);
        f.waitForConnected(1000);
    }

    ModuleSession session;
    session.start();
    QCOMPARE(int(session.openNamed(QStringLiteral("tcp://127.0.0.1:%1").arg(port), {})),
             int(ModuleSession::OpenResult::Failed));
    ::close(fd);
    QCOMPARE(session.openFailure(),
             QStringLiteral("timed out: no connection to 127.0.0.1 port %1 within 3000 ms").arg(port));
}

QTEST_GUILESS_MAIN(tst_ModuleSession)
#include "tst_modulesession.moc"

void tst_ModuleSession::waitOnTheDevice_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<QString>("during"); // what happens while the reply is awaited
    QTest::addColumn<int>("outcome");
    QTest::newRow("a reply") << 1 << QString() << int(ModbusOutcome::Reply);
    QTest::newRow("a silent station: the time-out") << 9 << QString() << int(ModbusOutcome::Timeout);
    QTest::newRow("the simulator ends: the line lost") << 9 << QStringLiteral("kill") << int(ModbusOutcome::LineLost);
    QTest::newRow("a stop signal: cancelled") << 9 << QStringLiteral("signal") << int(ModbusOutcome::Cancelled);
}

// The command line's wait for a reply on the device itself, past the event
// loop, ends each way the event loop's wait does, as soon: a reply, a
// time-out no sooner than due, a device gone, a stop signal's socket.
void tst_ModuleSession::waitOnTheDevice()
{
    QFETCH(int, station);
    QFETCH(QString, during);
    QFETCH(int, outcome);
    constexpr std::chrono::milliseconds kLongTimeout{20000};
    const std::chrono::milliseconds timeout = during.isEmpty() ? kTimeout : kLongTimeout;
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    StopSignals stop;
    QVERIFY(stop.isActive());
    ModuleSession session;
    session.setPollWhenNotified(false);
    session.setInputAtOnce(true);
    session.setDeviceWait(true, stop.wakeFd());
    session.setInterruptCheck([&stop] { return stop.received() != 0; });
    connect(&stop, &StopSignals::stopRequested, &session, &ModuleSession::checkInterrupt);
    session.start();
    session.setTimeout(timeout);
    QCOMPARE(int(session.openNamed(sim.linkPath(), {})), int(ModuleSession::OpenResult::Opened));
    QCoreApplication::processEvents(); // what the open left to the event loop

    // From another thread: this one is in the wait, and runs no event loop.
    const qint64 simPid = sim.processId();
    std::thread peer;
    if (!during.isEmpty()) {
        peer = std::thread([during, simPid] {
            std::this_thread::sleep_for(300ms);
            ::kill(during == QLatin1String("kill") ? pid_t(simPid) : ::getpid(),
                   during == QLatin1String("kill") ? SIGKILL : SIGINT);
        });
    }
    // Posted before the wait: it runs once the event loop does, which a
    // reply heard on the device does not need.
    bool loopRan = false;
    QMetaObject::invokeMethod(this, [&loopRan] { loopRan = true; }, Qt::QueuedConnection);
    ModbusRequest request = readOne(registerNumber(ModuleRegister::Channel1));
    request.station = quint8(station);
    QElapsedTimer clock;
    clock.start();
    const ModbusResult r = session.transact(request);
    const qint64 tookMs = clock.elapsed();
    if (peer.joinable())
        peer.join();
    QCOMPARE(int(r.outcome), outcome);
    switch (ModbusOutcome(outcome)) {
    case ModbusOutcome::Reply:
        QCOMPARE(r.registers.size(), 1);
        QVERIFY(!loopRan);
        break;
    case ModbusOutcome::Timeout:
        QVERIFY2(tookMs >= timeout.count() - 1, qPrintable(QString::number(tookMs)));
        QVERIFY(loopRan);
        break;
    default:
        // At the event, long before the time-out.
        QVERIFY2(tookMs < kLongTimeout.count() / 2, qPrintable(QString::number(tookMs)));
        QVERIFY(loopRan);
        break;
    }
}
