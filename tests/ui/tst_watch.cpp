#include "fakeserialio.h"
#include "filesizelimit.h"
#include "simlink.h"
#include "simprocess.h"
#include "windowharness.h"

#include "csvrecorder.h"
#include "modbusframer.h"
#include "modbusmaster.h"
#include "trendview.h"
#include "trendwindow.h"
#include "watchtools.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QWheelEvent>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

// The continuous reading, its trend and its recording, through the window
// against the simulated module.

namespace {

constexpr int k115200Index = 11; // of the module's rate list
// Drops end in a time-out: short ones keep the tests quick.
constexpr std::chrono::milliseconds kShortTimeout{150};

SimEngine::Config fastModule()
{
    SimEngine::Config c;
    c.rateIndex = k115200Index;
    c.offset1 = 12;
    return c;
}

// The window on COM1, a simulated module served in this process at 115200.
struct WatchWindow {
    explicit WatchWindow(const SimEngine::Config &config = fastModule(), const SimLink::Options &options = {})
        : link(config, options)
    {
        QString error;
        if (!dir.isValid() || !link.open(dir.path() + QStringLiteral("/com1"), &error)) {
            qWarning("no simulated line: %s", qPrintable(error));
            return;
        }
        link.start();
        qputenv("KT60_PORTS", link.linkPath().toLocal8Bit());
        makeWindow();
    }
    ~WatchWindow()
    {
        harness.reset();
        link.stop();
    }
    void makeWindow()
    {
        harness = std::make_unique<WindowHarness>();
        harness->ui.Slaveaddr->setText(QStringLiteral("1"));
        QObject::connect(tools().reader(), &ContinuousReader::polled, tools().reader(),
                         [this](const PollRecord &r) { polls.append(r); });
    }
    bool open() { return harness && harness->open(1, 115200); }
    frmMain &window() { return *harness->window; }
    WatchTools &tools() { return *harness->window->watchTools(); }
    ContinuousReader &reader() { return *tools().reader(); }
    void choose(int intervalMs)
    {
        tools().cboInterval->setCurrentIndex(tools().cboInterval->findData(intervalMs));
    }
    // Stops the reading and waits until its last poll has ended.
    bool stopAndSettle()
    {
        reader().stop();
        return QTest::qWaitFor([this] { return !window().master()->isBusy(); }, kLineWaitMs);
    }
    int count(const QString &outcome) const
    {
        int n = 0;
        for (const PollRecord &r : polls)
            n += r.outcomeText() == outcome;
        return n;
    }

