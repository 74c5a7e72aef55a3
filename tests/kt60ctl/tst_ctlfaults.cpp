// kt60ctl under faults, bad input and stop signals, as its own process
// against kt60-sim on a pseudo-terminal.
#include "seriallock.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {

// Twice kLongTimeout, so a run that wrongly sat out one whole minute-long time-out still ends by
// itself and is reported with its real status, not as -1.
constexpr int kFinishWaitMs = 120000;
// Anything the program shows while it runs, on a loaded machine.
constexpr int kShowWaitMs = 30000;
// A stop signal ends a wait of a minute long before the minute is up.
const QString kLongTimeout = QStringLiteral("60000");

// One run of kt60ctl: its output gathered as it comes, so that a test can
// wait for a line before it acts.
class CtlProcess
{
public:
    // A constructor cannot fail a test, so the result of the start is not checked here. A program
    // that never started shows up later, when finish() returns -1.
    explicit CtlProcess(const QStringList &args)
    {
        // A KT60_PORTS set where the tests are run must not reach the child: each run is to depend
        // on its arguments alone.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KT60_PORTS"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KT60CTL_PATH), args);
        m_process.waitForStarted(kShowWaitMs);
    }
    // A failed check returns from the test function at once and can leave the program running. It
    // is killed and waited for here, and since locals go in reverse order, this happens before a
    // simulator declared earlier goes away.
    ~CtlProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kShowWaitMs);
        }
    }
    CtlProcess(const CtlProcess &) = delete;
    CtlProcess &operator=(const CtlProcess &) = delete;

    // Gives everything written since the start, not just what is new, so repeated calls see the
    // same text growing.
    const QString &err()
    {
        gather();
        return m_err;
    }
    const QString &out()
    {
        gather();
        return m_out;
    }
    // Call this only while the program runs: processId() is 0 otherwise, and kill() with 0 signals
    // the test's own process group.
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // The exit status; -1 when it did not end by itself, or crashed.
    int finish()
    {
        // This also fails for a process already known to have ended, so finish() gives the status
        // once and a second call returns -1.
        if (!m_process.waitForFinished(kFinishWaitMs))
            return -1;
        gather();
        // Death by an uncaught signal counts as a crash, not a normal exit, so a test that expects
        // a status also proves that the program handled the signal itself.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QStringList outLines() { return out().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The last line on stdout as JSON.
    QJsonObject lastJson()
    {
        // With no output, or a last line that is not a JSON object, the result is an empty object.
        // The checks on its keys then fail instead of the test crashing.
        const QStringList lines = outLines();
        return lines.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(lines.last().toUtf8()).object();
    }
    // The lines of stderr that are messages, not progress.
    QStringList messages()
    {
        // The pattern is anchored, so a progress line that merely mentions kt60ctl further on is
        // not counted as a message.
        return err().split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^kt60ctl: ")));
    }

private:
    // Reading takes the bytes out of QProcess, so they have to be appended: whatever is not kept
    // here is lost to later calls.
    void gather()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
    }

    QProcess m_process;
    QString m_out;
    QString m_err;
};

// A macro, because QVERIFY2 returns from the function it stands in; inside a helper it would leave
// only the helper and the test would go on. The variable arguments let a braced list with commas
// through.
#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))
// The status is stored first because finish() must not run twice, and stderr is added to the
// failure text to show why the program ended as it did.
#define CHECK_STATUS(run, expected)                                                                        \
    do {                                                                                                   \
        const int ended = (run).finish();                                                                  \
        QVERIFY2(ended == (expected),                                                                      \
                 qPrintable(QStringLiteral("status %1, stderr: %2").arg(ended).arg((run).err())));         \
    } while (false)

// The port option goes in front, so callers pass the command with its own options as they would be
// typed.
QStringList on(const SimProcess &sim, const QStringList &more)
{
    return QStringList{QStringLiteral("--port"), sim.linkPath()} + more;
}

// Used both for row names and for the text expected after "stopped by", so the spelling has to
// match what the program prints.
QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signal);
    }
}

