#include "loopwatch.h"
#include "simprocess.h"
#include "toolkit.h"
#include "modbusmaster.h"
#include "windowharness.h"

#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

// The window against kt60-sim on a pseudo-terminal with one fault at a time:
// replies lost, corrupted, late, split, from another station or buried in
// noise, the simulator killed in the middle of an exchange, a scan over a
// noisy silent line. In every case each request ends in one outcome in the
// monitor, the window does not crash or hang, keeps its event loop turning,
// shows no value the module did not send in a frame with a right CRC, and
// reads again once the fault is gone, without a restart.

namespace {

// The event loop may stand still this long at most: the user sees the window
// answer a click at once. Generous for a loaded machine (the figure itself is
// printed, some 10 ms here); a blocking wait on the line shows as seconds.
constexpr qint64 kLoopBoundMs = 500;
// A whole scan over the noisy line: the slow rates wait over a second each.
constexpr int kScanWaitMs = 120000;

// What the simulator sends with its defaults, as the window shows it.
const QString kCh1 = QStringLiteral("23.5");
const QString kCh2 = QStringLiteral("19.8");
const QString kBlank = QStringLiteral(" ");
// A box emptied when another module may be on the line (a reopened port, a scan).
const QString kNotRead;

// What kt60-sim logged with -v: requests it took, the fate of each reply and
// the bytes it put on the line.
struct SimLog {
    int requests = 0;
    int replyParts = 0;  // "tx" lines: a split reply has two
    int unanswered = 0;  // dropped, held back by --silent, or no answer at all
    int bytesSent = 0;   // replies and noise

    explicit SimLog(const QString &text)
    {
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() < 2)
                continue;
            const QString kind = words.at(1);
            if (kind == QLatin1String("rx"))
                ++requests;
            else if (kind == QLatin1String("dropped") || kind == QLatin1String("silent")
                     || kind == QLatin1String("no"))
                ++unanswered;
            if (kind != QLatin1String("tx") && kind != QLatin1String("noise"))
                continue;
            if (kind == QLatin1String("tx"))
                ++replyParts;
            for (int i = 2; i < words.size() && !words.at(i).startsWith(QLatin1Char('(')); ++i)
                ++bytesSent;
        }
    }
};

// The monitor lines that end a request, one each.
const QStringList kOutcomes = {QStringLiteral("接收: "), QStringLiteral("超时: "),
                               QStringLiteral("错误: "), QStringLiteral("异常: "),
                               QStringLiteral("拒绝: "), QStringLiteral("断开: 请求未完成"),
                               QStringLiteral("取消: "), QStringLiteral("忙: ")};

// The window on COM1, which is kt60-sim as its own program, logging every
// frame. Every text CH1 and CH2 take is kept.
struct FaultWindow {
    bool start(const QStringList &options)
    {
        if (!startSim(options))
            return false;
        qputenv("KT60_PORTS", sim.linkPath().toLocal8Bit());
        harness = std::make_unique<WindowHarness>();
        frmMain &w = *harness->window;
        const WindowControls ui(w);
        ui.Slaveaddr->setText(QStringLiteral("1"));
        QObject::connect(ui.CH1, &QLineEdit::textChanged, ui.CH1,
                         [this](const QString &t) { shownCh1.append(t); });
        QObject::connect(ui.CH2, &QLineEdit::textChanged, ui.CH2,
                         [this](const QString &t) { shownCh2.append(t); });
        watch.start();
        return harness->open(1, 9600);
    }

    // Starts the simulator afresh on the same link; a blocking wait of the
    // test's own, not the window's.
    bool startSim(const QStringList &options)
    {
        watch.pause();
        const bool ok = sim.start(QStringList{QStringLiteral("-v")} + options);
        if (!ok)
            qWarning("%s", qPrintable(sim.error()));
        watch.start();
        return ok;
    }

    void killSim()
    {
        watch.pause();
        sim.kill();
        watch.start();
    }

