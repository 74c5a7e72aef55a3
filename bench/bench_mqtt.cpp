// kt60ctl watch --mqtt at interval 0 beside the same watch without it, over
// sixteen simulated modules on one line at 115200 (watch --address 1-16):
// - CPU per poll with MQTT against without: target <= 1.2 x;
// - resident memory of the MQTT watch sampled through the run: its growth
//   from the first tenth of the run to the end, target flat (<= 1 MiB);
// - messages per second the broker delivers to a subscriber of everything
//   against polls per second.
// The broker is a mosquitto started here, as the tests start it. Prints
// RESULT lines (see scripts/bench) on stdout; progress on stderr.
//
// bench_mqtt --memory-100k runs in place of those the watch's memory over
// 100,000 polls (about six minutes each): resident memory at the start, at
// 10,000 polls and at the end, and its growth per 10,000 polls after the
// first; then again with the broker stopped from poll 30,000 to 70,000,
// where what waits is bounded by the publisher's queue.
#include "benchsupport.h"
#include "mosquittoprocess.h"
#include "mqttpublisher.h"
#include "mqttsubscriber.h"
#include "readingmessages.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {

constexpr int kRate = 115200;
constexpr int kStations = 16;
// About 40 s each at the simulator's pace, three runs: a couple of minutes.
constexpr int kPolls = 12000;
constexpr int kCycles = kPolls / kStations;
constexpr double kCpuTarget = 1.2;
constexpr double kGrowthTargetKb = 1024;
constexpr int kRunWaitMs = 600000;
constexpr int kLongPolls = 100000;
constexpr int kLongStep = 10000;
constexpr int kAwayFrom = 30000;
constexpr int kAwayTo = 70000;
// kB per 10,000 polls once started: the allocator's noise, not a leak.
constexpr double kLongGrowthTargetKb = 100;
// What the queue may hold while the broker is away: its default of 10,000
// messages at up to about 400 bytes each, topic, payload and bookkeeping.
constexpr double kQueueBoundKb = 10000 * 400 / 1024.0;

struct WatchRun
{
    double cpuSeconds = 0;
    double wallSeconds = 0;
    QVector<qint64> rssKb; // sampled every 100 ms
    bool ok = false;
    QString why;
};

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

qint64 processRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// kt60ctl watching every station at interval 0 for so many cycles.
QStringList watchArguments(const QString &link, int cycles)
{
    return {QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(kRate),
            QStringLiteral("--address"), QStringLiteral("1-%1").arg(kStations), QStringLiteral("watch"),
            QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"), QString::number(cycles)};
}

WatchRun runWatch(const QString &link, const QStringList &more)
{
    WatchRun run;
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    // The broker and the simulator are not reaped before the end: the
    // children's CPU time grows by the watch's alone.
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KT60CTL_PATH),
            watchArguments(link, kCycles) + more);
    if (!p.waitForStarted(30000)) {
        run.why = p.errorString();
        return run;
    }
    const qint64 pid = p.processId();
    while (!p.waitForFinished(100)) {
        if (clock.elapsed() > kRunWaitMs) {
            p.kill();
            p.waitForFinished();
            run.why = QStringLiteral("did not end in time");
            return run;
        }
        const qint64 rss = processRssKb(pid);
        if (rss > 0)
            run.rssKb << rss;
    }
    run.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    run.cpuSeconds = childCpuSeconds() - cpuBefore;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        run.why = QStringLiteral("status %1: %2").arg(p.exitCode()).arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return run;
    }
    std::fprintf(stderr, "%s", p.readAllStandardError().constData());
    run.ok = run.cpuSeconds > 0 && run.rssKb.size() >= 10;
    if (!run.ok)
        run.why = QStringLiteral("too short to measure");
    return run;
}

// The CPU of this thread alone (the subscriber's network thread apart).
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// What publishing costs a poll whatever the watch around it does: the
// messages of kFloorPolls polls made as the watch makes them, and then
// handed to a publisher of our own at the watch's pace (a poll every
// kFloorPace), beside the same pace with nothing published.
constexpr int kFloorPolls = 3000;
constexpr std::chrono::milliseconds kFloorPace{3};