    QTemporaryDir dir;
    SimLink link;
    std::unique_ptr<WindowHarness> harness;
    QVector<PollRecord> polls;
};

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

class tst_Watch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readingsFollowTheRamp();
    void buttonDuringReadingIsServed();
    void monitorLogsFailedPollsOnly_data();
    void monitorLogsFailedPollsOnly();
    void monitorKeepsItsLastLines();
    void recordingMatchesThePolls_data();
    void recordingMatchesThePolls();
    void recordingToAFullDiskStopsItAlone();
    void recordingShowsWhileItRuns_data();
    void recordingShowsWhileItRuns();
    void recordingFileDeletedIsSaidOnce();
    void lostLineStopsTheReading_data();
    void lostLineStopsTheReading();
    void toggleFollowsPortAndScan();
    void newIntervalCountsAtOnce();
    void offsetWritesAreMarked();
    void trendPausesWhileNavigated();
    void choicesAreRemembered();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Watch::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Watch::init()
{
    resetWindowSettings();
}

// Channel 1 ramps from 20 to 80 degrees over ten minutes of the module's
// clock, which the test sets: each reading is the ramp at that time, in the
// box, the trend and the poll's record.
void tst_Watch::readingsFollowTheRamp()
{
    SimEngine::Config c = fastModule();
    c.offset1 = 0;
    c.wave1.form = SimWave::Form::Ramp;
    c.wave1.from = 200;
    c.wave1.to = 800;
    c.wave1.period = 600s;
    WatchWindow s(c);
    auto clock = std::make_shared<std::atomic<qint64>>(0);
    s.link.withEngine([clock](SimEngine &e) {
        e.setClock([clock] { return std::chrono::milliseconds(clock->load()); });
        return 0;
    });
    QVERIFY(s.open());
    s.choose(0);
    s.harness->press(QStringLiteral("cmdContinuous"));
    QVERIFY(s.reader().isRunning());

    const struct {
        qint64 atMs;
        const char *shown;
        int tenths;
    } steps[] = {{0, "20", 200}, {150000, "35", 350}, {300000, "50", 500}, {449990, "65", 650}, {30000, "23", 230}};
    for (const auto &step : steps) {
        clock->store(step.atMs);
        QTRY_COMPARE_WITH_TIMEOUT(s.harness->shown(QStringLiteral("CH1")), QString::fromLatin1(step.shown),
                                  kLineWaitMs);
        // The next poll is read wholly after the clock was set.
        const int seen = int(s.polls.size());
        QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= seen + 2, kLineWaitMs);
        QCOMPARE(s.polls.constLast().channel[0].tenths, step.tenths);
        QCOMPARE(s.tools().trendData().last().tenths[0], qint16(step.tenths));
        QCOMPARE(s.harness->shown(QStringLiteral("CH2")), QStringLiteral("19.8"));
    }
    // One read of both channels per poll, the window's Command12.
    QVERIFY(s.link.framesHeard() >= s.polls.size());
    QCOMPARE(RtuFramer::instance().encode(s.reader().pollRequest()), hexBytes("01 03 00 28 00 02 44 03"));
}

// A button pressed while polls follow each other as fast as the line allows
// is served between two of them, and its value lands in its box.
void tst_Watch::buttonDuringReadingIsServed()
{
    WatchWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    s.choose(0);
    h.press(QStringLiteral("cmdContinuous"));
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= 5, kLineWaitMs);
    h.window->setMonitorText(QString());

    h.press(QStringLiteral("Command36"));
    h.setShown(QStringLiteral("just1"), QStringLiteral("7"));
    h.press(QStringLiteral("Command2"));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("random_ID")), QStringLiteral("14972"), kLineWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("just1")), QStringLiteral("1.2"), kLineWaitMs);
    const int before = int(s.polls.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= before + 5, kLineWaitMs);
    QVERIFY(s.stopAndSettle());
    // Only the buttons' exchanges are in the monitor; the good polls are not.
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 2);
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 2);
    QCOMPARE(s.count(QStringLiteral("ok")), s.polls.size());
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("24.7"));
}

void tst_Watch::monitorLogsFailedPollsOnly_data()
{
    QTest::addColumn<bool>("errorsOnly");
    QTest::newRow("只记录错误") << true;
    QTest::newRow("every exchange") << false;
}

void tst_Watch::monitorLogsFailedPollsOnly()
{
    QFETCH(bool, errorsOnly);
    SimLink::Options o;
    o.dropPercent = 40;
    o.seed = 7;
    WatchWindow s(fastModule(), o);
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.window->master()->setResponseTimeout(kShortTimeout);
    QVERIFY(s.tools().chkErrorsOnly->isChecked()); // on unless told
    s.tools().chkErrorsOnly->setChecked(errorsOnly);
    s.choose(0);
    h.window->setMonitorText(QString());
    h.press(QStringLiteral("cmdContinuous"));
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= 20, kLineWaitMs * 2);
    QVERIFY(s.stopAndSettle());

    const int timeouts = s.count(QStringLiteral("timeout"));
    const int good = s.count(QStringLiteral("ok"));
    QVERIFY(timeouts > 0 && good > 0);
    QCOMPARE(timeouts + good, s.polls.size());
    QCOMPARE(h.monitorCount(QStringLiteral("超时: ")), timeouts);
    // A failed poll shows its request with the failure.
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), errorsOnly ? timeouts : int(s.polls.size()));
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), errorsOnly ? 0 : good);
}

