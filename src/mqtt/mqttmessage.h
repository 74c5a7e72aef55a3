#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// One message to publish: its topic, its bytes, and whether the broker keeps
// it as the topic's last value for subscribers that come later.
struct MqttMessage
{
    MqttMessage(QString topic = QString(), QByteArray payload = QByteArray(), bool retain = false,
                QByteArray topicUtf8 = QByteArray())
        : topic(std::move(topic)), payload(std::move(payload)), retain(retain), topicUtf8(std::move(topicUtf8))
    {
    }

    QString topic;
    QByteArray payload;
    bool retain = false;
    // The topic as it goes on the wire, when whoever made the message had it
    // ready (the readings' topics are made once per module); empty: made
    // from topic when sent.
    QByteArray topicUtf8;

    QByteArray wireTopic() const { return topicUtf8.isEmpty() ? topic.toUtf8() : topicUtf8; }

    friend bool operator==(const MqttMessage &a, const MqttMessage &b)
    {
        return a.topic == b.topic && a.payload == b.payload && a.retain == b.retain;
    }
};
