// The continuous reading through the window (in this process, offscreen
// platform, the real serial layer) against kt60-sim on a pseudo-terminal:
//
// - polls per second at interval 0, at 9600 and 115200 bit/s, as a share of
//   the line's own limit: request (8 bytes) and reply (9 bytes) at 10 bits a
//   byte, the simulator's turnaround (5 ms) and 3.5 characters of silence;
//   mbpoll reading the same two registers as fast as it will, side by side;
// - the time from a poll going on the line to its value, median and 95th
//   percentile, at interval 0;
// - the tool's CPU time with the trend window open, at 1 s and 0.1 s;
// - resident memory growth over 100,000 polls fed straight into the trend
//   with its window open and redrawing;
// - the longest stand-still of the event loop while the trend redraws a
//   full million samples.
//
// RESULT lines (see scripts/bench) on stdout; progress on stderr.
//
//   bench_watch [--seconds S] [--cpu-seconds S] [--sim PATH]
#include "benchsupport.h"
#include "loopwatch.h"
#include "windowbench.h"

#include "ccomm.h"
#include "frmmain.h"
#include "modbusmaster.h"
#include "trenddata.h"
#include "trendview.h"
#include "trendwindow.h"
#include "watchtools.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// This share is met at equality, while the CPU, memory and stall limits below have to be undercut.
// At 9600 bit/s the line allows about 37.9 polls a second, so 0.7 asks for about 26.6.
constexpr double kLineShareTarget = 0.7;
constexpr double kCpuTargetSlow = 2;  // percent of a core at 1 s
constexpr double kCpuTargetFast = 10; // at 0.1 s
constexpr double kGrowthTargetMb = 30;
constexpr double kStallTargetMs = 50;

constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 9;
constexpr double kTurnaroundMs = 5; // the simulator's default
constexpr double kSilenceChars = 3.5;

constexpr int kMemoryPolls = 100000;
constexpr int kMemoryBatch = 1000;
// Tied to the trend's own capacity, so the stall is measured with the store full even if that
// capacity changes. benchStall's figure names and note of a million assume the present value.
constexpr int kStallSamples = int(TrendData::kDefaultCapacity);
constexpr auto kStallFeed = 10ms; // a poll every 10 ms, as at interval 0
// Running time thrown away before a measurement, so that opening windows and starting the reader
// do not count in it.
constexpr auto kSettle = 1s;

// One record is one line of five tab-separated fields, the first being RESULT, so no argument may
// hold a tab or a line break. A figure without a target or ratio passes "-" to keep the field
// count.
void result(const QString &figure, const QString &value, const QString &target, const QString &ratio)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value), qPrintable(target),
                qPrintable(ratio));
    // A piped stdout is fully buffered. Flushing here brings each figure out as soon as it is
    // known and keeps it if a later part crashes.
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("NOTE\t%s\n", qPrintable(text));
    std::fflush(stdout);
}

// One exchange at interval 0 as the line itself allows it, in ms.
double lineMs(int rate)
{
    // 20.5 characters of 10 bits at 9600 bit/s take 21.35 ms, and with the turnaround 26.35 ms. At
    // 115200 bit/s it is 1.78 + 5 = 6.78 ms, so there the turnaround, not the rate, sets most of
    // the limit.
    return (kRequestBytes + kReplyBytes + kSilenceChars) * 10.0 * 1000.0 / rate + kTurnaroundMs;
}

// Nearest-rank percentile: the result is a value that was measured, never one interpolated between
// two. The vector is taken by value because it is sorted here, and the caller's order stays as it
// was. No samples give 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The rank counts from 1. For ten values p = 0.95 gives ceil(9.5) = 10, the largest, and p =
    // 0.5 gives 5, the lower of the two middle ones. The bounds keep p = 0 and rounding above the
    // size inside the vector.
    const size_t rank = size_t(std::max(1.0, std::ceil(p * double(v.size()))));
    return v.at(std::min(rank, v.size()) - 1);
}

// Waits in a nested event loop instead of sleeping: the window, the serial layer and the timers
// all live in this thread and would stand still otherwise. Slots connected by the callers
// therefore run during this call.
void runFor(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Looks at the condition about every 5 ms while events go on being handled. A condition already
// true returns at once.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired())
        runFor(5ms);
    // Asked once more, so a condition that came true during the last slice still counts although
    // the deadline has passed.
    return done();
}

// What measureReading counted. polls includes the failed ones, and latencyMs has entries for
// answered polls only, so it can be shorter than polls.
struct Rate
{
    double pollsPerSecond = 0;
    int polls = 0;
    int failed = 0;
    std::vector<double> latencyMs;
};

