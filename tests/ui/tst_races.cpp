#include "cautocomm.h"
#include "registermap.h"
#include "simlink.h"
#include "windowharness.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

// Races between a running scan and the window's own controls, against the
// simulated module on pseudo-terminals. A scan lets window events run in the
// middle of its steps; whatever the user does then must not crash the tool,
// put a frame on the user's own port, credit an answer to a port or rate
// where the module is not, or leave the port panel saying something other
// than what the port is. Each row presses its controls at every step of the
// scan, or cuts the scan once at one step, and does so over several scans.

namespace {

// COM17: a module at the user's choice of port and rate, on a port the scan
// never tries. Any frame it hears is a frame on the user's own port.
constexpr int kUserPort = 17;
constexpr int kUserRate = 9600;
// COM3: the module the scan is to find; COM1 and COM2 do not open.
constexpr int kModulePort = 3;
// Found at its third rate while presses land, at its second where the scan
// is cut short.
constexpr int kModuleRate = 1200;
constexpr int kCutModuleRate = 600;

constexpr int kScanWaitMs = 120000;

// A row stops repeating once it has used its time, after kMinRuns at least.
constexpr qint64 kRowBudgetMs = 20000;
constexpr int kMinRuns = 2;
constexpr int kPressRuns = 3;

// The moments of a scan where a press can land.
enum class Moment {
    StartDetect,     // in the scanner's StartDetect listener
    WhilePortClosed, // in the step's first turn of events, between close and open
    AfterProbe,      // in its second turn, after the probe has gone out
    EndDetect,
    RecvData,
    AllOK,
    Tick,            // on a fast timer, between and inside the steps
};

// The moments of one scan that finds the module at its second rate on COM3:
// three for each port that does not open, four for a silent try, six for the
// try that finds it.
constexpr int kCutMoments = 3 + 3 + 4 + 6;

// Calls act at every moment of the window's current scan, from attach until
// the scan's AllOK has been handled.
class ScanHooks : public QObject
{
public:
    std::function<void(Moment)> act;
    // Moments seen so far, ticks not counted.
    int moments = 0;

    void attach(frmMain &w, std::chrono::milliseconds tick)
    {
        m_armed = true;
        moments = 0;
        cAutoComm *scanner = w.scanner();
        // After the window's own listeners, which were attached first.
        connect(scanner, &cAutoComm::StartDetect, this, [this] {
            fire(Moment::StartDetect);
            post(Moment::WhilePortClosed);
        });
        connect(scanner, &cAutoComm::EndDetect, this, [this] { fire(Moment::EndDetect); });
        connect(scanner, &cAutoComm::RecvData, this, [this] { fire(Moment::RecvData); });
        connect(scanner, &cAutoComm::AllOK, this, [this] {
            fire(Moment::AllOK);
            detach();
        });
        connect(w.portObject(), &cComm::OnSend, this, [this] {
            ++m_sends;
            post(Moment::AfterProbe);
        });
        if (tick > 0ms) {
            m_tick.setTimerType(Qt::PreciseTimer);
            m_tick.setInterval(tick);
            connect(&m_tick, &QTimer::timeout, this, [this] { fire(Moment::Tick); });
            m_tick.start();
        }
    }
    void detach()
    {
        m_armed = false;
        m_tick.stop();
        disconnect(&m_tick, nullptr, this, nullptr);
    }
    // Frames the port object has sent since attach.
    int sends() const { return m_sends; }

private:
    void fire(Moment m)
    {
        if (!m_armed)
            return;
        if (m != Moment::Tick)
            ++moments;
        if (act)
            act(m);
    }
    // Delivered at the next turn of events, which is inside the step that
    // is running now.
    void post(Moment m)
    {
        QMetaObject::invokeMethod(this, [this, m] { fire(m); }, Qt::QueuedConnection);
    }

