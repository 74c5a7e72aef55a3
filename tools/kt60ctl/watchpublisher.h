#pragma once

#include "mqttpublisher.h"
#include "readingmessages.h"

#include <QString>
#include <QVector>

#include <memory>

class CtlSession;

// What a watch with --mqtt publishes: each poll of the watched module under
// its id (the ID register in four hex digits, "3f2a"), the module's
// availability, and with --discovery Home Assistant's configuration. The
// log (stderr, the journal under systemd) gets one line per change of the
// broker's connection, of the module's answering and of the queue's
// overflow, never one per poll, and never the password.
class WatchPublisher
{
public:
    explicit WatchPublisher(CtlSession &session);
    ~WatchPublisher();
    WatchPublisher(const WatchPublisher &) = delete;
    WatchPublisher &operator=(const WatchPublisher &) = delete;

    // Checks the options and begins to connect; false after failing the run.
    bool start(int *status);

    // The module's id once read; until then its polls are not published
    // (they would have no topic).
    bool identified() const { return !m_moduleId.isEmpty(); }
    void identify(quint16 idRegister);

    // One poll: its time as the rows give it (ISO 8601 with the offset), the
    // channels' register values (empty when none came), its outcome as the
    // rows name it and its response time (-1: none).
    void poll(const QString &time, const QVector<quint16> &values, const QString &outcome, qint64 responseMs);

    // The module offline, then the gateway (the publisher's stop), and a
    // line with what came of the messages.
    void finish();

private:
    void stateChanged(MqttPublisher::State state, const QString &detail);
    void publish(const QList<MqttMessage> &messages);

    CtlSession &m_session;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<ReadingMessages> m_messages;
    QString m_moduleId;
    quint64 m_sequence = 0;
    qint64 m_lastPublishedMs = -1;
    QString m_lastState; // what a change of publishes at once under --rate-limit
    bool m_answering = true;
    bool m_lossLogged = false;
    quint64 m_droppedSeen = 0;
    bool m_dropNoted = false; // since the last connection
};