// Continuous reading at interval 0 for the given time after a second's start.
Rate measureReading(WindowBench &bench, std::chrono::milliseconds time)
{
    frmMain &w = bench.window();
    WatchTools &tools = *w.watchTools();
    Rate out;
    // The slots are connected before the reading starts, and this flag decides which polls count:
    // those ended during the settling second or after the measured time are dropped.
    bool counting = false;
    QElapsedTimer clock;
    clock.start();
    // Clock reading at the latest request, -1 until one has been sent. Each request overwrites it,
    // so the latency below is right only because one exchange is on the line at a time.
    qint64 sentNs = -1;
    // Connected after the window's own: the value is in CH1 by then.
    QObject::connect(w.master(), &ModbusMaster::requestSent, &w, [&] { sentNs = clock.nsecsElapsed(); });
    // A failed poll adds to the count but gives no latency, since its time would be the time-out
    // and not the line's.
    QObject::connect(tools.reader(), &ContinuousReader::polled, &w, [&](const PollRecord &r) {
        if (!counting)
            return;
        ++out.polls;
        if (r.outcome != ModbusOutcome::Reply)
            ++out.failed;
        else if (sentNs >= 0)
            out.latencyMs.push_back(double(clock.nsecsElapsed() - sentNs) / 1e6);
    });
    // The interval is found by the item's data, in ms, not by its position in the list, and is
    // chosen before the click that starts the reading.
    tools.cboInterval->setCurrentIndex(tools.cboInterval->findData(0));
    tools.cmdContinuous->click();
    runFor(kSettle);
    counting = true;
    const qint64 start = bench::monotonicNs();
    runFor(time);
    counting = false;
    // Divided by the time that really passed, because the nested loop can end later than asked.
    // 380 polls in 10.02 s give 37.9 a second, not 38.0.
    out.pollsPerSecond = out.polls / (double(bench::monotonicNs() - start) / 1e9);
    tools.reader()->stop();
    // Stopping the reader can leave a last exchange under way. It is given up to 5 s to end, so
    // that the port is idle when the caller closes it.
    waitFor([&] { return !w.master()->isBusy(); }, 5s);
    // The two slots hold references to this function's locals and must be gone before it returns.
    // With a null slot this drops every connection from the signal to the window, the window's own
    // included, so the window is not fit for another reading afterwards.
    QObject::disconnect(w.master(), &ModbusMaster::requestSent, &w, nullptr);
    QObject::disconnect(tools.reader(), &ContinuousReader::polled, &w, nullptr);
    return out;
}

