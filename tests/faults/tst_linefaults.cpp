#include "loopwatch.h"
#include "simprocess.h"
#include "toolkit.h"
#include "windowharness.h"

#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

// The window against kt60-sim on a pseudo-terminal with one fault at a time:
// replies lost, corrupted, late, split or buried in noise, the simulator
// killed in the middle of an exchange, a scan over a noisy silent line. In
// every case the window must not crash or hang, must keep its event loop
// turning, must show no value the module did not send in a frame with a right
// CRC, and must read again once the fault is gone, without a restart.

namespace {

// The event loop may stand still this long at most: the user sees the window
// answer a click at once.
constexpr qint64 kLoopBoundMs = 200;
// A whole scan over the noisy line: the slow rates wait over a second each.
constexpr int kScanWaitMs = 120000;

// What the simulator sends with its defaults, as the window shows it.
const QString kCh1 = QStringLiteral("23.5");
const QString kCh2 = QStringLiteral("19.8");
const QString kBlank = QStringLiteral(" ");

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

// The window on COM1, which is kt60-sim as its own program, logging every
// frame. Every text CH1 and CH2 take is kept, and so is every byte the port
// object takes from the line.
struct FaultWindow {
    bool start(const QStringList &options)
    {
        if (!startSim(options))
            return false;
        qputenv("KT60_PORTS", sim.linkPath().toLocal8Bit());
        harness = std::make_unique<WindowHarness>();
        frmMain &w = *harness->window;
        w.Slaveaddr->setText(QStringLiteral("1"));
        QObject::connect(w.CH1, &QLineEdit::textChanged, w.CH1,
                         [this](const QString &t) { shownCh1.append(t); });
        QObject::connect(w.CH2, &QLineEdit::textChanged, w.CH2,
                         [this](const QString &t) { shownCh2.append(t); });
        // Attached after the port object's own poll, so it sees each poll's count.
        QObject::connect(w.timerPCComm, &QTimer::timeout, w.timerPCComm, [this] {
            if (harness->window->oComm)
                bytesTaken += std::max(0, harness->window->oComm->LastReadCount());
        });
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
        taken0 = bytesTaken;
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
        return harness->window->oComm->PortOpen();
    }

    SimLog simLog() { return SimLog(sim.log()); }

    // The port object has announced all it took and the reply timer has
    // handed it on.
    bool windowQuiet() const
    {
        const frmMain &w = *harness->window;
        return w.oComm->IdleSignalled() && !w.Timer1->isActive();
    }

    // The simulator has dealt with every request it heard, as many as asked,
    // and the window has taken every byte it sent and done with them.
    bool exchangesOver(int requests, int partsPerReply)
    {
        const SimLog l = simLog();
        return l.requests >= requests
               && l.unanswered + l.replyParts / std::max(1, partsPerReply) >= l.requests
               && bytesTaken - taken0 >= l.bytesSent && windowQuiet();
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
        QVERIFY2(onlyFrom(shownCh1, {kBlank, kCh1}), qPrintable(shownCh1.join(QLatin1Char('|'))));
        QVERIFY2(onlyFrom(shownCh2, {kBlank, kCh2}), qPrintable(shownCh2.join(QLatin1Char('|'))));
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
    qint64 bytesTaken = 0;
    qint64 taken0 = 0;  // bytesTaken when the simulator last started
};

enum class Outcome { Shown, NeverShown, Either };

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_LineFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void faultyLine_data();
    void faultyLine();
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
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       frmMain::settingsApplicationName(), frmMain::settingsApplicationName());
    settings.clear();
    settings.sync();
    qunsetenv("KT60_PORTS");
}

void tst_LineFaults::faultyLine_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("reads");
    QTest::addColumn<int>("partsPerReply");
    QTest::addColumn<Outcome>("outcome");

    QTest::newRow("every reply dropped") << QStringList{"--drop", "100"} << 2 << 1 << Outcome::NeverShown;
    QTest::newRow("half the replies dropped") << QStringList{"--drop", "50", "--seed", "7"} << 6 << 1
                                              << Outcome::Either;
    QTest::newRow("every CRC wrong") << QStringList{"--bad-crc", "100"} << 2 << 1 << Outcome::NeverShown;
    QTest::newRow("half the CRCs wrong") << QStringList{"--bad-crc", "50", "--seed", "3"} << 6 << 1
                                         << Outcome::Either;
    // The reply timer runs from the silence after the reply, so a late reply
    // is still taken whole.
    QTest::newRow("replies 600 ms late") << QStringList{"--delay", "600"} << 2 << 1 << Outcome::Shown;
    QTest::newRow("replies in two parts 40 ms apart") << QStringList{"--split", "40"} << 2 << 2
                                                      << Outcome::Shown;
    // The first part is announced after 100 ms of silence; the second comes
    // before the reply timer ends and restarts it: still one frame.
    QTest::newRow("replies in two parts 150 ms apart") << QStringList{"--split", "150"} << 2 << 2
                                                       << Outcome::Shown;
    // Each part is taken on its own, and neither holds.
    QTest::newRow("replies in two parts 1000 ms apart") << QStringList{"--split", "1000"} << 2 << 2
                                                        << Outcome::NeverShown;
    // Noise that never leaves the line quiet for the reply timer: replies
    // join the noise gathered before them.
    QTest::newRow("noise every 150 ms") << QStringList{"--noise", "150"} << 3 << 1 << Outcome::Either;
    QTest::newRow("noise every 700 ms") << QStringList{"--noise", "700"} << 3 << 1 << Outcome::Either;
    QTest::newRow("exception 02 to every request") << QStringList{"--exception", "2"} << 2 << 1
                                                   << Outcome::NeverShown;
}

