/*
 * Runs eight file operations, five in the window and three through kt60ctl as a child process, on
 * paths prepared by FileKinds, and checks the result, the message and what is left on disk. The
 * data functions pair operations with a kind of file or with a size limit. runInWindow and runCtl
 * then reduce each run to an Outcome, so that both front ends are judged by the same test body.
 * Snapshots taken before the run show whether a refused operation touched anything. The last test
 * drives kt60ctl directly, because it has to act while the program is still running.
 */
#include "busscandialog.h"
#include "commissioning.h"
#include "filekinds.h"
#include "filesizelimit.h"
#include "laterelease.h"
#include "pathsnapshot.h"
#include "profile.h"
#include "profilesession.h"
#include "simprocess.h"
#include "simwindow.h"
#include "watchtools.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <csignal>

// Every file the tool opens on the user's word, in the window and in
// kt60ctl, against every kind of thing that may stand at the path, and
// against a disk that is full.

namespace {

enum class Op {
    ProfileLoad,   // 写入配置...
    ProfileSave,   // 保存配置...
    Recording,     // 记录...
    BusScanExport, // the bus scan's 导出CSV...
    MonitorSave,   // the monitor's 保存到文件...
    CtlProfileSave,
    CtlProfileApply,
    CtlWatchCsv,
};

// The name goes into the test row's name. The reads flag picks the expectation where reading and
// writing differ: a missing or oversized file stops a reader, while a writer simply makes or
// replaces it.
struct OpInfo {
    Op op;
    const char *name;
    bool reads;
};

// An operation added here also needs its case in runInWindow or runCtl, and in isCtl if kt60ctl
// performs it. The test body works out for itself which operations read, so that test has to agree
// with the flag given here.
constexpr OpInfo kOps[] = {
    {Op::ProfileLoad, "profile load", true},
    {Op::ProfileSave, "profile save", false},
    {Op::Recording, "recording", false},
    {Op::BusScanExport, "bus scan export", false},
    {Op::MonitorSave, "monitor save", false},
    {Op::CtlProfileSave, "kt60ctl profile save", false},
    {Op::CtlProfileApply, "kt60ctl profile apply", true},
    {Op::CtlWatchCsv, "kt60ctl watch --csv", false},
};

bool isCtl(Op op)
{
    return op == Op::CtlProfileSave || op == Op::CtlProfileApply || op == Op::CtlWatchCsv;
}

// What each kind is called, as the user reads it in either language.
struct KindReason {
    const char *kind;
    const char *chinese;
    const char *english;
};

// The kind strings must match those of FileKinds::kinds() exactly. A kind found neither here nor
// among the reader's special cases gets an empty reason, and the test then expects the operation
// to succeed.
constexpr KindReason kRefused[] = {
    {"folder", "文件夹, 不是普通文件", "a folder, not a regular file"},
    {"named pipe", "命名管道, 不是普通文件", "a named pipe, not a regular file"},
    {"terminal", "设备, 不是普通文件", "a device, not a regular file"},
    {"socket", "套接字, 不是普通文件", "a socket, not a regular file"},
    {"link to a terminal", "设备, 不是普通文件", "a device, not a regular file"},
    {"link that leads nowhere", "指向不存在的文件的链接", "a link to nothing"},
};

// A wait on a pipe or a terminal longer than this is a hang.
constexpr std::chrono::milliseconds kStuck{10000};
// Longer than kStuck on purpose: a kt60ctl stuck on a pipe is let go after 10 s and can still end
// by itself before runCtl kills it at 60 s.
constexpr int kCtlWaitMs = 60000;

// A profile every module takes; padded, it is the oversized file.
const QByteArray kProfile(R"({"format":"kt60-profile","version":1,"id":1,"settings":{"offset1":1.5}})");

struct Outcome {
    bool ok = false;
    QString message; // the window's last message, or kt60ctl's stderr
};

// A file that is missing or cannot be opened gives the same empty array as an empty file. Polling
// loops may therefore call it before the file exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs kt60ctl to its end and blocks meanwhile. A fileSizeLimit of 0 means no limit. KT60_PORTS is
// taken out of the environment so that a port map set in the caller's shell cannot reach the
// child.
Outcome runCtl(const QStringList &args, qint64 fileSizeLimit = 0)
{
    QProcess p;
    p.setProgram(QStringLiteral(KT60CTL_PATH));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KT60_PORTS"));
    p.setProcessEnvironment(env);
    // The modifier runs in the child between fork and exec, so the limit binds kt60ctl and not the
    // test program.
    if (fileSizeLimit > 0)
        p.setChildProcessModifier([fileSizeLimit] { FileSizeLimit::apply(fileSizeLimit); });
    p.start();
    // This is also false when the program could not be started, so "did not end" may mean that it
    // never ran.
    if (!p.waitForFinished(kCtlWaitMs)) {
        p.kill();
        p.waitForFinished();
        return {false, QStringLiteral("kt60ctl did not end")};
    }
    Outcome o;
    o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    o.message = QString::fromUtf8(p.readAllStandardError());
    // Codes 0 and 1 are the expected ones. Any other is added to the message, so a refusal that
    // ends with code 2 fails the exact comparison of the text instead of passing as an ordinary
    // failure.
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() != 0 && p.exitCode() != 1)
        o.message += QStringLiteral("(exit %1)").arg(p.exitCode());
    return o;
}

