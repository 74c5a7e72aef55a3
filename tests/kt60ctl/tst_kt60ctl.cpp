// kt60ctl as a user runs it, against kt60-sim on a pseudo-terminal.
#include "simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The limit for one run; finishCtl kills a process that exceeds it.
constexpr int kRunWaitMs = 120000;

// The result of one finished run. The line lists drop empty parts, so the newline at the end of
// the output adds no line and their sizes can be compared with the number of lines printed.
struct CtlRun
{
    // Stays -1 for a run that crashed or was killed, which matches no status the tests expect.
    int status = -1;
    QString out;
    QString err;
    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // Gives an empty object unless stdout is exactly one JSON object. Output with a row on each
    // line, as watch writes it, has to be parsed line by line.
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

QProcessEnvironment ctlEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A port map set in the developer's shell could redirect the port names used here. The scan
    // test puts its own map back in.
    env.remove(QStringLiteral("KT60_PORTS"));
    return env;
}

// Kept apart from finishCtl so that the watch tests can read output and send a signal while the
// program is still running.
void startCtl(QProcess &p, const QStringList &args)
{
    p.setProgram(QStringLiteral(KT60CTL_PATH));
    p.setArguments(args);
    p.setProcessEnvironment(ctlEnvironment());
    p.start();
}

// Takes only the output that has not been read yet. A test that reads while the program runs must
// keep its own part and join the two.
CtlRun finishCtl(QProcess &p)
{
    CtlRun r;
    if (!p.waitForFinished(kRunWaitMs)) {
        p.kill();
        // After the kill, this second wait collects the process, so that the exit status below is
        // final: a killed process counts as a crash and yields -1.
        p.waitForFinished();
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

CtlRun ctl(const QStringList &args)
{
    QProcess p;
    startCtl(p, args);
    return finishCtl(p);
}

// The line options that reach a simulator.
QStringList on(const SimProcess &sim, const QStringList &more = {})
{
    // The options in "more" follow the port, so a test gives its line options first and then the
    // command.
    return QStringList{QStringLiteral("--port"), sim.linkPath()} + more;
}

// The variadic part puts an option list such as {"--address", "5"} back together after the
// preprocessor has split it at its commas.
#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))
// The reference evaluates the argument once, so a call such as ctl(...) can be passed directly and
// starts a single process. The do-while makes the macro one statement, and a failure leaves the
// calling test.
#define CHECK_RUN(run, expected)                                                                   \
    do {                                                                                           \
        const CtlRun &checked = (run);                                                             \
        QVERIFY2(checked.status == (expected),                                                     \
                 qPrintable(QStringLiteral("status %1, stderr: %2").arg(checked.status).arg(checked.err))); \
    } while (false)

// The requests the simulator heard, from its -v log.
int requestsHeard(SimProcess &sim)
{
    // Counts requests of every kind, reads and writes, and finds them only when the simulator was
    // started with -v.
    return int(sim.log().count(QStringLiteral(" rx ")));
}

} // namespace

// Each test drives the real program as a separate process against a simulator of its own, and
// judges it by exit status, stdout and stderr. No state is shared between tests, so they can run
// singly and in any order.
class tst_Kt60ctl : public QObject
{
    Q_OBJECT

private slots:
    void readsChannels();
    void readsAllAsJson();
    void writeFollowsTheModule_data();
    void writeFollowsTheModule();
    void mbpollReadsWhatWasWritten();
    void scanFindsPortRateAndAddress();
    void busScanTellsModulesFromDubious();
    void watchWritesCsv();
    void watchEndsOnInterrupt();
    void watchSixteenStationsOnOneBus();
    void watchAlarmsAcrossARamp_data();
    void watchAlarmsAcrossARamp();
    void profileSaveAndApply();
    void profileRefusedBeforeAnyFrame_data();
    void profileRefusedBeforeAnyFrame();
    void failureStatus_data();
    void failureStatus();
};

void tst_Kt60ctl::readsChannels()
{
    SimProcess sim;
    START_SIM(sim, {"--ch1", "21.5", "--ch2", "-3.2"});
    const CtlRun r = ctl(on(sim, {"read"}));
    CHECK_RUN(r, 0);
    QCOMPARE(r.out, QStringLiteral("ch1 21.5\nch2 -3.2\n"));
    // A successful read leaves stderr empty, so scripts can treat output there as a sign of
    // trouble.
    QCOMPARE(r.err, QString());
}

void tst_Kt60ctl::readsAllAsJson()
{
    SimProcess sim;
    // Address, rate and id differ from the defaults, so the values in the output must have come
    // from the module.
    START_SIM(sim, {"--address", "7", "--baud", "19200", "--ch1", "fault", "--ch2", "0.5", "--board", "-12.5",
                    "--id", "4660"});
    const CtlRun r = ctl(on(sim, {"--address", "7", "--baud", "19200", "read", "all", "--json"}));
    CHECK_RUN(r, 0);
    QCOMPARE(r.outLines().size(), 1);
    const QJsonObject o = r.json();
    QCOMPARE(o.size(), 10);
    // A sensor fault is "fault", never F800 read as -204.8.
    QCOMPARE(o.value("ch1"), QJsonValue("fault"));
    QCOMPARE(o.value("ch2").toDouble(), 0.5);
    QCOMPARE(o.value("board").toDouble(), -12.5);
    QCOMPARE(o.value("offset1").toDouble(), 0.0);
    QCOMPARE(o.value("offset2").toDouble(), 0.0);
    QCOMPARE(o.value("id").toInt(), 4660);
    QCOMPARE(o.value("address").toInt(), 7);
    QCOMPARE(o.value("rate").toInt(), 19200);
    QCOMPARE(o.value("parity"), QJsonValue("none"));
    QCOMPARE(o.value("stop").toDouble(), 1.0);
}

void tst_Kt60ctl::writeFollowsTheModule_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    // Empty where the setting does not change the options a later run needs, as for an offset or
    // the stop bits.
    QTest::addColumn<QStringList>("reachIt"); // the options that reach the module afterwards
    QTest::addColumn<QString>("readBack");

    QTest::newRow("offset2 -0.5") << "offset2" << "-0.5" << QStringList{} << "offset2 -0.5";
    QTest::newRow("address 9") << "address" << "9" << QStringList{"--address", "9"} << "address 9";
    QTest::newRow("rate 19200") << "rate" << "19200" << QStringList{"--baud", "19200"} << "rate 19200";
    QTest::newRow("parity odd") << "parity" << "odd" << QStringList{"--parity", "odd"} << "parity odd";
    // Has no options to reach the module by: the read afterwards uses the default line and must
    // still get its answer.
    QTest::newRow("stop 1.5") << "stop" << "1.5" << QStringList{} << "stop 1.5";
}

