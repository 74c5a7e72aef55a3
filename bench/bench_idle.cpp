// Idle cost: the CPU time the tool spends with a port open and nothing
// arriving. The window runs in this process (offscreen platform) with the
// real serial layer, its COM1 being a simulated module that hears and never
// answers. After 打开, the event loop runs for the given time and the
// process's own user + system time over it is the figure, as a share of one
// core. The simulator's own time is printed alongside for the record.
//
//   bench_idle [--seconds S] [--sim PATH]
#include "benchsupport.h"
#include "windowbench.h"
#include "ccomm.h"
#include "frmmain.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

constexpr double kTargetPercent = 0.5;
constexpr int kDefaultSeconds = 60;

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    WindowBench::preferOffscreen();
    const QStringList args = WindowBench::arguments(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU time of the tool idling with an open port."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of the measurement (default 60)."),
                                     QStringLiteral("S"), QString::number(kDefaultSeconds));
    const QCommandLineOption sim = WindowBench::simulatorOption(QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({seconds, sim});

    QApplication app(argc, argv);
    parser.process(args);
    bool ok = false;
    const double duration = parser.value(seconds).toDouble(&ok);
    if (!ok || duration <= 0) {
        std::fprintf(stderr, "bench_idle: --seconds wants a positive number\n");
        return 2;
    }

    WindowBench bench("bench_idle");
    if (!bench.open(parser.value(sim), {QStringLiteral("--silent")}))
        return 1;
    SimProcess &simulator = bench.simulator();
    std::fprintf(stderr, "idling %.0f s\n", duration);

    // Let the opening settle before counting.
    QEventLoop settle;
    QTimer::singleShot(std::chrono::milliseconds(500), &settle, &QEventLoop::quit);
    settle.exec();

    const double simBefore = bench::processCpuSeconds(simulator.processId());
    const double cpuBefore = bench::selfCpuSeconds();
    const qint64 wallBefore = bench::monotonicNs();
    QEventLoop idle;
    QTimer::singleShot(std::chrono::milliseconds(qint64(duration * 1000)), Qt::PreciseTimer, &idle,
                       &QEventLoop::quit);
    idle.exec();
    const double wall = double(bench::monotonicNs() - wallBefore) / 1e9;
    const double cpu = bench::selfCpuSeconds() - cpuBefore;
    const double simAfter = bench::processCpuSeconds(simulator.processId());

    const bool stillOpen = bench.portOpen();
    bench.finish();

    std::fprintf(stderr, "tool: %.3f s CPU over %.1f s\n", cpu, wall);
    const bool met =
        bench::printResult(QStringLiteral("idle_cpu_percent_of_core"), 100 * cpu / wall, kTargetPercent);
    if (simBefore >= 0 && simAfter >= 0)
        bench::printResult(QStringLiteral("idle_sim_cpu_percent_of_core"),
                           100 * (simAfter - simBefore) / wall);
    if (!stillOpen) {
        std::fprintf(stderr, "bench_idle: the port closed during the measurement\n");
        return 1;
    }
    return met ? 0 : 1;
}
