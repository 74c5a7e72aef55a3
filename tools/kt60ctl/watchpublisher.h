#pragma once

#include "mqttpublisher.h"
#include "readingmessages.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

class CtlSession;

// What a watch with --mqtt publishes: each poll of each watched station
// under its module's id (the ID register in four hex digits, "3f2a"), each
// module's availability, and with --discovery Home Assistant's configuration
// of each module. The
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

    // The id of the module at station once read; until then its polls are
    // not published (they would have no topic).
    bool identified(int station) const { return m_stations.contains(station); }
    void identify(int station, quint16 idRegister);

    // One poll of station: its time as the rows give it (ISO 8601 with the
    // offset), the channels' register values (empty when none came), its
    // outcome as the rows name it, its response time (-1: none) and the
    // alarms in force as the rows give them ("ch1-high", empty: none).
    void poll(int station, const QString &time, const QVector<quint16> &values, const QString &outcome,
              qint64 responseMs, const QString &alarm);

    // Every module offline, then the gateway (the publisher's stop), and a
    // line with what came of the messages.
    void finish();

private:
    void stateChanged(MqttPublisher::State state, const QString &detail);
    void publish(const QList<MqttMessage> &messages);

    CtlSession &m_session;
    std::unique_ptr<MqttPublisher> m_publisher;
    std::unique_ptr<ReadingMessages> m_messages;
    // What is published of the module at one station.
    struct Station
    {
        QString moduleId;
        quint64 sequence = 0; // of its poll messages, 1, 2, ...
        qint64 lastPublishedMs = -1;
        int lastState = -1; // what a change of publishes at once under --rate-limit
        bool answering = true;
    };
    QHash<int, Station> m_stations;
    QVector<int> m_order; // the stations in the order identified
    quint64 m_published = 0;
    bool m_lossLogged = false;
    quint64 m_droppedSeen = 0;
    bool m_dropNoted = false; // since the last connection
};