void tst_Kt60ctl::writeFollowsTheModule()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(QStringList, reachIt);
    QFETCH(QString, readBack);
    SimProcess sim;
    START_SIM(sim, {});
    const CtlRun w = ctl(on(sim, {"write", setting, value}));
    CHECK_RUN(w, 0);
    QCOMPARE(w.outLines().size(), 1);
    // The line gives the setting, the new value, the old one after "was" and the value read back,
    // so a write counts as done only after a second look at the module.
    QVERIFY2(w.out.startsWith(QStringLiteral("%1 %2 written (was ").arg(setting, value)), qPrintable(w.out));
    QVERIFY2(w.out.contains(QStringLiteral("reads back %1)").arg(value)), qPrintable(w.out));

    // A fresh run finds it there, and only there.
    const CtlRun r = ctl(on(sim, reachIt + QStringList{"read", setting}));
    CHECK_RUN(r, 0);
    QCOMPARE(r.out, readBack + QLatin1Char('\n'));
    // Only a new address or rate makes the module unreachable at the old place, so only these rows
    // go on to check that it is silent there.
    if (setting == QLatin1String("address") || setting == QLatin1String("rate")) {
        // The user must be told how to reach the module from now on: for address 9, stderr has to
        // contain "--address 9".
        QVERIFY(w.err.contains(reachIt.join(QLatin1Char(' '))));
        // Nothing is expected to answer, so the short time-out only saves waiting. Without the
        // options in reachIt the run asks at the old station and rate, and must end with status 3.
        const CtlRun old = ctl(on(sim, {"--timeout", "200", "read", setting}));
        CHECK_RUN(old, 3);
    }
}

