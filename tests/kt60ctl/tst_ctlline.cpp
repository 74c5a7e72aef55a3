// kt60ctl when the line fails under it: the simulator's device goes away in
// the middle of a command (and comes back), or a reply's byte count is not
// its length.
#include "simprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Far beyond what a loaded machine needs; a command that hangs never ends.
constexpr int kEndWaitMs = 60000;
constexpr int kStepWaitMs = 30000;

// One kt60ctl process on a simulator's link, its output gathered as it comes.
class CtlChild
{
public:
    void start(const SimProcess &sim, const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KT60_PORTS"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KT60CTL_PATH), QStringList{"--port", sim.linkPath()} + args);
    }
    bool started() { return m_process.waitForStarted(kStepWaitMs); }
    // Lines on stdout so far that contain text.
    int linesWith(const QString &text)
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        int n = 0;
        for (const QString &line : m_out.split(QLatin1Char('\n')))
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // The exit status once it has ended by itself; -1 when it had to be killed.
    int finish()
    {
        if (!m_process.waitForFinished(kEndWaitMs)) {
            m_process.kill();
            m_process.waitForFinished();
            m_status = -1;
        } else {
            m_status = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        }
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err = QString::fromUtf8(m_process.readAllStandardError());
        return m_status;
    }
    const QString &out() const { return m_out; }
    const QString &err() const { return m_err; }
    QString report() const { return QStringLiteral("status %1\nstdout:\n%2stderr:\n%3").arg(m_status).arg(m_out, m_err); }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
    int m_status = -1;
};

int requestsHeard(SimProcess &sim)
{
    return int(sim.log().count(QStringLiteral(" rx ")));
}

#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))

} // namespace

class tst_CtlLine : public QObject
{
    Q_OBJECT

private slots:
    // The simulator ends (its pseudo-terminal and link go) while the command
    // waits for an answer or polls; every command ends, says so on stderr
    // and exits non-zero. Watch keeps its count and its Ctrl-C meanwhile.
    void lostDeviceEndsTheCommand_data();
    void lostDeviceEndsTheCommand();
    // Watch opens the line again when the device returns, and polls on.
    void watchFollowsTheDeviceBack();
    // A read reply of the length asked, under a good CRC, whose byte count
    // says another length: rejected, never taken for values.
    void byteCountNotItsLengthIsRejected_data();
    void byteCountNotItsLengthIsRejected();
};

void tst_CtlLine::lostDeviceEndsTheCommand_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lostWhen"); // on stdout, before the device goes; empty: once a request is heard
    QTest::addColumn<int>("signal");        // sent once a poll has found the device gone; 0: none
    QTest::addColumn<QString>("named");     // on stderr

    // A silent module holds the command in its request until the device goes.
    const QStringList silent{"--silent", "-v"};
    const QStringList waitLong{"--timeout", "60000"};
    QTest::newRow("read") << silent << waitLong + QStringList{"read"} << QString() << 0
                          << "read channels: the port's device went away";
    QTest::newRow("bus-scan") << silent << waitLong + QStringList{"bus-scan", "--from", "1", "--to", "5"}
                              << QString() << 0 << "bus-scan at address 1: the port's device went away";
    QTest::newRow("profile apply") << silent << waitLong + QStringList{"profile", "apply", "PROFILE"}
                                   << QString() << 0 << "read id: the port's device went away";
    // The count goes on as rows of "lost", with the reopening's beat; the
    // interval leaves a loaded machine time to end the simulator before the
    // second poll.
    QTest::newRow("watch --count 3") << QStringList{}
                                     << QStringList{"watch", "--interval", "2", "--count", "3"}
                                     << QStringLiteral(" ok") << 0 << "went away and has not come back";
    QTest::newRow("watch, SIGTERM") << QStringList{} << QStringList{"watch", "--interval", "0.1"}
                                    << QStringLiteral(" ok") << int(SIGTERM) << "went away and has not come back";
    QTest::newRow("watch, SIGINT") << QStringList{} << QStringList{"watch", "--interval", "0.1"}
                                   << QStringLiteral(" ok") << int(SIGINT) << "went away and has not come back";
}