// Whatever is not a profile operation falls to the default and becomes a watch, so only operations
// accepted by isCtl belong here. The watch is bounded: 20 polls at 0.05 s take about a second plus
// the replies.
Outcome runCtl(Op op, const SimProcess &sim, const QString &path, qint64 fileSizeLimit = 0)
{
    QStringList args{QStringLiteral("--port"), sim.linkPath()};
    switch (op) {
    case Op::CtlProfileSave:
        args << QStringLiteral("profile") << QStringLiteral("save") << path;
        break;
    case Op::CtlProfileApply:
        args << QStringLiteral("profile") << QStringLiteral("apply") << path;
        break;
    default:
        args << QStringLiteral("watch") << QStringLiteral("--count") << QStringLiteral("20") << QStringLiteral("--interval")
             << QStringLiteral("0.05") << QStringLiteral("--csv") << path;
        break;
    }
    return runCtl(args, fileSizeLimit);
}

// The window's operation on path, over the simulated module on COM1.
Outcome runInWindow(Op op, SimWindow &s, const QString &path)
{
    WindowHarness &h = *s.harness;
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    // Counted before the operation, so that a message left from opening the window is not taken
    // for this one's.
    const qsizetype messages = h.messages.size();
    Outcome o;
    switch (op) {
    case Op::ProfileLoad: {
        // The spy has to exist before the call, since a signal emitted from inside applyFrom would
        // otherwise be missed. The signal's first argument is the result.
        QSignalSpy applied(&profiles, &ProfileSession::applied);
        profiles.applyFrom(path);
        if (!QTest::qWaitFor([&] { return applied.size() == 1; }, kLineWaitMs))
            return {false, QStringLiteral("no end of 写入配置")};
        o.ok = applied.at(0).at(0).toBool();
        break;
    }
    case Op::ProfileSave: {
        QSignalSpy saved(&profiles, &ProfileSession::saved);
        profiles.saveTo(path);
        if (!QTest::qWaitFor([&] { return saved.size() == 1; }, kLineWaitMs))
            return {false, QStringLiteral("no end of 保存配置")};
        o.ok = saved.at(0).at(0).toBool();
        break;
    }
    case Op::Recording: {
        WatchTools &t = *h.window->watchTools();
        o.ok = t.startRecording(path);
        if (o.ok) {
            // A start that succeeds is not enough: at least one row must be recorded before the
            // recording counts as working. The reader is stopped separately afterwards, so that
            // polling does not run on.
            o.ok = QTest::qWaitFor([&] { return t.recorder().rows() >= 1; }, kLineWaitMs);
            t.stopRecording();
            t.reader()->stop();
        }
        break;
    }
    case Op::BusScanExport: {
        h.toolsEntry(QStringLiteral("总线扫描..."))->trigger();
        BusScanDialog *d = h.window->busScanDialog();
        o.ok = d && d->exportTo(path);
        break;
    }
    case Op::MonitorSave:
        o.ok = h.window->saveMonitorTo(path);
        break;
    default:
        break;
    }
    // Without a new message the text stays empty, which a test expecting a refusal then reports as
    // a mismatch.
    if (h.messages.size() > messages)
        o.message = h.messages.constLast().text;
    return o;
}

} // namespace

class tst_FileKinds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void everyFileOnEveryKind_data();
    void everyFileOnEveryKind();
    void fullDiskIsReported_data();
    void fullDiskIsReported();
    void ctlRecordingFileDeletedIsSaidOnce();

private:
    // A member, because QTemporaryDir deletes its folder when destroyed and the settings must have
    // their place through all the tests.
    QTemporaryDir m_settingsDir;
};

void tst_FileKinds::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
    // A writer released from a pipe by a reader that has gone must fail its
    // write, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
}

void tst_FileKinds::init()
{
    // Runs before every data row too, so that choices saved by one row's window are not loaded by
    // the next.
    resetWindowSettings();
}

