// kt60ctl watch --mqtt end to end: the program polls a kt60-sim and
// publishes to a mosquitto the test starts; a subscriber of the test's own
// reads what arrives.
#include "ctlrun.h"
#include "mosquittoprocess.h"
#include "mqttsubscriber.h"
#include "simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Generous: the machine may be loaded.
constexpr int kArrival = 60000;
// The simulator's id 14972 in the topics.
const QString kModule = QStringLiteral("3a7c");

// The sequence numbers of the poll messages, each at its first arrival
// (QoS 1 may bring one twice); *wellFormed false when one is no JSON object.
QList<qint64> firstArrivals(const QList<QByteArray> &payloads, bool *wellFormed = nullptr)
{
    QList<qint64> sequences;
    QSet<qint64> seen;
    for (const QByteArray &payload : payloads) {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        if (!document.isObject() && wellFormed)
            *wellFormed = false;
        // A payload that is no object gives 0 here, a number oneTo() never contains, so it also
        // shows up as a mismatch in the compared lists.
        const qint64 sequence = document.object().value(QStringLiteral("seq")).toInteger();
        // Repeats are dropped but nothing is sorted: 1, 2, 2, 3 gives 1, 2, 3, while 1, 3, 2 stays
        // as it is and fails against oneTo(3).
        if (!seen.contains(sequence)) {
            seen.insert(sequence);
            sequences.append(sequence);
        }
    }
    return sequences;
}

// The numbers 1 to last, which is what firstArrivals() returns when no poll is lost or out of
// order; empty for 0.
QList<qint64> oneTo(qint64 last)
{
    QList<qint64> sequences;
    for (qint64 n = 1; n <= last; ++n)
        sequences.append(n);
    return sequences;
}

// The log lines that came of the MQTT side.
QStringList mqttLines(const QString &err)
{
    QStringList lines;
    for (const QString &line : err.split(u'\n')) {
        if (line.startsWith(QLatin1String("kt60ctl: mqtt:")))
            lines.append(line);
    }
    return lines;
}

} // namespace

// Each test gets a broker and a simulator of its own from init(), runs kt60ctl against them and
// judges by what a subscriber receives and by the program's exit code and log. Messages pass
// through several processes, so checks on arrival wait for up to kArrival; a plain check on
// received messages relies on an earlier wait for something sent after them.
class tst_WatchMqtt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pollsInOrderWithDiscovery();
    void stationsEachUnderTheirModule();
    void rateLimitKeepsTheCsvWhole();
    void willWhenKilled();
    void brokerStoppedLosesNothing();
    void passwordFromFileNeverShown();

private:
    QStringList watchArgs(const QStringList &more) const;
    void startWatch(QProcess &watch, const QStringList &more);

    std::unique_ptr<MosquittoProcess> m_broker;
    std::unique_ptr<SimProcess> m_sim;
};

void tst_WatchMqtt::init()
{
    // Both must run before watchArgs() is called, which asks the broker for its port and the
    // simulator for its link.
    m_broker = std::make_unique<MosquittoProcess>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
    m_sim = std::make_unique<SimProcess>();
    // A sub-zero channel 1, a sensor fault on channel 2.
    QVERIFY2(m_sim->start({QStringLiteral("--ch1"), QStringLiteral("-4.2"), QStringLiteral("--ch2"),
                           QStringLiteral("fault")}),
             qPrintable(m_sim->error()));
}

void tst_WatchMqtt::cleanup()
{
    // The log has to be read before reset() destroys the broker object it comes from.
    if (QTest::currentTestFailed() && m_broker)
        qWarning("mosquitto said:\n%s", qPrintable(m_broker->log()));
    m_sim.reset();
    m_broker.reset();
}

// The arguments common to most runs, ending in the --mqtt address with the prefix plant, then
// more. They are built from the current m_broker and m_sim, so a test that replaces one must do so
// before the call.
QStringList tst_WatchMqtt::watchArgs(const QStringList &more) const
{
    return QStringList{QStringLiteral("watch"), QStringLiteral("--port"), m_sim->linkPath(), QStringLiteral("--mqtt"),
                       QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(m_broker->port())}
           + more;
}

