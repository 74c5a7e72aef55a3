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
//   at most 2 x the loop's CPU per poll and at least 0.95 x its polls/s.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "benchsupport.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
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
    if (!p.waitForFinished(kRunWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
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
// that phase.
class SlaveHold
{
public:
    explicit SlaveHold(const QString &link) : m_fd(::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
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

void benchWatch(const QString &link, int rate)
{
    const QString tag = QStringLiteral("ctl_watch_%1").arg(rate);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("watch.csv"));
    Timing t;
    QString why;
    if (!timeRun(QStringLiteral(KT60CTL_PATH),
                 {QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(rate),
                  QStringLiteral("watch"), QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                  QString::number(kWatchPolls), QStringLiteral("--csv"), csv},
                 "statistics", t, &why)) {
        return failure(tag, why);
    }
    // From the first row's start to the last row's: the polls alone, without
    // the program's start.
    QFile file(csv);
    if (!file.open(QIODevice::ReadOnly))
        return failure(tag, QStringLiteral("no CSV"));
    QVector<double> starts;
    int ok = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> cells = line.split(',');
        if (line.startsWith('#') || cells.size() != 6 || cells.at(0) == "time")
            continue;
        starts << cells.at(1).toDouble();
        if (cells.at(4) == "ok")
            ++ok;
    }
    if (starts.size() != kWatchPolls || ok != kWatchPolls)
        return failure(tag, QStringLiteral("%1 rows, %2 ok").arg(starts.size()).arg(ok));
    const double periodMs = (starts.last() - starts.first()) * 1000 / (kWatchPolls - 1);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    for (int rate : {9600, 115200}) {
        SimProcess sim;
        if (!sim.start({QStringLiteral("--baud"), QString::number(rate)})) {
            failure(QStringLiteral("ctl_%1").arg(rate), sim.error());
            continue;
        }
        {
            SlaveHold hold(sim.linkPath());
            if (!hold.ok())
                failure(QStringLiteral("ctl_%1").arg(rate), QStringLiteral("the slave side does not open"));
            benchRead(sim.linkPath(), rate, mbpoll, true);
        }
        benchRead(sim.linkPath(), rate, mbpoll, false);
        benchWatch(sim.linkPath(), rate);
        SlaveHold hold(sim.linkPath());
        benchCpuPerPoll(sim.linkPath(), rate);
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
    return failed ? 1 : 0;
}
