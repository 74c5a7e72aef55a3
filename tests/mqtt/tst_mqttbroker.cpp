/*
 * Runs the publisher against a real mosquitto broker and checks what a subscriber receives: order,
 * values, retained messages, the will, and what survives a broker outage or a stop of the
 * publisher. Polls are built from a sequence number alone, so a test can work out the expected
 * payloads and compare them with the arrivals. Each test gets a broker of its own from init(), and
 * the publishers connect to its port, which has to stay the same when a test stops and restarts
 * it. Arrivals are awaited with the event loop running, since delivery is asynchronous.
 */
#include "mosquittoprocess.h"
#include "mqttpublisher.h"
#include "mqttsubscriber.h"
#include "readingmessages.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Generous: the machine may be loaded.
constexpr int kArrival = 60000;

// Apart from the time, the same sequence gives the same poll, so expected values can be computed
// again later. Temperatures are in tenths of a degree: poll 57 reads 200 + 7 = 207, which is 20.7.
// The fault is tested first, so poll 77, a multiple of both 7 and 11, is a fault.
PublishedPoll pollOf(quint64 sequence)
{
    PublishedPoll poll;
    poll.sequence = sequence;
    poll.time = QDateTime::currentDateTime();
    poll.station = 3;
    poll.moduleId = QStringLiteral("3f2a");
    // Every 7th poll reads -4.2 on channel 1, every 11th a sensor fault.
    poll.channel[0] = sequence % 11 == 0 ? PublishedChannel::sensorFault()
                      : sequence % 7 == 0 ? PublishedChannel::value(-42)
                                          : PublishedChannel::value(200 + int(sequence % 50));
    poll.channel[1] = PublishedChannel::value(-2000);
    poll.outcome = sequence % 11 == 0 ? QStringLiteral("fault") : QStringLiteral("ok");
    poll.responseMs = 9;
    return poll;
}

// The sequence numbers of the poll messages, each at its first arrival.
QList<quint64> firstArrivals(const QList<QByteArray> &payloads, bool *wellFormed)
{
    QList<quint64> sequences;
    QSet<quint64> seen;
    bool ignored = true;
    // Callers that only count may pass null; the flag then goes to a local.
    if (!wellFormed)
        wellFormed = &ignored;
    *wellFormed = true;
    for (const QByteArray &payload : payloads) {
        const QJsonDocument document = QJsonDocument::fromJson(payload);
        if (!document.isObject()) {
            *wellFormed = false;
            continue;
        }
        // A message without "seq" counts as 0, which oneTo() never holds, so it shows up in the
        // comparison.
        const quint64 sequence = quint64(document.object().value(QStringLiteral("seq")).toInteger());
        // Delivery is at least once, so repeats are allowed and dropped here: 1, 2, 2, 3, 2 gives
        // 1, 2, 3. The list is not sorted, so a first arrival out of order still shows.
        if (!seen.contains(sequence)) {
            seen.insert(sequence);
            sequences.append(sequence);
        }
    }
    return sequences;
}

// Includes its end, as sequences start at 1: oneTo(3) is 1, 2, 3.
QList<quint64> oneTo(quint64 last)
{
    QList<quint64> sequences;
    for (quint64 n = 1; n <= last; ++n)
        sequences.append(n);
    return sequences;
}

} // namespace

class tst_MqttBroker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pollsInOrder();
    void discoveryRetained();
    void willWhenKilled();
    void brokerRestartLosesNothing();
    void stopWhileAwayKeepsWhatWaits();
    void passwordNeverLogged();

private:
    std::unique_ptr<MqttPublisher> publisher();

    // Set by init() before each test and released by cleanup(); publisher() reads its port, so it
    // may only be called in between.
    std::unique_ptr<MosquittoProcess> m_broker;
};

void tst_MqttBroker::init()
{
    // A new broker for each test, so that retained messages and sessions of one test do not turn
    // up in the next.
    m_broker = std::make_unique<MosquittoProcess>();
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
}

void tst_MqttBroker::cleanup()
{
    // The log is read from the process object, so it has to be printed before the reset.
    if (QTest::currentTestFailed() && m_broker)
        qWarning("mosquitto said:\n%s", qPrintable(m_broker->log()));
    m_broker.reset();
}