// The monitor keeps its last lines: the oldest leave as polls are logged.
void tst_Watch::monitorKeepsItsLastLines()
{
    WatchWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QStringList lines;
    for (int i = 0; i < frmMain::kMonitorLineLimit - 10; ++i)
        lines << QStringLiteral("old line %1").arg(i);
    h.window->setMonitorText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    s.tools().chkErrorsOnly->setChecked(false);
    s.choose(0);
    h.press(QStringLiteral("cmdContinuous"));
    QTRY_VERIFY_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")) >= 40, kLineWaitMs);
    QVERIFY(s.stopAndSettle());

    const QTextDocument *doc = h.ui.txtMonitor->document();
    QCOMPARE(doc->blockCount(), frmMain::kMonitorLineLimit);
    QVERIFY(!h.window->monitorText().contains(QStringLiteral("old line 0\r\n")));
    QVERIFY(h.window->monitorText().contains(QStringLiteral("old line %1").arg(frmMain::kMonitorLineLimit - 11)));
    QCOMPARE(doc->lastBlock().previous().text(), QStringLiteral("01 03 04 00 F7 00 C6 CB 93"));
}

void tst_Watch::recordingMatchesThePolls_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("outcomes"); // each one seen
    QTest::addColumn<QString>("idLine");

    QTest::newRow("drops and bad CRCs") << "line" << QStringList{"ok", "timeout", "crc"}
                                        << "# module id 14972";
    QTest::newRow("sensor fault on CH2") << "F800" << QStringList{"fault"} << "# module id 14972";
    QTest::newRow("exceptions") << "exception" << QStringList{"exception"} << "# module id - (exception)";
}

