#pragma once

#include "messagequeue.h"
#include "mqttmessage.h"
#include "mqtturl.h"

#include <QList>
#include <QObject>
#include <QHash>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

struct mosquitto;
class QSocketNotifier;

// Publishes messages to one broker and keeps at it. Runs on the thread's
// event loop: libmosquitto's socket is watched by socket notifiers (read
// always, write while the library has bytes to send) and a timer drives its
// keep-alive, so every callback comes on this thread and the queue needs no
// lock. Its connection's will sets PREFIX/gateway/availability "offline"
// (retained); on each connection it publishes "online" there.
//
// publish() never blocks and never fails for want of a broker: messages
// wait in a MessageQueue (Options: memory and spool sizes) and go out in
// order once connected, at most kInFlight of them unacknowledged at a time;
// those handed over within Options::coalesce leave in one TCP segment.
// A lost connection is tried again after a back-off that doubles from
// reconnectMin to reconnectMax. Messages the library already holds when the
// connection goes (sent and not yet acknowledged, or handed over just as it
// went: MOSQ_ERR_NO_CONN, or a write that met the broken connection,
// MOSQ_ERR_ERRNO) are the library's to send again on the next connection,
// before the queue goes on; they are counted as handed over, never queued a
// second time.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    enum class State { Stopped, Connecting, Connected, Waiting };
    Q_ENUM(State)

    static constexpr int kInFlight = 100;
    static constexpr std::chrono::milliseconds kCoalesce{20};

    struct Options
    {
        QString clientId;          // empty: one the library makes up
        int qos = 1;               // 0, 1 or 2
        QString caFile;            // mqtts: the broker's CA; empty: the system's
        QString certFile;          // mqtts: a client certificate, with keyFile
        QString keyFile;
        QString passwordFile;      // its first line is the password
        QString passwordVariable = QStringLiteral("KT60_MQTT_PASSWORD"); // else from here
        int memoryQueue = MessageQueue::kDefaultMemoryLimit;
        QString spoolDir;          // empty: no spool
        qint64 spoolBytes = MessageQueue::kDefaultSpoolLimit;
        std::chrono::milliseconds reconnectMin{500};
        std::chrono::milliseconds reconnectMax{30000};
        std::chrono::seconds keepAlive{30};
        // How long the messages handed over may wait for those that follow,
        // to leave with them in one segment (0: those of one publish()
        // call, at the next turn of the event loop).
        std::chrono::milliseconds coalesce{kCoalesce};
    };

    struct Counters
    {
        quint64 published = 0; // handed to publish()
        quint64 handedOver = 0; // given to the library
        quint64 delivered = 0;  // acknowledged by the broker (QoS 0: sent)
        quint64 dropped = 0;    // the queue's oldest, when it was full
        quint64 failed = 0;     // refused by the library (a topic it will not take)
    };

    MqttPublisher(const MqttUrl &url, const Options &options, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Checks the options, reads the password and begins to connect; false
    // with the reason in *error (nothing is retried then).
    bool start(QString *error);
    // Sends what waits, as far as it can within wait, then publishes
    // "offline" on the gateway's topic and disconnects (a second more at
    // most). What is then still queued goes to the spool, if there is one.
    void stop(std::chrono::milliseconds wait = std::chrono::seconds(2));

    void publish(const MqttMessage &message);
    void publish(const QList<MqttMessage> &messages);

    State state() const { return m_state; }
    QString availabilityTopic() const;
    // Messages in the queue, not yet given to the library.
    qint64 waiting() const { return m_queue.size(); }
    // Given to the library and not yet acknowledged.
    qint64 inFlight() const { return qint64(m_inFlight.size()); }
    Counters counters() const;

signals:
    // One line per change of the connection, for the log; never the password.
    void stateChanged(MqttPublisher::State state, const QString &detail);
    // Every message given so far has been acknowledged.
    void drained();
    // The library would not take a message (a topic or payload it refuses).
    void messageRefused(const QString &topic, const QString &why);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);

    void setState(State state, const QString &detail);
    void connectNow();
    void watchSocket();
    void unwatchSocket();
    void lost(const QString &why);
    void readSocket();
    void writeSocket();
    void housekeeping();
    void updateWrite();
    void pump();
    void schedulePump();
    bool handOver(const MqttMessage &message);
    void holdInFlight(int mid, const MqttMessage &message);
    void cork();
    void uncork();

    MqttUrl m_url;
    Options m_options;
    mosquitto *m_mosq = nullptr;
    State m_state = State::Stopped;
    MessageQueue m_queue;
    // What the library holds and the broker has not acknowledged, in the
    // order handed over (the order acknowledgements come in, mostly), for
    // the spool at the end.
    struct InFlight
    {
        int mid = 0;
        MqttMessage message;
    };
    std::deque<InFlight> m_inFlight;
    Counters m_counters;
    bool m_announce = false;
    bool m_everConnected = false;
    std::chrono::milliseconds m_backOff;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QTimer m_misc;
    QTimer m_retry;
    QTimer m_pump;
    int m_corked = -1; // the socket while corked
    QTimer m_uncork;
};
