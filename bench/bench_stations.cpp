// Sixteen simulated modules on one line at 19200 bit/s (kt60-sim on a
// pseudo-terminal), read in turn by the stations' poller at interval 0:
//
// - values credited to a wrong station: every answered poll's channels must
//   be its own station's (the simulator gives station n readings n - 1
//   degrees above station 1's); also the monitor's own count of records not
//   its station's. Both must be 0;
// - polls per second as a share of the line's limit for the same reads:
//   request (8 bytes) and reply (9) at 10 bits a character, 3.5 characters
//   of silence after each, and the simulator's 5 ms turnaround (target 0.9);
// - the cycle time with station 8 silenced (unplugged) against all sixteen
//   answering: in its first three cycles, before the back-off, at most one
//   time-out more; over the cycles after, at most 1.1 times;
// - mbpoll -a 1:16 on the same line, for the record.
//
// RESULT lines (see scripts/bench) on stdout; progress on stderr.
//
//   bench_stations [--polls N] [--timeout MS]
#include "benchsupport.h"
#include "ccomm.h"
#include "modbusmaster.h"
#include "simprocess.h"
#include "stationpoller.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

using namespace std::chrono_literals;

constexpr int kRate = 19200;
constexpr int kStations = 16;
constexpr quint8 kSilent = 8;
constexpr double kShareTarget = 0.9;
constexpr double kAfterTarget = 1.1;
constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 9;
constexpr double kTurnaroundMs = 5;
constexpr double kSilenceChars = 3.5;
constexpr int kSilentCycles = 130; // past the longest back-off, twice over

double lineMs()
{
    return (kRequestBytes + kReplyBytes + 2 * kSilenceChars) * 10.0 * 1000.0 / kRate + kTurnaroundMs;
}

// The same without the silences: the simulator paces a reply by the line
// time of request and reply and its turnaround, and keeps no gaps.
double pacedMs()
{
    return (kRequestBytes + kReplyBytes) * 10.0 * 1000.0 / kRate + kTurnaroundMs;
}

struct Run
{
    qint64 polls = 0;
    qint64 wrong = 0;
    qint64 miscredited = 0;
    double seconds = 0;
    QVector<double> cycleMs; // each cycle's time, in order from the first
};

// The poller on the simulator's line until done(run) or the time is up.
Run poll(const QString &link, std::chrono::milliseconds timeout, const std::function<bool(const Run &)> &done,
         std::chrono::milliseconds limit)
{
    Run run;
    qputenv("KT60_PORTS", link.toLocal8Bit());
    QTimer tick;
    cComm comm;
    comm.InitObject(&tick);
    if (comm.OpenComm(1, kRate, 0, 0) != 0)
        return run;
    ModbusMaster master(&comm);
    master.portOpened();
    master.setResponseTimeout(timeout);
    StationPoller poller(&master);
    QVector<quint8> stations;
    for (int s = 1; s <= kStations; ++s)
        stations << quint8(s);
    poller.setStations(stations);
    poller.setInterval(0ms);
    qint64 cycleStart = bench::monotonicNs();
    qint64 first = -1;
    QObject::connect(&poller, &StationPoller::polled, &poller, [&](const PollRecord &r) {
        if (first < 0)
            return;
        ++run.polls;
        if (r.outcome == ModbusOutcome::Reply
            && (r.channel[0].tenths != 235 + 10 * (r.station - 1) || r.channel[1].tenths != 198 + 10 * (r.station - 1)))
            ++run.wrong;
    });
    QObject::connect(&poller, &StationPoller::cycleEnded, &poller, [&](qint64 cycle) {
        const qint64 now = bench::monotonicNs();
        // The first cycle reads the module ids as well: counted from the second.
        if (cycle == 1)
            first = now;
        else
            run.cycleMs << double(now - cycleStart) / 1e6;
        cycleStart = now;
    });
    poller.start();
    QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired() && !(first >= 0 && done(run)))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    run.seconds = double(bench::monotonicNs() - first) / 1e9;
    run.miscredited = poller.monitor().miscredited();
    poller.stop();
    bench::waitFor([&] { return !master.isBusy(); }, 5s);
    comm.CloseComm();
    return run;
}

