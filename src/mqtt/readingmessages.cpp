#include "readingmessages.h"

#include "mqtturl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char *const kChannelNames[2] = {"ch1", "ch2"};

QJsonValue channelJson(const PublishedChannel &channel)
{
    return channel.tenths ? QJsonValue(*channel.tenths / 10.0) : QJsonValue(QJsonValue::Null);
}

QString channelState(const PublishedChannel &channel)
{
    if (channel.fault)
        return QStringLiteral("fault");
    return channel.tenths ? QStringLiteral("ok") : QStringLiteral("missing");
}

// The topic's characters Home Assistant allows in a discovery node id.
QString discoveryNode(const QString &text)
{
    QString node;
    for (const QChar c : text)
        node += (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'-')) ? c : QChar(u'_');
    return node;
}

} // namespace

ReadingMessages::ReadingMessages(const QString &prefix, const QString &toolVersion, bool discovery)
    : m_prefix(prefix), m_version(toolVersion), m_discovery(discovery)
{
}

QString ReadingMessages::gatewayAvailabilityTopic() const
{
    return m_prefix + QStringLiteral("/gateway/availability");
}

QString ReadingMessages::moduleTopic(const QString &moduleId, const QString &leaf) const
{
    return m_prefix + u'/' + moduleId + u'/' + leaf;
}

QByteArray ReadingMessages::degrees(int tenths)
{
    const int magnitude = tenths < 0 ? -tenths : tenths;
    QByteArray text = tenths < 0 ? QByteArray("-") : QByteArray();
    return text + QByteArray::number(magnitude / 10) + '.' + QByteArray::number(magnitude % 10);
}

QString ReadingMessages::uniqueId(const QString &moduleId, int channel)
{
    return QStringLiteral("kt60_%1_%2").arg(discoveryNode(moduleId), QLatin1String(kChannelNames[channel]));
}

MqttMessage ReadingMessages::discoveryConfig(const QString &moduleId, int station, int channel) const
{
    const QString channelName = QLatin1String(kChannelNames[channel]);
    const QString unique = uniqueId(moduleId, channel);
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("kt60_") + discoveryNode(moduleId)}},
        // Home Assistant's device has no field for a bus address; the name
        // carries it.
        {QStringLiteral("name"), QStringLiteral("KT60 %1 (station %2)").arg(moduleId).arg(station)},
        {QStringLiteral("model"), QStringLiteral("KT60")},
        {QStringLiteral("serial_number"), moduleId},
        {QStringLiteral("sw_version"), m_version},
    };
    QJsonObject config{
        {QStringLiteral("name"), channelName.toUpper()},
        {QStringLiteral("unique_id"), unique},
        {QStringLiteral("object_id"), unique},
        {QStringLiteral("state_topic"), moduleTopic(moduleId, channelName)},
        {QStringLiteral("device_class"), QStringLiteral("temperature")},
        {QStringLiteral("unit_of_measurement"), QStringLiteral("°C")},
        {QStringLiteral("state_class"), QStringLiteral("measurement")},
        {QStringLiteral("suggested_display_precision"), 1},
        {QStringLiteral("availability"),
         QJsonArray{QJsonObject{{QStringLiteral("topic"), gatewayAvailabilityTopic()}},
                    QJsonObject{{QStringLiteral("topic"), moduleTopic(moduleId, QStringLiteral("availability"))}}}},
        // A sensor is available only while both the gateway and its module are.
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), device},
        {QStringLiteral("origin"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("kt60ctl")}, {QStringLiteral("sw_version"), m_version}}},
    };
    return {QStringLiteral("homeassistant/sensor/%1/config").arg(unique),
            QJsonDocument(config).toJson(QJsonDocument::Compact), true};
}

QList<MqttMessage> ReadingMessages::poll(const PublishedPoll &poll)
{
    QList<MqttMessage> messages;
    if (!isTopicLevel(poll.moduleId))
        return messages;

    auto known = m_published.find(poll.moduleId);
    const bool first = known == m_published.end();
    if (first) {
        if (m_discovery) {
            for (int channel = 0; channel < 2; ++channel)
                messages.append(discoveryConfig(poll.moduleId, poll.station, channel));
        }
        known = m_published.insert(poll.moduleId, Published());
    }
    Published &published = *known;

    const bool answered = poll.channel[0].tenths || poll.channel[0].fault || poll.channel[1].tenths
                          || poll.channel[1].fault;
    if (first || published.online != answered) {
        published.online = answered;
        messages.append({moduleTopic(poll.moduleId, QStringLiteral("availability")),
                         answered ? QByteArray(kOnline) : QByteArray(kOffline), true});
    }

    QJsonObject json{
        {QStringLiteral("seq"), qint64(poll.sequence)},
        {QStringLiteral("time"), poll.timeText.isEmpty() ? poll.time.toString(Qt::ISODateWithMs) : poll.timeText},
        {QStringLiteral("station"), poll.station},
        {QStringLiteral("module"), poll.moduleId},
        {QStringLiteral("outcome"), poll.outcome},
        {QStringLiteral("response_ms"), poll.responseMs < 0 ? QJsonValue(QJsonValue::Null)
                                                             : QJsonValue(qint64(poll.responseMs))},
        {QStringLiteral("alarm"), poll.alarm},
    };
    for (int channel = 0; channel < 2; ++channel) {
        const PublishedChannel &reading = poll.channel[channel];
        const QString name = QLatin1String(kChannelNames[channel]);
        json.insert(name, channelJson(reading));
        json.insert(name + QStringLiteral("_state"), channelState(reading));
        if (reading.tenths)
            messages.append({moduleTopic(poll.moduleId, name), degrees(*reading.tenths), true});
        // Retained, so sent when it changes: a subscriber that comes later
        // gets the last one all the same.
        if ((reading.tenths || reading.fault) && published.state[channel] != channelState(reading)) {
            published.state[channel] = channelState(reading);
            messages.append({moduleTopic(poll.moduleId, name + QStringLiteral("/state")),
                             published.state[channel].toUtf8(), true});
        }
    }
    messages.append({moduleTopic(poll.moduleId, QStringLiteral("poll")),
                     QJsonDocument(json).toJson(QJsonDocument::Compact), false});
    return messages;
}

QList<MqttMessage> ReadingMessages::moduleOffline(const QString &moduleId)
{
    if (!isTopicLevel(moduleId))
        return {};
    if (const auto known = m_published.find(moduleId); known != m_published.end())
        known->online = false;
    return {{moduleTopic(moduleId, QStringLiteral("availability")), QByteArray(kOffline), true}};
}
