// kt60ctl against kt60-sim on a pseudo-terminal, at 9600 and 115200 bit/s:
// - the process time (start to end, and its CPU time) of "kt60ctl read
//   channels" set against mbpoll reading the same two registers once from the
//   same simulator; the target is ours at most mbpoll's;
// - the polls per second of "kt60ctl watch --interval 0" set against the
//   line's own limit: request and reply at 10 bits a byte, the simulator's
//   turnaround and 3.5 character times of silence that end a request;
// - the CPU time per poll and the polls per second of "kt60ctl watch
//   --interval 0" set against modbusloop, plain libmodbus reads of the same
//   two registers back to back on the same simulator; the targets are ours
//   at most 2 x the loop's CPU per poll and at least 0.95 x its polls/s;
// - the polls per second of the same watch over RTU over TCP and RFC 2217
//   through ser2net and over Modbus TCP through the libmodbus bridge, each
//   set against the direct pseudo-terminal at the same rate in the same run;
//   the target is at least 0.95 x direct; and, for the record, mbpoll's
//   polls per second against the same bridge.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
//
//   bench_ctl [--only TEXT]   TEXT picks the groups whose names contain it:
//                             ctl_read_channels, ctl_watch,
//                             ctl_watch_cpu_per_poll, net_watch, net_mbpoll
#include "benchsupport.h"
#include "modbustcpbridge.h"
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRuns = 21;
constexpr int kWatchPolls = 200;
constexpr int kRequestBytes = 8; // a two-register read
constexpr int kReplyBytes = 9;
constexpr double kTurnaroundMs = 5; // the simulator's default
constexpr double kProcessTarget = 1.0;    // ours / mbpoll's
constexpr double kWatchTarget = 1.25;     // our poll period / the line's limit
constexpr int kRunWaitMs = 60000;
// The CPU per poll: each program runs a short and a long watch, turn about,
// kCpuRounds times; a figure is the median over the rounds of the long run's
// less the short run's, per poll of the difference.
constexpr int kCpuRounds = 5;
constexpr int kCpuShortPolls = 50;
constexpr int kCpuLongPolls = 250;
constexpr double kCpuTarget = 2.0;  // our CPU per poll / the loop's
constexpr double kRateTarget = 0.95; // our polls/s / the loop's
// The network rows: each path's watch and the direct one's, turn about,
// kNetRounds times; a ratio is the median over the rounds of the direct
// period over the network one. The first polls of a run, the connection's
// own, do not count.
constexpr int kNetRounds = 5;
constexpr int kNetPollsSlow = 150;
constexpr int kNetPollsFast = 500;
constexpr int kNetSkippedPolls = 5;
constexpr double kNetTarget = 0.95; // network polls/s / direct
// mbpoll against the bridge, at its shortest poll period: its polls over the
// longer run's wall time less the shorter's, median of the rounds.
constexpr int kMbpollPeriodMs = 10;
constexpr int kMbpollRounds = 3;
constexpr int kMbpollShortMs = 1000;
constexpr int kMbpollLongMs = 4000;

bool failed = false;

void result(const QString &figure, const QString &value, const QString &target, const QString &ratio)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value), qPrintable(target),
                qPrintable(ratio));
    std::fflush(stdout);
}