double mean(const QVector<double> &v)
{
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.isEmpty() ? 0 : sum / double(v.size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("polls"), QStringLiteral("Polls of the sixteen answering (default 5000)."),
                      QStringLiteral("N"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("timeout"), QStringLiteral("Response time-out in ms (default 200)."),
                      QStringLiteral("MS"), QStringLiteral("200")});
    parser.process(app);
    const qint64 polls = parser.value(QStringLiteral("polls")).toLongLong();
    const std::chrono::milliseconds timeout(parser.value(QStringLiteral("timeout")).toInt());

    QTemporaryDir dir;
    const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
    SimProcess sim;
    if (!sim.start({QStringLiteral("--modules"), QStringLiteral("1-16"), QStringLiteral("--baud"),
                    QString::number(kRate), QStringLiteral("--silence-file"), unplugged})) {
        std::fprintf(stderr, "bench_stations: %s\n", qPrintable(sim.error()));
        return 1;
    }
    bool ok = true;
    std::printf("NOTE\tstations: 16 simulated modules at %d bit/s, interval 0, time-out %lld ms; the line's limit "
                "is %.2f ms a poll (8 + 9 bytes and 3.5 characters of silence after each, at 10 bits a "
                "character, and the simulator's 5 ms turnaround)\n",
                kRate, qlonglong(timeout.count()), lineMs());

    std::fprintf(stderr, "bench_stations: %lld polls of sixteen answering\n", qlonglong(polls));
    const Run all = poll(sim.linkPath(), timeout, [polls](const Run &r) { return r.polls >= polls; },
                         std::chrono::milliseconds(qint64(polls * lineMs() * 3) + 60000));
    ok &= bench::printResult(QStringLiteral("stations: values credited to a wrong station of %1 polls").arg(all.polls),
                             double(all.wrong + all.miscredited), 0.5);
    const double rate = all.polls / all.seconds;
    const double limit = 1000.0 / lineMs();
    bench::printRow(QStringLiteral("stations: polls/s at interval 0 (line's limit %1)").arg(limit, 0, 'f', 1),
                    QString::number(rate, 'f', 1), QStringLiteral("-"), QStringLiteral("-"));
    const double share = rate / limit;
    // A share: higher is better, so it is printed against its floor as a row.
    bench::printRow(QStringLiteral("stations: polls/s as a share of the line's limit"), QString::number(share, 'f', 3),
                    QStringLiteral(">= %1").arg(kShareTarget), share >= kShareTarget ? QStringLiteral("ok")
                                                                                       : QStringLiteral("MISSED"));
    ok &= share >= kShareTarget && all.polls >= polls;
    const double paced = 1000.0 / pacedMs();
    bench::printRow(QStringLiteral("stations: polls/s as a share of the simulator's pacing (%1/s, no gaps)")
                        .arg(paced, 0, 'f', 1),
                    QString::number(rate / paced, 'f', 3), QStringLiteral("-"), QStringLiteral("-"));
    const double allCycle = mean(all.cycleMs);
    bench::printRow(QStringLiteral("stations: cycle time, all 16 answering, ms"), QString::number(allCycle, 'f', 1),
                    QStringLiteral("-"), QStringLiteral("-"));

    std::fprintf(stderr, "bench_stations: station %d silenced, %d cycles\n", kSilent, kSilentCycles);
    {
        QFile f(unplugged);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(kSilent) + '\n') < 0)
            return 1;
    }
    const Run silent = poll(sim.linkPath(), timeout,
                            [](const Run &r) { return r.cycleMs.size() >= kSilentCycles; },
                            std::chrono::milliseconds(kSilentCycles * (qint64(allCycle) + timeout.count()) + 60000));
    QFile::remove(unplugged);
    // Cycles 2 and 3 (the first is not timed) ask the silent station; 4 on
    // it is backed off, asked in cycles 5, 9, 17, 33, 65 and 129 only.
    const double before = std::max(silent.cycleMs.value(0), silent.cycleMs.value(1));
    const double beforeTarget = allCycle + double(timeout.count());
    bench::printRow(QStringLiteral("stations: cycle time, one silent, before the back-off, ms"),
                    QString::number(before, 'f', 1), QStringLiteral("<= %1").arg(beforeTarget, 0, 'f', 1),
                    QString::number(before / beforeTarget, 'f', 3));
    ok &= before <= beforeTarget;
    const double after = mean(silent.cycleMs.mid(2));
    bench::printRow(QStringLiteral("stations: cycle time, one silent, after (mean of cycles 4-%1), ms")
                        .arg(silent.cycleMs.size() + 1),
                    QString::number(after, 'f', 1), QStringLiteral("<= %1").arg(allCycle * kAfterTarget, 0, 'f', 1),
                    QString::number(after / (allCycle * kAfterTarget), 'f', 3));
    ok &= after <= allCycle * kAfterTarget;
    ok &= bench::printResult(QStringLiteral("stations: values credited to a wrong station, one silent"),
                             double(silent.wrong + silent.miscredited), 0.5);

    QString why;
    const double mb = bench::mbpollReadRate(sim.linkPath(), kRate, QStringLiteral("1:16"), 20s, &why);
    bench::printRow(QStringLiteral("stations: mbpoll -a 1:16 polls/s, for the record"),
                    mb < 0 ? QStringLiteral("SKIPPED: %1").arg(why) : QString::number(mb, 'f', 1),
                    QStringLiteral("-"), QStringLiteral("-"));
    sim.stop();
    return ok ? 0 : 1;
}