void tst_LineFaults::faultyLine()
{
    QFETCH(QStringList, options);
    QFETCH(int, reads);
    QFETCH(int, partsPerReply);
    QFETCH(Outcome, outcome);

    FaultWindow f;
    QVERIFY(f.start(options));
    WindowHarness &h = *f.harness;
    const bool noisy = options.contains(QStringLiteral("--noise"));

    for (int i = 1; i <= reads; ++i) {
        h.press(QStringLiteral("Command12"));
        QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
        if (noisy) {
            // The line is never quiet for long: the read is over once the
            // simulator has answered it and the window has taken the reply.
            QTRY_VERIFY_WITH_TIMEOUT(f.simLog().replyParts >= i
                                         && f.bytesTaken - f.taken0 >= f.simLog().bytesSent,
                                     kLineWaitMs);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(f.exchangesOver(i, partsPerReply), qPrintable(f.sim.log()),
                                      kLineWaitMs);
        }
        if (outcome == Outcome::Shown) {
            QCOMPARE(h.shown(QStringLiteral("CH1")), kCh1);
            QCOMPARE(h.shown(QStringLiteral("CH2")), kCh2);
        } else if (outcome == Outcome::NeverShown) {
            QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
            QCOMPARE(h.shown(QStringLiteral("CH2")), kBlank);
        }
    }
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), reads);
    if (outcome == Outcome::NeverShown && !options.contains(QStringLiteral("--exception")))
        QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
    f.checkInvariants();

    // The fault ends: the simulator comes back without it on the same link,
    // which is a new pseudo-terminal behind the old name.
    QVERIFY(f.startSim({}));
    QVERIFY(f.reopen());
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet(), kLineWaitMs);
    f.readWorks();
    f.checkInvariants();
}

void tst_LineFaults::simulatorKilledMidExchange()
{
    FaultWindow f;
    // The reply is held back long enough for the kill to come first.
    QVERIFY(f.start({QStringLiteral("--delay"), QStringLiteral("3000")}));
    WindowHarness &h = *f.harness;
    frmMain &w = *h.window;

    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(f.simLog().requests, 1, kLineWaitMs);
    f.killSim();

    // The window still holds the dead port; reads go nowhere, and say nothing.
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet(), kLineWaitMs);
    h.press(QStringLiteral("Command12"));
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 2);
    QVERIFY(w.oComm->PortOpen());
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet(), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);

    // With nothing behind the link, 关闭 and 打开 leave the port closed and
    // the panel ready for another try. (Skipped when another program has
    // taken the dead pseudo-terminal's number meanwhile.)
    h.press(QStringLiteral("cmdClosePort"));
    QVERIFY(!w.oComm->PortOpen());
    if (!QFileInfo::exists(f.sim.linkPath())) {
        h.press(QStringLiteral("cmdOpenPort"));
        QVERIFY(!w.oComm->PortOpen());
        QVERIFY(w.cmdOpenPort->isEnabled());
        QVERIFY(w.ComboPort->isEnabled());
    }

    // The simulator comes back on the same link: 打开 reaches it.
    QVERIFY(f.startSim({}));
    h.press(QStringLiteral("cmdOpenPort"));
    QVERIFY(w.oComm->PortOpen());
    f.readWorks();
    f.checkInvariants();

    // Killed again while the port is open, started again: the port object
    // still holds the dead line, so a read brings nothing until 关闭 and 打开.
    f.killSim();
    QVERIFY(f.startSim({}));
    h.press(QStringLiteral("Command12"));
    QTRY_VERIFY_WITH_TIMEOUT(f.windowQuiet(), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
    QVERIFY(f.reopen());
    f.readWorks();
    // The read before 关闭 never reached the new simulator.
    QCOMPARE(f.simLog().requests, 1);
    f.checkInvariants();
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
    h.press(QStringLiteral("cmdClosePort"));
    w.setMonitorText(QString());
    QVERIFY(setListIndex(w.Combt, 3)); // 2400

    h.press(QStringLiteral("Command1"));
    QVERIFY(w.isScanning());
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning() && w.Command1->isEnabled(), kScanWaitMs);
    QVERIFY(w.monitorText().endsWith(QStringLiteral("检测完成!\r\n")));
    QVERIFY(!w.oComm->PortOpen());

    // Noise is all the scan can hear, and only at 9600: it counts as an
    // answer there, if it came in time and ended; never elsewhere.
    const int answers = h.monitorCount(QStringLiteral("收到: "));
    QVERIFY(answers <= 1);
    QCOMPARE(h.monitorCount(QStringLiteral("通讯正常")), answers);
    if (answers == 1) {
        QVERIFY(w.monitorText().contains(QStringLiteral("完成检测: COM-1, 波特率 = 9600, 通讯正常")));
        QCOMPARE(w.Combt->currentText(), QStringLiteral("9600"));
    } else {
        QCOMPARE(w.Combt->currentText(), QStringLiteral("2400"));
    }
    QCOMPARE(w.ComboPort->currentText(), QStringLiteral("COM1"));
    // Nothing is decoded while a scan owns the port.
    QCOMPARE(w.PendingCode, -1);
    QCOMPARE(h.shown(QStringLiteral("CH1")), kBlank);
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