// Returns a publisher that has been started but may not be connected yet. A failed start is only
// logged here; the caller notices it when its awaited messages do not arrive.
std::unique_ptr<MqttPublisher> tst_MqttBroker::publisher()
{
    QString error;
    const auto url = MqttUrl::parse(QStringLiteral("mqtt://127.0.0.1:%1/kt60").arg(m_broker->port()), &error);
    MqttPublisher::Options options;
    // Short delays between attempts, so that a test that restarts the broker need not wait long
    // for the reconnection.
    options.reconnectMin = std::chrono::milliseconds(200);
    options.reconnectMax = std::chrono::milliseconds(1000);
    auto publisher = std::make_unique<MqttPublisher>(*url, options);
    connect(publisher.get(), &MqttPublisher::stateChanged, this,
            [](MqttPublisher::State, const QString &detail) { qInfo("publisher: %s", qPrintable(detail)); });
    if (!publisher->start(&error))
        qWarning("%s", qPrintable(error));
    return publisher;
}

void tst_MqttBroker::pollsInOrder()
{
    MqttSubscriber subscriber;
    // Subscribed before the publisher starts: poll messages are not retained, so a later
    // subscriber would not get the first ones.
    QVERIFY2(subscriber.subscribe(m_broker->port(), {QStringLiteral("kt60/#")}), qPrintable(subscriber.error()));
    auto gateway = publisher();
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    QList<QByteArray> ch1;
    QList<QByteArray> ch1State;
    for (quint64 sequence = 1; sequence <= 200; ++sequence) {
        const PublishedPoll poll = pollOf(sequence);
        // Of the 200 polls, the 18 multiples of 11 are faults and have no tenths, which leaves 182
        // values to expect.
        if (poll.channel[0].tenths)
            ch1.append(ReadingMessages::degrees(*poll.channel[0].tenths));
        // Retained, the state goes when it changes.
        const QByteArray state = poll.channel[0].fault ? "fault" : "ok";
        // The expected states are ok, then fault and ok again for each of the 18 faults: 37
        // entries, not 200.
        if (ch1State.isEmpty() || ch1State.last() != state)
            ch1State.append(state);
        gateway->publish(messages.poll(poll));
    }
    const QString pollTopic = QStringLiteral("kt60/3f2a/poll");
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(pollTopic).size(), 200, kArrival);
    bool wellFormed = false;
    QCOMPARE(firstArrivals(subscriber.payloads(pollTopic), &wellFormed), oneTo(200));
    QVERIFY(wellFormed);
    // The values as they are: -4.2 stays -4.2, -200.0 stays -200.0, a fault
    // publishes no value but its state.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(QStringLiteral("kt60/3f2a/ch1")), ch1, kArrival);
    // No further wait is needed: the state last changes at poll 199, and the ch1 value of poll
    // 200, published after it, has already arrived.
    QCOMPARE(subscriber.payloads(QStringLiteral("kt60/3f2a/ch1/state")), ch1State);
    QVERIFY(subscriber.payloads(QStringLiteral("kt60/3f2a/ch1")).contains("-4.2"));
    QCOMPARE(subscriber.payloads(QStringLiteral("kt60/3f2a/ch2")).value(0), QByteArray("-200.0"));
    QCOMPARE(subscriber.payloads(QStringLiteral("kt60/gateway/availability")).value(0), QByteArray("online"));
    const auto counters = gateway->counters();
    QCOMPARE(counters.dropped, 0u);
    QCOMPARE(counters.failed, 0u);
    // The count of delivered messages may lag behind the subscriber's arrivals, so it is polled
    // until it reaches the number published.
    QTRY_COMPARE_WITH_TIMEOUT(gateway->counters().delivered, counters.published, kArrival);
}

void tst_MqttBroker::discoveryRetained()
{
    auto gateway = publisher();
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), true);
    gateway->publish(messages.poll(pollOf(11))); // channel 1 in sensor fault
    QSignalSpy drained(gateway.get(), &MqttPublisher::drained);
    // Everything has to be out before the late subscriber joins. A message published while it is
    // subscribed would reach it live, without the retain flag, and fail the check below.
    QTRY_VERIFY_WITH_TIMEOUT(!drained.isEmpty(), kArrival);

    // A subscriber that comes later gets the retained ones only.
    MqttSubscriber late;
    QVERIFY2(late.subscribe(m_broker->port(), {QStringLiteral("homeassistant/#"), QStringLiteral("kt60/#")}),
             qPrintable(late.error()));
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads(QStringLiteral("homeassistant/sensor/kt60_3f2a_ch2/config")).size(), 1,
                              kArrival);
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads(QStringLiteral("kt60/3f2a/availability")).size(), 1, kArrival);
    QHash<QString, MqttSubscriber::Received> retained;
    for (const MqttSubscriber::Received &message : late.received()) {
        QVERIFY2(message.retained, qPrintable(message.topic));
        retained.insert(message.topic, message);
    }
    // Channel 1 has to be announced as well, though its only reading so far is a fault.
    for (const QString &name : {QStringLiteral("ch1"), QStringLiteral("ch2")}) {
        const QString topic = QStringLiteral("homeassistant/sensor/kt60_3f2a_%1/config").arg(name);
        QVERIFY2(retained.contains(topic), qPrintable(topic));
        QJsonParseError error;
        const QJsonDocument config = QJsonDocument::fromJson(retained[topic].payload, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        QCOMPARE(config.object().value(QStringLiteral("state_topic")).toString(), QStringLiteral("kt60/3f2a/") + name);
        QCOMPARE(config.object().value(QStringLiteral("unit_of_measurement")).toString(), QStringLiteral("°C"));
    }
    QCOMPARE(retained.value(QStringLiteral("kt60/gateway/availability")).payload, QByteArray("online"));
    QCOMPARE(retained.value(QStringLiteral("kt60/3f2a/ch1/state")).payload, QByteArray("fault"));
    QVERIFY2(!retained.contains(QStringLiteral("kt60/3f2a/ch1")), "a sensor fault publishes no value");
    QCOMPARE(retained.value(QStringLiteral("kt60/3f2a/ch2")).payload, QByteArray("-200.0"));
    QVERIFY2(!retained.contains(QStringLiteral("kt60/3f2a/poll")), "poll messages are not retained");
}