struct Floor
{
    double makeUs = 0;    // a poll's messages made (ours)
    double publishUs = 0; // handed over and acknowledged: libmosquitto, the kernel, the publisher
    bool ok = false;
    QString why;
};

Floor measureFloor(quint16 port)
{
    Floor floor;
    ReadingMessages messages(QStringLiteral("floor"), QStringLiteral("bench"), false);
    QList<QList<MqttMessage>> polls;
    polls.reserve(kFloorPolls);
    const QString time = QStringLiteral("2027-01-01T00:00:00.000+00:00");
    const QString outcome = QStringLiteral("ok");
    const double makeStart = threadCpuSeconds();
    for (int n = 0; n < kFloorPolls; ++n) {
        PublishedPoll poll;
        poll.sequence = quint64(n / kStations + 1);
        poll.timeText = time;
        poll.station = n % kStations + 1;
        poll.moduleId = QStringLiteral("%1").arg(0x3a7c + poll.station, 4, 16, QLatin1Char('0'));
        poll.channel[0] = PublishedChannel::value(235 + n % 7);
        poll.channel[1] = PublishedChannel::value(198 - n % 5);
        poll.outcome = outcome;
        poll.responseMs = 3;
        polls.append(messages.poll(poll));
    }
    floor.makeUs = (threadCpuSeconds() - makeStart) * 1e6 / kFloorPolls;

    const auto paced = [&](const std::function<void(int)> &each) {
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        int n = 0;
        QObject::connect(&pace, &QTimer::timeout, [&] {
            if (n < kFloorPolls)
                each(n++);
        });
        const double start = threadCpuSeconds();
        pace.start(kFloorPace);
        bench::waitFor([&] { return n >= kFloorPolls; }, std::chrono::minutes(5));
        return threadCpuSeconds() - start;
    };
    const double idle = paced([](int) {});
    MqttPublisher publisher(*MqttUrl::parse(QStringLiteral("mqtt://127.0.0.1:%1/floor").arg(port), &floor.why),
                            MqttPublisher::Options());
    if (!publisher.start(&floor.why))
        return floor;
    const auto connected = [&] { return publisher.state() == MqttPublisher::State::Connected; };
    if (!bench::waitFor(connected, std::chrono::seconds(30))) {
        floor.why = QStringLiteral("the publisher did not connect");
        return floor;
    }
    const double busy = paced([&](int n) { publisher.publish(polls.at(n)); });
    const double drainStart = threadCpuSeconds();
    const bool drained = bench::waitFor([&] { return publisher.waiting() == 0 && publisher.inFlight() == 0; },
                                        std::chrono::seconds(60));
    const double drain = threadCpuSeconds() - drainStart;
    publisher.stop();
    if (!drained) {
        floor.why = QStringLiteral("not every message was acknowledged");
        return floor;
    }
    floor.publishUs = (busy + drain - idle) * 1e6 / kFloorPolls;
    floor.ok = true;
    return floor;
}

// Resident memory of a watch over kLongPolls polls, sampled as its rows come
// (one a poll) at its start and every kLongStep polls; with away, the broker
// stopped from kAwayFrom to kAwayTo.
struct LongRun
{
    QVector<qint64> rssKb; // at 0, kLongStep, 2 kLongStep ... polls
    qint64 lastKb = 0;     // the last read, at the end
    qint64 awayPeakKb = 0; // the most while the broker was away
    qint64 beforeAwayKb = 0;
    double wallSeconds = 0;
    QString log; // the watch's mqtt lines
    bool ok = false;
    QString why;
};