void tst_WatchMqtt::startWatch(QProcess &watch, const QStringList &more)
{
    watch.start(QStringLiteral(KT60CTL_PATH), watchArgs(more));
    QVERIFY2(watch.waitForStarted(30000), qPrintable(watch.errorString()));
}

void tst_WatchMqtt::pollsInOrderWithDiscovery()
{
    MqttSubscriber subscriber;
    // Before the program starts: poll messages are not retained, so a later subscription would
    // miss the first ones.
    QVERIFY2(subscriber.subscribe(m_broker->port(), {QStringLiteral("plant/#")}), qPrintable(subscriber.error()));
    const CtlRun r = runProgram(QStringLiteral(KT60CTL_PATH),
                                watchArgs({QStringLiteral("--count"), QStringLiteral("200"), QStringLiteral("--interval"),
                                           QStringLiteral("0"), QStringLiteral("--discovery"),
                                           QStringLiteral("homeassistant")}));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QString pollTopic = QStringLiteral("plant/%1/poll").arg(kModule);
    // The end of the program does not mean arrival here, since the broker still has to pass the
    // messages on. The wait counts distinct numbers, as repeats under QoS 1 would reach 200 too
    // early.
    QTRY_VERIFY_WITH_TIMEOUT(firstArrivals(subscriber.payloads(pollTopic)).size() >= 200, kArrival);
    bool wellFormed = true;
    QCOMPARE(firstArrivals(subscriber.payloads(pollTopic), &wellFormed), oneTo(200));
    QVERIFY(wellFormed);

    // The values as the module gives them: -4.2 stays -4.2; the fault
    // publishes no value on ch2 but its state, and the poll says so.
    const QJsonObject first = QJsonDocument::fromJson(subscriber.payloads(pollTopic).first()).object();
    QCOMPARE(first.value(QStringLiteral("ch1")).toDouble(), -4.2);
    QVERIFY(first.value(QStringLiteral("ch2")).isNull());
    QCOMPARE(first.value(QStringLiteral("ch2_state")).toString(), QStringLiteral("fault"));
    QCOMPARE(first.value(QStringLiteral("outcome")).toString(), QStringLiteral("fault"));
    QCOMPARE(first.value(QStringLiteral("station")).toInt(), 1);
    QVERIFY2(QDateTime::fromString(first.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid(),
             qPrintable(first.value(QStringLiteral("time")).toString()));
    QVERIFY(first.value(QStringLiteral("response_ms")).isDouble());
    QCOMPARE(subscriber.payloads(QStringLiteral("plant/%1/ch1").arg(kModule)).value(0), QByteArray("-4.2"));
    QVERIFY(subscriber.payloads(QStringLiteral("plant/%1/ch2").arg(kModule)).isEmpty());
    QCOMPARE(subscriber.payloads(QStringLiteral("plant/%1/ch2/state").arg(kModule)).value(0), QByteArray("fault"));
    // A clean end says offline, for the module and the gateway.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(QStringLiteral("plant/gateway/availability")),
                              (QList<QByteArray>{"online", "offline"}), kArrival);
    // No wait here: the module's offline has to come before the gateway's, which has just been
    // waited for.
    QCOMPARE(subscriber.payloads(QStringLiteral("plant/%1/availability").arg(kModule)),
             (QList<QByteArray>{"online", "offline"}));
    // One line per change, none per poll.
    QVERIFY2(mqttLines(r.err).size() <= 5, qPrintable(r.err));

    // A subscriber that comes later finds the discovery and the last values.
    MqttSubscriber late;
    QVERIFY2(late.subscribe(m_broker->port(), {QStringLiteral("homeassistant/#"), QStringLiteral("plant/#")}),
             qPrintable(late.error()));
    // Seven retained topics: gateway/availability and, for the module, availability, ch1,
    // ch1/state and ch2/state make five, the two discovery configs the rest. The faulty ch2 has no
    // value topic.
    QTRY_VERIFY_WITH_TIMEOUT(late.received().size() >= 7, kArrival);
    QHash<QString, QByteArray> retained;
    for (const MqttSubscriber::Received &message : late.received()) {
        // The run is over, so nothing new is being published: whatever comes now was kept by the
        // broker and must carry the retained mark.
        QVERIFY2(message.retained, qPrintable(message.topic));
        retained.insert(message.topic, message.payload);
    }
    QVERIFY2(!retained.contains(pollTopic), "poll messages are not retained");
    QCOMPARE(retained.value(QStringLiteral("plant/%1/ch1").arg(kModule)), QByteArray("-4.2"));
    for (const QString &channel : {QStringLiteral("ch1"), QStringLiteral("ch2")}) {
        const QString topic = QStringLiteral("homeassistant/sensor/kt60_%1_%2/config").arg(kModule, channel);
        QVERIFY2(retained.contains(topic), qPrintable(topic));
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(retained.value(topic), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(config.value(QStringLiteral("state_topic")).toString(),
                 QStringLiteral("plant/%1/%2").arg(kModule, channel));
        QCOMPARE(config.value(QStringLiteral("unique_id")).toString(),
                 QStringLiteral("kt60_%1_%2").arg(kModule, channel));
        QCOMPARE(config.value(QStringLiteral("device_class")).toString(), QStringLiteral("temperature"));
        QCOMPARE(config.value(QStringLiteral("state_class")).toString(), QStringLiteral("measurement"));
        QCOMPARE(config.value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("°C"));
        QStringList availability;
        for (const QJsonValue &entry : config.value(QStringLiteral("availability")).toArray())
            availability.append(entry.toObject().value(QStringLiteral("topic")).toString());
        QCOMPARE(availability, (QStringList{QStringLiteral("plant/gateway/availability"),
                                            QStringLiteral("plant/%1/availability").arg(kModule)}));
        const QJsonObject device = config.value(QStringLiteral("device")).toObject();
        QCOMPARE(device.value(QStringLiteral("identifiers")).toArray().first().toString(),
                 QStringLiteral("kt60_") + kModule);
        QVERIFY(device.value(QStringLiteral("name")).toString().contains(QLatin1String("station 1")));
        QVERIFY(!device.value(QStringLiteral("sw_version")).toString().isEmpty());
    }
}

void tst_WatchMqtt::stationsEachUnderTheirModule()
{
    // Four modules on one line: station n reads n - 1 degrees above the
    // first, its id is the first's plus its address (the first's own at 1).
    m_sim.reset();
    // This simulator takes the place of the one from init(), which is gone by now; watchArgs()
    // picks up the new link path.
    m_sim = std::make_unique<SimProcess>();
    QVERIFY2(m_sim->start({QStringLiteral("--modules"), QStringLiteral("1-4"), QStringLiteral("--ch1"),
                           QStringLiteral("-4.2"), QStringLiteral("--ch2"), QStringLiteral("20")}),
             qPrintable(m_sim->error()));
    MqttSubscriber subscriber;
    QVERIFY2(subscriber.subscribe(m_broker->port(), {QStringLiteral("plant/#"), QStringLiteral("homeassistant/#")}),
             qPrintable(subscriber.error()));
    // Each station is polled 40 times, so its own sequence runs from 1 to 40 and the run makes 160
    // polls.
    constexpr int kCycles = 40;
    const CtlRun r = runProgram(QStringLiteral(KT60CTL_PATH),
                                watchArgs({QStringLiteral("--address"), QStringLiteral("1-4"), QStringLiteral("--count"),
                                           QString::number(kCycles), QStringLiteral("--interval"), QStringLiteral("0"),
                                           QStringLiteral("--discovery"), QStringLiteral("homeassistant")}));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // offline is the gateway's second message, after online, and closes the run's messages; once
    // it is here, the checks that follow can do without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(QStringLiteral("plant/gateway/availability")).value(1),
                              QByteArray("offline"), kArrival);

    QSet<QString> modules;
    for (int station = 1; station <= 4; ++station) {
        // The topic level is the id in four hex digits: 14972 is 3a7c for station 1, and stations
        // 2 to 4 get 14974 (3a7e), 14975 (3a7f) and 14976 (3a80). 3a7d is skipped, as the first
        // module does not add its address.
        const QString id = QStringLiteral("%1").arg(14972 + (station == 1 ? 0 : station), 4, 16, QLatin1Char('0'));
        modules.insert(id);
        // The text as published: station 3 gives -4.2 + 2 = "-2.2" and 20.0 + 2 = "22.0".
        // Formatting to one decimal also removes the rounding error of the sum.
        const QByteArray ch1 = QByteArray::number(-4.2 + (station - 1), 'f', 1);
        const QByteArray ch2 = QByteArray::number(20.0 + (station - 1), 'f', 1);
        const QString topic = QStringLiteral("plant/%1/").arg(id);
        // Every poll of the station, in order, and only the station's.
        const QList<QByteArray> polls = subscriber.payloads(topic + QStringLiteral("poll"));
        QCOMPARE(firstArrivals(polls), oneTo(kCycles));
        for (const QByteArray &payload : polls) {
            const QJsonObject poll = QJsonDocument::fromJson(payload).object();
            // Exact comparison of doubles works because both sides are parsed from decimal text;
            // the sum -4.2 + 3 itself need not be the double nearest to -1.2.
            QVERIFY2(poll.value(QStringLiteral("station")).toInt() == station
                         && poll.value(QStringLiteral("module")).toString() == id
                         && poll.value(QStringLiteral("ch1")).toDouble() == ch1.toDouble()
                         && poll.value(QStringLiteral("ch2")).toDouble() == ch2.toDouble(),
                     payload.constData());
        }
        const QList<QByteArray> values[2] = {subscriber.payloads(topic + QStringLiteral("ch1")),
                                             subscriber.payloads(topic + QStringLiteral("ch2"))};
        QVERIFY(!values[0].isEmpty() && !values[1].isEmpty());
        // Compared as sets, for a value may be published many times; what counts is that no other
        // station's value is among them.
        QCOMPARE(QSet<QByteArray>(values[0].cbegin(), values[0].cend()), QSet<QByteArray>{ch1});
        QCOMPARE(QSet<QByteArray>(values[1].cbegin(), values[1].cend()), QSet<QByteArray>{ch2});
        QCOMPARE(subscriber.payloads(topic + QStringLiteral("availability")),
                 (QList<QByteArray>{"online", "offline"}));
        // One device per module, named with its station.
        const QJsonObject config =
            QJsonDocument::fromJson(
                subscriber.payloads(QStringLiteral("homeassistant/sensor/kt60_%1_ch1/config").arg(id)).value(0))
                .object();
        QCOMPARE(config.value(QStringLiteral("state_topic")).toString(), topic + QStringLiteral("ch1"));
        QVERIFY(config.value(QStringLiteral("device")).toObject().value(QStringLiteral("name")).toString().contains(
            QStringLiteral("station %1").arg(station)));
    }
    // No topic under a module that is none of the four.
    for (const MqttSubscriber::Received &message : subscriber.received()) {
        // The second level, 3a7e in plant/3a7e/ch1. Topics under homeassistant/ pass by the first
        // condition, since their second level is no module.
        const QString level = message.topic.section(u'/', 1, 1);
        QVERIFY2(!message.topic.startsWith(QLatin1String("plant/")) || level == QLatin1String("gateway")
                     || modules.contains(level),
                 qPrintable(message.topic));
    }
}