void tst_MqttBroker::willWhenKilled()
{
    MqttSubscriber subscriber;
    const QString topic = QStringLiteral("gw/gateway/availability");
    QVERIFY2(subscriber.subscribe(m_broker->port(), {topic}), qPrintable(subscriber.error()));
    // A process of its own, because the will is sent only when a client goes without a DISCONNECT.
    // Killing the process gives it no chance to send one, whereas an orderly end would make the
    // broker discard the will.
    QProcess gateway;
    gateway.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gateway.start(QStringLiteral(KT60_TESTPUB), {QString::number(m_broker->port()), QStringLiteral("gw")});
    QVERIFY2(gateway.waitForStarted(30000), qPrintable(gateway.errorString()));
    // Only a client that has connected has left its will with the broker, so the kill waits for
    // "online".
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).value(0), QByteArray("online"), kArrival);
    gateway.kill();
    QVERIFY(gateway.waitForFinished(30000));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).value(1), QByteArray("offline"), kArrival);
    // And it stays so for a newcomer: the will is retained.
    MqttSubscriber late;
    QVERIFY2(late.subscribe(m_broker->port(), {topic}), qPrintable(late.error()));
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads(topic), QList<QByteArray>{"offline"}, kArrival);
}

void tst_MqttBroker::brokerRestartLosesNothing()
{
    MqttSubscriber subscriber;
    const QString topic = QStringLiteral("kt60/3f2a/poll");
    // A broker finds a client's earlier session by its client id, so the id is fixed and the
    // subscriber can come back to the same session after the restart.
    QVERIFY2(subscriber.subscribe(m_broker->port(), {topic}, QStringLiteral("tst-persistent"), true),
             qPrintable(subscriber.error()));
    auto gateway = publisher();
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    quint64 sequence = 0;
    // Declared after the sequence, the messages and the gateway that its handler uses by
    // reference, so it is destroyed before them and cannot fire into a dead object.
    QTimer polls;
    connect(&polls, &QTimer::timeout, this, [&] { gateway->publish(messages.poll(pollOf(++sequence))); });
    polls.start(10);

    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(topic).size() >= 50, kArrival);
    m_broker->stop();
    // Down for 5 s while the polls go on.
    QTest::qWait(5000);
    QVERIFY2(gateway->state() != MqttPublisher::State::Connected, "the publisher saw no loss");
    QVERIFY(gateway->waiting() > 0);
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
    // A hundred more polls after the restart make new messages meet the backlog, which still has
    // to go out ahead of them.
    const quint64 restartedAt = sequence;
    QTRY_VERIFY_WITH_TIMEOUT(sequence >= restartedAt + 100, kArrival);
    polls.stop();
    // Read after the timer has stopped, so the number is final.
    const quint64 last = sequence;
    auto arrivals = [&] {
        bool ignored = false;
        return firstArrivals(subscriber.payloads(topic), &ignored);
    };

    QTRY_VERIFY_WITH_TIMEOUT(arrivals().size() >= qsizetype(last), kArrival);
    bool wellFormed = false;
    QCOMPARE(firstArrivals(subscriber.payloads(topic), &wellFormed), oneTo(last));
    QVERIFY(wellFormed);
    // Each message handed to the library once: none queued again after a
    // publish the lost connection answered with MOSQ_ERR_NO_CONN.
    QTRY_COMPARE_WITH_TIMEOUT(gateway->counters().delivered, gateway->counters().published, 20000);
    const auto counters = gateway->counters();
    QCOMPARE(counters.handedOver, counters.published);
    QCOMPARE(counters.dropped, 0u);
    QCOMPARE(counters.failed, 0u);
    // Shows that the subscriber itself lost its connection and came back, so the outage was real
    // on both sides.
    QVERIFY(subscriber.connections() >= 2);
}