    // What the user does to reach a port that went away: 关闭, then 打开.
    bool reopen()
    {
        harness->press(QStringLiteral("cmdClosePort"));
        harness->press(QStringLiteral("cmdOpenPort"));
        return harness->window->portObject()->PortOpen();
    }

    SimLog simLog() { return SimLog(sim.log()); }

    // No request waits or settles, and the reply timer has handed its reply on.
    bool windowQuiet() const
    {
        const frmMain &w = *harness->window;
        const WindowControls ui(w);
        return !w.master()->isBusy() && !ui.Timer1->isActive();
    }

    int outcomes() const
    {
        int n = 0;
        for (const QString &prefix : kOutcomes)
            n += harness->monitorCount(prefix);
        return n;
    }

    static bool onlyFrom(const QStringList &shown, const QStringList &allowed)
    {
        for (const QString &t : shown) {
            if (!allowed.contains(t))
                return false;
        }
        return true;
    }

    // What must hold after any fault.
    void checkInvariants()
    {
        watch.pause();
        qInfo("CH1 showed [%s], CH2 [%s]; the loop stood still for %lld ms at most",
              qPrintable(shownCh1.join(QLatin1Char('|'))), qPrintable(shownCh2.join(QLatin1Char('|'))),
              qint64(watch.longestMs()));
        QVERIFY2(onlyFrom(shownCh1, {kBlank, kNotRead, kCh1}), qPrintable(shownCh1.join(QLatin1Char('|'))));
        QVERIFY2(onlyFrom(shownCh2, {kBlank, kNotRead, kCh2}), qPrintable(shownCh2.join(QLatin1Char('|'))));
        QVERIFY2(watch.longestMs() < kLoopBoundMs,
                 qPrintable(QStringLiteral("event loop stood still for %1 ms").arg(watch.longestMs())));
        QVERIFY(watch.ticks() > 0);
        QVERIFY(harness->messages.isEmpty());
        watch.start();
    }

    // One read of both channels that must come through.
    void readWorks()
    {
        harness->press(QStringLiteral("Command12"));
        QCOMPARE(harness->shown(QStringLiteral("CH1")), kBlank);
        QTRY_COMPARE_WITH_TIMEOUT(harness->shown(QStringLiteral("CH2")), kCh2, kLineWaitMs);
        QCOMPARE(harness->shown(QStringLiteral("CH1")), kCh1);
    }

    ~FaultWindow()
    {
        watch.pause();
        harness.reset();
    }

    SimProcess sim;
    std::unique_ptr<WindowHarness> harness;
    LoopWatch watch;
    QStringList shownCh1;
    QStringList shownCh2;
};

} // namespace

class tst_LineFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void faultyLine_data();
    void faultyLine();
    void lateReplyLandsInNoBox();
    void fiftyPressesInASecond();
    void simulatorKilledMidExchange();
    void scanOverNoisySilentLine_data();
    void scanOverNoisySilentLine();

private:
    QTemporaryDir m_settingsDir;
};

void tst_LineFaults::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_LineFaults::init()
{
    resetWindowSettings();
}