// Every poll of the recording is one row, in order, with the poll's values and
// outcome; the header says what was read of the module before the first row.
// The trend has a gap for each failed poll and each sensor fault.
void tst_Watch::recordingMatchesThePolls()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, idLine);

    SimEngine::Config c = fastModule();
    SimLink::Options o;
    o.seed = 3;
    if (fault == QLatin1String("line")) {
        o.dropPercent = 25;
        o.badCrcPercent = 25;
    } else if (fault == QLatin1String("F800")) {
        c.ch2Fault = true;
    } else {
        c.forcedException = SimEngine::kIllegalAddress;
    }
    WatchWindow s(c, o);
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.window->master()->setResponseTimeout(kShortTimeout);
    s.choose(0);
    const QString path = s.dir.filePath(QStringLiteral("run.csv"));
    s.tools().recordFileHook = [&](const QString &) { return path; };
    s.tools().actRecord->trigger();
    QVERIFY(s.tools().isRecording());
    QVERIFY(s.reader().isRunning()); // a recording starts the reading
    QTRY_VERIFY_WITH_TIMEOUT(s.tools().recorder().rows() >= 30, kLineWaitMs * 2);
    s.tools().actStopRecord->trigger();
    QVERIFY(!s.tools().isRecording());
    QVERIFY(s.stopAndSettle());

    const QStringList lines = fileLines(path);
    QCOMPARE(lines.value(0), QStringLiteral("# kt60tool 1.0"));
    QVERIFY(lines.value(1).startsWith(QStringLiteral("# start ")));
    QCOMPARE(lines.value(2), QStringLiteral("# port COM1 (%1), 115200 8N1").arg(s.link.linkPath()));
    QCOMPARE(lines.value(3), QStringLiteral("# address 1"));
    QCOMPARE(lines.value(4), idLine);
    if (fault != QLatin1String("exception")) {
        // Read before the first row; a dropped read says so instead.
        QVERIFY2(lines.mid(5, 5) == (QStringList{"# module offset1 1.2", "# module offset2 0", "# module rate 115200",
                                                 "# module parity NONE", "# module stop bits 1.0"})
                     || fault == QLatin1String("line"),
                 qPrintable(lines.mid(5, 5).join(QLatin1Char('|'))));
    }
    int row = 0;
    while (row < lines.size() && lines.at(row).startsWith(QStringLiteral("# ")))
        ++row;
    QCOMPARE(row, 10);
    QCOMPARE(lines.value(row), CsvRecorder::kColumns);
    const QStringList rows = lines.mid(row + 1);
    QCOMPARE(rows.size(), s.tools().recorder().rows());

    // The rows are a run of the polls, in order.
    const QString firstTime = rows.first().section(QLatin1Char(','), 0, 0);
    qsizetype first = 0;
    while (first < s.polls.size() && CsvRecorder::isoTime(s.polls.at(first).time) != firstTime)
        ++first;
    QVERIFY(first + rows.size() <= s.polls.size());
    QSet<QString> seen;
    double lastElapsed = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList cells = rows.at(i).split(QLatin1Char(','));
        const PollRecord &p = s.polls.at(first + i);
        // The station after elapsed_s, the alarm column last (no limits here).
        QCOMPARE(cells.size(), 8);
        QCOMPARE(cells.at(0), CsvRecorder::isoTime(p.time));
        QVERIFY(cells.at(1).toDouble() >= lastElapsed);
        lastElapsed = cells.at(1).toDouble();
        QCOMPARE(cells.at(2), QStringLiteral("1"));
        QCOMPARE(cells.at(3), CsvRecorder::cell(p.channel[0]));
        QCOMPARE(cells.at(4), CsvRecorder::cell(p.channel[1]));
        QCOMPARE(cells.at(5), p.outcomeText());
        QCOMPARE(cells.at(6), p.responseMs >= 0 ? QString::number(p.responseMs) : QString());
        QCOMPARE(cells.at(7), QString());
        seen.insert(p.outcomeText());
        if (p.outcomeText() == QLatin1String("ok"))
            QCOMPARE(cells.mid(3, 2), (QStringList{"24.7", "19.8"}));
        if (p.outcomeText() == QLatin1String("fault"))
            QCOMPARE(cells.mid(3, 2), (QStringList{"24.7", ""}));
    }
    for (const QString &outcome : outcomes)
        QVERIFY2(seen.contains(outcome), qPrintable(outcome));

    // The trend's last samples are the polls: a gap for each failure and fault.
    const TrendData &d = s.tools().trendData();
    QCOMPARE(d.size(), s.polls.size());
    for (qsizetype i = 0; i < d.size(); ++i) {
        for (int ch = 0; ch < 2; ++ch)
            QCOMPARE(d.at(i).state[ch], s.polls.at(i).channel[ch].state);
    }
    if (fault == QLatin1String("F800"))
        QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral("错误"));
}

// The disk is full after 2000 bytes of the recording, inside a row: the
// recording stops with the system's reason, the file ends with the last whole
// row, and the reading goes on.
void tst_Watch::recordingToAFullDiskStopsItAlone()
{
    WatchWindow s;
    QVERIFY(s.open());
    s.choose(0);
    WindowHarness &h = *s.harness;
    const QString path = s.dir.filePath(QStringLiteral("full.csv"));
    {
        const FileSizeLimit full(2000);
        QVERIFY(full.isSet());
        QVERIFY(s.tools().startRecording(path));
        QTRY_COMPARE_WITH_TIMEOUT(h.messages.size(), 1, kLineWaitMs);
    }
    QCOMPARE(h.messages.first().text, QStringLiteral("记录已停止, 无法写入 %1: 文件过大").arg(path));
    QVERIFY(!s.tools().isRecording());
    QVERIFY(!s.tools().actRecord->isChecked());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.endsWith('\n'));
    const QStringList lines = fileLines(path);
    const QStringList rows = lines.mid(lines.indexOf(CsvRecorder::kColumns) + 1);
    QVERIFY(rows.size() > 5);
    for (const QString &row : rows)
        QVERIFY2(row.count(QLatin1Char(',')) == 7 && !row.endsWith(QLatin1Char('.')), qPrintable(row));
    // The reading goes on.
    QVERIFY(s.reader().isRunning());
    const int before = int(s.polls.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() > before, kLineWaitMs);
}