void failure(const QString &figure, const QString &why)
{
    result(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
    failed = true;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0;
};

// One run of program, start to end; false when it fails or its output lacks expect.
bool timeRun(const QString &program, const QStringList &args, const QByteArray &expect, Timing &out, QString *why)
{
    QProcess p;
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(kRunWaitMs)) {
        p.kill();
        p.waitForFinished();
        *why = QStringLiteral("%1 did not end within %2 s").arg(program).arg(kRunWaitMs / 1000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("%1 failed (status %2): %3")
                   .arg(program)
                   .arg(p.exitCode())
                   .arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    out.wallMs = double(clock.nsecsElapsed()) / 1e6;
    out.cpuMs = (childCpuSeconds() - cpuBefore) * 1000;
    const QByteArray stdoutText = p.readAllStandardOutput();
    if (!stdoutText.contains(expect)) {
        *why = QStringLiteral("%1 printed no '%2': %3")
                   .arg(program, QString::fromLatin1(expect), QString::fromLocal8Bit(stdoutText));
        return false;
    }
    return true;
}

// Holds the simulator's slave side open while it lives. The simulator looks
// for a new user of a line nobody holds only every 20 ms; held, it hears a
// request as soon as it comes, and the runs time the programs rather than
// that phase. The hold is the bench's own: the programs it starts do not
// inherit it, so that one that closes the line closes it.
class SlaveHold
{
public:
    explicit SlaveHold(const QString &link)
        : m_fd(::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~SlaveHold()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SlaveHold(const SlaveHold &) = delete;
    SlaveHold &operator=(const SlaveHold &) = delete;
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

void benchRead(const QString &link, int rate, const QString &mbpoll, bool held)
{
    const QString tag = QStringLiteral("ctl_read_channels_%1%2").arg(rate).arg(held ? "" : "_unheld");
    const QStringList ours = {QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(rate),
                              QStringLiteral("read"), QStringLiteral("channels")};
    const QStringList theirs = {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
                                QStringLiteral("-b"), QString::number(rate), QStringLiteral("-P"),
                                QStringLiteral("none"), QStringLiteral("-t"), QStringLiteral("4"),
                                QStringLiteral("-0"), QStringLiteral("-1"), QStringLiteral("-o"), QStringLiteral("2"),
                                QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-c"), QStringLiteral("2"),
                                link};
    QVector<double> ourWall, ourCpu, theirWall, theirCpu;
    QString why;
    // Turn about, so that both meet the same machine; the first of each is a warm-up.
    for (int i = 0; i <= kRuns; ++i) {
        Timing t;
        if (!timeRun(QStringLiteral(KT60CTL_PATH), ours, "ch1 ", t, &why))
            return failure(tag, why);
        if (i > 0) {
            ourWall << t.wallMs;
            ourCpu << t.cpuMs;
        }
        if (mbpoll.isEmpty())
            continue;
        if (!timeRun(mbpoll, theirs, "[41]:", t, &why))
            return failure(tag, why);
        if (i > 0) {
            theirWall << t.wallMs;
            theirCpu << t.cpuMs;
        }
    }
    const double wall = bench::median(ourWall);
    const double cpu = bench::median(ourCpu);
    std::fprintf(stderr, "%s: %d runs each, kt60ctl %.1f ms (cpu %.1f ms)\n", qPrintable(tag), kRuns, wall, cpu);
    if (mbpoll.isEmpty()) {
        result(tag, QStringLiteral("%1 ms (mbpoll not installed)").arg(wall, 0, 'f', 1), QStringLiteral("-"),
               QStringLiteral("-"));
        return;
    }
    const double theirWallMedian = bench::median(theirWall);
    const double theirCpuMedian = bench::median(theirCpu);
    const double ratio = wall / theirWallMedian;
    result(tag, QStringLiteral("%1 ms (mbpoll %2 ms; median of %3 runs, start to end)")
                    .arg(wall, 0, 'f', 1)
                    .arg(theirWallMedian, 0, 'f', 1)
                    .arg(kRuns),
           held ? QStringLiteral("<= %1 x mbpoll").arg(kProcessTarget, 0, 'f', 2) : QStringLiteral("for the record"),
           QString::number(ratio, 'f', 3));
    result(tag + QStringLiteral("_cpu"),
           QStringLiteral("%1 ms (mbpoll %2 ms)").arg(cpu, 0, 'f', 1).arg(theirCpuMedian, 0, 'f', 1),
           QStringLiteral("for the record"), QString::number(cpu / qMax(theirCpuMedian, 0.001), 'f', 3));
    if (held && ratio > kProcessTarget)
        failed = true;
}

// One "kt60ctl watch --interval 0" of polls polls on port at rate, every
// poll answered: the time from the start of poll skip + 1 to the last one's
// start, per poll; the program's start and the polls skipped do not count.
bool watchPeriod(const QString &port, int rate, int polls, int skip, double *periodMs, QString *why)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("watch.csv"));
    Timing t;
    if (!timeRun(QStringLiteral(KT60CTL_PATH),
                 {QStringLiteral("--port"), port, QStringLiteral("--baud"), QString::number(rate),
                  QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                  QString::number(polls), QStringLiteral("--csv"), csv},
                 "statistics", t, why)) {
        return false;
    }
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no CSV");
        return false;
    }
    QVector<double> starts;
    int ok = 0;
    QString firstNotOk;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split(',');
        if (line.startsWith('#') || cells.size() != 6 || cells.at(0) == "time")
            continue;
        starts << cells.at(1).toDouble();
        if (cells.at(4) == "ok")
            ++ok;
        else if (firstNotOk.isEmpty())
            firstNotOk = QStringLiteral("; poll %1 ended %2").arg(starts.size()).arg(QString::fromLatin1(cells.at(4)));
    }
    if (starts.size() != polls || ok != polls || polls - skip < 2) {
        *why = QStringLiteral("%1 rows, %2 ok, on %3%4").arg(starts.size()).arg(ok).arg(port, firstNotOk);
        return false;
    }
    *periodMs = (starts.last() - starts.at(skip)) * 1000 / (polls - 1 - skip);
    return true;
}