    bool m_armed = false;
    int m_sends = 0;
    QTimer m_tick;
};

// The simulated modules behind COM3 and COM17 of KT60_PORTS.
struct Lines {
    Lines(int moduleRate, bool withUserModule) : moduleRate(moduleRate)
    {
        if (!dir.isValid())
            return;
        QStringList paths(kUserPort);
        for (int port = 1; port <= kUserPort; ++port) {
            if (port != 2)
                paths[port - 1] = path(port);
        }
        qputenv("KT60_PORTS", paths.join(QLatin1Char(',')).toLocal8Bit());
        if (withUserModule) {
            user = start(kUserPort, kUserRate);
            if (!user)
                return;
        }
        module = start(kModulePort, moduleRate);
    }
    ~Lines()
    {
        module.reset();
        user.reset();
        qunsetenv("KT60_PORTS");
    }
    QString path(int port) const { return dir.filePath(QStringLiteral("com%1").arg(port)); }
    std::unique_ptr<SimLink> start(int port, int rate)
    {
        SimEngine::Config config;
        config.rateIndex = SimEngine::indexForRate(rate);
        // KT60_SIM_VERBOSE set: the simulators log every frame on stderr.
        SimLink::Options options;
        options.verbose = qEnvironmentVariableIsSet("KT60_SIM_VERBOSE");
        auto link = std::make_unique<SimLink>(config, options);
        if (!link->open(path(port), &error))
            return nullptr;
        link->start();
        return link;
    }
    bool restartModule()
    {
        module = start(kModulePort, moduleRate);
        return module != nullptr;
    }
    bool ok() const { return module != nullptr; }

    const int moduleRate;
    QTemporaryDir dir;
    QString error;
    std::unique_ptr<SimLink> user;
    std::unique_ptr<SimLink> module;
};

// A press that reaches the button's handler even while the button is
// disabled, as a shortcut or a stray signal would; an enabled button is
// clicked.
void pressAnyway(QPushButton *button)
{
    if (button->isEnabled())
        button->click();
    else
        emit button->clicked(false);
}

// What the user can do to the port panel's lists: the keyboard, which a
// disabled list ignores.
void stepLists(frmMain &w)
{
    const WindowControls ui(w);
    for (QComboBox *list : {ui.ComboPort, ui.Combt, ui.StopBit, ui.Parity})
        QTest::keyClick(list, Qt::Key_Down);
}

void pressOperations(frmMain &w)
{
    for (const ReadOperation &row : readOperations())
        pressAnyway(w.findChild<QPushButton *>(row.button));
    for (const WriteOperation &row : writeOperations())
        pressAnyway(w.findChild<QPushButton *>(row.button));
}

// The controls whose enabled state does not say what the port is: empty
// when the panel, the scan buttons and the request buttons all fit the port
// and the scan.
QString panelMismatch(frmMain &w)
{
    const WindowControls ui(w);
    const bool open = w.portObject() && w.portObject()->PortOpen();
    const bool scanning = w.isScanning();
    QStringList wrong;
    auto expect = [&wrong](const QWidget *control, bool enabled) {
        if (control->isEnabled() != enabled)
            wrong << control->objectName() + (enabled ? QStringLiteral(" disabled") : QStringLiteral(" enabled"));
    };
    expect(ui.ComboPort, !open && !scanning);
    expect(ui.cmdOpenPort, !open && !scanning);
    expect(ui.cmdClosePort, open && !scanning);
    for (const QWidget *list : {ui.Combt, ui.StopBit, ui.Parity})
        expect(list, !scanning);
    expect(ui.Command1, !open && !scanning);
    // The visible scan button is the scan's stop while a scan runs.
    expect(ui.cmdScan, scanning || !open);
    for (const ReadOperation &row : readOperations())
        expect(w.findChild<QPushButton *>(row.button), !scanning);
    if (wrong.isEmpty())
        return QString();
    return QStringLiteral("%1 with the port %2%3")
        .arg(wrong.join(QStringLiteral(", ")), open ? QStringLiteral("open") : QStringLiteral("closed"),
             scanning ? QStringLiteral(" during a scan") : QString());
}

QString foundLine(int port, int rate)
{
    return QStringLiteral("完成检测: COM-%1, 波特率 = %2, 通讯正常").arg(port).arg(rate);
}

// A read of channel 1 on port at rate, from the closed port: shows that the
// window and that module still talk.
bool readChannel1(WindowHarness &h, int port, int rate)
{
    frmMain &w = *h.window;
    const WindowControls ui(w);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.CH1->setText(QString());
    if (!h.open(port, rate))
        return false;
    h.press(QStringLiteral("Command8"));
    const bool answered = QTest::qWaitFor([&ui] { return ui.CH1->text() == QLatin1String("23.5"); }, kLineWaitMs);
    w.cmdClosePort_Click();
    return answered;
}

} // namespace