void tst_WatchMqtt::rateLimitKeepsTheCsvWhole()
{
    MqttSubscriber subscriber;
    QVERIFY2(subscriber.subscribe(m_broker->port(), {QStringLiteral("plant/#")}), qPrintable(subscriber.error()));
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("polls.csv"));
    // 30 polls over about 3 s, published at most once a second.
    const CtlRun r = runProgram(QStringLiteral(KT60CTL_PATH),
                                watchArgs({QStringLiteral("--count"), QStringLiteral("30"), QStringLiteral("--interval"),
                                           QStringLiteral("0.1"), QStringLiteral("--rate-limit"), QStringLiteral("1"),
                                           QStringLiteral("--csv"), csv}));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(QStringLiteral("plant/gateway/availability")).value(1),
                              QByteArray("offline"), kArrival);
    const QList<qint64> published = firstArrivals(subscriber.payloads(QStringLiteral("plant/%1/poll").arg(kModule)));
    // 30 polls at 0.1 s take about 2.9 s, so one a second makes three or four; 2 to 5 leaves room
    // for a loaded machine and is still far from 30.
    QVERIFY2(published.size() >= 2 && published.size() <= 5, qPrintable(QString::number(published.size())));
    // The numbers have no gaps although polls were held back: seq counts the published polls, not
    // those taken.
    QCOMPARE(published, oneTo(published.size()));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int rows = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Lines starting with # and the column header are no polls. All 30 must be in the file, as
        // the limit applies to publishing alone.
        if (!line.startsWith('#') && !line.startsWith("time,"))
            ++rows;
    }
    QCOMPARE(rows, 30);
}

