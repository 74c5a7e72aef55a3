// A read answered after a flood: kt60-sim sends a mebibyte of random bytes
// right after its reply to a read of both channels. Once the flood's last
// byte has gone into the line (the simulator's log says so), Command12 is
// pressed again, and again after each read that fails, as a user would; the
// figure is the time from that last byte to both values shown. Each run
// starts the simulator afresh, as it floods once.
//
//   bench_flood [--runs N] [--sim PATH]
#include "benchsupport.h"
#include "windowbench.h"
#include "windowcontrols.h"

#include "modbusmaster.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int kFloodBytes = 1 << 20;
constexpr double kTargetMs = 2000;
constexpr int kDefaultRuns = 5;
constexpr std::chrono::milliseconds kBound{60s};

bool bothShown(const WindowControls &ui)
{
    return ui.CH1->text() == QLatin1String("23.5") && ui.CH2->text() == QLatin1String("19.8");
}

// One run: the time from the flood's last byte to the values of the read
// pressed then, in ms; negative when a step failed.
double floodThenRead(const QString &simulator)
{
    WindowBench bench("bench_flood");
    if (!bench.open(simulator, {QStringLiteral("--flood"), QString::number(kFloodBytes), QStringLiteral("-v")}))
        return -1;
    frmMain &w = bench.window();
    const WindowControls ui(w);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.Command12->click();
    if (!bench::waitFor([&] { return bench.simulator().log().contains(QLatin1String("bytes sent")); }, kBound)) {
        std::fprintf(stderr, "bench_flood: the simulator never finished its flood:\n%s\n",
                     qPrintable(bench.simulator().log().right(2000)));
        return -1;
    }
    const qint64 floodEnd = bench::monotonicNs();
    // The flood's tail may still be on its way and spoil a read that goes
    // out at once; the user would press again, and so does the run.
    int presses = 0;
    const auto cycleOver = [&w, &ui] { return !w.master()->isBusy() && !ui.Timer1->isActive(); };
    while (!bothShown(ui) && double(bench::monotonicNs() - floodEnd) / 1e6 < double(kBound.count())) {
        ui.Command12->click();
        ++presses;
        bench::waitFor([&] { return bothShown(ui) || cycleOver(); }, kBound);
    }
    if (!bothShown(ui)) {
        std::fprintf(stderr, "bench_flood: no read after the flood showed values:\n%s\n",
                     qPrintable(w.monitorText().right(2000)));
        return -1;
    }
    const double ms = double(bench::monotonicNs() - floodEnd) / 1e6;
    std::fprintf(stderr, "%d press(es) of Command12 after the flood\n", presses);
    if (!bench.messages().isEmpty()) {
        std::fprintf(stderr, "bench_flood: message box: %s\n", qPrintable(bench.messages().join(QStringLiteral("; "))));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char *argv[])
{
    bench::PrivateConfig config;
    WindowBench::preferOffscreen();
    const QStringList args = WindowBench::arguments(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A read answered after a mebibyte flood."));
    parser.addHelpOption();
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Floods to time (default 5)."),
                                  QStringLiteral("N"), QString::number(kDefaultRuns));
    const QCommandLineOption sim = WindowBench::simulatorOption(QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({runs, sim});

    QApplication app(argc, argv);
    parser.process(args);
    bool ok = false;
    const int count = parser.value(runs).toInt(&ok);
    if (!ok || count <= 0) {
        std::fprintf(stderr, "bench_flood: --runs wants a positive number\n");
        return 2;
    }

    QVector<double> times;
    for (int i = 0; i < count; ++i) {
        const double ms = floodThenRead(parser.value(sim));
        if (ms < 0)
            return 1;
        std::fprintf(stderr, "run %d: %.1f ms\n", i + 1, ms);
        times << ms;
    }
    bench::printResult(QStringLiteral("read_after_1MiB_flood_median_ms"), bench::median(times));
    const bool met = bench::printResult(QStringLiteral("read_after_1MiB_flood_worst_ms"),
                                        *std::max_element(times.begin(), times.end()), kTargetMs);
    return met ? 0 : 1;
}