LongRun runLong(const QString &link, MosquittoProcess &broker, bool away)
{
    LongRun run;
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KT60CTL_PATH),
            watchArguments(link, kLongPolls / kStations)
                + QStringList{QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1/long").arg(broker.port())});
    if (!p.waitForStarted(30000)) {
        run.why = p.errorString();
        return run;
    }
    const qint64 pid = p.processId();
    int polls = 0;
    bool brokerAway = false;
    const auto take = [&] {
        while (p.canReadLine()) {
            if (!p.readLine().startsWith("statistics"))
                ++polls;
        }
        const qint64 rss = processRssKb(pid);
        if (rss <= 0)
            return;
        run.lastKb = rss;
        if (polls >= run.rssKb.size() * kLongStep)
            run.rssKb << rss;
        if (away && !brokerAway && polls >= kAwayFrom && polls < kAwayTo) {
            run.beforeAwayKb = rss;
            broker.stop();
            brokerAway = true;
            std::fprintf(stderr, "bench_mqtt: broker stopped at %d polls\n", polls);
        }
        if (brokerAway) {
            run.awayPeakKb = qMax(run.awayPeakKb, rss);
            if (polls >= kAwayTo) {
                brokerAway = false;
                if (!broker.start())
                    run.why = broker.error();
                std::fprintf(stderr, "bench_mqtt: broker back at %d polls\n", polls);
            }
        }
    };
    while (!p.waitForFinished(50)) {
        if (clock.elapsed() > 2 * kRunWaitMs) {
            p.kill();
            p.waitForFinished();
            run.why = QStringLiteral("did not end in time");
            return run;
        }
        take();
    }
    run.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    run.log = QString::fromLocal8Bit(p.readAllStandardError());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        run.why = QStringLiteral("status %1: %2").arg(p.exitCode()).arg(run.log);
        return run;
    }
    while (p.canReadLine()) {
        if (!p.readLine().startsWith("statistics"))
            ++polls;
    }
    if (polls != kLongPolls) {
        run.why = QStringLiteral("%1 polls, not %2").arg(polls).arg(kLongPolls);
        return run;
    }
    if (run.rssKb.size() < 2) {
        run.why = QStringLiteral("too few samples");
        return run;
    }
    run.ok = run.why.isEmpty();
    return run;
}

