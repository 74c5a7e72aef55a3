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
#include "windowbench.h"
#include "windowcontrols.h"
#include "ccomm.h"
#include "frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr double kPeakTargetMb = 80;
constexpr double kGrowthTargetMb = 1;
constexpr int kDefaultReads = 200;
constexpr int kEarlySample = 50;
constexpr auto kReadTimeout = 5s;
constexpr auto kScanStartTimeout = 10s;
constexpr auto kScanTimeout = 600s;
double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    WindowBench::preferOffscreen();
    const QStringList args = WindowBench::arguments(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Peak memory over reads and a scan."));
    parser.addHelpOption();
    const QCommandLineOption reads(QStringLiteral("reads"),
                                   QStringLiteral("Number of reads (default 200, at least 50)."),
                                   QStringLiteral("N"), QString::number(kDefaultReads));
    const QCommandLineOption sim = WindowBench::simulatorOption(QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({reads, sim});

    QApplication app(argc, argv);
    parser.process(args);
    bool ok = false;
    const int readCount = parser.value(reads).toInt(&ok);
    if (!ok || readCount < kEarlySample) {
        std::fprintf(stderr, "bench_memory: --reads wants a number of at least %d\n", kEarlySample);
        return 2;
    }

    WindowBench bench("bench_memory");
    if (!bench.open(parser.value(sim), {}))
        return 1;
    frmMain &window = bench.window();
    const WindowControls ui(window);
    std::fprintf(stderr, "%d reads\n", readCount);

    qint64 rssEarly = -1;
    qint64 rssLate = -1;
    int answered = 0;
    const qint64 readsStart = bench::monotonicNs();
    for (int i = 1; i <= readCount; ++i) {
        // The read itself blanks the box (to a space) before it asks; clearing
        // it here as well keeps the previous value from counting as this
        // read's answer.
        ui.CH1->clear();
        ui.Command8->click();
        if (bench::waitFor([&] { return !ui.CH1->text().trimmed().isEmpty(); }, kReadTimeout))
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
                 readsSeconds, qPrintable(ui.CH1->text()));

    window.cmdClosePort_Click();
    const qint64 scanStart = bench::monotonicNs();
    const QString monitorBefore = window.monitorText();
    ui.Command1->click();
    // A scan says what it tries in the monitor; one that says nothing at all
    // never started.
    const bool started =
        bench::waitFor([&] { return window.monitorText() != monitorBefore; }, kScanStartTimeout);
    const bool scanned = started && bench::waitFor(
        [&] { return window.monitorText().contains(QStringLiteral("检测完成!")); }, kScanTimeout);
    std::fprintf(stderr, "scan %s in %.1f s\n", scanned ? "finished" : "did not finish",
                 double(bench::monotonicNs() - scanStart) / 1e9);
    const qint64 peak = bench::statusKb("VmHWM");

    bench.finish();

    for (const QString &m : bench.messages())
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
