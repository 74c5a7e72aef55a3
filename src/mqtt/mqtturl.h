#pragma once

#include <QString>

#include <optional>

// Where readings are published: mqtt://[user@]HOST[:PORT][/PREFIX], or
// mqtts:// for the same over TLS. The port defaults to 1883 (8883 for
// mqtts), the prefix to "kt60". The password never appears here: it comes
// from a file or the environment (MqttPublisher::Options).
struct MqttUrl
{
    static constexpr quint16 kPlainPort = 1883;
    static constexpr quint16 kTlsPort = 8883;

    bool tls = false;
    QString user;
    QString host;
    quint16 port = kPlainPort;
    QString prefix = QStringLiteral("kt60");

    // The URL, or nothing with the reason in *error.
    static std::optional<MqttUrl> parse(const QString &text, QString *error);
    // The URL as a user would write it again (no password; it has none).
    QString toString() const;
};

// Whether text can stand as one level of a topic a reading is published
// under: not empty, no '/', no wildcard ('+', '#'), no control character.
bool isTopicLevel(const QString &text);