void tst_Kt60ctl::mbpollReadsWhatWasWritten()
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // An outside program is an extra witness here, so its absence skips the test and does not fail
    // it.
    if (mbpoll.isEmpty())
        QSKIP("mbpoll is not installed");
    SimProcess sim;
    START_SIM(sim, {"--address", "5"});
    const CtlRun w = ctl(on(sim, {"--address", "5", "write", "offset1", "-1.5", "--json"}));
    CHECK_RUN(w, 0);
    const QJsonObject o = w.json();
    QCOMPARE(o.value("result"), QJsonValue("written"));
    QCOMPARE(o.value("read_back").toDouble(), -1.5);

    // Register 01F4 as another Modbus master reads it: -15 tenths.
    QProcess p;
    // Asks station 5 once (-1) for two holding registers (-t 4) from 500, which is 01F4 in hex.
    // With -0 the addresses count from 0 as in the frame; without it mbpoll would ask one register
    // lower.
    p.start(mbpoll, {"-m", "rtu", "-a", "5", "-b", "9600", "-P", "none", "-t", "4", "-0", "-1", "-o", "2", "-r",
                     "500", "-c", "2", sim.linkPath()});
    QVERIFY(p.waitForFinished(kRunWaitMs));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // A negative value travels as 16-bit two's complement: 65536 - 15 = 65521, and mbpoll prints
    // both readings of it.
    QVERIFY2(QRegularExpression(QStringLiteral("\\[500\\]:\\s+65521 \\(-15\\)")).match(out).hasMatch(),
             qPrintable(out));
    // The neighbouring register must still be 0, so the write touched one register only. The
    // multiline option lets $ match at the end of this line and not just at the end of the output.
    QVERIFY2(QRegularExpression(QStringLiteral("\\[501\\]:\\s+0\\s*$"), QRegularExpression::MultilineOption)
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
}

void tst_Kt60ctl::scanFindsPortRateAndAddress()
{
    SimProcess sim;
    START_SIM(sim, {"--address", "5", "--baud", "19200"});
    QTemporaryDir dir;
    // A name in a fresh temporary directory, so no device can exist there.
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    // The window's waits are short (100 ms at these rates): a loaded machine gets longer.
    const QStringList wait{"--timeout", "3000"};
    // The missing port comes first and the wrong rate before the right one, so the scan has to get
    // past two failures to find the module.
    const CtlRun r = ctl(wait + QStringList{"scan", "--ports", missing + QLatin1Char(',') + sim.linkPath(), "--rates",
                                            "9600,19200"});
    CHECK_RUN(r, 0);
    QCOMPARE(r.outLines(), (QStringList{"port " + sim.linkPath(), "device " + sim.linkPath(), "rate 19200",
                                        "parity none", "address 5"}));
    // The tries on stderr: the missing port once, the silent rate, the answer.
    const QStringList tries = r.errLines();
    // Three tries for two ports and two rates: the missing port is not tried again at the second
    // rate.
    QCOMPARE(tries.size(), 3);
    QVERIFY2(tries.at(0).startsWith("scan: " + missing) && tries.at(0).endsWith("no such device"),
             qPrintable(tries.at(0)));
    QCOMPARE(tries.at(1), QStringLiteral("scan: %1 at 9600 8N1: no answer").arg(sim.linkPath()));
    // The reply begins with station 05, function 03 and a byte count of 0A, that is ten bytes or
    // five registers.
    QVERIFY2(tries.at(2).startsWith(QStringLiteral("scan: %1 at 19200 8N1: answer 05 03 0A").arg(sim.linkPath())),
             qPrintable(tries.at(2)));

    // Through the port map, as JSON.
    QProcess p;
    // Set up by hand, since startCtl would give the process an environment without the port map.
    QProcessEnvironment env = ctlEnvironment();
    // The leading comma leaves the first entry empty and makes the simulator's path the second,
    // which is the one that COM2 has to find.
    env.insert(QStringLiteral("KT60_PORTS"), QStringLiteral(",") + sim.linkPath());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KT60CTL_PATH), wait + QStringList{"scan", "--json", "--ports", "COM2", "--rates", "19200"});
    QVERIFY(p.waitForFinished(kRunWaitMs));
    QCOMPARE(p.exitCode(), 0);
    const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // The result keeps the name the user gave and shows the device it led to beside it.
    QCOMPARE(o.value("port"), QJsonValue("COM2"));
    QCOMPARE(o.value("device"), QJsonValue(sim.linkPath()));
    QCOMPARE(o.value("rate").toInt(), 19200);
    QCOMPARE(o.value("address").toInt(), 5);
}