void tst_LineFaults::faultyLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("reads");
    // The outcomes a read may end in; the values show only with "接收: ".
    QTest::addColumn<QStringList>("allowed");
    // Lines that must appear in the monitor at least once.
    QTest::addColumn<QStringList>("said");

    const QString ok = QStringLiteral("接收: ");
    const QString timeout = QStringLiteral("超时: ");
    const QString crc = QStringLiteral("错误: ");
    QTest::newRow("silent module") << QStringList{"--silent"} << 2 << QStringList{timeout}
                                   << QStringList{};
    QTest::newRow("every reply dropped") << QStringList{"--drop", "100"} << 2 << QStringList{timeout}
                                         << QStringList{};
    QTest::newRow("half the replies dropped") << QStringList{"--drop", "50", "--seed", "7"} << 6
                                              << QStringList{ok, timeout} << QStringList{};
    QTest::newRow("every CRC wrong") << QStringList{"--bad-crc", "100"} << 2 << QStringList{crc}
                                     << QStringList{};
    QTest::newRow("half the CRCs wrong") << QStringList{"--bad-crc", "50", "--seed", "3"} << 6
                                         << QStringList{ok, crc} << QStringList{};
    QTest::newRow("exception 02 to every request")
        << QStringList{"--exception", "2"} << 2 << QStringList{QStringLiteral("异常: ")}
        << QStringList{QStringLiteral("异常: 02 非法数据地址")};
    QTest::newRow("reply from another station")
        << QStringList{"--reply-address", "5"} << 2 << QStringList{QStringLiteral("拒绝: ")}
        << QStringList{QStringLiteral("拒绝: 站地址 5")};
    // Within the time-out a late reply is still the reply. Held back well
    // inside it: a loaded machine may add hundreds of ms before the window
    // sees it.
    QTest::newRow("replies 300 ms late") << QStringList{"--delay", "300"} << 2 << QStringList{ok}
                                         << QStringList{};
    // Beyond the time-out, within twice it: a time-out, the reply shown as
    // late and never decoded, neither for its own request nor the next.
    QTest::newRow("replies 1500 ms late") << QStringList{"--delay", "1500"} << 2
                                          << QStringList{timeout}
                                          << QStringList{QStringLiteral("迟到: ")};
    QTest::newRow("replies in two parts 40 ms apart") << QStringList{"--split", "40"} << 2
                                                      << QStringList{ok} << QStringList{};
    // Longer than the idle gap: the reply's known length holds it together.
    QTest::newRow("replies in two parts 300 ms apart") << QStringList{"--split", "300"} << 2
                                                       << QStringList{ok} << QStringList{};
    // The second part comes well after the time-out: the first is incomplete.
    QTest::newRow("replies in two parts 1600 ms apart") << QStringList{"--split", "1600"} << 2
                                                        << QStringList{crc} << QStringList{};
    // Noise before a reply is set aside; a whole, good reply is taken however
    // much noise follows it.
    QTest::newRow("noise every 150 ms") << QStringList{"--noise", "150"} << 3 << QStringList{ok}
                                        << QStringList{QStringLiteral("丢弃: ")};
    QTest::newRow("noise every 30 ms") << QStringList{"--noise", "30"} << 3 << QStringList{ok}
                                       << QStringList{QStringLiteral("丢弃: ")};
}

void tst_LineFaults::faultyLine()
{
    QFETCH(QStringList, options);
    QFETCH(int, reads);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, said);

    FaultWindow f;
    QVERIFY(f.start(options));
    WindowHarness &h = *f.harness;

    for (int i = 1; i <= reads; ++i) {
        h.press(QStringLiteral("Command12"));
        QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
        QTRY_VERIFY_WITH_TIMEOUT(f.outcomes() >= i && f.windowQuiet(), 4 * kLineWaitMs);
        QCOMPARE(f.outcomes(), i);
        const QString text = h.window->monitorText();
        const bool replied = text.lastIndexOf(QStringLiteral("接收: ")) > text.lastIndexOf(QStringLiteral("发送: "));
        if (replied) {
            QCOMPARE(h.shown(QStringLiteral("CH1")), kCh1);
            QCOMPARE(h.shown(QStringLiteral("CH2")), kCh2);
        } else {
            QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
            QCOMPARE(h.shown(QStringLiteral("CH2")), kBlank);
        }
    }
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), reads);
    int inAllowed = 0;
    for (const QString &prefix : allowed)
        inAllowed += h.monitorCount(prefix);
    QVERIFY2(inAllowed == reads, qPrintable(h.window->monitorText()));
    // A late reply is shown once the grace after its time-out has seen it.
    for (const QString &line : said)
        QTRY_VERIFY2_WITH_TIMEOUT(h.window->monitorText().contains(line),
                                  qPrintable(h.window->monitorText()), kLineWaitMs);
    f.checkInvariants();

    // The fault ends: the simulator comes back without it on the same link,
    // which is a new pseudo-terminal behind the old name.
    QVERIFY(f.startSim({}));
    QVERIFY(f.reopen());
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet(), kLineWaitMs);
    f.readWorks();
    f.checkInvariants();
}

