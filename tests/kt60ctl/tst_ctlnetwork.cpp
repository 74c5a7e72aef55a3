// kt60ctl through the network: ser2net in raw mode and with RFC 2217 in
// front of kt60-sim's pseudo-terminal, the Modbus TCP bridge in front of it,
// and kt60-sim's own Modbus TCP listener. Every command on each; the line
// settings followed where the tool sets them and left to the user where the
// server has them.
#include "ctlrun.h"
#include "netrig.h"
#include "profilefile.h"

#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int kRunWaitMs = 120000;

using Peer = NetRig::Peer;

using Run = CtlRun;

Run kt60ctl(const QStringList &args, const QStringList &environment = {})
{
    return runProgram(QStringLiteral(KT60CTL_PATH), args, kRunWaitMs, environment);
}

QString describe(const Run &r)
{
    return QStringLiteral("status %1, stdout: %2, stderr: %3").arg(r.status).arg(r.out, r.err);
}

// kt60-sim and the peer in front of it; address is what --port takes.
struct Rig : NetRig
{
    Run run(const QStringList &args) const
    {
        return kt60ctl(QStringList{QStringLiteral("--port"), address, QStringLiteral("--timeout"),
                                   QStringLiteral("1000")}
                       + args);
    }
};

// A free port of 127.0.0.1 that nothing listens on any more.
quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

Q_DECLARE_METATYPE(Peer)

class tst_CtlNetwork : public QObject
{
    Q_OBJECT

private slots:
    void everyCommand_data();
    void everyCommand();
    void rateWriteFollowedThroughRfc2217();
    void lineWriteLeftToTheServer_data();
    void lineWriteLeftToTheServer();
    void profileApplyEndsWhereTheLineIsTheServers();
    void watchTellsOfALostConnection();
    void portMapEntryIsANetworkPort();
    void scanOfSeveralPortsTakesNoNetworkPort();
    void connectionThatFails_data();
    void connectionThatFails();
};

void tst_CtlNetwork::everyCommand_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::newRow("ser2net raw") << Peer::Ser2NetRaw;
    QTest::newRow("ser2net rfc2217") << Peer::Ser2NetRfc2217;
    QTest::newRow("modbus tcp bridge") << Peer::Bridge;
    QTest::newRow("kt60-sim modbus tcp") << Peer::SimListener;
}

// The commands in turn on one peer: each must end as on a local port.
void tst_CtlNetwork::everyCommand()
{
    QFETCH(Peer, peer);
    Rig rig;
    QVERIFY2(rig.start(peer), qPrintable(rig.error));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString saved = dir.filePath(QStringLiteral("saved.json"));
    const QString profile = writeTestProfile(dir, R"({"offset1": 0.7, "offset2": -0.3})");

    const struct
    {
        QStringList args;
        QString shown; // on stdout
    } kCommands[] = {
        {{"read", "ch1", "address"}, "address 1"},
        {{"write", "offset1", "1.5"}, "offset1 1.5 written"},
        {{"read", "offsets"}, "offset1 1.5"},
        {{"watch", "--count", "2", "--interval", "0.2"}, "requests"},
        {{"bus-scan", "--from", "1", "--to", "3"}, "address 1"},
        {{"profile", "save", saved}, "saved " + saved},
        {{"profile", "apply", profile}, "offset2 -0.3 written"},
        {{"scan"}, "address 1"},
    };
    for (const auto &c : kCommands) {
        const Run r = rig.run(c.args);
        QVERIFY2(r.status == 0 && r.out.contains(c.shown),
                 qPrintable(c.args.join(' ') + QStringLiteral(": ") + describe(r) + QStringLiteral("\nsim: ")
                            + rig.sim.log().right(2000)));
    }
}

// ser2net sets the pseudo-terminal's rate as the tool asks, and kt60-sim
// reads the rate there: the write, the follow-up read at the new rate and a
// scan that finds it are all end to end.
void tst_CtlNetwork::rateWriteFollowedThroughRfc2217()
{
    Rig rig;
    QVERIFY2(rig.start(Peer::Ser2NetRfc2217), qPrintable(rig.error));
    Run r = rig.run({"write", "rate", "19200"});
    QVERIFY2(r.status == 0 && r.out.contains("rate 19200 written (was 9600, reads back 19200)"), qPrintable(describe(r)));
    QVERIFY2(r.err.contains("--baud 19200"), qPrintable(describe(r)));

    r = rig.run({"--baud", "19200", "read", "rate"});
    QVERIFY2(r.status == 0 && r.out.contains("rate 19200"), qPrintable(describe(r)));
    r = rig.run({"read", "rate"});
    QVERIFY2(r.status == 3, qPrintable(describe(r)));
    r = rig.run({"scan", "--rates", "9600,19200"});
    QVERIFY2(r.status == 0 && r.out.contains("rate 19200") && r.out.contains("address 1"), qPrintable(describe(r)));
}

void tst_CtlNetwork::lineWriteLeftToTheServer_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QStringList>("write");
    QTest::addColumn<QString>("note"); // the option that reaches the module now
    QTest::newRow("rate through ser2net raw") << Peer::Ser2NetRaw << QStringList{"write", "rate", "19200"}
                                              << "--baud 19200";
    QTest::newRow("parity through ser2net raw") << Peer::Ser2NetRaw << QStringList{"write", "parity", "even"}
                                                << "--parity even";
    QTest::newRow("rate through the bridge") << Peer::Bridge << QStringList{"write", "rate", "19200"}
                                             << "--baud 19200";
}