// Measures the window first and mbpoll second, on the same simulator and for the same time.
// Returns whether the targets were met; the latencies are printed without being judged.
bool benchRate(const QString &simProgram, int rate, std::chrono::milliseconds time)
{
    const QString tag = QStringLiteral("watch_%1").arg(rate);
    const double limit = 1000.0 / lineMs(rate);
    WindowBench bench("bench_watch");
    // The rate goes in twice, as the simulator's --baud and as the rate for the window's side, and
    // has to be the one lineMs is worked out for.
    if (!bench.open(simProgram, {QStringLiteral("--baud"), QString::number(rate)}, rate)) {
        result(tag + QStringLiteral("_polls_per_s"), QStringLiteral("FAILED: no window on the simulator"),
               QStringLiteral("-"), QStringLiteral("-"));
        return false;
    }
    const Rate r = measureReading(bench, time);
    const QString link = bench.simulator().linkPath();
    // The port is closed before mbpoll opens the same pseudo-terminal, as two readers would take
    // each other's replies. finish comes only after mbpoll, which still needs the simulator.
    bench.window().cmdClosePort_Click();
    QString why;
    const double mb = bench::mbpollReadRate(link, rate, QStringLiteral("1"), time, &why);
    bench.finish();

    std::fprintf(stderr, "%s: %d polls, %d failed, %.1f/s; line limit %.1f/s (%.2f ms each)\n", qPrintable(tag),
                 r.polls, r.failed, r.pollsPerSecond, limit, lineMs(rate));
    const double share = r.pollsPerSecond / limit;
    // One failed poll misses the target however good the share is. The printed ratio shows the
    // share alone, so the failures are added to the value's text.
    bool met = share >= kLineShareTarget && r.failed == 0;
    result(tag + QStringLiteral("_polls_per_s"),
           QStringLiteral("%1/s of %2/s the line allows%3")
               .arg(r.pollsPerSecond, 0, 'f', 1)
               .arg(limit, 0, 'f', 1)
               .arg(r.failed ? QStringLiteral(", %1 failed").arg(r.failed) : QString()),
           QStringLiteral(">= %1").arg(kLineShareTarget, 0, 'f', 2), QString::number(share, 'f', 3));
    // Without a rate from mbpoll the comparison is reported as skipped, with the reason, and
    // leaves the verdict as it was.
    if (mb > 0) {
        std::fprintf(stderr, "%s: mbpoll %.1f/s\n", qPrintable(tag), mb);
        const bool ahead = r.pollsPerSecond >= mb;
        met = met && ahead;
        result(tag + QStringLiteral("_vs_mbpoll"),
               QStringLiteral("%1/s against mbpoll's %2/s (-l 10)").arg(r.pollsPerSecond, 0, 'f', 1).arg(mb, 0, 'f', 1),
               QStringLiteral(">= 1"), QString::number(r.pollsPerSecond / mb, 'f', 3));
    } else {
        result(tag + QStringLiteral("_vs_mbpoll"), QStringLiteral("SKIPPED: ") + why, QStringLiteral("-"),
               QStringLiteral("-"));
    }
    // Without the 3.5 characters of silence, unlike lineMs, because the latency ends with the
    // reply: 17.71 + 5 = 22.71 ms at 9600 bit/s and 6.48 ms at 115200.
    const double exchange = (kRequestBytes + kReplyBytes) * 10.0 * 1000.0 / rate + kTurnaroundMs;
    const double median = percentile(r.latencyMs, 0.5);
    const double p95 = percentile(r.latencyMs, 0.95);
    result(tag + QStringLiteral("_latency_median"),
           QStringLiteral("%1 ms (exchange %2 ms)").arg(median, 0, 'f', 2).arg(exchange, 0, 'f', 2),
           QStringLiteral("for the record"), QString::number(median / exchange, 'f', 3));
    result(tag + QStringLiteral("_latency_p95"),
           QStringLiteral("%1 ms (exchange %2 ms)").arg(p95, 0, 'f', 2).arg(exchange, 0, 'f', 2),
           QStringLiteral("for the record"), QString::number(p95 / exchange, 'f', 3));
    return met;
}

// CPU time of this process with the trend window open while reading at the
// given interval.
bool benchCpu(const QString &simProgram, int intervalMs, double target, std::chrono::milliseconds time)
{
    const QString figure = QStringLiteral("watch_cpu_trend_%1ms").arg(intervalMs);
    WindowBench bench("bench_watch");
    if (!bench.open(simProgram, {})) {
        result(figure, QStringLiteral("FAILED: no window on the simulator"), QStringLiteral("-"), QStringLiteral("-"));
        return false;
    }
    WatchTools &tools = *bench.window().watchTools();
    tools.showTrend();
    tools.cboInterval->setCurrentIndex(tools.cboInterval->findData(intervalMs));
    tools.cmdContinuous->click();
    runFor(kSettle);
    // Counters are read before and after, so that the progress line gives only the polls and
    // redraws of the measured time and shows that the window was really at work.
    const qint64 polls = tools.reader()->polls();
    const qint64 redraws = tools.trendWindow()->redraws();
    const double cpuBefore = bench::selfCpuSeconds();
    const qint64 wallBefore = bench::monotonicNs();
    runFor(time);
    const double wall = double(bench::monotonicNs() - wallBefore) / 1e9;
    // CPU seconds over wall seconds: 0.3 s used in 30 s is 1 % of a core. Work spread over several
    // threads adds up, so the figure can pass 100.
    const double percent = 100 * (bench::selfCpuSeconds() - cpuBefore) / wall;
    std::fprintf(stderr, "%s: %lld polls, %lld redraws over %.1f s\n", qPrintable(figure),
                 static_cast<long long>(tools.reader()->polls() - polls),
                 static_cast<long long>(tools.trendWindow()->redraws() - redraws), wall);
    bench.finish();
    result(figure, QStringLiteral("%1 % of a core").arg(percent, 0, 'f', 2), QStringLiteral("< %1").arg(target),
           QString::number(percent / target, 'f', 3));
    return percent < target;
}