void tst_LineFaults::lateReplyLandsInNoBox()
{
    FaultWindow f;
    // Later than the time-out, within twice it.
    QVERIFY(f.start({QStringLiteral("--delay"), QStringLiteral("1500")}));
    WindowHarness &h = *f.harness;
    h.press(QStringLiteral("Command8"));
    h.press(QStringLiteral("Command9"));
    QTRY_VERIFY_WITH_TIMEOUT(f.outcomes() == 2 && f.windowQuiet(), 4 * kLineWaitMs);
    QCOMPARE(h.monitorCount(QStringLiteral("超时: ")), 2);
    QTRY_VERIFY_WITH_TIMEOUT(h.monitorCount(QStringLiteral("迟到: ")) >= 1, kLineWaitMs);
    // Channel 1's reply came while channel 2's read would have waited for its
    // own: neither box ever showed it.
    QVERIFY2(FaultWindow::onlyFrom(f.shownCh1, {kBlank}), qPrintable(f.shownCh1.join(QLatin1Char('|'))));
    QVERIFY2(FaultWindow::onlyFrom(f.shownCh2, {kBlank}), qPrintable(f.shownCh2.join(QLatin1Char('|'))));
    f.checkInvariants();
}

void tst_LineFaults::fiftyPressesInASecond()
{
    FaultWindow f;
    QVERIFY(f.start({}));
    WindowHarness &h = *f.harness;
    frmMain &w = *h.window;
    // Each read and the box its value must land in, with the simulator's
    // defaults.
    const QList<QPair<QString, QString>> rows = {
        {QStringLiteral("Command8"), QStringLiteral("CH1")},
        {QStringLiteral("Command9"), QStringLiteral("CH2")},
        {QStringLiteral("Command25"), QStringLiteral("NtcTemp")},
        {QStringLiteral("Command36"), QStringLiteral("random_ID")},
        {QStringLiteral("Command20"), QStringLiteral("fhGPRSaddr")},
    };
    const QStringList expected = {kCh1, kCh2, QStringLiteral("25"), QStringLiteral("14972"),
                                  QStringLiteral("1")};
    QHash<QString, QStringList> shown;
    for (const auto &row : rows) {
        auto *box = w.findChild<QLineEdit *>(row.second);
        QVERIFY2(box, qPrintable(row.second));
        QObject::connect(box, &QLineEdit::textChanged, box,
                         [&shown, name = row.second](const QString &t) { shown[name].append(t); });
    }

    int mostWaiting = 0;
    for (int i = 0; i < 50; ++i) {
        h.press(rows.at(i % rows.size()).first);
        mostWaiting = std::max(mostWaiting, w.master()->waiting());
        QTest::qWait(20); // a hurried user: fifty presses in about a second
    }
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet() && f.outcomes() == h.monitorCount(QStringLiteral("发送: ")),
                             6 * kLineWaitMs);
    QVERIFY(mostWaiting <= ModbusMaster::kQueueLimit);
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), f.outcomes());
    QCOMPARE(h.monitorCount(QStringLiteral("忙: ")), 0);
    for (int r = 0; r < rows.size(); ++r) {
        const QString &box = rows.at(r).second;
        QCOMPARE(h.shown(box), expected.at(r));
        QVERIFY2(FaultWindow::onlyFrom(shown.value(box), {kBlank, expected.at(r)}),
                 qPrintable(box + QStringLiteral(": ") + shown.value(box).join(QLatin1Char('|'))));
    }
    f.checkInvariants();
}