class tst_Races : public QObject
{
    Q_OBJECT

public:
    enum Controls {
        Open = 1,
        Close = 2,
        Scan = 4,
        Lists = 8,
        Operations = 16,
    };
    enum Cut {
        CloseWindow,
        LoseLine,
    };
    enum UserPort {
        ReadWaiting,
        Reopening,
    };

private slots:
    void initTestCase();

    void pressesDuringScan_data();
    void pressesDuringScan();
    void scanCutAtEachStep_data();
    void scanCutAtEachStep();
    void scanReachedFromTheUsersPort_data();
    void scanReachedFromTheUsersPort();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Races::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Races::pressesDuringScan_data()
{
    QTest::addColumn<int>("controls");
    // Pressed also in the scan's AllOK, right after the window has handled it.
    QTest::addColumn<bool>("atEnd");

    QTest::newRow("打开") << int(Open) << true;
    QTest::newRow("关闭") << int(Close) << true;
    // The clipped 自动查找 button, which stays a plain scan button; the visible
    // one in the tools panel may become the scan's stop.
    QTest::newRow("自动查找") << int(Scan) << true;
    QTest::newRow("the port lists and the read and write buttons") << int(Lists | Operations) << false;
}

void tst_Races::pressesDuringScan()
{
    QFETCH(int, controls);
    QFETCH(bool, atEnd);

    Lines lines(kModuleRate, true);
    QVERIFY2(lines.ok(), qPrintable(lines.error));
    WindowHarness h;
    frmMain &w = *h.window;
    const WindowControls ui(w);

    ScanHooks hooks;
    QString unlocked; // the first moment the panel was found usable during a scan
    int presses = 0;
    hooks.act = [&](Moment m) {
        if (w.isScanning() && unlocked.isEmpty()) {
            const QString wrong = panelMismatch(w);
            if (!wrong.isEmpty())
                unlocked = QStringLiteral("moment %1: %2").arg(int(m)).arg(wrong);
        }
        if (m == Moment::AllOK && !atEnd)
            return;
        ++presses;
        if (controls & Open)
            pressAnyway(ui.cmdOpenPort);
        if (controls & Close)
            pressAnyway(ui.cmdClosePort);
        if (controls & Scan)
            pressAnyway(ui.Command1);
        if (controls & Lists)
            stepLists(w);
        if (controls & Operations)
            pressOperations(w);
    };

    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    int finds = 0;
    while (runs < kPressRuns && (runs < kMinRuns || clock.elapsed() < kRowBudgetMs)) {
        // A press in the last scan's AllOK may have opened the port.
        if (w.portObject()->PortOpen())
            w.cmdClosePort_Click();
        // The user's own choice in the panel: the module on COM17, at its
        // rate.
        h.setShown(QStringLiteral("ComboPort"), QStringLiteral("COM%1").arg(kUserPort));
        h.setShown(QStringLiteral("Combt"), QString::number(kUserRate));
        QCOMPARE(h.shown(QStringLiteral("ComboPort")), QStringLiteral("COM%1").arg(kUserPort));
        w.setMonitorText(QString());
        const int heard = lines.module->framesHeard();

        ui.Command1->click();
        QVERIFY(w.isScanning());
        // Each run ticks at its own pace, so that the presses between the
        // events land at other points of the waits.
        hooks.attach(w, std::chrono::milliseconds(5 + 4 * runs));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning(), kScanWaitMs);
        hooks.detach();
        ++runs;

        const QString monitor = w.monitorText();
        QVERIFY2(unlocked.isEmpty(), qPrintable(unlocked));
        QCOMPARE(lines.user->framesHeard(), 0);
        // Every answer is the module's, at its port and rate; a press of
        // 自动查找 in AllOK ran a second scan, which found it too.
        const int found = int(monitor.count(QStringLiteral("通讯正常")));
        QVERIFY2(found >= 1, qPrintable(monitor));
        QCOMPARE(int(monitor.count(foundLine(kModulePort, kModuleRate))), found);
        QCOMPARE(int(monitor.count(QStringLiteral("检测完成!"))), found);
        QCOMPARE(int(monitor.count(QStringLiteral("收到: "))), found);
        // The probe of each scan, and nothing else, reached the module.
        QCOMPARE(lines.module->framesHeard() - heard, found);
        QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 0);
        QCOMPARE(h.monitorCount(QStringLiteral("断开: ")), 0);
        const QString mismatch = panelMismatch(w);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        QVERIFY(h.messages.isEmpty());
        if (!w.portObject()->PortOpen()) {
            QCOMPARE(h.shown(QStringLiteral("ComboPort")), QStringLiteral("COM%1").arg(kModulePort));
            QCOMPARE(h.shown(QStringLiteral("Combt")), QString::number(kModuleRate));
        }
        finds += found;
    }
    qInfo("%d scans, %d finds, %d presses in %lld ms", runs, finds, presses, qint64(clock.elapsed()));

    // Both modules still answer the window, the user's one at the user's
    // rate: it was listening all along and heard nothing of the scans.
    if (w.portObject()->PortOpen())
        w.cmdClosePort_Click();
    QVERIFY(readChannel1(h, kModulePort, kModuleRate));
    QVERIFY(readChannel1(h, kUserPort, kUserRate));
    QCOMPARE(lines.user->framesHeard(), 1);
}