void tst_WatchMqtt::willWhenKilled()
{
    MqttSubscriber subscriber;
    const QString topic = QStringLiteral("plant/gateway/availability");
    QVERIFY2(subscriber.subscribe(m_broker->port(), {topic}), qPrintable(subscriber.error()));
    QProcess watch;
    startWatch(watch, {QStringLiteral("--interval"), QStringLiteral("0.05")});
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).value(0), QByteArray("online"), kArrival);
    // On Unix this is SIGKILL, which leaves the program no chance to say offline itself. The
    // offline that follows is the will, which the broker publishes for a client lost without a
    // disconnect.
    watch.kill();
    QVERIFY(watch.waitForFinished(30000));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).value(1), QByteArray("offline"), kArrival);
    MqttSubscriber late;
    QVERIFY2(late.subscribe(m_broker->port(), {topic}), qPrintable(late.error()));
    // Exactly one message: the will is retained and has replaced the retained online, so a late
    // subscriber is not told that the gateway is up.
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads(topic), QList<QByteArray>{"offline"}, kArrival);
}

void tst_WatchMqtt::brokerStoppedLosesNothing()
{
    MqttSubscriber subscriber;
    const QString topic = QStringLiteral("plant/%1/poll").arg(kModule);
    // This subscriber must come back after the broker's restart, so unlike the others it has a
    // fixed client id; MQTT ties a kept session, with its subscription and queued messages, to
    // that id.
    QVERIFY2(subscriber.subscribe(m_broker->port(), {topic}, QStringLiteral("tst-watch-persistent"), true),
             qPrintable(subscriber.error()));
    QProcess watch;
    startWatch(watch, {QStringLiteral("--interval"), QStringLiteral("0.02")});
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(topic).size() >= 50, kArrival);
    m_broker->stop();
    // Down for 5 s while the polls go on.
    QTest::qWait(5000);
    // The program was given the address once, at its start, so the broker has to return on the
    // same port.
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
    // Counted after the return. At 0.02 s, about 250 polls fit into the 5 s without a broker, so
    // 300 more arrivals reach beyond the backlog to polls made since.
    const qint64 before = firstArrivals(subscriber.payloads(topic)).size();
    // Polls made after the return arrive too.
    QTRY_VERIFY_WITH_TIMEOUT(firstArrivals(subscriber.payloads(topic)).size() >= before + 300, kArrival);
    ::kill(pid_t(watch.processId()), SIGTERM);
    // SIGTERM, unlike the kill() in willWhenKilled(), lets the program finish and exit with 0. Its
    // log is read only after that, so the closing line with the count is in it.
    QVERIFY(watch.waitForFinished(30000));
    const QString err = QString::fromUtf8(watch.readAllStandardError());
    QCOMPARE(watch.exitCode(), 0);
    // The program says how many polls it published; every one arrived, in order.
    static const QRegularExpression kPublished(QStringLiteral("mqtt: (\\d+) polls published"));
    const QRegularExpressionMatch match = kPublished.match(err);
    QVERIFY2(match.hasMatch(), qPrintable(err));
    const qint64 last = match.captured(1).toLongLong();
    // The sequence runs from 1 without gaps, so the number of polls published is also the last
    // number to arrive. The program has exited, but the subscriber may still be behind.
    QTRY_VERIFY_WITH_TIMEOUT(firstArrivals(subscriber.payloads(topic)).size() >= last, kArrival);
    bool wellFormed = true;
    QCOMPARE(firstArrivals(subscriber.payloads(topic), &wellFormed), oneTo(last));
    QVERIFY(wellFormed);
    // Shows that the restart really cut this subscriber's connection and that it came back.
    QVERIFY(subscriber.connections() >= 2);
    // The loss and the return once each, not each try between them.
    const QStringList lines = mqttLines(err);
    QCOMPARE(lines.filter(QStringLiteral("lost")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("connected to")).size(), 2);
    // The last line of the MQTT side is the summary: nothing given up during the break and nothing
    // still unsent at the end.
    QVERIFY2(lines.last().contains(QLatin1String(" 0 dropped, 0 left waiting")), qPrintable(lines.last()));
}

