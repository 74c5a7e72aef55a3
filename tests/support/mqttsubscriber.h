#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

struct mosquitto;

// A subscriber of the tests' own, on libmosquitto's network thread (apart
// from the publisher under test and its event loop): connects to a broker
// on 127.0.0.1, subscribes at QoS 1 and records every message it receives,
// in order. With a client id and persistent set, its session (clean session
// off) outlives the connection and the broker's restart, and it reconnects
// by itself.
class MqttSubscriber
{
public:
    struct Received
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
    };

    MqttSubscriber();
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Returns once the broker has acknowledged the subscription; false with
    // the reason in error() when it does not within 30 s.
    bool subscribe(quint16 port, const QStringList &topics, const QString &clientId = QString(),
                   bool persistent = false);
    void disconnect();

    QList<Received> received() const;
    // The payloads received on one topic, in order.
    QList<QByteArray> payloads(const QString &topic) const;
    QString error() const { return m_error; }
    int connections() const;

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onSubscribe(mosquitto *, void *self, int mid, int count, const int *granted);
    static void onMessage(mosquitto *, void *self, const struct mosquitto_message *message);

    mosquitto *m_mosq = nullptr;
    QStringList m_topics;
    QString m_error;
    mutable QMutex m_mutex;
    QList<Received> m_received;
    int m_connections = 0;
    int m_subscriptions = 0;
};