// For tables whose only column is the int "signal"; the caller must add that column before calling
// this.
void addSignalRows(const char *what)
{
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        QTest::addRow("%s, %s", what, qPrintable(signalName(s))) << s;
}

} // namespace

// Qt Test runs each slot once for each row of the slot with the same name plus _data, or just once
// if there is none. The class has no members: simulators, processes and temporary folders are
// locals of each test, so no test relies on another having run.
class tst_CtlFaults : public QObject
{
    Q_OBJECT

private slots:
    void failureIsWhole_data();
    void failureIsWhole();
    void busScanKeepsWhatItFoundWhenTheLineGoes();
    void portNamedForWhatItIs_data();
    void portNamedForWhatItIs();
    void writeTakesNumbersOnly_data();
    void writeTakesNumbersOnly();
    void stopSignalEndsAtOnce_data();
    void stopSignalEndsAtOnce();
    void watchEndsWholeOnStopSignal_data();
    void watchEndsWholeOnStopSignal();
    void watchWaitingForAReplyEndsAtOnce_data();
    void watchWaitingForAReplyEndsAtOnce();
    void staleLock_data();
    void staleLock();
};

void tst_CtlFaults::failureIsWhole_data()
{
    QTest::addColumn<QStringList>("simOptions"); // empty: no simulator
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("named");        // in the message
    QTest::addColumn<QStringList>("keys");     // in the JSON object, beside the outcome

    const QStringList silent{"--silent"};
    // The empty option list means that no simulator is started, and the test then uses a path that
    // does not exist.
    QTest::newRow("port missing") << QStringList{} << QStringList{"read"} << 2 << "port" << "no such device"
                                  << QStringList{};
    // The simulator is running here, so status 1 can only come from the arguments and not from a
    // missing port.
    QTest::newRow("usage: no such item") << silent << QStringList{"read", "ch3"} << 1 << "usage" << "ch3"
                                         << QStringList{};
    QTest::newRow("read, no answer") << silent << QStringList{"--timeout", "200", "read"} << 3 << "timeout"
                                     << "read channels: no answer" << QStringList{};
    QTest::newRow("write, exception") << QStringList{"--exception", "2"} << QStringList{"write", "offset1", "1"} << 4
                                      << "rejected" << "exception 02" << QStringList{"setting", "value", "result"};
    QTest::newRow("scan, nothing found: the window's checklist")
        << silent << QStringList{"--timeout", "200", "scan", "--rates", "9600,19200"} << 3 << "no answer"
        << "no module found. Check: the wiring; whether the RS-485 A/B lines are swapped" << QStringList{"tries"};
    QTest::newRow("bus-scan, nothing found") << silent
                                             << QStringList{"--timeout", "200", "bus-scan", "--from", "1", "--to", "2"}
                                             << 3 << "no answer" << "bus-scan: no module found"
                                             << QStringList{"modules", "dubious"};
    QTest::newRow("watch, no poll answered")
        << silent << QStringList{"--timeout", "200", "watch", "--count", "2", "--interval", "0"} << 3 << "timeout"
        << "watch: none of 2 polls answered; the last: no answer from station 1" << QStringList{"statistics"};
}