void tst_FileKinds::everyFileOnEveryKind_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // empty: the operation succeeds
    QTest::addColumn<QString>("english");

    for (const OpInfo &op : kOps) {
        for (const QString &kind : FileKinds::kinds()) {
            QString reason;
            QString english;
            // Only a reader fails on these two kinds, with the system's own words for a missing
            // file or the tool's words for its size limit. For a writer the reason stays empty,
            // meaning success.
            if (kind == QLatin1String("new") && op.reads) {
                reason = QStringLiteral("没有那个文件或目录");
                english = QStringLiteral("No such file or directory");
            } else if (kind == QLatin1String("oversized") && op.reads) {
                reason = QStringLiteral("大于 1 MiB 的上限");
                english = QStringLiteral("larger than the limit of 1 MiB");
            }
            // These kinds are refused whether the operation reads or writes, so op.reads is not
            // looked at.
            for (const KindReason &r : kRefused) {
                if (kind == QLatin1String(r.kind)) {
                    reason = QString::fromUtf8(r.chinese);
                    english = QString::fromUtf8(r.english);
                }
            }
            QTest::addRow("%s: %s", op.name, qPrintable(kind)) << int(op.op) << kind << reason << english;
        }
    }
}

// A regular file or a new one works; anything else is refused with a message
// that names the path and what stands there, before anything is opened or
// sent: nothing there or beside it changes, and nothing waits on a pipe or a
// terminal.
void tst_FileKinds::everyFileOnEveryKind()
{
    QFETCH(int, op);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, english);
    const Op which = Op(op);
    const bool reads = which == Op::ProfileLoad || which == Op::CtlProfileApply;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileKinds kinds(dir.path());
    // kProfile makes a regular target loadable, and it is also the mark by which a write is
    // recognised later: the bytes must no longer equal it.
    const QString path = kinds.make(kind, QStringLiteral("target"), kProfile);
    QVERIFY(!path.isEmpty());
    const PathSnapshot before = PathSnapshot::of(path);
    const PathSnapshot folderBefore = PathSnapshot::of(dir.path());

    Outcome o;
    // Requests that reached the module during the operation, taken from the simulator's log for
    // kt60ctl and from the monitor's sent lines for the window.
    int heard = 0;
    if (isCtl(which)) {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("-v")}), qPrintable(sim.error()));
        {
            const LateRelease release(kStuck, [&kinds] { kinds.release(); });
            o = runCtl(which, sim, path);
        }
        heard = int(sim.log().count(QStringLiteral(" rx ")));
    } else {
        SimWindow s;
        QVERIFY(s.open());
        // Opening the port may already have sent something, so only what is added after this point
        // counts.
        const int sent = s.harness->monitorCount(QStringLiteral("发送: "));
        {
            // The window runs in the test's own thread. An open that blocks there also stops the
            // event loop, so no ordinary timer could end it.
            const LateRelease release(kStuck, [&kinds] { kinds.release(); });
            o = runInWindow(which, s, path);
        }
        heard = s.harness->monitorCount(QStringLiteral("发送: ")) - sent;
    }

    if (reason.isEmpty()) {
        QVERIFY2(o.ok, qPrintable(o.message));
        if (!reads) {
            // Written, as a regular file; a link stays a link.
            QVERIFY(QFileInfo(path).isFile());
            QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("link to a regular file"));
            QVERIFY(!fileBytes(path).isEmpty());
            QVERIFY(fileBytes(path) != kProfile);
        }
        return;
    }
    QVERIFY(!o.ok);
    if (isCtl(which)) {
        const QString what = which == Op::CtlProfileSave    ? QStringLiteral("profile save: cannot write")
                             : which == Op::CtlProfileApply ? QStringLiteral("profile apply: cannot read")
                                                            : QStringLiteral("watch: cannot write");
        // Compared whole, with the final newline, so any extra line on stderr fails as well. A
        // folder gives "kt60ctl: profile save: cannot write", the path, then "a folder, not a
        // regular file".
        QCOMPARE(o.message, QStringLiteral("kt60ctl: %1 %2: %3\n").arg(what, path, english));
    } else {
        QCOMPARE(o.message, QStringLiteral("%1 %2: %3").arg(reads ? QStringLiteral("无法读取") : QStringLiteral("无法写入"),
                                                            path, reason));
    }
    // Refused before the module was asked anything.
    QCOMPARE(heard, 0);
    QVERIFY(PathSnapshot::of(path) == before);
    // The folder is compared as well, since a temporary file left beside the target would not show
    // in the target's own snapshot.
    QVERIFY(PathSnapshot::of(dir.path()) == folderBefore);
}

void tst_FileKinds::fullDiskIsReported_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<qint64>("limit"); // where the disk is full
    QTest::newRow("profile save") << int(Op::ProfileSave) << qint64(16);
    QTest::newRow("bus scan export") << int(Op::BusScanExport) << qint64(16);
    QTest::newRow("monitor save") << int(Op::MonitorSave) << qint64(16);
    // Under a profile of 225 bytes, over the serial lock file kt60ctl writes.
    QTest::newRow("kt60ctl profile save") << int(Op::CtlProfileSave) << qint64(200);
    // Inside the third row, after the header.
    QTest::newRow("kt60ctl watch --csv") << int(Op::CtlWatchCsv) << qint64(300);
}