void benchWatch(const QString &link, int rate)
{
    const QString tag = QStringLiteral("ctl_watch_%1").arg(rate);
    double periodMs = 0;
    QString why;
    // From the first row's start to the last row's: the polls alone.
    if (!watchPeriod(link, rate, kWatchPolls, 0, &periodMs, &why))
        return failure(tag, why);
    const double limitMs =
        (kRequestBytes + kReplyBytes) * 10 * 1000.0 / rate + kTurnaroundMs + 3.5 * 10 * 1000.0 / rate;
    const double ratio = periodMs / limitMs;
    result(tag, QStringLiteral("%1 polls/s, %2 ms a poll (line limit %3 polls/s, %4 ms)")
                    .arg(1000 / periodMs, 0, 'f', 1)
                    .arg(periodMs, 0, 'f', 2)
                    .arg(1000 / limitMs, 0, 'f', 1)
                    .arg(limitMs, 0, 'f', 2),
           QStringLiteral("<= %1 x limit").arg(kWatchTarget, 0, 'f', 2), QString::number(ratio, 'f', 3));
    if (ratio > kWatchTarget)
        failed = true;
}

// The CPU time and wall time one poll adds to a run of program: the long
// run's less the short run's, over the polls between, median of the rounds.
struct PerPoll
{
    double cpuMs = 0;
    double wallMs = 0;
};

using PollArgs = std::function<QStringList(int polls)>;

bool perPoll(const QString &program, const PollArgs &args, const QByteArray &expect, QVector<double> &cpu,
             QVector<double> &wall, QString *why)
{
    Timing shortRun;
    Timing longRun;
    if (!timeRun(program, args(kCpuShortPolls), expect, shortRun, why)
        || !timeRun(program, args(kCpuLongPolls), expect, longRun, why)) {
        return false;
    }
    constexpr int between = kCpuLongPolls - kCpuShortPolls;
    cpu << (longRun.cpuMs - shortRun.cpuMs) / between;
    wall << (longRun.wallMs - shortRun.wallMs) / between;
    return true;
}