void tst_MqttBroker::stopWhileAwayKeepsWhatWaits()
{
    MqttSubscriber subscriber;
    const QString topic = QStringLiteral("kt60/3f2a/poll");
    QVERIFY2(subscriber.subscribe(m_broker->port(), {QStringLiteral("kt60/3f2a/#")}, QStringLiteral("tst-spool-persistent"),
                                  true),
             qPrintable(subscriber.error()));
    QTemporaryDir spool;
    QString error;
    const auto url = MqttUrl::parse(QStringLiteral("mqtt://127.0.0.1:%1/kt60").arg(m_broker->port()), &error);
    MqttPublisher::Options options;
    // Both publishers below get the same directory; it is the only way the second can learn of the
    // first one's messages.
    options.spoolDir = spool.path();
    ReadingMessages messages(QStringLiteral("kt60"), QStringLiteral("1.0"), false);
    {
        MqttPublisher gateway(*url, options);
        QVERIFY2(gateway.start(&error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(gateway.state(), MqttPublisher::State::Connected, kArrival);
        m_broker->stop();
        // Handed to the library before the loss is seen: in flight, never
        // acknowledged; then queued.
        for (quint64 sequence = 1; sequence <= 50; ++sequence)
            gateway.publish(messages.poll(pollOf(sequence)));
        QTRY_VERIFY_WITH_TIMEOUT(gateway.state() != MqttPublisher::State::Connected, kArrival);
        for (quint64 sequence = 51; sequence <= 100; ++sequence)
            gateway.publish(messages.poll(pollOf(sequence)));
        // At this point polls 1 to 50 may be in flight and 51 to 100 are waiting; stop() has to
        // put both on disk, the ones in flight first. The scope then ends before the next
        // publisher opens the directory.
        gateway.stop();
    }
    QVERIFY2(m_broker->start(), qPrintable(m_broker->error()));
    // The next run sends what the last one kept, before its own.
    MqttPublisher next(*url, options);
    QVERIFY2(next.start(&error), qPrintable(error));
    // Published at once, without waiting for the connection, so poll 101 competes with the 100
    // kept ones and must still come last.
    next.publish(messages.poll(pollOf(101)));
    QTRY_VERIFY_WITH_TIMEOUT(firstArrivals(subscriber.payloads(topic), nullptr).size() >= 101, kArrival);
    bool wellFormed = false;
    QCOMPARE(firstArrivals(subscriber.payloads(topic), &wellFormed), oneTo(101));
    // The first poll's first messages were the ones in flight.
    QCOMPARE(subscriber.payloads(QStringLiteral("kt60/3f2a/availability")).value(0), QByteArray("online"));
    int values = 0;
    // Polls 11, 22 and so on to 99 are faults, so 9 of the 101 have no value and 92 are expected.
    // Messages in flight may be sent twice, hence at least that many and not exactly.
    for (quint64 sequence = 1; sequence <= 101; ++sequence)
        values += pollOf(sequence).channel[0].tenths ? 1 : 0;
    QVERIFY(subscriber.payloads(QStringLiteral("kt60/3f2a/ch1")).size() >= values);
}

void tst_MqttBroker::passwordNeverLogged()
{
    // The broker takes anonymous clients, and so any password.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("password")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("s3cret-pw\n") > 0);
    // Closing flushes the buffered write, so the publisher finds the whole password in the file.
    file.close();
    QString error;
    const auto url = MqttUrl::parse(QStringLiteral("mqtt://gw@127.0.0.1:%1/kt60").arg(m_broker->port()), &error);
    MqttPublisher::Options options;
    options.passwordFile = file.fileName();
    MqttPublisher gateway(*url, options);
    QStringList lines;
    // Connected before start(), so that the details of the first state changes are collected too.
    connect(&gateway, &MqttPublisher::stateChanged, this,
            [&](MqttPublisher::State, const QString &detail) { lines.append(detail); });
    QVERIFY2(gateway.start(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(gateway.state(), MqttPublisher::State::Connected, kArrival);
    m_broker->stop();
    QTRY_VERIFY_WITH_TIMEOUT(gateway.state() != MqttPublisher::State::Connected, kArrival);
    gateway.stop();
    // Without enough lines the loop below would prove little: there must be details from the
    // start, the connection and the loss or stop.
    QVERIFY(lines.size() >= 3);
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("s3cret")), qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_MqttBroker)
#include "tst_mqttbroker.moc"