// A write the disk does not take fails with the system's reason and never
// counts as done: a file that was there is kept, a recording ends with its
// last whole row.
void tst_FileKinds::fullDiskIsReported()
{
    QFETCH(int, op);
    QFETCH(qint64, limit);
    const Op which = Op(op);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileKinds kinds(dir.path());
    const bool recording = which == Op::CtlWatchCsv;
    // The saves start from an existing file, whose content must survive the failure. The recording
    // starts a new one, so that every byte found later is its own.
    const QString path = kinds.make(recording ? QStringLiteral("new") : QStringLiteral("regular"));
    QVERIFY(!path.isEmpty());

    if (isCtl(which)) {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const Outcome o = runCtl(which, sim, path, limit);
        QVERIFY(!o.ok);
        // Only the last line is compared, as the watch may have written others to stderr before
        // the write failed.
        QCOMPARE(o.message.split(QLatin1Char('\n'), Qt::SkipEmptyParts).constLast(),
                 QStringLiteral("kt60ctl: %1 %2: File too large")
                     .arg(recording ? QStringLiteral("watch: cannot write") : QStringLiteral("profile save: cannot write"),
                          path));
    } else {
        SimWindow s;
        QVERIFY(s.open());
        // A hundred characters make sure that the monitor's text exceeds the 16 byte limit.
        s.harness->window->AppendMonitor(QString(100, QLatin1Char('x')));
        Outcome o;
        {
            // Held for the operation alone, because here the limit applies to the test program
            // itself and would hit its other writes too.
            const FileSizeLimit full(limit);
            QVERIFY(full.isSet());
            o = runInWindow(which, s, path);
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.message, QStringLiteral("无法写入 %1: 文件过大").arg(path));
    }
    const QByteArray bytes = fileBytes(path);
    if (!recording) {
        QCOMPARE(bytes, FileKinds::content());
        return;
    }
    QVERIFY(bytes.size() <= limit);
    QVERIFY(bytes.endsWith('\n'));
    // Trimming drops the last newline; otherwise split would add an empty line, which has no
    // commas and would fail the check below.
    const QList<QByteArray> lines = bytes.trimmed().split('\n');
    // The header must be found, and not as the first line. With the header at index 3, rows start
    // at 4, so at least five lines are needed. Its eight columns mean seven commas in each whole
    // row.
    const qsizetype columns = lines.indexOf("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm");
    QVERIFY(columns > 0);
    QVERIFY(lines.size() > columns + 1);
    for (qsizetype i = columns + 1; i < lines.size(); ++i)
        QVERIFY2(lines.at(i).count(',') == 7, lines.at(i).constData());
}

// kt60ctl's CSV file is deleted while it watches: said once on stderr, the
// polls go on.
void tst_FileKinds::ctlRecordingFileDeletedIsSaidOnce()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("watch.csv"));
    QProcess p;
    p.setProgram(QStringLiteral(KT60CTL_PATH));
    // No count is given, so the watch goes on until it is interrupted below.
    p.setArguments({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("watch"), QStringLiteral("--interval"),
                    QStringLiteral("0.05"), QStringLiteral("--csv"), path});
    p.start();
    QVERIFY(p.waitForStarted(kCtlWaitMs));
    QByteArray out;
    QByteArray err;
    // Each call returns only what is new, so the output is gathered here; counting the note at the
    // end needs all of stderr.
    const auto read = [&] {
        out += p.readAllStandardOutput();
        err += p.readAllStandardError();
    };
    // Waits for eight lines, so that the file is deleted in the middle of a recording and not
    // before it has begun.
    QTRY_VERIFY_WITH_TIMEOUT((read(), fileBytes(path).count('\n') >= 8), kCtlWaitMs);
    QVERIFY(QFile::remove(path));
    const QByteArray note = "watch: " + QFile::encodeName(path) + " was deleted; the recording stopped, the reading goes on\n";
    QTRY_VERIFY_WITH_TIMEOUT((read(), err.contains(note)), kCtlWaitMs);
    // Taken once the note has been seen. If 10 lines are out by then, the test waits for at least
    // 14, which only continued polling can bring.
    const qsizetype polls = out.count('\n');
    QTRY_VERIFY_WITH_TIMEOUT((read(), out.count('\n') > polls + 3), kCtlWaitMs);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(kCtlWaitMs));
    // Collects what was written between the last poll and the exit, so that a second note at the
    // very end would be counted.
    read();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(err.count(note), 1);
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(tst_FileKinds)
#include "tst_filekinds.moc"
