#pragma once

#include "mqttmessage.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// One channel of a poll as it is published: a value in tenths of a degree,
// the module's sensor fault, or neither (no reading came).
struct PublishedChannel
{
    std::optional<int> tenths;
    bool fault = false;

    static PublishedChannel value(int tenths) { return {tenths, false}; }
    static PublishedChannel sensorFault() { return {std::nullopt, true}; }
    static PublishedChannel missing() { return {}; }
};

// What one poll of one module gave, as the gateway publishes it.
struct PublishedPoll
{
    quint64 sequence = 0;
    QDateTime time;
    QString timeText;       // the time as ISO 8601 already made; empty: from time
    int station = 0;
    QString moduleId;
    PublishedChannel channel[2];
    QString outcome;        // "ok", "fault", "timeout", ... as the CSV names it
    qint64 responseMs = -1; // -1: no reply
    QString alarm;          // the alarms in force as the rows give them; empty: none
};

// The topics and payloads of the readings under one prefix:
//   PREFIX/<module>/ch1, /ch2        the value in degrees ("-4.2"), retained;
//                                    nothing on a sensor fault
//   PREFIX/<module>/ch1/state, ...   "ok" or "fault", retained, on change
//   PREFIX/<module>/poll             one JSON object per poll, not retained
//   PREFIX/<module>/availability     "online"/"offline", retained, on change
//   PREFIX/gateway/availability      the gateway's own (the connection's will)
// and, with discovery on, the Home Assistant configuration of each channel
// (homeassistant/sensor/<unique id>/config, retained), the first time a
// module is seen. A module counts as online while its polls get a reply
// that reads its channels.
class ReadingMessages
{
public:
    static constexpr const char *kOnline = "online";
    static constexpr const char *kOffline = "offline";

    ReadingMessages(const QString &prefix, const QString &toolVersion, bool discovery);

    QString gatewayAvailabilityTopic() const;
    QString moduleTopic(const QString &moduleId, const QString &leaf) const;

    // The messages of one poll, in the order they go out. Empty when the
    // module id cannot stand in a topic (isTopicLevel()).
    QList<MqttMessage> poll(const PublishedPoll &poll);
    // A module that is no longer polled (or the gateway stopping): offline.
    QList<MqttMessage> moduleOffline(const QString &moduleId);

    // The Home Assistant configuration of one channel (0 or 1) of a module.
    MqttMessage discoveryConfig(const QString &moduleId, int station, int channel) const;
    static QString uniqueId(const QString &moduleId, int channel);
    // Degrees from tenths, as the value topics carry them: -42 gives "-4.2".
    static QByteArray degrees(int tenths);

private:
    // The topics of one module under the prefix, made once.
    enum Leaf { Availability, Value1, Value2, State1, State2, Poll, kLeaves };
    // Per module, what was last published of it; absent before its first
    // poll (which also sends its discovery).
    struct Published
    {
        bool usable = false; // its id can stand in a topic
        bool online = false;
        int state[2] = {-1, -1}; // of each channel (ChannelState); -1: none yet
        QString topic[kLeaves];
        QByteArray topicUtf8[kLeaves];
        QByteArray idJson; // the id as a JSON string, quoted
    };

    Published &module(const QString &moduleId);
    MqttMessage message(const Published &module, Leaf leaf, const QByteArray &payload, bool retain) const;
    // The poll's JSON object, into m_json.
    void pollJson(const PublishedPoll &poll, const Published &module, const int state[2]);

    QString m_prefix;
    QString m_version;
    bool m_discovery = false;
    QHash<QString, Published> m_published;
    QByteArray m_json; // reused from poll to poll
};