void tst_WatchMqtt::passwordFromFileNeverShown()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("password"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("s3cret-pw\n") > 0);
    file.close();
    // The broker takes anonymous clients, and so any password.
    const QString url = QStringLiteral("mqtt://gw@127.0.0.1:%1/plant").arg(m_broker->port());
    // Not from watchArgs(), whose address names no user: a password file is refused without one,
    // so the address here has gw.
    const QStringList base{QStringLiteral("watch"), QStringLiteral("--port"), m_sim->linkPath(),
                           QStringLiteral("--count"), QStringLiteral("3"), QStringLiteral("--interval"),
                           QStringLiteral("0.1"), QStringLiteral("--mqtt"), url};
    const CtlRun fromFile = runProgram(QStringLiteral(KT60CTL_PATH), base + QStringList{"--password-file", path});
    QVERIFY2(fromFile.status == 0, qPrintable(fromFile.err));
    const CtlRun fromEnvironment =
        runProgram(QStringLiteral(KT60CTL_PATH), base, 120000, {QStringLiteral("KT60_MQTT_PASSWORD=s3cret-pw")});
    QVERIFY2(fromEnvironment.status == 0, qPrintable(fromEnvironment.err));
    for (const CtlRun &r : {fromFile, fromEnvironment}) {
        // The run has to get as far as the connection, or the absence of the password from output
        // and log would prove little. The search is for a part of it, so a shortened copy would be
        // found too.
        QVERIFY2(r.err.contains(QLatin1String("mqtt: connected")), qPrintable(r.err));
        QVERIFY2(!(r.out + r.err).contains(QLatin1String("s3cret")), qPrintable(r.err));
    }
    // A password file that cannot be read ends the run before any poll.
    const CtlRun missing =
        runProgram(QStringLiteral(KT60CTL_PATH), base + QStringList{"--password-file", dir.filePath("none")});
    QCOMPARE(missing.status, 1);
    QVERIFY2(missing.err.contains(QLatin1String("cannot read the password file")), qPrintable(missing.err));
    // Nothing on standard output means that no poll was reported, so the refusal came first.
    QVERIFY(missing.out.isEmpty());
}

QTEST_GUILESS_MAIN(tst_WatchMqtt)
#include "tst_watchmqtt.moc"