void tst_Races::scanCutAtEachStep_data()
{
    QTest::addColumn<int>("cut");
    QTest::newRow("window closed") << int(CloseWindow);
    QTest::newRow("module's line lost") << int(LoseLine);
}

void tst_Races::scanCutAtEachStep()
{
    QFETCH(int, cut);

    Lines lines(kCutModuleRate, false);
    QVERIFY2(lines.ok(), qPrintable(lines.error));
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    while (runs < kCutMoments && (runs < kMinRuns || clock.elapsed() < kRowBudgetMs)) {
        // A walk over the moments that reaches the late ones early too.
        const int at = (runs * 7) % kCutMoments;
        ++runs;
        auto h = std::make_unique<WindowHarness>();
        // As in the program, the window deletes itself once closed.
        const QPointer<frmMain> own = h->window.release();
        const auto deleteWindow = qScopeGuard([&own] { delete own.data(); });
        own->setAttribute(Qt::WA_DeleteOnClose);
        frmMain &w = *own;

        ScanHooks hooks;
        int cutSends = -1;
        Moment cutMoment = Moment::Tick;
        hooks.act = [&](Moment m) {
            if (cutSends >= 0 || hooks.moments - 1 != at)
                return;
            cutSends = hooks.sends();
            cutMoment = m;
            if (cut == CloseWindow)
                w.close();
            else
                lines.module.reset();
        };
        WindowControls(w).Command1->click();
        const QPointer<cAutoComm> scanner = w.scanner();
        hooks.attach(w, 0ms);
        QTRY_VERIFY_WITH_TIMEOUT(scanner.isNull() && (cut != CloseWindow || own.isNull()), kScanWaitMs);
        QVERIFY2(cutSends >= 0, qPrintable(QStringLiteral("the scan ended before moment %1").arg(at)));
        const QString where = QStringLiteral("cut at moment %1 (%2)").arg(at).arg(int(cutMoment));
        // Nothing went out after the cut.
        QVERIFY2(hooks.sends() == cutSends, qPrintable(where));
        QVERIFY2(h->messages.isEmpty(), qPrintable(where));

        if (cut == LoseLine) {
            // The scan went on over the other ports and ended as any scan.
            QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning(), kScanWaitMs);
            const QString monitor = w.monitorText();
            QVERIFY2(monitor.count(QStringLiteral("检测完成!")) == 1, qPrintable(where + monitor));
            QVERIFY2(monitor.count(QStringLiteral("通讯正常")) == monitor.count(foundLine(kModulePort, kCutModuleRate)),
                     qPrintable(where + monitor));
            QVERIFY2(monitor.count(QStringLiteral("断开: ")) == 0, qPrintable(where + monitor));
            QVERIFY2(!w.portObject()->PortOpen(), qPrintable(where));
            const QString mismatch = panelMismatch(w);
            QVERIFY2(mismatch.isEmpty(), qPrintable(where + QLatin1Char(' ') + mismatch));
            QVERIFY2(lines.restartModule(), qPrintable(lines.error));
        }
        delete own.data();
        h.reset();
        // The port was let go: a new window opens it.
        WindowHarness next;
        QVERIFY2(next.open(kModulePort, kCutModuleRate), qPrintable(where));
        next.window->cmdClosePort_Click();
    }
    qInfo("%d scans cut, in %lld ms", runs, qint64(clock.elapsed()));

    WindowHarness h;
    QVERIFY(readChannel1(h, kModulePort, kCutModuleRate));
    QCOMPARE(h.monitorCount(QStringLiteral("重连: ")), 0);
}