void tst_Kt60ctl::busScanTellsModulesFromDubious()
{
    SimProcess sim;
    START_SIM(sim, {"--address", "3"});
    // bus-scan's own 100 ms an address is short for a loaded machine.
    const CtlRun r = ctl(on(sim, {"--timeout", "1000", "bus-scan", "--from", "2", "--to", "4", "--json"}));
    CHECK_RUN(r, 0);
    const QJsonObject o = r.json();
    const QJsonArray modules = o.value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules.at(0).toObject().value("address").toInt(), 3);
    // The address held in the module's own register, reported beside the station that answered;
    // for a sound module they agree.
    QCOMPARE(modules.at(0).toObject().value("register").toInt(), 3);
    QVERIFY(o.value("dubious").toArray().isEmpty());

    // A module whose replies name another station is dubious, not found.
    SimProcess other;
    // The module takes requests for station 2 but signs its replies as station 9.
    START_SIM(other, {"--address", "2", "--reply-address", "9"});
    const CtlRun d = ctl(on(other, {"--timeout", "1000", "bus-scan", "--from", "1", "--to", "2"}));
    // Address 1 is merely silent, which is no failure in a bus scan; the status 4 comes from the
    // dubious reply at address 2.
    CHECK_RUN(d, 4);
    QCOMPARE(d.out, QString());
    QVERIFY2(d.err.contains(QStringLiteral("bus-scan: address 2 dubious: a reply from station 9, not 2")),
             qPrintable(d.err));
}

void tst_Kt60ctl::watchWritesCsv()
{
    SimProcess sim;
    // One good channel and one faulty show how a row reports a partial reading.
    START_SIM(sim, {"--ch1", "21.5", "--ch2", "fault"});
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("watch.csv"));
    const CtlRun r = ctl(on(sim, {"watch", "--count", "3", "--interval", "0.2", "--csv", csvPath}));
    CHECK_RUN(r, 0);
    const QStringList out = r.outLines();
    // One line for each of the three polls and the statistics at the end.
    QCOMPARE(out.size(), 4);
    QVERIFY2(out.last().startsWith(QStringLiteral("statistics polls 3 requests 3 replies 3 timeouts 0 crc 0")),
             qPrintable(out.last()));

    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Empty parts are kept in this split, so the newline that ends the file produces a ninth,
    // empty piece, checked after the loop.
    QCOMPARE(lines.size(), 9); // 4 header lines, the column header, 3 rows, the last line's end
    QCOMPARE(lines.at(0), QStringLiteral("# kt60ctl 1.0"));
    QVERIFY(QRegularExpression(QStringLiteral("^# start \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"))
                .match(lines.at(1))
                .hasMatch());
    QCOMPARE(lines.at(2), QStringLiteral("# port %1, 9600 8N1").arg(sim.linkPath()));
    QCOMPARE(lines.at(3), QStringLiteral("# address 1"));
    // The station after elapsed_s and the alarm last, as the window writes them.
    QCOMPARE(lines.at(4), QStringLiteral("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm"));
    // A row to match would be "(time),0.203,1,21.5,,fault,12,": the faulty channel leaves its cell
    // empty, the outcome says why, and the empty last cell means no alarm.
    const QRegularExpression row(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d),(\\d+\\.\\d{3}),1,21\\.5,,fault,(\\d+),$"));
    // Below zero, so that a first row at 0 ms still counts as later than its predecessor.
    qint64 lastElapsedMs = -1;
    QDateTime lastTime;
    for (int i = 5; i < 8; ++i) {
        const QRegularExpressionMatch m = row.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        // The format with milliseconds is needed: rows lie about 200 ms apart, and whole seconds
        // would make neighbours look equal.
        const QDateTime time = QDateTime::fromString(m.captured(1), Qt::ISODateWithMs);
        QVERIFY(time.isValid());
        // Rounded and not cut off, since a decimal such as 0.203 times 1000 may come out just
        // below the whole number.
        const qint64 elapsedMs = qRound64(m.captured(2).toDouble() * 1000);
        // Poll n is due 0.2 s after poll n-1 was due: it may run late (a
        // loaded machine), and the next then follows sooner to keep the beat,
        // but none goes before its time.
        QVERIFY2(elapsedMs >= (i - 5) * 200, qPrintable(lines.at(i)));
        QVERIFY2(elapsedMs > lastElapsedMs, qPrintable(lines.at(i)));
        // The first row has no predecessor to be compared with.
        if (lastTime.isValid())
            QVERIFY(time > lastTime);
        lastElapsedMs = elapsedMs;
        lastTime = time;
    }
    QCOMPARE(lines.at(8), QString());
}

