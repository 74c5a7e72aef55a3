// Idle cost: the CPU time the tool spends with a port open and nothing
// arriving. The window runs in this process (offscreen platform) with the
// real serial layer, its COM1 being a simulated module that hears and never
// answers. After 打开, the event loop runs for the given time and the
// process's own user + system time over it is the figure, as a share of one
// core. The simulator's own time is printed alongside for the record.
//
//   bench_idle [--seconds S] [--sim PATH]
#include "benchsupport.h"
#include "simprocess.h"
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
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("CPU time of the tool idling with an open port."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
                                     QStringLiteral("Length of the measurement (default 60)."),
                                     QStringLiteral("S"), QString::number(kDefaultSeconds));
    const QCommandLineOption sim(QStringLiteral("sim"), QStringLiteral("The simulator program."),
                                 QStringLiteral("PATH"), QStringLiteral(KT60_SIM_PROGRAM));
    parser.addOptions({seconds, sim});

    QApplication app(argc, argv);
    parser.process(args);
    bool ok = false;
    const double duration = parser.value(seconds).toDouble(&ok);
    if (!ok || duration <= 0) {
        std::fprintf(stderr, "bench_idle: --seconds wants a positive number\n");
        return 2;
    }

    SimProcess simulator(parser.value(sim));
    if (!simulator.start({QStringLiteral("--silent")})) {
        std::fprintf(stderr, "bench_idle: %s\n", qPrintable(simulator.error()));
        return 1;
    }
    qputenv("KT60_PORTS", simulator.linkPath().toLocal8Bit());

    frmMain window;
    QString message;
    window.messageHook = [&message](const QString &text, const QString &, QMessageBox::Icon) {
        message = text;
    };
    window.show();
    window.Form_Load();
    const int com1 = window.ComboPort->findText(QStringLiteral("COM1"));
    if (com1 < 0) {
        std::fprintf(stderr, "bench_idle: COM1 is not in the port list (%s)\n", qPrintable(message));
        return 1;
    }
    window.ComboPort->setCurrentIndex(com1);
    window.Combt->setCurrentIndex(window.Combt->findText(QStringLiteral("9600")));
    window.cmdOpenPort_Click();
    if (!window.oComm || !window.oComm->PortOpen()) {
        std::fprintf(stderr, "bench_idle: COM1 did not open (%s)\n", qPrintable(message));
        return 1;
    }
    std::fprintf(stderr, "platform %s, COM1 = %s open; idling %.0f s\n",
                 qPrintable(QGuiApplication::platformName()), qPrintable(simulator.linkPath()), duration);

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

    const bool stillOpen = window.oComm && window.oComm->PortOpen();
    window.cmdClosePort_Click();
    window.close();
    simulator.stop();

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