// A failure says what failed on stderr, and with --json also on stdout, with
// what was read before it.
void tst_CtlFaults::failureIsWhole()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    QFETCH(QString, named);
    QFETCH(QStringList, keys);
    SimProcess sim;
    // SimProcess is declared outside the condition so that it outlives both runs below.
    if (!simOptions.isEmpty())
        START_SIM(sim, simOptions);
    QTemporaryDir dir;
    const QString port = simOptions.isEmpty() ? dir.filePath(QStringLiteral("no-such-port")) : sim.linkPath();
    // contains() compares whole list elements, so "bus-scan" does not match "scan" and gets --port
    // like the other commands.
    const QStringList line{args.contains(QStringLiteral("scan")) ? "--ports" : "--port", port};

    QString message;
    {
        // The inner scope ends the first run before the second one opens the same port.
        CtlProcess text(line + args);
        CHECK_STATUS(text, status);
        const QStringList messages = text.messages();
        // Exactly one message: a failure reported twice, by two layers of the program, fails here.
        QCOMPARE(messages.size(), 1);
        // The prefix is cut off because the JSON "error" text is compared without it.
        message = messages.first().mid(int(qstrlen("kt60ctl: ")));
        QVERIFY2(message.contains(named), qPrintable(message));
    }

    CtlProcess json(line + args + QStringList{"--json"});
    CHECK_STATUS(json, status);
    const QJsonObject o = json.lastJson();
    QCOMPARE(o.value("outcome").toString(), outcome);
    QCOMPARE(o.value("status").toInt(), status);
    // The two texts come from separate runs and must be equal, so a message may not contain
    // anything that differs from run to run, such as a measured time.
    QCOMPARE(o.value("error").toString(), message);
    // Only the presence of the key is checked; an empty list of modules or tries passes.
    for (const QString &key : keys)
        QVERIFY2(o.contains(key), qPrintable(key));
}

// The range leaves 245 stations after number 2, so the scan is far from done when the module goes.
// At one second each they would take 245 s, beyond the 120 s of finish(), so a scan that did not
// notice the loss would fail with -1.
void tst_CtlFaults::busScanKeepsWhatItFoundWhenTheLineGoes()
{
    SimProcess sim;
    START_SIM(sim, {"--address", "2", "-v"});
    CtlProcess scan(on(sim, {"--timeout", "1000", "bus-scan", "--from", "1", "--to", "247", "--json"}));
    // Station 2 has answered; the module then goes away mid-scan.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral(" tx ")), kShowWaitMs);
    sim.kill();
    // The status is a failure even though a module was found, and the JSON must still carry that
    // module.
    CHECK_STATUS(scan, 3);
    const QJsonObject o = scan.lastJson();
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("lost"));
    const QJsonArray modules = o.value("modules").toArray();
    QCOMPARE(modules.size(), 1);
    QCOMPARE(modules.at(0).toObject().value("address").toInt(), 2);
}

void tst_CtlFaults::portNamedForWhatItIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named");

    QTest::newRow("FIFO") << "fifo" << QStringList{"read"} << 2 << "it is a FIFO, not a serial device";
    QTest::newRow("folder") << "folder" << QStringList{"read"} << 2 << "it is a folder, not a serial device";
    QTest::newRow("regular file") << "file" << QStringList{"read"} << 2
                                  << "it is a regular file, not a serial device";
    QTest::newRow("regular file, scanned") << "file" << QStringList{"scan", "--rates", "9600"} << 2
                                           << "it is a regular file, not a serial device";
    // Here the kind is itself the port name. It is refused as a usage error, status 1, while the
    // rows above give 2 for a path that exists but is no serial device.
    QTest::newRow("COM0") << "COM0" << QStringList{"read"} << 1 << "--port COM0: ports are numbered from COM1";
}