void tst_Watch::recordingShowsWhileItRuns_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("停止记录") << "actStopRecord";
    QTest::newRow("关闭 ends it with the port") << "cmdClosePort";
}

// A recording shows on the status line with its file and rows, starts and
// ends with a monitor line, and is stopped by its own entry. The menu's
// dialog suggests a dated name in the folder of the last recording.
void tst_Watch::recordingShowsWhileItRuns()
{
    QFETCH(QString, end);
    WatchWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    WatchTools &t = s.tools();
    QLabel *status = h.ui.lblLinkStatus;
    s.choose(0);
    QVERIFY(!t.actStopRecord->isEnabled());

    QString suggested;
    const QString path = s.dir.filePath(QStringLiteral("run.csv"));
    t.recordFileHook = [&](const QString &offered) {
        suggested = offered;
        return path;
    };
    h.toolsEntry(QStringLiteral("记录..."))->trigger();
    QVERIFY(t.isRecording());
    const QRegularExpression dated(QStringLiteral("^kt60-\\d{8}-\\d{6}\\.csv$"));
    QVERIFY2(dated.match(QFileInfo(suggested).fileName()).hasMatch(), qPrintable(suggested));
    QCOMPARE(h.monitorCount(QStringLiteral("记录: 开始记录到 %1\r\n").arg(path)), 1);
    QVERIFY(!t.actRecord->isEnabled());
    QVERIFY(t.actStopRecord->isEnabled());

    // The count follows the rows as they are written.
    QTRY_VERIFY_WITH_TIMEOUT(t.recorder().rows() >= 5, kLineWaitMs);
    const QString shown = QStringLiteral("● 记录中: run.csv, %1 行 | COM1 115200 8N1").arg(t.recorder().rows());
    QVERIFY2(status->text().startsWith(shown), qPrintable(status->text() + QStringLiteral(" / ") + shown));
    QVERIFY2(status->toolTip().startsWith(QStringLiteral("● 记录中: %1, ").arg(path)), qPrintable(status->toolTip()));

    if (end == QLatin1String("actStopRecord"))
        h.toolsEntry(QStringLiteral("停止记录"))->trigger();
    else
        h.press(end);
    QVERIFY(!t.isRecording());
    QVERIFY(s.stopAndSettle());
    int rows = 0;
    for (const QString &line : fileLines(path))
        rows += line.startsWith(QStringLiteral("20"));
    QVERIFY(rows >= 5);
    QCOMPARE(h.monitorCount(QStringLiteral("记录: 已停止, %1, 共 %2 行\r\n").arg(path).arg(rows)), 1);
    QVERIFY2(!status->text().contains(QStringLiteral("记录中")), qPrintable(status->text()));
    QVERIFY(t.actRecord->isEnabled());
    QVERIFY(!t.actStopRecord->isEnabled());

    // The next suggestion is in the folder used last, also for the next
    // window; a cancelled dialog records nothing and says nothing.
    s.harness.reset();
    s.makeWindow();
    QVERIFY(s.open());
    s.tools().recordFileHook = [&](const QString &offered) {
        suggested = offered;
        return QString();
    };
    s.harness->toolsEntry(QStringLiteral("记录..."))->trigger();
    QCOMPARE(QFileInfo(suggested).absolutePath(), QDir(s.dir.path()).absolutePath());
    QVERIFY(dated.match(QFileInfo(suggested).fileName()).hasMatch());
    QVERIFY(!s.tools().isRecording());
    QCOMPARE(s.harness->monitorCount(QStringLiteral("记录: ")), 0);
}