void tst_Kt60ctl::watchEndsOnInterrupt()
{
    SimProcess sim;
    START_SIM(sim, {});
    QProcess p;
    // Without --count the watch has no end of its own, so the signal below must stop it.
    startCtl(p, on(sim, {"watch", "--interval", "0.1", "--json"}));
    QVERIFY(p.waitForStarted(kRunWaitMs));
    QByteArray out;
    // Each read empties the pipe, so the pieces are gathered in "out" or they would be lost. Two
    // line ends mean that two rows are complete before the signal is sent.
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 2, 30000);
    ::kill(pid_t(p.processId()), SIGINT);
    const CtlRun r = finishCtl(p);
    // An interrupt is the ordinary way to end a watch, so the status is 0.
    CHECK_RUN(r, 0);
    // Joins what was read during the run with what finishCtl found afterwards. A row may be split
    // between the two, so they must be joined before they are cut into lines; trimming keeps the
    // last newline from adding an empty one.
    const QList<QByteArray> lines = (out + r.out.toUtf8()).trimmed().split('\n');
    // At least the two rows seen before the signal, and the statistics.
    QVERIFY(lines.size() >= 3);
    // Stops one short of the end, because the last line holds the statistics and not a poll.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QJsonObject row = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(row.value("outcome"), QJsonValue("ok"));
        QCOMPARE(row.value("ch1").toDouble(), 23.5);
    }
    // The statistics count every row and nothing that was cut short.
    const QJsonObject stats = QJsonDocument::fromJson(lines.last()).object().value("statistics").toObject();
    // With a module that answers each poll, polls, replies and requests must all equal the number
    // of rows. A poll broken off by the signal must show neither as a row nor in these counts.
    QCOMPARE(stats.value("polls").toInt(), lines.size() - 1);
    QCOMPARE(stats.value("replies").toInt(), lines.size() - 1);
    QCOMPARE(stats.value("requests").toInt(), lines.size() - 1);
}

// Sixteen modules on one line at 19200: each row under its own station, in
// the list's order, cycle after cycle; station 9 unplugged answers nothing
// and costs the others nothing.
void tst_Kt60ctl::watchSixteenStationsOnOneBus()
{
    QTemporaryDir dir;
    const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
    {
        // The inner block closes the file, and so writes it out, before the simulator is told to
        // read it.
        QFile f(unplugged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("9\n");
    }
    SimProcess sim;
    START_SIM(sim, {"--modules", "1-16", "--baud", "19200", "--silence-file", unplugged});
    const QString csvPath = dir.filePath(QStringLiteral("watch.csv"));
    // An interval of 0 starts the next cycle without a pause. The time-out limits what silent
    // station 9 costs to about 300 ms for each request.
    const CtlRun r = ctl(on(sim, {"--baud", "19200", "--timeout", "300", "--address", "1-16", "watch", "--interval",
                                  "0", "--count", "3", "--json", "--csv", csvPath}));
    // A station that does not answer is recorded in its row and does not make the whole watch
    // fail.
    CHECK_RUN(r, 0);
    const QStringList out = r.outLines();
    QCOMPARE(out.size(), 3 * 16 + 1); // station 9 is asked in the first three cycles still
    for (int i = 0; i < 48; ++i) {
        const QJsonObject row = QJsonDocument::fromJson(out.at(i).toUtf8()).object();
        // Rows 0 to 15 are stations 1 to 16, and row 16 is station 1 again in the second cycle.
        const int station = i % 16 + 1;
        QCOMPARE(row.value("station").toInt(), station);
        if (station == 9) {
            QCOMPARE(row.value("outcome").toString(), QStringLiteral("timeout"));
            // The key must be there with the value null: isNull() is false for a key that is
            // missing.
            QVERIFY(row.value("ch1").isNull());
            continue;
        }
        // The simulator gives station n readings n - 1 degrees above the first's.
        QCOMPARE(row.value("outcome").toString(), QStringLiteral("ok"));
        // Compared in whole tenths so that binary fractions do not matter: station 1 reads 235
        // (23.5 degrees), station 2 reads 245 and station 16 reads 385.
        QCOMPARE(qRound(row.value("ch1").toDouble() * 10), 235 + 10 * (station - 1));
        QCOMPARE(qRound(row.value("ch2").toDouble() * 10), 198 + 10 * (station - 1));
    }
    const QJsonObject stats = QJsonDocument::fromJson(out.last().toUtf8()).object().value("statistics").toObject();
    QCOMPARE(stats.value("polls").toInt(), 48);
    // 48 polls less the three of station 9.
    QCOMPARE(stats.value("replies").toInt(), 45);
    // No reply was garbled or credited to the wrong station, though the next request follows
    // closely on a time-out.
    QCOMPARE(stats.value("rejected").toInt(), 0);

    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.at(3), QStringLiteral("# address 1-16"));
    QCOMPARE(lines.at(4), QStringLiteral("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm"));
    // Five header lines and 48 rows; here empty parts are skipped, so the final newline adds
    // nothing.
    QCOMPARE(lines.size(), 5 + 48);
    for (int i = 0; i < 48; ++i) {
        const QStringList cells = lines.at(5 + i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 8);
        QCOMPARE(cells.at(2).toInt(), i % 16 + 1);
    }
}