void benchCpuPerPoll(const QString &link, int rate)
{
    const QString tag = QStringLiteral("ctl_watch_cpu_per_poll_%1").arg(rate);
    const QString rateTag = QStringLiteral("ctl_watch_polls_per_s_%1").arg(rate);
#ifndef MODBUSLOOP_PATH
    Q_UNUSED(link);
    failure(tag, QStringLiteral("modbusloop not built (libmodbus-dev missing)"));
    failure(rateTag, QStringLiteral("modbusloop not built (libmodbus-dev missing)"));
#else
    const PollArgs ours = [&](int polls) {
        return QStringList{QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(rate),
                           QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"),
                           QStringLiteral("--count"), QString::number(polls)};
    };
    const PollArgs loop = [&](int polls) {
        return QStringList{link, QString::number(rate), QString::number(polls)};
    };
    QVector<double> ourCpu, ourWall, loopCpu, loopWall;
    QString why;
    for (int round = 0; round < kCpuRounds; ++round) {
        if (!perPoll(QStringLiteral(KT60CTL_PATH), ours, "statistics", ourCpu, ourWall, &why)
            || !perPoll(QStringLiteral(MODBUSLOOP_PATH), loop, " ok ", loopCpu, loopWall, &why)) {
            failure(tag, why);
            failure(rateTag, why);
            return;
        }
    }
    const double cpu = bench::median(ourCpu);
    const double theirCpu = bench::median(loopCpu);
    const double ratesOurs = 1000 / bench::median(ourWall);
    const double ratesLoop = 1000 / bench::median(loopWall);
    const double cpuRatio = cpu / qMax(theirCpu, 0.001);
    const double rateRatio = ratesOurs / ratesLoop;
    std::fprintf(stderr, "%s: kt60ctl %.3f ms cpu %.1f polls/s, libmodbus loop %.3f ms cpu %.1f polls/s\n",
                 qPrintable(tag), cpu, ratesOurs, theirCpu, ratesLoop);
    result(tag, QStringLiteral("%1 ms (libmodbus loop %2 ms)").arg(cpu, 0, 'f', 3).arg(theirCpu, 0, 'f', 3),
           QStringLiteral("<= %1 x loop").arg(kCpuTarget, 0, 'f', 2), QString::number(cpuRatio, 'f', 3));
    result(rateTag,
           QStringLiteral("%1 polls/s (libmodbus loop %2 polls/s)").arg(ratesOurs, 0, 'f', 1).arg(ratesLoop, 0, 'f', 1),
           QStringLiteral(">= %1 x loop").arg(kRateTarget, 0, 'f', 2), QString::number(rateRatio, 'f', 3));
    if (cpuRatio > kCpuTarget || rateRatio < kRateTarget)
        failed = true;
#endif
}

// --- The same watch through the network: RTU over TCP and RFC 2217 through
// ser2net, Modbus TCP through the libmodbus bridge, each beside the direct
// pseudo-terminal, turn about, in rounds.
struct NetPath
{
    QString tag;  // its rows' name, "" for the direct line
    QString port; // what --port takes
    QVector<double> periodsMs;
    QString failedWhy;
    // ser2net sets the line back as it found it once it has closed the
    // device, over what the next one set: the next run waits for that.
    const Ser2NetProcess *server = nullptr;
    // The bridge sets the line when it opens the device, and only then: it
    // starts afresh for each run.
    ModbusTcpBridge *bridge = nullptr;
};

int netPolls(int rate)
{
    // About four seconds a run at either rate.
    return rate >= 57600 ? kNetPollsFast : kNetPollsSlow;
}