// The recording's file is deleted while it runs: said once in the monitor,
// the recording stops, the reading goes on.
void tst_Watch::recordingFileDeletedIsSaidOnce()
{
    WatchWindow s;
    QVERIFY(s.open());
    s.choose(0);
    WindowHarness &h = *s.harness;
    const QString path = s.dir.filePath(QStringLiteral("deleted.csv"));
    QVERIFY(s.tools().startRecording(path));
    QTRY_VERIFY_WITH_TIMEOUT(s.tools().recorder().rows() >= 3, kLineWaitMs);
    QVERIFY(QFile::remove(path));
    const QString line = QStringLiteral("记录已停止: 记录文件 %1 已被删除").arg(path);
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(line), 1, kLineWaitMs);
    QVERIFY(!s.tools().isRecording());
    QVERIFY(!s.tools().actRecord->isChecked());
    QVERIFY(h.messages.isEmpty());
    QVERIFY(s.reader().isRunning());
    const int before = int(s.polls.size());
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() > before + 3, kLineWaitMs);
    QCOMPARE(h.monitorCount(line), 1);
    QVERIFY(!QFile::exists(path));
}

void tst_Watch::lostLineStopsTheReading_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::newRow("with a poll on the line") << 0;
    QTest::newRow("between polls") << 2000;
}

// The simulator goes away: the reading stops by itself and says so once; the
// recording's last row is the lost poll, if one was on the line.
void tst_Watch::lostLineStopsTheReading()
{
    QFETCH(int, intervalMs);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--baud"), QStringLiteral("115200")}), qPrintable(sim.error()));
    qputenv("KT60_PORTS", sim.linkPath().toLocal8Bit());
    WindowHarness h;
    h.ui.Slaveaddr->setText(QStringLiteral("1"));
    QVERIFY(h.open(1, 115200));
    WatchTools &t = *h.window->watchTools();
    t.cboInterval->setCurrentIndex(t.cboInterval->findData(intervalMs));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lost.csv"));
    QVERIFY(t.startRecording(path));
    QTRY_VERIFY_WITH_TIMEOUT(t.recorder().rows() >= 1, kLineWaitMs);

    sim.kill();
    QTRY_VERIFY_WITH_TIMEOUT(!t.reader()->isRunning(), kLineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.window->portObject()->PortOpen(), kLineWaitMs);
    QCOMPARE(h.monitorCount(QStringLiteral("断开: 连续读取已停止")), 1);
    QVERIFY(!t.cmdContinuous->isChecked());
    QVERIFY(!t.cmdContinuous->isEnabled());
    const QString last = fileLines(path).constLast();
    if (intervalMs == 0)
        QVERIFY2(last.endsWith(QStringLiteral(",lost,,")), qPrintable(last));

    // The line comes back and the port with it: the reading may be started
    // again, and does not start by itself.
    QVERIFY(sim.start({QStringLiteral("--baud"), QStringLiteral("115200")}));
    QTRY_VERIFY_WITH_TIMEOUT(h.window->portObject()->PortOpen(), kLineWaitMs);
    QVERIFY(t.cmdContinuous->isEnabled());
    QVERIFY(!t.reader()->isRunning());
    h.press(QStringLiteral("cmdContinuous"));
    const qint64 polls = t.reader()->polls();
    QTRY_VERIFY_WITH_TIMEOUT(t.reader()->polls() > polls, kLineWaitMs);
}