void tst_Kt60ctl::watchAlarmsAcrossARamp_data()
{
    QTest::addColumn<QString>("noise"); // --temp-noise, degrees

    QTest::newRow("a clean ramp") << "0";
    // Well within the deadband of 0.2: no chatter at the limit.
    QTest::newRow("with noise") << "0.03";
}

// Channel 1 ramps from 70 up to 90 and drops back, channel 2 from -30 down
// to -50 and back, in 6 s: with --high ch1=80 and --low ch2=-40 each alarm
// enters once on the way and leaves once at the drop.
void tst_Kt60ctl::watchAlarmsAcrossARamp()
{
    QFETCH(QString, noise);
    SimProcess sim;
    // The limits lie midway in the ramps. Channel 1 of station 1 passes 80 after 3 s, that of
    // station 2, one degree warmer, after 2.7 s; on channel 2 the warmer station reaches -40
    // later, after 3.3 s.
    START_SIM(sim, {"--modules", "1,2", "--ch1-wave", "ramp:70:90:6", "--ch2-wave", "ramp:-30:-50:6",
                    "--temp-noise", noise});
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("watch.csv"));
    QProcess p;
    // Station 2 reads a degree above: 71 to 91 and -29 to -49.
    startCtl(p, on(sim, {"--address", "1,2", "watch", "--interval", "0.1", "--high", "ch1=80", "--low", "ch2=-40",
                         "--csv", csvPath}));
    QVERIFY(p.waitForStarted(kRunWaitMs));
    // Gathers stderr across the polls of the wait and is completed after the end, so the counts
    // below cover the whole run.
    QByteArray err;
    // Until both alarms of both stations have left once: a drop comes within
    // one period of the start.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).count("left") >= 4, 60000);
    ::kill(pid_t(p.processId()), SIGINT);
    const CtlRun r = finishCtl(p);
    // Status 7 reports that a limit was passed during the watch, even though the interrupt ended
    // it and the values had come back by then.
    CHECK_RUN(r, 7);
    err += r.err.toUtf8();
    for (const char *alarm : {"station 1 ch1 high", "station 1 ch2 low", "station 2 ch1 high", "station 2 ch2 low"}) {
        // Those after the first drop may have entered again before the stop.
        const int entered = int(err.count(QByteArray(alarm) + " entered"));
        // Exactly one: a second leave would mean that the alarm flickered at its limit, or that
        // the watch ran on through another drop.
        QVERIFY2(err.count(QByteArray(alarm) + " left") == 1, err.constData());
        // One entry on the first ramp, and possibly one more on the next ramp if the stop came
        // late enough.
        QVERIFY2(entered >= 1 && entered <= 2, err.constData());
    }
    QVERIFY2(err.contains("(limit -40)") && err.contains("(limit 80)"), err.constData());
    QVERIFY2(err.contains("kt60ctl: watch: a value went beyond its limit"), err.constData());

    // In the CSV file the alarm column of each station and channel changes
    // as often as the alarms were said, not with every poll.
    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Indexed by station and channel. The stations are 1 and 2, so index 0 stays unused and no
    // subtraction is needed.
    QString last[3][2];
    int changes = 0;
    // Starts behind the four comment lines and the column header.
    for (int i = 5; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 8);
        const int station = cells.at(2).toInt();
        QVERIFY(station == 1 || station == 2);
        for (int ch = 0; ch < 2; ++ch) {
            // The cell may name both channels at once, so each channel looks for its own "ch1-" or
            // "ch2-" in it.
            const QString mark = cells.at(7).contains(QStringLiteral("ch%1-").arg(ch + 1)) ? cells.at(7) : QString();
            const bool on = !mark.isEmpty();
            // Counts only a switch between alarm and no alarm. The table begins empty, so the
            // first row with an alarm counts as its entry, and further rows in the same state add
            // nothing.
            if (on != !last[station][ch].isEmpty())
                ++changes;
            last[station][ch] = on ? mark : QString();
        }
    }
    // An alarm that enters and leaves once changes the column twice; one that has entered again by
    // the stop adds a third change, matched by its message on stderr.
    QCOMPARE(changes, int(err.count(" entered") + err.count(" left")));
}

