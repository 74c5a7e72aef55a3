// Memory over a working session: 200 reads of channel 1 and one scan, with
// the window in this process (offscreen platform) and the real serial layer
// against a simulated module on a pseudo-terminal.
//
// Each read clears CH1, clicks its 读取 button and waits (bounded) until the
// box shows a value again (anything but blank). The resident size is taken from /proc/self/status
// after the 50th and after the 200th read; their difference is the growth.
// Then the port is closed and one scan runs (检测) until the monitor says
// "检测完成!". The peak resident size (VmHWM) over the whole session is the
// main figure.
//
//   bench_memory [--reads N] [--sim PATH]
#include "benchsupport.h"
#include "simprocess.h"
#include "ccomm.h"
#include "frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

using namespace std::chrono_literals;

constexpr double kPeakTargetMb = 80;
constexpr double kGrowthTargetMb = 1;
constexpr int kDefaultReads = 200;
constexpr int kEarlySample = 50;
constexpr auto kReadTimeout = 5s;
constexpr auto kScanStartTimeout = 10s;
constexpr auto kScanTimeout = 600s;
constexpr auto kPoll = 5ms;

// Runs the event loop until done() holds or the time is up.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kPoll);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    if (done())
        return true;
    poll.start();
    loop.exec();
    return done();
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Peak memory over reads and a scan."));
    parser.addHelpOption();
    const QCommandLineOption reads(QStringLiteral("reads"),
                                   QStringLiteral("Number of reads (default 200, at least 50)."),
                                   QStringLiteral("N"), QString::number(kDefaultReads));
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("The simulator program."),
                                 QStringLiteral("PATH"), QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({reads, sim});

    QApplication app(argc, argv);
    parser.process(args);
    bool ok = false;
    const int readCount = parser.value(reads).toInt(&ok);
    if (!ok || readCount < kEarlySample) {
        std::fprintf(stderr, "bench_memory: --reads wants a number of at least %d\n", kEarlySample);
        return 2;
    }

    SimProcess simulator(parser.value(sim));
    if (!simulator.start({})) {
        std::fprintf(stderr, "bench_memory: %s\n", qPrintable(simulator.error()));
        return 1;
    }
    qputenv("KT60_PORTS", simulator.linkPath().toLocal8Bit());

    frmMain window;
    QStringList messages;
    window.messageHook = [&messages](const QString &text, const QString &, QMessageBox::Icon) {
        messages << text;
    };
    window.show();
    window.Form_Load();
    const int com1 = window.ComboPort->findText(QStringLiteral("COM1"));
    if (com1 < 0) {
        std::fprintf(stderr, "bench_memory: COM1 is not in the port list\n");
        return 1;
    }
    window.ComboPort->setCurrentIndex(com1);
    window.Combt->setCurrentIndex(window.Combt->findText(QStringLiteral("9600")));
    window.cmdOpenPort_Click();
    if (!window.oComm || !window.oComm->PortOpen()) {
        std::fprintf(stderr, "bench_memory: COM1 did not open\n");
        return 1;
    }
    std::fprintf(stderr, "platform %s, COM1 = %s; %d reads\n",
                 qPrintable(QGuiApplication::platformName()), qPrintable(simulator.linkPath()), readCount);

    qint64 rssEarly = -1;
    qint64 rssLate = -1;
    int answered = 0;
    const qint64 readsStart = bench::monotonicNs();
    for (int i = 1; i <= readCount; ++i) {
        // The read itself blanks the box (to a space) before it asks; clearing
        // it here as well keeps the previous value from counting as this
        // read's answer.
        window.CH1->clear();
        window.Command8->click();
        if (waitFor([&] { return !window.CH1->text().trimmed().isEmpty(); }, kReadTimeout))
            ++answered;
        else if (answered == 0 && i == 3)
            break; // Nothing answers at all: no use waiting out every read.
        if (i == kEarlySample)
            rssEarly = bench::statusKb("VmRSS");
        if (i == readCount)
            rssLate = bench::statusKb("VmRSS");
    }
    const double readsSeconds = double(bench::monotonicNs() - readsStart) / 1e9;
    std::fprintf(stderr, "%d of %d reads answered in %.1f s (CH1 = %s)\n", answered, readCount,
                 readsSeconds, qPrintable(window.CH1->text()));

    window.cmdClosePort_Click();
    const qint64 scanStart = bench::monotonicNs();
    const QString monitorBefore = window.monitorText();
    window.Command1->click();
    // A scan says what it tries in the monitor; one that says nothing at all
    // never started.
    const bool started =
        waitFor([&] { return window.monitorText() != monitorBefore; }, kScanStartTimeout);
    const bool scanned = started && waitFor(
        [&] { return window.monitorText().contains(QStringLiteral("检测完成!")); }, kScanTimeout);
    std::fprintf(stderr, "scan %s in %.1f s\n", scanned ? "finished" : "did not finish",
                 double(bench::monotonicNs() - scanStart) / 1e9);
    const qint64 peak = bench::statusKb("VmHWM");

    window.cmdClosePort_Click();
    window.close();
    simulator.stop();

    for (const QString &m : messages)
        std::fprintf(stderr, "message: %s\n", qPrintable(m));
    const bool complete = answered == readCount && rssEarly > 0 && rssLate > 0 && scanned;
    if (!complete)
        std::fprintf(stderr, "bench_memory: the session was not complete; figures are of what ran\n");
    bool met = bench::printResult(QStringLiteral("memory_peak_rss_mb"), mb(peak), kPeakTargetMb);
    if (rssEarly > 0 && rssLate > 0)
        met &= bench::printResult(QStringLiteral("memory_growth_read50_to_read%1_mb").arg(readCount),
                                  mb(rssLate - rssEarly), kGrowthTargetMb);
    return complete && met ? 0 : 1;
}