void tst_LineFaults::simulatorKilledMidExchange()
{
    FaultWindow f;
    // The reply is held back long enough for the kill to come first.
    QVERIFY(f.start({QStringLiteral("--delay"), QStringLiteral("3000")}));
    WindowHarness &h = *f.harness;
    frmMain &w = *h.window;
    const WindowControls ui(w);

    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(f.simLog().requests, 1, kLineWaitMs);
    f.killSim();

    // The lost line is said, the request ends with it, the panel shows the
    // closed port.
    QTRY_VERIFY_WITH_TIMEOUT(!w.portObject()->PortOpen(), kLineWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(f.outcomes(), 1, kLineWaitMs);
    QCOMPARE(h.monitorCount(QStringLiteral("断开: 请求未完成")), 1);
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QVERIFY(!ui.cmdClosePort->isEnabled());
    QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);

    // The simulator comes back on the same link: the window reopens it by
    // itself, with the same settings, and says so.
    QVERIFY(f.startSim({}));
    QTRY_VERIFY_WITH_TIMEOUT(w.portObject()->PortOpen(), kLineWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("重连: ")), 1, kLineWaitMs);
    QCOMPARE(w.portObject()->Baudrate(), 9600);
    QVERIFY(!ui.cmdOpenPort->isEnabled());
    QVERIFY(ui.cmdClosePort->isEnabled());
    f.readWorks();
    f.checkInvariants();

    // 关闭 by the user is no lost line: nothing reopens it.
    h.press(QStringLiteral("cmdClosePort"));
    f.killSim();
    QVERIFY(f.startSim({}));
    QTest::qWait(1500); // longer than the reopen interval, to show nothing happens
    QVERIFY(!w.portObject()->PortOpen());
    QCOMPARE(h.monitorCount(QStringLiteral("重连: ")), 1);
}

void tst_LineFaults::scanOverNoisySilentLine_data()
{
    QTest::addColumn<int>("noiseMs");
    // The simulator sends its noise only while the line is at its own rate.
    QTest::newRow("noise every 20 ms at 9600: never quiet") << 20;
    QTest::newRow("noise every 300 ms at 9600") << 300;
}

void tst_LineFaults::scanOverNoisySilentLine()
{
    QFETCH(int, noiseMs);

    FaultWindow f;
    QVERIFY(f.start({QStringLiteral("--silent"), QStringLiteral("--noise"), QString::number(noiseMs)}));
    WindowHarness &h = *f.harness;
    frmMain &w = *h.window;
    const WindowControls ui(w);
    h.press(QStringLiteral("cmdClosePort"));
    w.setMonitorText(QString());
    QVERIFY(setListIndex(ui.Combt, 3)); // 2400

    h.press(QStringLiteral("Command1"));
    QVERIFY(w.isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning() && ui.Command1->isEnabled(), kScanWaitMs);
    QVERIFY(!w.portObject()->PortOpen());

    // Noise is all the scan can hear, and only at 9600: it counts as an
    // answer there, if it came in time and ended; never elsewhere. Without
    // one the scan ends by saying that nothing was found.
    const int answers = h.monitorCount(QStringLiteral("收到: "));
    QVERIFY(answers <= 1);
    const QString end = w.monitorText().section(QStringLiteral("检测完成!\r\n"), -1);
    QVERIFY2(answers == 1 ? end.isEmpty() : end.startsWith(QStringLiteral("未发现模块。")),
             qPrintable(w.monitorText().right(300)));
    QCOMPARE(h.monitorCount(QStringLiteral("通讯正常")), answers);
    if (answers == 1) {
        QVERIFY(w.monitorText().contains(QStringLiteral("完成检测: COM-1, 波特率 = 9600, 通讯正常")));
        QCOMPARE(ui.Combt->currentText(), QStringLiteral("9600"));
    } else {
        QCOMPARE(ui.Combt->currentText(), QStringLiteral("2400"));
    }
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    // Nothing is decoded while a scan owns the port.
    QCOMPARE(w.pendingCode(), -1);
    QCOMPARE(h.shown(QStringLiteral("CH1")), kNotRead);
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
    f.checkInvariants();

    // A module that answers takes the silent one's place; the scan left the
    // port closed, so 打开 reaches it.
    QVERIFY(f.startSim({}));
    QVERIFY(h.open(1, 9600));
    f.readWorks();
    f.checkInvariants();
}

QTEST_MAIN(tst_LineFaults)
#include "tst_linefaults.moc"