void tst_Watch::toggleFollowsPortAndScan()
{
    WatchWindow s;
    WatchTools &t = s.tools();
    QVERIFY(!t.cmdContinuous->isEnabled());
    QVERIFY(s.open());
    QVERIFY(t.cmdContinuous->isEnabled());
    s.choose(1000);
    s.harness->press(QStringLiteral("cmdContinuous"));
    QVERIFY(t.cmdContinuous->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= 1, kLineWaitMs);

    // 关闭 ends the reading and the recording; the toggle waits for a port.
    QVERIFY(t.startRecording(s.dir.filePath(QStringLiteral("closed.csv"))));
    s.harness->press(QStringLiteral("cmdClosePort"));
    QVERIFY(!t.reader()->isRunning());
    QVERIFY(!t.cmdContinuous->isChecked());
    QVERIFY(!t.cmdContinuous->isEnabled());
    QVERIFY(!t.isRecording());
    QCOMPARE(s.harness->monitorCount(QStringLiteral("断开: 连续读取已停止")), 0);

    // A refused station address starts nothing.
    QVERIFY(s.open());
    s.harness->setShown(QStringLiteral("Slaveaddr"), QStringLiteral("300"));
    s.harness->press(QStringLiteral("cmdContinuous"));
    QCOMPARE(s.harness->messages.size(), 1);
    QVERIFY(!t.reader()->isRunning());
    QVERIFY(!t.cmdContinuous->isChecked());

    // During a scan the port is the scanner's.
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness f(&fake);
    WatchTools &ft = *f.window->watchTools();
    f.press(QStringLiteral("cmdScan"));
    QVERIFY(f.window->isScanning());
    QVERIFY(!ft.cmdContinuous->isEnabled());
    ft.cmdContinuous->click();
    QVERIFY(!ft.reader()->isRunning());
}

// A shorter interval chosen while a poll waits for its time is no wait for
// the old one.
void tst_Watch::newIntervalCountsAtOnce()
{
    WatchWindow s;
    QVERIFY(s.open());
    s.choose(60000);
    s.harness->press(QStringLiteral("cmdContinuous"));
    QTRY_COMPARE_WITH_TIMEOUT(s.polls.size(), 1, kLineWaitMs);
    s.choose(100);
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= 4, kLineWaitMs);
    QCOMPARE(s.reader().interval(), 100ms);
}

// A good offset write (Command3, Command13, Command19) is a marker in the trend.
void tst_Watch::offsetWritesAreMarked()
{
    WatchWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    const TrendData &d = s.tools().trendData();
    h.setShown(QStringLiteral("just1"), QStringLiteral("1.5"));
    h.press(QStringLiteral("Command3"));
    QTRY_COMPARE_WITH_TIMEOUT(d.markerCount(), 1, kLineWaitMs);
    h.setShown(QStringLiteral("just2"), QStringLiteral("-0.7"));
    h.press(QStringLiteral("Command13"));
    QTRY_COMPARE_WITH_TIMEOUT(d.markerCount(), 2, kLineWaitMs);
    h.setShown(QStringLiteral("just1"), QStringLiteral("2"));
    h.press(QStringLiteral("Command19"));
    QTRY_COMPARE_WITH_TIMEOUT(d.markerCount(), 3, kLineWaitMs);
    // Reads and other writes are no markers.
    h.press(QStringLiteral("Command2"));
    h.setShown(QStringLiteral("fhGPRSaddr"), QStringLiteral("1"));
    h.press(QStringLiteral("Command21"));
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), 5, kLineWaitMs);
    QCOMPARE(d.markerCount(), 3);
    QStringList labels;
    for (const TrendData::Marker &m : d.markers(0, std::numeric_limits<qint64>::max()))
        labels << m.label;
    QCOMPARE(labels, (QStringList{"CH1 偏移 1.5", "CH2 偏移 -0.7", "CH1 偏移 2, CH2 偏移 -0.7"}));
}