void tst_CtlLine::lostDeviceEndsTheCommand()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, args);
    QFETCH(QString, lostWhen);
    QFETCH(int, signal);
    QFETCH(QString, named);

    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("module.json"));
    QFile file(profile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"format":"kt60-profile","version":1,"id":14972,"settings":)"
               R"({"address":1,"rate":9600,"parity":"none","stop":1,"offset1":1.5,"offset2":0}})");
    file.close();
    args.replaceInStrings(QStringLiteral("PROFILE"), profile);

    SimProcess sim;
    START_SIM(sim, simOptions);
    CtlChild ctl;
    ctl.start(sim, args);
    QVERIFY(ctl.started());
    if (lostWhen.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(requestsHeard(sim) >= 1, kStepWaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(ctl.linesWith(lostWhen) >= 1, kStepWaitMs);
    sim.stop();
    QVERIFY(!QFileInfo::exists(sim.linkPath()));
    if (signal != 0) {
        QTRY_VERIFY_WITH_TIMEOUT(ctl.linesWith(QStringLiteral(" lost")) >= 2, kStepWaitMs);
        ctl.signal(signal);
    }

    const int status = ctl.finish();
    QVERIFY2(status == 3, qPrintable(ctl.report()));
    QVERIFY2(ctl.err().startsWith(QStringLiteral("kt60ctl: ")) && ctl.err().contains(named),
             qPrintable(ctl.report()));
    if (args.contains(QStringLiteral("watch"))) {
        QVERIFY2(ctl.linesWith(QStringLiteral(" lost")) >= 1, qPrintable(ctl.report()));
        QVERIFY2(ctl.out().contains(QStringLiteral("statistics polls")), qPrintable(ctl.report()));
        if (args.contains(QStringLiteral("--count")))
            QVERIFY2(ctl.out().contains(QStringLiteral("statistics polls 3 ")), qPrintable(ctl.report()));
    }
}

void tst_CtlLine::watchFollowsTheDeviceBack()
{
    SimProcess sim;
    START_SIM(sim, {"--ch1", "21.5"});
    CtlChild ctl;
    ctl.start(sim, {"watch", "--interval", "0.1"});
    QVERIFY(ctl.started());
    QTRY_VERIFY_WITH_TIMEOUT(ctl.linesWith(QStringLiteral("ch1 21.5")) >= 1, kStepWaitMs);
    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(ctl.linesWith(QStringLiteral(" lost")) >= 1, kStepWaitMs);

    // Back on the same link, with another reading to tell it by.
    START_SIM(sim, {"--ch1", "-7.5"});
    QTRY_VERIFY_WITH_TIMEOUT(ctl.linesWith(QStringLiteral("ch1 -7.5")) >= 2, kStepWaitMs);
    ctl.signal(SIGINT);
    const int status = ctl.finish();
    QVERIFY2(status == 0, qPrintable(ctl.report()));
    QVERIFY2(ctl.err().contains(QStringLiteral("went away; opening it again")), qPrintable(ctl.report()));
    QVERIFY2(ctl.err().contains(QStringLiteral("%1 is back").arg(sim.linkPath())), qPrintable(ctl.report()));
}

void tst_CtlLine::byteCountNotItsLengthIsRejected_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");   // on stdout: no value
    QTest::addColumn<QString>("named"); // on stderr

    QTest::newRow("read") << QStringList{"read"} << QString()
                          << "read channels: a reply of another function or length (01 03 06 00 EB 00 C6";
    QTest::newRow("read ch1") << QStringList{"read", "ch1"} << QString()
                              << "read ch1: a reply of another function or length (01 03 04 00 EB";
    QTest::newRow("watch --count 1") << QStringList{"watch", "--count", "1"} << "ch1 - ch2 - reply" << QString();
}

void tst_CtlLine::byteCountNotItsLengthIsRejected()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, named);

    SimProcess sim;
    START_SIM(sim, {"--bad-count"});
    CtlChild ctl;
    ctl.start(sim, args);
    QVERIFY(ctl.started());
    const int status = ctl.finish();
    QVERIFY2(status == 4, qPrintable(ctl.report()));
    if (out.isEmpty())
        QCOMPARE(ctl.out(), QString());
    else
        QVERIFY2(ctl.out().contains(out), qPrintable(ctl.report()));
    if (!named.isEmpty())
        QVERIFY2(ctl.err().contains(QStringLiteral("kt60ctl: ") + named), qPrintable(ctl.report()));
}

QTEST_GUILESS_MAIN(tst_CtlLine)
#include "tst_ctlline.moc"
