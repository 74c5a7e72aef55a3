/*
 * Keeps an MQTT connection on libmosquitto's own thread and collects what arrives for the test's
 * thread to read. The library hands the callbacks this object as their user pointer: onConnect()
 * sends the subscriptions, onSubscribe() counts the acknowledgement that subscribe() polls for,
 * and onMessage() appends to the list. m_mutex guards the list and both counters, which the two
 * threads share. Messages stay readable after disconnect().
 */
#include "mqttsubscriber.h"

#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QThread>

#include <mosquitto.h>

#include <mutex>

namespace {

constexpr std::chrono::seconds kSubscribeWait{30};

} // namespace

MqttSubscriber::MqttSubscriber()
{
    // The library's initialisation is global and not thread-safe, so it runs once for all
    // subscribers of the process.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
}

MqttSubscriber::~MqttSubscriber()
{
    disconnect();
}

bool MqttSubscriber::subscribe(quint16 port, const QStringList &topics, const QString &clientId, bool persistent)
{
    disconnect();
    // onConnect() reads the topics without the lock. That holds because they are set here before
    // the network thread starts, and disconnect() has ended an earlier one.
    m_topics = topics;
    const QByteArray id = clientId.toUtf8();
    // With a null id the library makes up a random one, which it allows only for a clean session.
    // An empty clientId together with persistent therefore ends in the error below.
    m_mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), !persistent, this);
    if (!m_mosq) {
        m_error = QStringLiteral("mosquitto_new failed");
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_reconnect_delay_set(m_mosq, 1, 2, false);
    // Success means only that the attempt is under way; the network thread completes it. The last
    // argument is the keep-alive in seconds.
    int rc = mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QStringLiteral("cannot connect to 127.0.0.1:%1: %2").arg(port).arg(mosquitto_strerror(rc));
        return false;
    }
    QDeadlineTimer deadline(kSubscribeWait);
    while (!deadline.hasExpired()) {
        {
            // The block releases the lock before the sleep, so the callbacks are not held up by
            // it.
            QMutexLocker lock(&m_mutex);
            if (m_subscriptions > 0)
                return true;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("no subscription acknowledged by 127.0.0.1:%1 within %2 s")
                  .arg(port)
                  .arg(kSubscribeWait.count());
    return false;
}

void MqttSubscriber::disconnect()
{
    if (!m_mosq)
        return;
    // The order matters: the disconnect keeps the thread from reconnecting, and the thread must be
    // gone before destroy frees the client it works on. The destructor relies on this too, as the
    // callbacks use the mutex and the list.
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, true);
    mosquitto_destroy(m_mosq);
    m_mosq = nullptr;
}

QList<MqttSubscriber::Received> MqttSubscriber::received() const
{
    QMutexLocker lock(&m_mutex);
    // The copy is made under the lock, so later messages do not change what the caller holds.
    return m_received;
}

QList<QByteArray> MqttSubscriber::payloads(const QString &topic) const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> payloads;
    for (const Received &message : m_received) {
        // Topics are compared whole: a filter such as a/# finds nothing here, even if it was
        // subscribed to.
        if (message.topic == topic)
            payloads.append(message.payload);
    }
    return payloads;
}

int MqttSubscriber::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

void MqttSubscriber::onConnect(mosquitto *mosq, void *self, int rc)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    if (rc != 0)
        return;
    {
        QMutexLocker lock(&subscriber->m_mutex);
        ++subscriber->m_connections;
    }
    // A persistent session keeps its subscriptions; subscribing again on
    // every connection does no harm.
    for (const QString &topic : subscriber->m_topics)
        mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    QMutexLocker lock(&subscriber->m_mutex);
    ++subscriber->m_subscriptions;
}

void MqttSubscriber::onMessage(mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    QMutexLocker lock(&subscriber->m_mutex);
    // The library frees the message after the callback, so topic and payload are copied. The
    // length is passed because a payload may contain zero bytes.
    subscriber->m_received.append({QString::fromUtf8(message->topic),
                                   QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
                                   message->retain});
}