// Makes the poll numbered i without touching the line. The caller sets steadyMs, the sample's
// place in time, since each benchmark spaces its samples differently.
PollRecord syntheticPoll(int i)
{
    PollRecord r;
    r.requestId = quint64(i + 1);
    r.time = QDateTime::currentDateTime();
    // One poll in fifty times out (i = 7, 57, 107 and so on), so the trend also has to deal with
    // gaps. Such a record keeps its channels as they were constructed.
    r.outcome = i % 50 == 7 ? ModbusOutcome::Timeout : ModbusOutcome::Reply;
    if (r.outcome == ModbusOutcome::Reply) {
        // A slow wave within 50 of 235, about 1885 polls long, while the second channel steps
        // through 198, 199 and 200. The curves thus have both long and short changes to draw, and
        // the values stay positive for the unsigned cast.
        r.channel[0] = ChannelReading::fromRegister(quint16(235 + int(50 * std::sin(i / 300.0))));
        r.channel[1] = ChannelReading::fromRegister(quint16(198 + i % 3));
        r.responseMs = 24;
    }
    return r;
}

// Resident memory before and after 100,000 polls fed into the trend (one a
// millisecond of sample time apart) with its window open on "全部" and
// redrawn after each thousand.
bool benchMemory(const QString &simProgram)
{
    const QString figure = QStringLiteral("watch_rss_growth_100k_polls");
    WindowBench bench("bench_watch");
    if (!bench.open(simProgram, {QStringLiteral("--silent")})) {
        result(figure, QStringLiteral("FAILED: no window on the simulator"), QStringLiteral("-"), QStringLiteral("-"));
        return false;
    }
    WatchTools &tools = *bench.window().watchTools();
    tools.showTrend();
    TrendWindow *trend = tools.trendWindow();
    trend->setSpanIndex(int(TrendWindow::spans().size()) - 1);
    runFor(kSettle);
    // Taken from the reader's own clock, the one live samples are stamped with in benchStall, so
    // the made-up samples lie in its recent past.
    const qint64 base = tools.reader()->clockMs();
    // The first thousand warm the caches of the chart and the fonts.
    int i = 0;
    // Feeds n polls and lets the chart draw once. i runs on across calls, so times keep rising:
    // the first sample lies 100,000 ms before base and the last 1 ms before it.
    auto feed = [&](int n) {
        for (int k = 0; k < n; ++k, ++i) {
            PollRecord r = syntheticPoll(i);
            r.steadyMs = base - kMemoryPolls + i;
            tools.addPoll(r);
        }
        trend->refresh();
        // Handles the paint events that the refresh has posted; without it the batches would run
        // through without giving the window a chance to draw.
        QCoreApplication::processEvents();
    };
    feed(kMemoryBatch);
    // Read after the warm-up batch, so the growth covers the remaining 99,000 polls.
    const qint64 before = bench::statusKb("VmRSS");
    // The total is a whole multiple of the batch, so this ends at exactly 100,000. Otherwise the
    // last batch would overshoot and stamp samples later than base.
    while (i < kMemoryPolls)
        feed(kMemoryBatch);
    runFor(kSettle);
    const qint64 after = bench::statusKb("VmRSS");
    // The readings are in kB: a rise of 10,240 kB is 10 MB, a third of what is allowed.
    const double growth = double(after - before) / 1024.0;
    std::fprintf(stderr, "%s: %lld kB -> %lld kB, %lld samples\n", qPrintable(figure), static_cast<long long>(before),
                 static_cast<long long>(after), static_cast<long long>(tools.trendData().size()));
    bench.finish();
    result(figure, QStringLiteral("%1 MB").arg(growth, 0, 'f', 2), QStringLiteral("< %1 MB").arg(kGrowthTargetMb),
           QString::number(growth / kGrowthTargetMb, 'f', 3));
    return growth < kGrowthTargetMb;
}