// mbpoll polling the bridge at its shortest period until SIGINT, after
// runMs; the polls it counts in the statistics it then prints, or -1.
int mbpollPolls(const QString &mbpoll, quint16 port, int runMs, double *tookMs)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(mbpoll, {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), QString::number(port),
                     QStringLiteral("-a"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("4"),
                     QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-c"),
                     QStringLiteral("2"), QStringLiteral("-l"), QString::number(kMbpollPeriodMs),
                     QStringLiteral("127.0.0.1")});
    if (!p.waitForStarted() || p.waitForFinished(runMs))
        return -1; // it polls until told to stop
    *tookMs = double(clock.nsecsElapsed()) / 1e6;
    // SIGTERM would lose its buffered output; SIGINT ends it with its statistics.
    ::kill(pid_t(p.processId()), SIGINT);
    if (!p.waitForFinished(kRunWaitMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    // "N frames transmitted, M received, ..."
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(\\d+) frames transmitted, (\\d+) received, 0 errors")).match(out);
    return m.hasMatch() ? m.captured(2).toInt() : -1;
}

void benchMbpollOverBridge(const QString &mbpoll, quint16 port, int rate, const NetPath &ours)
{
    const QString tag = QStringLiteral("net_mbpoll_modbus_tcp_bridge_%1").arg(rate);
    if (mbpoll.isEmpty())
        return result(tag, QStringLiteral("SKIPPED: mbpoll is not installed"), QStringLiteral("-"),
                      QStringLiteral("-"));
    QVector<double> rates;
    for (int round = 0; round < kMbpollRounds; ++round) {
        double shortMs = 0;
        double longMs = 0;
        const int shortPolls = mbpollPolls(mbpoll, port, kMbpollShortMs, &shortMs);
        const int longPolls = mbpollPolls(mbpoll, port, kMbpollLongMs, &longMs);
        if (shortPolls < 0 || longPolls <= shortPolls)
            return failure(tag, QStringLiteral("mbpoll did not poll the bridge on port %1 throughout").arg(port));
        rates << (longPolls - shortPolls) * 1000 / (longMs - shortMs);
    }
    const double theirs = bench::median(rates);
    const QString beside = ours.periodsMs.isEmpty()
                               ? QString()
                               : QStringLiteral("; kt60ctl watch --interval 0 %1 polls/s")
                                     .arg(1000 / bench::median(ours.periodsMs), 0, 'f', 1);
    result(tag, QStringLiteral("%1 polls/s at -l %2%3").arg(theirs, 0, 'f', 1).arg(kMbpollPeriodMs).arg(beside),
           QStringLiteral("for the record"), QStringLiteral("-"));
}

void benchNetworkWatch(const QString &link, int rate, const QString &mbpoll)
{
    Ser2NetProcess raw;
    Ser2NetProcess telnet;
    ModbusTcpBridge bridge;
    // The direct line first in each round, then the network paths.
    QVector<NetPath> paths(4);
    NetPath &direct = paths[0];
    NetPath &tcp = paths[1];
    NetPath &rfc2217 = paths[2];
    NetPath &gateway = paths[3];
    direct.port = link;
    tcp.tag = QStringLiteral("net_watch_tcp_ser2net_%1").arg(rate);
    tcp.server = &raw;
    rfc2217.tag = QStringLiteral("net_watch_rfc2217_ser2net_%1").arg(rate);
    rfc2217.server = &telnet;
    gateway.tag = QStringLiteral("net_watch_modbus_tcp_bridge_%1").arg(rate);
    gateway.bridge = &bridge;
    if (raw.start(link, Ser2NetProcess::Mode::Raw, rate))
        tcp.port = QStringLiteral("tcp://127.0.0.1:%1").arg(raw.port());
    else
        tcp.failedWhy = raw.error();
    if (telnet.start(link, Ser2NetProcess::Mode::Rfc2217, rate))
        rfc2217.port = QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnet.port());
    else
        rfc2217.failedWhy = telnet.error();
    ModbusTcpBridge::Line line;
    line.rate = rate;
    if (bridge.start(link, line))
        gateway.port = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(bridge.port());
    else
        gateway.failedWhy = bridge.error();

    const int polls = netPolls(rate);
    for (int round = 0; round < kNetRounds; ++round) {
        for (NetPath &path : paths) {
            if (!path.failedWhy.isEmpty())
                continue;
            if (path.bridge && !path.bridge->restart(rate)) {
                path.failedWhy = path.bridge->error();
                continue;
            }
            double periodMs = 0;
            if (watchPeriod(path.port, rate, polls, kNetSkippedPolls, &periodMs, &path.failedWhy))
                path.periodsMs << periodMs;
            if (path.server && !path.server->deviceReleased() && path.failedWhy.isEmpty())
                path.failedWhy = QStringLiteral("ser2net still holds %1 after the run").arg(link);
        }
        if (!direct.failedWhy.isEmpty())
            break;
    }
    for (int i = 1; i < paths.size(); ++i) {
        const NetPath &path = paths.at(i);
        if (!path.failedWhy.isEmpty()) {
            failure(path.tag, path.failedWhy);
            continue;
        }
        if (!direct.failedWhy.isEmpty()) {
            failure(path.tag, QStringLiteral("the direct line: ") + direct.failedWhy);
            continue;
        }
        // Each round's network rate over the direct rate just before it.
        QVector<double> ratios;
        for (int r = 0; r < path.periodsMs.size(); ++r)
            ratios << direct.periodsMs.at(r) / path.periodsMs.at(r);
        const double ratio = bench::median(ratios);
        for (int r = 0; r < path.periodsMs.size(); ++r)
            std::fprintf(stderr, "%s round %d: %.3f ms a poll, direct %.3f ms\n", qPrintable(path.tag), r + 1,
                         path.periodsMs.at(r), direct.periodsMs.at(r));
        result(path.tag,
               QStringLiteral("%1 polls/s (direct %2 polls/s; %3 polls a run, %4 rounds)")
                   .arg(1000 / bench::median(path.periodsMs), 0, 'f', 1)
                   .arg(1000 / bench::median(direct.periodsMs), 0, 'f', 1)
                   .arg(polls)
                   .arg(path.periodsMs.size()),
               QStringLiteral(">= %1 x direct").arg(kNetTarget, 0, 'f', 2), QString::number(ratio, 'f', 3));
        if (ratio < kNetTarget)
            failed = true;
    }
    if (bridge.isRunning())
        benchMbpollOverBridge(mbpoll, bridge.port(), rate, gateway);
    else
        failure(QStringLiteral("net_mbpoll_modbus_tcp_bridge_%1").arg(rate), gateway.failedWhy);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // --only TEXT: the groups whose rows' names contain TEXT, e.g. "net_".
    const QStringList args = QCoreApplication::arguments();
    const qsizetype onlyArg = args.indexOf(QStringLiteral("--only"));
    const QString only = onlyArg > 0 ? args.value(onlyArg + 1) : QString();
    const auto wanted = [&](const char *rows) { return only.isEmpty() || QLatin1String(rows).contains(only); };
    const QString loadBefore = bench::loadAverage();
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    for (int rate : {9600, 115200}) {
        SimProcess sim;
        if (!sim.start({QStringLiteral("--baud"), QString::number(rate)})) {
            failure(QStringLiteral("ctl_%1").arg(rate), sim.error());
            continue;
        }
        if (wanted("ctl_read_channels")) {
            {
                SlaveHold hold(sim.linkPath());
                if (!hold.ok())
                    failure(QStringLiteral("ctl_%1").arg(rate), QStringLiteral("the slave side does not open"));
                benchRead(sim.linkPath(), rate, mbpoll, true);
            }
            benchRead(sim.linkPath(), rate, mbpoll, false);
        }
        if (wanted("ctl_watch"))
            benchWatch(sim.linkPath(), rate);
        SlaveHold hold(sim.linkPath());
        if (wanted("ctl_watch_cpu_per_poll ctl_watch_polls_per_s"))
            benchCpuPerPoll(sim.linkPath(), rate);
        if (wanted("net_watch net_mbpoll"))
            benchNetworkWatch(sim.linkPath(), rate, mbpoll);
    }
    std::printf("NOTE\tctl_read_channels: the slave side of the simulator's line is held open by the bench, "
                "so that both programs are timed without the simulator's 20 ms look for a new user; _unheld: "
                "without the hold, for the record\n");
    std::printf("NOTE\tctl_watch: the line limit is request and reply at 10 bits a byte, the simulator's %g ms "
                "turnaround and 3.5 character times\n",
                kTurnaroundMs);
    std::printf("NOTE\tctl_watch_cpu_per_poll, ctl_watch_polls_per_s: each program (kt60ctl watch --interval 0; "
                "modbusloop, libmodbus reads back to back) runs %d and %d polls, turn about, %d times; a poll's "
                "CPU (getrusage of the children) and wall time are the longer run's less the shorter's over the "
                "%d polls between, so that neither start-up nor exit counts; medians of the rounds\n",
                kCpuShortPolls, kCpuLongPolls, kCpuRounds, kCpuLongPolls - kCpuShortPolls);
    std::printf("NOTE\tnet_watch: kt60ctl watch --interval 0 through ser2net (raw, and telnet with RFC 2217; "
                "chardelay off) and through the libmodbus Modbus TCP bridge, all in front of the same simulator, "
                "beside the direct pseudo-terminal at the same rate, turn about, %d rounds; a run's polls are "
                "timed from the start of its poll %d to that of its last; the ratio is the median over the "
                "rounds of the network polls/s over the direct run's just before\n",
                kNetRounds, kNetSkippedPolls + 1);
    std::printf("NOTE\tnet_mbpoll: mbpoll -m tcp polling the same bridge with -l %d, its shortest period (a "
                "pause after each poll), ended by SIGINT after %d and %d ms; its polls over the longer run's "
                "time less the shorter's, median of %d rounds\n",
                kMbpollPeriodMs, kMbpollShortMs, kMbpollLongMs, kMbpollRounds);
    std::printf("NOTE\tbench_ctl: load average (1, 5, 15 min) %s at the start, %s at the end\n",
                qPrintable(loadBefore), qPrintable(bench::loadAverage()));
    return failed ? 1 : 0;
}