// The trend follows the clock until the user zooms or pans; its figures are
// those of the span it shows.
void tst_Watch::trendPausesWhileNavigated()
{
    WatchWindow s;
    QVERIFY(s.open());
    s.choose(100);
    s.harness->press(QStringLiteral("cmdContinuous"));
    s.tools().showTrend();
    TrendWindow *trend = s.tools().trendWindow();
    QVERIFY(trend && trend->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(s.polls.size() >= 5, kLineWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(trend->valueText(0), QStringLiteral("24.7 ℃"), kLineWaitMs);
    QVERIFY(trend->isLive());
    QTRY_VERIFY_WITH_TIMEOUT(trend->shownStats(0).values >= 5, kLineWaitMs);
    QCOMPARE(trend->shownStats(0).mean, 24.7);
    QCOMPARE(trend->findChild<QLabel *>(QStringLiteral("lblStats1"))->text(), trend->statsText(0));
    QVERIFY(trend->findChild<QLabel *>(QStringLiteral("lblTrendLink"))->text().startsWith(QStringLiteral("请求 ")));

    TrendView *view = trend->view();
    const QRect plot = view->plotRect();
    QVERIFY(plot.width() > 100);
    view->zoomToBand(plot.left() + plot.width() / 2, plot.right());
    QVERIFY(!trend->isLive());
    const qint64 from = view->fromMs();
    const qint64 to = view->toMs();
    const qint64 redraws = trend->redraws();
    QTRY_VERIFY_WITH_TIMEOUT(trend->redraws() > redraws + 2, kLineWaitMs);
    // Paused: new polls come in, the range stays.
    QCOMPARE(view->fromMs(), from);
    QCOMPARE(view->toMs(), to);
    QCOMPARE(trend->shownStats(0).values, s.tools().trendData().stats(0, from, to).values);

    trend->findChild<QPushButton *>(QStringLiteral("cmdLive"))->click();
    QVERIFY(trend->isLive());
    QVERIFY(view->toMs() > to);

    // The mouse: a right-button drag pans by the distance dragged, a left
    // one zooms into the band, the wheel zooms about the pointer.
    QWidget *viewport = view->plotViewport();
    const QPoint origin = viewport->mapFrom(view, plot.topLeft());
    const int y = origin.y() + plot.height() / 2;
    auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(x, y), viewport->mapToGlobal(QPointF(x, y)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    };
    const qint64 span = view->toMs() - view->fromMs();
    const qint64 liveFrom = view->fromMs();
    const int x0 = origin.x() + plot.width() / 2;
    send(QEvent::MouseButtonPress, x0, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, x0 + plot.width() / 4, Qt::NoButton, Qt::RightButton);
    send(QEvent::MouseButtonRelease, x0 + plot.width() / 4, Qt::RightButton, Qt::NoButton);
    QVERIFY(!trend->isLive());
    QCOMPARE(view->toMs() - view->fromMs(), span);
    QVERIFY(std::abs((liveFrom - view->fromMs()) - span / 4) <= span / 50);

    trend->goLive();
    send(QEvent::MouseButtonPress, origin.x() + plot.width() / 4, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, origin.x() + plot.width() / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, origin.x() + plot.width() / 2, Qt::LeftButton, Qt::NoButton);
    QVERIFY(!trend->isLive());
    QVERIFY(std::abs((view->toMs() - view->fromMs()) - span / 4) <= span / 50);

    trend->goLive();
    const qint64 wide = view->toMs() - view->fromMs();
    QWheelEvent wheel(QPointF(x0, y), viewport->mapToGlobal(QPointF(x0, y)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    QVERIFY(!trend->isLive());
    QVERIFY(view->toMs() - view->fromMs() < wide);
}

void tst_Watch::choicesAreRemembered()
{
    {
        WatchWindow s;
        QCOMPARE(s.tools().interval(), 1000ms); // unless told
        s.choose(500);
        s.tools().showTrend();
        s.tools().trendWindow()->resize(640, 420);
        s.tools().trendWindow()->close();
    }
    WatchWindow s;
    QCOMPARE(s.tools().interval(), 500ms);
    s.tools().showTrend();
    // Give or take the frame the platform puts around it.
    const QSize size = s.tools().trendWindow()->size();
    QVERIFY2(std::abs(size.width() - 640) <= 20 && std::abs(size.height() - 420) <= 20,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

QTEST_MAIN(tst_Watch)
#include "tst_watch.moc"