// The trend full (a million samples), shown whole and live, fed a poll every
// 10 ms: the longest time the event loop stands still, and the longest
// redraw.
bool benchStall(const QString &simProgram, std::chrono::milliseconds time)
{
    const QString figure = QStringLiteral("watch_longest_stall_1M_samples");
    WindowBench bench("bench_watch");
    if (!bench.open(simProgram, {QStringLiteral("--silent")})) {
        result(figure, QStringLiteral("FAILED: no window on the simulator"), QStringLiteral("-"), QStringLiteral("-"));
        return false;
    }
    WatchTools &tools = *bench.window().watchTools();
    const qint64 base = tools.reader()->clockMs();
    int i = 0;
    for (; i < kStallSamples; ++i) {
        PollRecord r = syntheticPoll(i);
        // The history ends 10 ms before base and reaches back 10,000 s. The LL constants make the
        // products 64-bit.
        r.steadyMs = base - kStallSamples * 10LL + i * 10LL;
        tools.addPoll(r);
    }
    // Shown only after the filling, so the window does not redraw during it.
    tools.showTrend();
    TrendWindow *trend = tools.trendWindow();
    trend->setSpanIndex(int(TrendWindow::spans().size()) - 1);
    runFor(kSettle);

    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
        PollRecord r = syntheticPoll(i++);
        // Live samples carry the present clock and so come after all of the prefilled ones. i also
        // runs on, which keeps the pattern of values and time-outs unbroken.
        r.steadyMs = tools.reader()->clockMs();
        tools.addPoll(r);
    });
    LoopWatch watch;
    const qint64 redraws = trend->redraws();
    feeder.start(kStallFeed);
    watch.start();
    runFor(time);
    // Paused before the single redraw below, which blocks the loop on purpose and would otherwise
    // count as a stand-still.
    watch.pause();
    feeder.stop();
    // One redraw on its own, timed.
    QElapsedTimer one;
    one.start();
    trend->refresh();
    // grab paints the view into a pixmap before it returns, so the time covers the drawing and not
    // just a request for it.
    trend->view()->grab();
    const double redrawMs = double(one.nsecsElapsed()) / 1e6;
    std::fprintf(stderr, "%s: %lld redraws, longest stand-still %lld ms, one redraw %.1f ms\n", qPrintable(figure),
                 static_cast<long long>(trend->redraws() - redraws), static_cast<long long>(watch.longestMs()),
                 redrawMs);
    bench.finish();
    result(figure, QStringLiteral("%1 ms").arg(watch.longestMs()), QStringLiteral("< %1 ms").arg(kStallTargetMs),
           QString::number(double(watch.longestMs()) / kStallTargetMs, 'f', 3));
    result(QStringLiteral("watch_redraw_1M_samples"), QStringLiteral("%1 ms").arg(redrawMs, 0, 'f', 1),
           QStringLiteral("for the record"), QStringLiteral("-"));
    return double(watch.longestMs()) < kStallTargetMs;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    // Has to come before the QApplication, which chooses its platform plugin when it is
    // constructed.
    WindowBench::preferOffscreen();
    // Taken before the QApplication is made, because that removes the options it knows from argv.
    const QStringList args = WindowBench::arguments(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The continuous reading and its trend window."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of each rate measurement (default 10)."),
                                     QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption cpuSeconds(QStringLiteral("cpu-seconds"),
                                        QStringLiteral("Length of each CPU measurement (default 30)."),
                                        QStringLiteral("S"), QStringLiteral("30"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Only one part: rate, cpu, memory or stall."),
                                  QStringLiteral("PART"));
    const QCommandLineOption sim = WindowBench::simulatorOption(QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({seconds, cpuSeconds, only, sim});
    QApplication app(argc, argv);
    parser.process(args);
    const auto time = std::chrono::milliseconds(qint64(parser.value(seconds).toDouble() * 1000));
    const auto cpuTime = std::chrono::milliseconds(qint64(parser.value(cpuSeconds).toDouble() * 1000));
    // Text that is no number converts to 0 and is refused here too, as is anything under a
    // millisecond, such as 0.0005. This also keeps the measured time from being zero where it
    // divides.
    if (time <= 0ms || cpuTime <= 0ms) {
        std::fprintf(stderr, "bench_watch: --seconds and --cpu-seconds want positive numbers\n");
        return 2;
    }
    const QString simProgram = parser.value(sim);

    note(QStringLiteral("bench_watch: the line's limit per poll is (8 + 9 + 3.5) bytes at 10 bits a byte plus "
                        "the simulator's 5 ms turnaround; latency is from the poll going on the line to its value "
                        "in CH1, set against request, reply and turnaround."));
    const QString part = parser.value(only);
    auto runs = [&](const char *name) { return part.isEmpty() || part == QLatin1String(name); };
    bool met = true;
    if (runs("rate")) {
        // The benchmark stands left of && here and below, so it runs even when an earlier one
        // missed its target and each chosen part still prints its figures.
        for (int rate : {9600, 115200})
            met = benchRate(simProgram, rate, time) && met;
    }
    if (runs("cpu")) {
        met = benchCpu(simProgram, 1000, kCpuTargetSlow, cpuTime) && met;
        met = benchCpu(simProgram, 100, kCpuTargetFast, cpuTime) && met;
    }
    if (runs("memory"))
        met = benchMemory(simProgram) && met;
    if (runs("stall"))
        met = benchStall(simProgram, time) && met;
    return met ? 0 : 1;
}
