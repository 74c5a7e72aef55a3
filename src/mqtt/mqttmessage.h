#pragma once

#include <QByteArray>
#include <QString>

// One message to publish: its topic, its bytes, and whether the broker keeps
// it as the topic's last value for subscribers that come later.
struct MqttMessage
{
    QString topic;
    QByteArray payload;
    bool retain = false;

    friend bool operator==(const MqttMessage &a, const MqttMessage &b)
    {
        return a.topic == b.topic && a.payload == b.payload && a.retain == b.retain;
    }
};