// Behind raw TCP or a gateway the module takes the write, the line stays as
// the server has it: no read-back is tried, and the status says so. Once the
// server's side is moved by hand (the bridge brought up at the new rate),
// the module answers again.
void tst_CtlNetwork::lineWriteLeftToTheServer()
{
    QFETCH(Peer, peer);
    QFETCH(QStringList, write);
    QFETCH(QString, note);
    Rig rig;
    QVERIFY2(rig.start(peer), qPrintable(rig.error));
    const Run r = rig.run(QStringList{"--json"} + write);
    QVERIFY2(r.status == 6, qPrintable(describe(r)));
    QVERIFY2(r.out.contains("\"result\":\"written, not followed\"") && r.out.contains("\"status\":6"),
             qPrintable(describe(r)));
    QVERIFY2(r.err.contains("by hand") && r.err.contains(rig.address) && r.err.contains(note), qPrintable(describe(r)));
    // The module heard the read before the write and the write; no read after it.
    const auto heard = [&](const char *function) {
        return int(rig.sim.log().count(QRegularExpression(QStringLiteral(" rx [0-9A-F]{2} %1 ").arg(function))));
    };
    QTRY_COMPARE_WITH_TIMEOUT(heard("06"), 1, 30000);
    QCOMPARE(heard("03"), 1);

    if (peer == Peer::Bridge) {
        QVERIFY2(rig.bridge.restart(19200), qPrintable(rig.bridge.error()));
        const Run back = rig.run({"read", "rate"});
        QVERIFY2(back.status == 0 && back.out.contains("rate 19200"), qPrintable(describe(back)));
    }
}

// The rate moves the module away from the server's line: what comes after
// it in the profile cannot reach the module and is not tried.
void tst_CtlNetwork::profileApplyEndsWhereTheLineIsTheServers()
{
    Rig rig;
    QVERIFY2(rig.start(Peer::Ser2NetRaw), qPrintable(rig.error));
    QTemporaryDir dir;
    const QString profile = writeTestProfile(dir, R"({"offset1": 0.5, "rate": 19200, "address": 5})");
    const Run r = rig.run({"profile", "apply", profile});
    QVERIFY2(r.status == 6, qPrintable(describe(r)));
    QVERIFY2(r.out.contains("offset1 0.5 written") && r.out.contains("rate 19200 written, not followed")
                 && r.out.contains("address 5 not tried"),
             qPrintable(describe(r)));
    QVERIFY2(r.err.contains("by hand"), qPrintable(describe(r)));
}

// The server goes during a watch: the polls go on, the connection is tried
// again by the back-off, and a watch that ends without it says so.
void tst_CtlNetwork::watchTellsOfALostConnection()
{
    Rig rig;
    QVERIFY2(rig.start(Peer::Ser2NetRaw), qPrintable(rig.error));
    QProcess watch;
    watch.start(QStringLiteral(KT60CTL_PATH), {"--port", rig.address, "watch", "--count", "8", "--interval", "0.5"});
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += watch.readAllStandardOutput()).contains("ok"), 30000);
    rig.ser2net.stop();
    QVERIFY(watch.waitForFinished(kRunWaitMs));
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QVERIFY2(watch.exitCode() == 3, qPrintable(err));
    QVERIFY2(err.contains("the connection to " + rig.address + " went; connecting again after 1 s")
                 && err.contains("went away and has not come back"),
             qPrintable(err));
}

void tst_CtlNetwork::portMapEntryIsANetworkPort()
{
    Rig rig;
    QVERIFY2(rig.start(Peer::SimListener), qPrintable(rig.error));
    const QStringList env{QStringLiteral("KT60_PORTS=/dev/null/none,%1").arg(rig.address)};
    const Run r = kt60ctl({"--port", "COM2", "read", "address"}, env);
    QVERIFY2(r.status == 0 && r.out.contains("address 1"), qPrintable(describe(r)));
    const Run json = kt60ctl({"--port", "COM2", "--json", "watch", "--count", "1"}, env);
    QVERIFY2(json.status == 0, qPrintable(describe(json)));
}

void tst_CtlNetwork::scanOfSeveralPortsTakesNoNetworkPort()
{
    const Run r = kt60ctl({"scan", "--ports", "COM1,tcp://127.0.0.1:1"});
    QVERIFY2(r.status == 1 && r.err.contains("scanned alone"), qPrintable(describe(r)));
}

void tst_CtlNetwork::connectionThatFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("named");
    const quint16 port = closedPort();
    QTest::newRow("nothing listens") << QStringLiteral("tcp://127.0.0.1:%1").arg(port)
                                     << QStringLiteral("connection refused by 127.0.0.1 port %1").arg(port);
    QTest::newRow("nothing listens, rfc2217") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port)
                                              << QStringLiteral("connection refused by 127.0.0.1 port %1").arg(port);
    QTest::newRow("a name that does not resolve") << QStringLiteral("modbus-tcp://no-such-host.invalid:502")
                                                  << QStringLiteral("host not found: no-such-host.invalid");
    QTest::newRow("no port") << QStringLiteral("tcp://127.0.0.1") << QStringLiteral("is no network address");
}

void tst_CtlNetwork::connectionThatFails()
{
    QFETCH(QString, address);
    QFETCH(QString, named);
    const Run r = kt60ctl({"--port", address, "read"});
    QVERIFY2(r.status == 2 && r.err.contains(named) && r.err.contains(address), qPrintable(describe(r)));
}

QTEST_GUILESS_MAIN(tst_CtlNetwork)
#include "tst_ctlnetwork.moc"