void tst_Races::scanReachedFromTheUsersPort_data()
{
    // The scan's button waits while the user's port is open, and after its
    // device went away the port stays the user's, being reopened; the
    // handler reached all the same takes the port over cleanly.
    QTest::addColumn<int>("state");
    QTest::newRow("port open, a read waiting for its reply") << int(ReadWaiting);
    QTest::newRow("port being reopened after its device went away") << int(Reopening);
}

void tst_Races::scanReachedFromTheUsersPort()
{
    QFETCH(int, state);

    Lines lines(kCutModuleRate, true);
    QVERIFY2(lines.ok(), qPrintable(lines.error));
    WindowHarness h;
    frmMain &w = *h.window;
    const WindowControls ui(w);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    QVERIFY(h.open(kUserPort, kUserRate));
    if (state == ReadWaiting) {
        h.press(QStringLiteral("Command8"));
        QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 1);
    } else {
        lines.user.reset();
        QTRY_VERIFY_WITH_TIMEOUT(h.monitorCount(QStringLiteral("断开: ")) == 1, kLineWaitMs);
        // Back at once: the next reopening would find it.
        lines.user = lines.start(kUserPort, kUserRate);
        QVERIFY2(lines.user, qPrintable(lines.error));
    }
    const int heard = lines.user->framesHeard();
    w.setMonitorText(QString());

    QVERIFY(!ui.Command1->isEnabled());
    pressAnyway(ui.Command1);
    QVERIFY(w.isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning(), kScanWaitMs);

    const QString monitor = w.monitorText();
    // What the user's port had going ended as the scan began, and nothing of
    // it came back during the scan or after it.
    const QString head = monitor.section(QStringLiteral("开始检测"), 0, 0);
    QCOMPARE(head, state == ReadWaiting ? QStringLiteral("取消: 请求未完成, 串口已关闭\r\n") : QString());
    QVERIFY2(monitor.count(QStringLiteral("取消: ")) == head.count(QStringLiteral("取消: ")), qPrintable(monitor));
    QVERIFY2(!monitor.contains(QStringLiteral("超时: ")), qPrintable(monitor));
    QVERIFY2(!monitor.contains(QStringLiteral("重连: ")), qPrintable(monitor));
    QCOMPARE(int(monitor.count(QStringLiteral("通讯正常"))), 1);
    QCOMPARE(int(monitor.count(foundLine(kModulePort, kCutModuleRate))), 1);
    QCOMPARE(lines.user->framesHeard(), heard);
    QVERIFY(!w.portObject()->PortOpen());
    const QString mismatch = panelMismatch(w);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QVERIFY(h.messages.isEmpty());
}

QTEST_MAIN(tst_Races)
#include "tst_races.moc"
