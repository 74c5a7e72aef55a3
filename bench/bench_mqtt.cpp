// kt60ctl watch --mqtt at interval 0 beside the same watch without it, over
// sixteen simulated modules on one line at 115200 (watch --address 1-16):
// - CPU per poll with MQTT against without: target <= 1.2 x;
// - resident memory of the MQTT watch sampled through the run: its growth
//   from the first tenth of the run to the end, target flat (<= 1 MiB);
// - messages per second the broker delivers to a subscriber of everything
//   against polls per second.
// The broker is a mosquitto started here, as the tests start it. Prints
// RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "benchsupport.h"
#include "mosquittoprocess.h"
#include "mqttsubscriber.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>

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
            QStringList{QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(kRate),
                        QStringLiteral("--address"), QStringLiteral("1-%1").arg(kStations), QStringLiteral("watch"),
                        QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--count"),
                        QString::number(kCycles)}
                + more);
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
        qos1Messages += message.topic.startsWith(QLatin1String("bench0/")) ? 0 : 1;
    const double messagesPerSecond = double(qos1Messages) / mqtt.wallSeconds;
    bench::printRow(QStringLiteral("mqtt_messages_per_s"),
                    QStringLiteral("%1 messages/s for %2 polls/s (%3 messages in all; without MQTT %4 polls/s)")
                        .arg(messagesPerSecond, 0, 'f', 0)
                        .arg(pollsPerSecond, 0, 'f', 1)
                        .arg(qos1Messages)
                        .arg(kPolls / plain.wallSeconds, 0, 'f', 1),
                    QStringLiteral("for the record"), QStringLiteral("-"));

    std::printf("NOTE\tmqtt_watch: kt60ctl --address 1-%d watch --interval 0 --count %d (%d polls) of %d "
                "simulated modules on one line at %d bit/s, without and then with --mqtt --discovery homeassistant to a mosquitto "
                "on 127.0.0.1; CPU (getrusage of the children) of the whole run, resident memory sampled every 100 ms; "
                "messages counted by a subscriber of # (three a poll: ch1, ch2, the poll; the states on change); "
                "libmosquitto writes each message with a send (a poll's three corked into one segment) and a wake-up "
                "byte to its socket pair (which nothing reads when the loop is ours, so most of those fail with "
                "EAGAIN), and reads each acknowledgement in three reads, where the plain watch makes about five "
                "system calls a poll\n",
                kStations, kCycles, kPolls, kStations, kRate);
    return failed ? 1 : 0;
}