void tst_Kt60ctl::profileSaveAndApply()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("module.json"));
    SimProcess from;
    // An address and an id unlike the defaults, so that the saved file can be told from one made
    // of default values.
    START_SIM(from, {"--address", "4", "--id", "4660"});
    CHECK_RUN(ctl(on(from, {"--address", "4", "write", "offset1", "1.5"})), 0);
    CHECK_RUN(ctl(on(from, {"--address", "4", "write", "parity", "even"})), 0);
    const CtlRun saved = ctl(on(from, {"--address", "4", "profile", "save", path}));
    CHECK_RUN(saved, 0);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject profile = QJsonDocument::fromJson(file.readAll()).object();
    // The format name and version are what a later apply checks before it uses the settings.
    QCOMPARE(profile.value("format"), QJsonValue("kt60-profile"));
    QCOMPARE(profile.value("version").toInt(), 1);
    QCOMPARE(profile.value("id").toInt(), 4660);
    const QJsonObject settings = profile.value("settings").toObject();
    QCOMPARE(settings.value("address").toInt(), 4);
    QCOMPARE(settings.value("rate").toInt(), 9600);
    QCOMPARE(settings.value("parity"), QJsonValue("even"));
    QCOMPARE(settings.value("stop").toDouble(), 1.0);
    QCOMPARE(settings.value("offset1").toDouble(), 1.5);
    QCOMPARE(settings.value("offset2").toDouble(), 0.0);

    // Into a module with its defaults: what differs is written, the rest left.
    SimProcess to;
    START_SIM(to, {});
    const CtlRun applied = ctl(on(to, {"profile", "apply", path}));
    CHECK_RUN(applied, 0);
    // The order of the lines is checked too. The address comes last, so the writes before it still
    // go to the station named on the command line.
    QCOMPARE(applied.outLines(), (QStringList{"offset1 1.5 written", "offset2 0 already equal",
                                              "parity even written", "stop 1 already equal",
                                              "rate 9600 already equal", "address 4 written"}));
    // The target has another id, so the user is told which module the profile came from; it is a
    // notice and does not stop the apply.
    QVERIFY(applied.err.contains(QStringLiteral("saved from module 4660")));
    // The module has taken over address 4 from the profile, so it must be asked there.
    const CtlRun check = ctl(on(to, {"--address", "4", "read", "offsets", "parity", "--json"}));
    CHECK_RUN(check, 0);
    QCOMPARE(check.json().value("offset1").toDouble(), 1.5);
    QCOMPARE(check.json().value("parity"), QJsonValue("even"));

    // Again: nothing left to write.
    const CtlRun again = ctl(on(to, {"--address", "4", "profile", "apply", path, "--json"}));
    CHECK_RUN(again, 0);
    for (const QJsonValue &v : again.json().value("results").toArray())
        QCOMPARE(v.toObject().value("result"), QJsonValue("already equal"));
}