void tst_CtlFaults::portNamedForWhatItIs()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, named);
    QTemporaryDir dir;
    // Stays as it is for a kind that none of the branches below handles, which is how COM0 gets
    // through.
    QString port = kind;
    const QByteArray content("not a port\n");
    if (kind == QLatin1String("fifo")) {
        port = dir.filePath(QStringLiteral("fifo"));
        // Opening a FIFO can block until the other end is opened. A program that hung there would
        // be caught as status -1.
        QCOMPARE(::mkfifo(QFile::encodeName(port).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        port = dir.path();
    } else if (kind == QLatin1String("file")) {
        port = dir.filePath(QStringLiteral("file"));
        // Local to this branch, so the file is closed and its content written out before the
        // program starts.
        QFile f(port);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    CtlProcess run(QStringList{args.first() == QLatin1String("scan") ? "--ports" : "--port", port} + args);
    CHECK_STATUS(run, status);
    QVERIFY2(run.err().contains(named), qPrintable(run.err()));
    QCOMPARE(run.out(), QString());
    // The content must be unchanged: the program may neither write a request into an ordinary file
    // nor truncate it.
    if (kind == QLatin1String("file")) {
        QFile f(port);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }
}

void tst_CtlFaults::writeTakesNumbersOnly_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("note");     // on stderr; empty: none
    QTest::addColumn<QString>("readBack"); // empty: nothing was to be written

    // 1.25 is 12.5 tenths, halfway between 12 and 13; the even one is 12, so 1.2. Rounding halves
    // away from zero would give 1.3.
    QTest::newRow("1.25 rounded to even") << "offset1" << "1.25" << 0 << "offset1 1.25 rounded to 1.2" << "1.2";
    // -3.5 tenths goes to the even -4, so -0.4, where cutting off would give -0.3. The leading
    // dash also shows that a negative value is not taken for an option.
    QTest::newRow("-0.35 rounded to even") << "offset2" << "-0.35" << 0 << "offset2 -0.35 rounded to -0.4"
                                           << "-0.4";
    QTest::newRow("tenths as they are") << "offset1" << "1.5" << 0 << "" << "1.5";
    QTest::newRow("abc") << "offset1" << "abc" << 1 << "'abc' is not a number; offset1 takes -12.8 to 12.7" << "";
    QTest::newRow("1e1 for an offset") << "offset1" << "1e1" << 1 << "'1e1' is not a number" << "";
    QTest::newRow("nan for an address") << "address" << "nan" << 1 << "'nan' is not a number" << "";
    // One tenth above the upper limit of 12.7. It is a proper number, so it gets status 5 and not
    // the 1 of text that is no number.
    QTest::newRow("a number out of range") << "offset1" << "12.8" << 5 << "-12.8 to 12.7" << "";
}

void tst_CtlFaults::writeTakesNumbersOnly()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QString, note);
    QFETCH(QString, readBack);
    SimProcess sim;
    START_SIM(sim, {"-v"});
    CtlProcess write(on(sim, {"write", setting, value}));
    CHECK_STATUS(write, status);
    // An empty note demands an empty stderr, so a value that needs no rounding must be written
    // without any remark.
    if (note.isEmpty())
        QCOMPARE(write.err(), QString());
    else
        QVERIFY2(write.err().contains(note), qPrintable(write.err()));
    if (readBack.isEmpty()) {
        // Refused before the line was opened.
        QCOMPARE(write.out(), QString());
        // The verbose log shows what the simulator received; no such entry means that no request
        // went out for a refused value.
        QVERIFY2(!sim.log().contains(QStringLiteral(" rx ")), qPrintable(sim.log()));
        return;
    }
    QVERIFY2(write.out().contains(QStringLiteral("reads back %1)").arg(readBack)), qPrintable(write.out()));
    // A second process asks the simulator again, so the value is shown to be held there and not
    // just echoed by the program that wrote it.
    CtlProcess read(on(sim, {"read", setting}));
    CHECK_STATUS(read, 0);
    QCOMPARE(read.out(), QStringLiteral("%1 %2\n").arg(setting, readBack));
}

void tst_CtlFaults::stopSignalEndsAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    for (const char *command : {"scan", "read"}) {
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            QTest::addRow("%s, %s", command, qPrintable(signalName(s))) << QString::fromLatin1(command) << s;
    }
}