// The rows of --memory-100k; false when a figure misses its target.
bool memoryRows(const QString &link)
{
    bool passed = true;
    for (const bool away : {false, true}) {
        const QString figure = away ? QStringLiteral("mqtt_memory_100k_broker_away")
                                    : QStringLiteral("mqtt_memory_100k");
        MosquittoProcess broker;
        if (!broker.start()) {
            bench::printRow(figure, QStringLiteral("FAILED: ") + broker.error(), QStringLiteral("-"),
                            QStringLiteral("-"));
            passed = false;
            continue;
        }
        const LongRun run = runLong(link, broker, away);
        std::fprintf(stderr, "%s", qPrintable(run.log));
        if (!run.ok) {
            bench::printRow(figure, QStringLiteral("FAILED: ") + run.why, QStringLiteral("-"), QStringLiteral("-"));
            passed = false;
            continue;
        }
        const qint64 start = run.rssKb.first();
        const qint64 at10k = run.rssKb.at(1);
        const qint64 end = run.lastKb;
        QStringList steps;
        for (const qint64 kb : run.rssKb)
            steps << QString::number(kb);
        const double perStep = double(end - at10k) / ((kLongPolls - kLongStep) / double(kLongStep));
        const QString seen = QStringLiteral("RSS %1 kB at the start, %2 kB at 10k polls, %3 kB at the end; %4 kB per "
                                            "10k polls after 10k (every 10k: %5; %6 s)")
                                 .arg(start)
                                 .arg(at10k)
                                 .arg(end)
                                 .arg(perStep, 0, 'f', 1)
                                 .arg(steps.join(QLatin1Char(' ')))
                                 .arg(run.wallSeconds, 0, 'f', 0);
        if (!away) {
            bench::printRow(figure, seen, QStringLiteral("<= %1 kB per 10k").arg(kLongGrowthTargetKb, 0, 'f', 0),
                            QString::number(perStep / kLongGrowthTargetKb, 'f', 3));
            passed = passed && perStep <= kLongGrowthTargetKb;
            continue;
        }
        // Away, the queue fills up to its bound and then drops its oldest;
        // back, it drains. Memory stays within the bound all along.
        const double grown = double(run.awayPeakKb - run.beforeAwayKb);
        bench::printRow(figure,
                        seen + QStringLiteral("; away from %1 to %2 polls: %3 kB before, at most %4 kB (+%5 kB)")
                                   .arg(kAwayFrom)
                                   .arg(kAwayTo)
                                   .arg(run.beforeAwayKb)
                                   .arg(run.awayPeakKb)
                                   .arg(grown, 0, 'f', 0),
                        QStringLiteral("<= %1 kB while away").arg(kQueueBoundKb, 0, 'f', 0),
                        QString::number(grown / kQueueBoundKb, 'f', 3));
        passed = passed && grown <= kQueueBoundKb && perStep <= kQueueBoundKb / 9;
    }
    return passed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    bool failed = false;
    auto failure = [&](const QString &figure, const QString &why) {
        bench::printRow(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
        failed = true;
    };

    MosquittoProcess broker;
    if (!broker.start()) {
        failure(QStringLiteral("mqtt_watch"), broker.error());
        return 1;
    }
    SimProcess sim;
    if (!sim.start({QStringLiteral("--baud"), QString::number(kRate), QStringLiteral("--turnaround"),
                    QStringLiteral("1"), QStringLiteral("--modules"), QStringLiteral("1-%1").arg(kStations)})) {
        failure(QStringLiteral("mqtt_watch"), sim.error());
        return 1;
    }
    if (app.arguments().contains(QStringLiteral("--memory-100k"))) {
        std::printf("NOTE\tmqtt_memory_100k: kt60ctl --address 1-%d watch --interval 0 --count %d (%d polls) "
                    "--mqtt at QoS 1 to a mosquitto on 127.0.0.1, its resident memory read every %d polls; the second "
                    "run with the broker stopped from poll %d to %d (the queue holds %d messages, then drops its "
                    "oldest)\n",
                    kStations, kLongPolls / kStations, kLongPolls, kLongStep, kAwayFrom, kAwayTo, 10000);
        return memoryRows(sim.linkPath()) ? 0 : 1;
    }
    MqttSubscriber subscriber;
    if (!subscriber.subscribe(broker.port(), {QStringLiteral("#")})) {
        failure(QStringLiteral("mqtt_watch"), subscriber.error());
        return 1;
    }

    const WatchRun plain = runWatch(sim.linkPath(), {});
    if (!plain.ok)
        failure(QStringLiteral("mqtt_watch_cpu"), QStringLiteral("without MQTT: ") + plain.why);
    const WatchRun mqtt = runWatch(sim.linkPath(), {QStringLiteral("--mqtt"),
                                                    QStringLiteral("mqtt://127.0.0.1:%1/bench").arg(broker.port()),
                                                    QStringLiteral("--discovery"), QStringLiteral("homeassistant")});
    if (!mqtt.ok)
        failure(QStringLiteral("mqtt_watch_cpu"), QStringLiteral("with MQTT: ") + mqtt.why);
    if (!plain.ok || !mqtt.ok)
        return 1;
    // For the record: at QoS 0 no acknowledgement comes back to be read.
    const WatchRun qos0 = runWatch(sim.linkPath(), {QStringLiteral("--mqtt"),
                                                    QStringLiteral("mqtt://127.0.0.1:%1/bench0").arg(broker.port()),
                                                    QStringLiteral("--qos"), QStringLiteral("0")});

    // Whatever the broker still has to hand on.
    const auto received = [&] { return subscriber.received().size(); };
    qsizetype last = -1;
    while (received() != last) {
        last = received();
        QThread::msleep(500);
    }

    const double plainCpuMs = plain.cpuSeconds * 1000 / kPolls;
    const double mqttCpuMs = mqtt.cpuSeconds * 1000 / kPolls;
    const double ratio = mqttCpuMs / plainCpuMs;
    bench::printRow(QStringLiteral("mqtt_watch_cpu_per_poll"),
                    QStringLiteral("%1 ms (without MQTT %2 ms)").arg(mqttCpuMs, 0, 'f', 3).arg(plainCpuMs, 0, 'f', 3),
                    QStringLiteral("<= %1 x").arg(kCpuTarget, 0, 'f', 1), QString::number(ratio, 'f', 3));
    if (ratio > kCpuTarget)
        failed = true;
    if (qos0.ok) {
        const double qos0CpuMs = qos0.cpuSeconds * 1000 / kPolls;
        bench::printRow(QStringLiteral("mqtt_watch_cpu_per_poll_qos0"), QStringLiteral("%1 ms").arg(qos0CpuMs, 0, 'f', 3),
                        QStringLiteral("for the record"), QString::number(qos0CpuMs / plainCpuMs, 'f', 3));
    } else {
        failure(QStringLiteral("mqtt_watch_cpu_per_poll_qos0"), qos0.why);
    }

    // From the end of the first tenth (start-up and the first connection
    // done) to the end.
    const qint64 early = mqtt.rssKb.at(mqtt.rssKb.size() / 10);
    qint64 late = 0;
    for (qsizetype i = mqtt.rssKb.size() / 10; i < mqtt.rssKb.size(); ++i)
        late = qMax(late, mqtt.rssKb.at(i));
    const double growth = double(late - early);
    bench::printRow(QStringLiteral("mqtt_watch_rss_growth"),
                    QStringLiteral("%1 kB (%2 kB after a tenth of %3 polls, at most %4 kB later; without MQTT %5 kB)")
                        .arg(growth, 0, 'f', 0)
                        .arg(early)
                        .arg(kPolls)
                        .arg(late)
                        .arg(plain.rssKb.last()),
                    QStringLiteral("<= %1 kB").arg(kGrowthTargetKb, 0, 'f', 0),
                    QString::number(growth / kGrowthTargetKb, 'f', 3));
    if (growth > kGrowthTargetKb)
        failed = true;

    const double pollsPerSecond = kPolls / mqtt.wallSeconds;
    // The QoS 1 run's messages: those under bench/ and the discovery.
    qsizetype qos1Messages = 0;
    for (const MqttSubscriber::Received &message : subscriber.received())
        qos1Messages += message.topic.startsWith(QLatin1String("bench/"))
                        || message.topic.startsWith(QLatin1String("homeassistant/"));
    const double messagesPerSecond = double(qos1Messages) / mqtt.wallSeconds;
    bench::printRow(QStringLiteral("mqtt_messages_per_s"),
                    QStringLiteral("%1 messages/s for %2 polls/s (%3 messages in all; without MQTT %4 polls/s)")
                        .arg(messagesPerSecond, 0, 'f', 0)
                        .arg(pollsPerSecond, 0, 'f', 1)
                        .arg(qos1Messages)
                        .arg(kPolls / plain.wallSeconds, 0, 'f', 1),
                    QStringLiteral("for the record"), QStringLiteral("-"));

    // Whatever our side does, this much of a poll's CPU is publishing's own.
    const Floor floor = measureFloor(broker.port());
    if (floor.ok) {
        const double plainUs = plainCpuMs * 1000;
        const double floorRatio = (plainUs + floor.publishUs) / plainUs;
        bench::printRow(QStringLiteral("mqtt_publish_cpu_per_poll"),
                        QStringLiteral("%1 us a poll's messages handed over and acknowledged (libmosquitto, "
                                       "the kernel, the publisher), %2 us made; the watch without MQTT %3 us a poll")
                            .arg(floor.publishUs, 0, 'f', 1)
                            .arg(floor.makeUs, 0, 'f', 1)
                            .arg(plainUs, 0, 'f', 1),
                        QStringLiteral("for the record: the least ratio"), QString::number(floorRatio, 'f', 3));
    } else {
        failure(QStringLiteral("mqtt_publish_cpu_per_poll"), floor.why);
    }

    std::printf("NOTE\tmqtt_watch: kt60ctl --address 1-%d watch --interval 0 --count %d (%d polls) of %d "
                "simulated modules on one line at %d bit/s, without and then with --mqtt --discovery homeassistant to a mosquitto "
                "on 127.0.0.1; CPU (getrusage of the children) of the whole run, resident memory sampled every 100 ms; "
                "messages counted by a subscriber of # (three a poll: ch1, ch2, the poll; the states on change); "
                "libmosquitto writes each message with a send (those of 20 ms corked into one segment) and a wake-up "
                "byte to its socket pair (which nothing reads when the loop is ours, so most of those fail with "
                "EAGAIN), and reads each acknowledgement in three reads: five system calls a message at QoS 1 (two "
                "at QoS 0), fifteen a poll, where the plain watch makes about five a poll\n",
                kStations, kCycles, kPolls, kStations, kRate);
    return failed ? 1 : 0;
}