void tst_Kt60ctl::profileRefusedBeforeAnyFrame_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");

    // Cut off after the first member, so the parser fails before any setting can be looked at.
    QTest::newRow("not JSON") << QByteArray("{\"format\": \"kt60-profile\",") << QStringLiteral("not valid JSON");
    QTest::newRow("version 2")
        << QByteArray(R"({"format":"kt60-profile","version":2,"id":1,"settings":{"offset1":1}})")
        << QStringLiteral("version");
    // offset1 is valid and stands first, while offset2 at 20 exceeds the limit of 12.7. One bad
    // setting must refuse the whole profile, the good one included.
    QTest::newRow("offset out of range")
        << QByteArray(R"({"format":"kt60-profile","version":1,"id":1,"settings":{"offset1":1,"offset2":20}})")
        << QStringLiteral("settings.offset2");
}

void tst_Kt60ctl::profileRefusedBeforeAnyFrame()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Writes the buffered content to disk before the other process opens the file.
    file.close();

    SimProcess sim;
    START_SIM(sim, {"-v"});
    const CtlRun r = ctl(on(sim, {"profile", "apply", path}));
    CHECK_RUN(r, 5);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
    // One good read afterwards: the only request the module ever heard.
    CHECK_RUN(ctl(on(sim, {"read", "ch1"})), 0);
    QTRY_VERIFY_WITH_TIMEOUT(requestsHeard(sim) >= 1, 30000);
    QVERIFY2(requestsHeard(sim) == 1, qPrintable(sim.log()));
    // The valid offset1 of the last row must not have reached the module: it still reads 0.
    QCOMPARE(ctl(on(sim, {"read", "offset1"})).out, QStringLiteral("offset1 0\n"));
}

// The exit status sorts failures by kind: 1 for wrong usage, 2 for a port that cannot be opened, 3
// for silence, 4 for a reply that is an exception or from the wrong station, 5 for a value that is
// not allowed.
void tst_Kt60ctl::failureStatus_data()
{
    QTest::addColumn<QStringList>("simOptions"); // empty: no simulator
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named");

    // Any option will do here: the list only has to be non-empty so that a simulator is started.
    const QStringList plain{"--ch1", "20"};
    QTest::newRow("usage: unknown item") << plain << QStringList{"read", "ch3"} << 1 << "ch3";
    QTest::newRow("missing port") << QStringList{} << QStringList{"read"} << 2 << "cannot open";
    QTest::newRow("silent module") << QStringList{"--silent"} << QStringList{"--timeout", "200", "read"} << 3
                                   << "read channels: no answer from station 1";
    // Retries do not change the kind of failure: after the repeated tries it is still status 3,
    // reported once.
    QTest::newRow("silent module, retried") << QStringList{"--silent"}
                                            << QStringList{"--timeout", "100", "--retries", "2", "read", "ch1"} << 3
                                            << "read ch1: no answer";
    QTest::newRow("exception 2") << QStringList{"--exception", "2"} << QStringList{"read", "ch1"} << 4
                                 << "exception 02 (illegal data address)";
    QTest::newRow("exception on a write") << QStringList{"--exception", "2"}
                                          << QStringList{"write", "offset1", "1"} << 4 << "exception 02";
    QTest::newRow("reply from another station") << QStringList{"--reply-address", "9"} << QStringList{"read"} << 4
                                                << "from station 9, not 1";
    // One tenth above the upper limit of 12.7, the nearest value that must be refused.
    QTest::newRow("bad value") << plain << QStringList{"write", "offset1", "12.8"} << 5 << "-12.8 to 12.7";
    QTest::newRow("bad rate") << plain << QStringList{"write", "rate", "43000"} << 5 << "rate must be";
    // ch1 is a valid item to read but no setting, so this is wrong usage (1) and not a bad value
    // (5).
    QTest::newRow("read-only setting") << plain << QStringList{"write", "ch1", "1"} << 1 << "ch1";
}

void tst_Kt60ctl::failureStatus()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, named);
    SimProcess sim;
    QTemporaryDir dir;
    // The line for rows without a simulator: a path in an empty directory, which cannot be opened.
    // It is replaced as soon as a simulator runs.
    QStringList line{"--port", dir.filePath(QStringLiteral("no-such-port"))};
    if (!simOptions.isEmpty()) {
        START_SIM(sim, simOptions);
        line = on(sim);
    }
    const CtlRun r = ctl(line + args);
    CHECK_RUN(r, status);
    // Nothing is reported as done; the error is one line naming what failed.
    QCOMPARE(r.out, QString());
    // Holds for the retried row as well, so the single tries must not each leave a line.
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("kt60ctl: ")) && r.err.contains(named), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(tst_Kt60ctl)
#include "tst_kt60ctl.moc"