// A command waiting for a silent module ends at the signal, not after its
// minute-long time-out, its port and lock file closed, with its own status.
void tst_CtlFaults::stopSignalEndsAtOnce()
{
    QFETCH(QString, command);
    QFETCH(int, signal);
    SimProcess sim;
    START_SIM(sim, {"--silent", "-v"});
    // The test works out the lock's path with the same class as the program, from the same link
    // path, so both look at the same file.
    const QString lock = SerialLock::pathFor(sim.linkPath());
    QStringList args{"--timeout", kLongTimeout, command};
    // Several rates are given so that a scan which carried on after the signal would name the next
    // one, 19200, on stderr.
    if (command == QLatin1String("scan"))
        args << "--ports" << sim.linkPath() << "--rates" << "9600,19200,38400";
    else
        args = on(sim, args);
    QElapsedTimer clock;
    clock.start();
    CtlProcess run(args);
    // Once the request has arrived, the program is waiting for an answer that never comes. A
    // signal sent sooner might land before that wait and test something else.
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral(" rx ")), kShowWaitMs);
    // Without this, the check below that the lock is gone would also pass for a program that never
    // made one.
    QVERIFY2(QFile::exists(lock), qPrintable(lock));
    run.signal(signal);
    // The usual shell convention: 15 for SIGTERM gives 143, 2 for SIGINT gives 130, 1 for SIGHUP
    // gives 129.
    CHECK_STATUS(run, 128 + signal);
    QVERIFY(clock.elapsed() < kLongTimeout.toInt());
    QVERIFY(!QFile::exists(lock));
    const QStringList messages = run.messages();
    QVERIFY2(!messages.isEmpty() && messages.last() == QStringLiteral("kt60ctl: %1: stopped by %2").arg(command, signalName(signal)),
             qPrintable(run.err()));
    // The try it cut short is no dubious answer, and no other try followed.
    QVERIFY2(!run.err().contains(QStringLiteral("dubious")), qPrintable(run.err()));
    QVERIFY2(!run.err().contains(QStringLiteral("19200")), qPrintable(run.err()));
    QCOMPARE(run.out(), QString());
}

void tst_CtlFaults::watchEndsWholeOnStopSignal_data()
{
    QTest::addColumn<int>("signal");
    addSignalRows("watch");
}

// Watch ends on a stop signal as it ends on Ctrl-C: the CSV file whole, its
// rows those on stdout, the port's lock file gone.
void tst_CtlFaults::watchEndsWholeOnStopSignal()
{
    QFETCH(int, signal);
    SimProcess sim;
    START_SIM(sim, {});
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("watch.csv"));
    const QString lock = SerialLock::pathFor(sim.linkPath());
    // No --count is given, so nothing but the signal ends this run.
    CtlProcess watch(on(sim, {"watch", "--interval", "0.05", "--csv", csvPath}));
    // Waiting for three lines makes sure that the file has rows to compare when the signal comes.
    QTRY_VERIFY_WITH_TIMEOUT(watch.outLines().size() >= 3, kShowWaitMs);
    QVERIFY2(QFile::exists(lock), qPrintable(lock));
    watch.signal(signal);
    // Being stopped is a normal end for watch, hence 0, where scan and read return 128 plus the
    // signal.
    CHECK_STATUS(watch, 0);
    QVERIFY(!QFile::exists(lock));

    const QStringList out = watch.outLines();
    // The statistics line comes last and is not a poll, so four lines mean "polls 3 ". The space
    // after the number keeps 3 from matching 30.
    QVERIFY2(out.last().startsWith(QStringLiteral("statistics polls %1 ").arg(out.size() - 1)), qPrintable(out.last()));
    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    // A final newline shows that the last row was not cut off in the middle.
    QVERIFY(csv.endsWith('\n'));
    // The first five non-empty lines stand before the rows and are skipped. A change to the file's
    // heading has to be followed here.
    const QStringList rows = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(5);
    QCOMPARE(rows.size(), out.size() - 1);
    // The values are the simulator's defaults, also expected by staleLock(). The comma before the
    // end leaves the last field empty on a good poll.
    const QRegularExpression row(QStringLiteral("^[^,]+,\\d+\\.\\d{3},1,23\\.5,19\\.8,ok,\\d+,$"));
    for (const QString &r : rows)
        QVERIFY2(row.match(r).hasMatch(), qPrintable(r));
}

void tst_CtlFaults::watchWaitingForAReplyEndsAtOnce_data()
{
    QTest::addColumn<int>("signal");
    addSignalRows("watch");
}

// Watch waits for each reply on the device itself, not in the event loop: a
// stop signal still ends that wait as it comes, not at the time-out.
void tst_CtlFaults::watchWaitingForAReplyEndsAtOnce()
{
    QFETCH(int, signal);
    SimProcess sim;
    START_SIM(sim, {"--silent", "-v"});
    const QString lock = SerialLock::pathFor(sim.linkPath());
    QElapsedTimer clock;
    clock.start();
    CtlProcess watch(on(sim, {"--timeout", kLongTimeout, "watch", "--interval", "0"}));
    QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral(" rx ")), kShowWaitMs);
    watch.signal(signal);
    CHECK_STATUS(watch, 0);
    // The clock starts before the program does, so its start-up counts too; a minute leaves ample
    // room for that.
    QVERIFY(clock.elapsed() < kLongTimeout.toInt());
    QVERIFY(!QFile::exists(lock));
    // The poll it cut short is no row.
    QCOMPARE(watch.outLines(), QStringList{QStringLiteral("statistics polls 0 requests 0 replies 0 timeouts 0 crc 0 "
                                                          "exceptions 0 rejected 0 lost 0")});
}

void tst_CtlFaults::staleLock_data()
{
    QTest::addColumn<QString>("holder"); // whose pid the lock names
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("status");

    // A program that ended without tidying up, in each way locks are written.
    QTest::newRow("a dead program, Qt's lock") << "dead" << "qt" << 0;
    QTest::newRow("a dead program, an ASCII pid") << "dead" << "ascii" << 0;
    // A live holder keeps the port, stale-looking or not.
    QTest::newRow("a live program") << "live" << "qt" << 2;
}

void tst_CtlFaults::staleLock()
{
    QFETCH(QString, holder);
    QFETCH(QString, format);
    QFETCH(int, status);
    SimProcess sim;
    START_SIM(sim, {});
    const QString lock = SerialLock::pathFor(sim.linkPath());
    // The test's own pid stands for a live holder, since it is bound to be running for as long as
    // the child is.
    qint64 pid = QCoreApplication::applicationPid();
    if (holder == QLatin1String("dead")) {
        QProcess gone;
        gone.start(QStringLiteral("true"), QStringList{});
        QVERIFY(gone.waitForFinished(kShowWaitMs));
        pid = gone.processId() > 0 ? gone.processId() : 999999;
    }
    // Qt's lock names the program beside its pid, so for the live holder the name must be the one
    // that really belongs to this process.
    const QString name = holder == QLatin1String("dead") ? QStringLiteral("kt60ctl") : QCoreApplication::applicationName();
    // Qt's form is three lines: pid, program name, host name. The other is the pid alone, padded
    // with spaces on the left to ten characters.
    const QByteArray text = format == QLatin1String("qt")
                                ? QStringLiteral("%1\n%2\n%3\n").arg(pid).arg(name, QSysInfo::machineHostName()).toUtf8()
                                : QStringLiteral("%1\n").arg(pid, 10).toUtf8();
    {
        QFile f(lock);
        // NewOnly makes the open fail if a lock is already there, so one left over from elsewhere
        // is reported and not overwritten.
        QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(lock));
        f.write(text);
    }
    CtlProcess read(on(sim, {"read"}));
    // CHECK_STATUS would return on a mismatch and leave the planted lock behind. So the status and
    // the lock's presence are noted first, the file is removed, and only then are they checked.
    const int got = read.finish();
    const bool left = QFile::exists(lock);
    QFile::remove(lock);
    QVERIFY2(got == status, qPrintable(read.err()));
    if (status == 0) {
        QCOMPARE(read.out(), QStringLiteral("ch1 23.5\nch2 19.8\n"));
        // A stale lock is taken over and then removed like the program's own.
        QVERIFY(!left);
    } else {
        QVERIFY2(read.err().contains(QStringLiteral("in use")), qPrintable(read.err()));
        // A lock that belongs to a live program must still be there after the refusal.
        QVERIFY(left);
    }
}

// Supplies a main() with a QCoreApplication, which the pid, the application name and the event
// handling in the waits rely on, and needs no display.
QTEST_GUILESS_MAIN(tst_CtlFaults)
#include "tst_ctlfaults.moc"
