/*
 * Turns each poll of a module into the MQTT messages that report it, and remembers per module what
 * was last said so that availability and channel states go out only on change. poll() leads:
 * module() finds or makes the module's record with its ready topics, discoveryConfig() describes
 * the channels on first sight, and pollJson() writes the JSON through TextWriter into a buffer
 * kept between calls. Nothing is sent here; the caller gets a list in the order to publish it. The
 * record changes as the list is made, so a list that is thrown away is not made up for by later
 * polls.
 */
#include "readingmessages.h"

#include "mqtturl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <charconv>
#include <cstring>

namespace {

// Indexed by channel, 0 or 1. The names are part of the unique ids too, so with other names Home
// Assistant would see new sensors.
const char *const kChannelNames[2] = {"ch1", "ch2"};

// What the JSON and the state topics say of a channel.
enum ChannelState { StateOk, StateFault, StateMissing };
// Indexed by ChannelState: the order must follow the enum.
const char *const kStateNames[] = {"ok", "fault", "missing"};

ChannelState channelState(const PublishedChannel &channel)
{
    // A fault wins over a value, should a channel carry both.
    if (channel.fault)
        return StateFault;
    return channel.tenths ? StateOk : StateMissing;
}

// The topic's characters Home Assistant allows in a discovery node id.
QString discoveryNode(const QString &text)
{
    // One UTF-16 unit in, one out: "A.7" gives "A_7".
    QString node;
    for (const QChar c : text)
        node += (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'-')) ? c : QChar(u'_');
    return node;
}

// The JSON of a poll is written here by hand, once per poll of each module:
// as QJsonDocument's compact form writes it (keys in order, strings escaped
// alike, numbers in their shortest form), without its tree, into room made
// beforehand (boundOf()).
class TextWriter
{
public:
    // Only the write position is kept, and no write is checked against an end: the room behind it
    // must suffice for all that is put. No closing zero is written; end() tells where the text
    // stops.
    explicit TextWriter(char *at) : m_at(at) {}
    char *end() const { return m_at; }

    // A string written as JSON takes at most this many bytes a UTF-16 unit
    // ("\u001f"), and two for its quotes.
    static qsizetype boundOf(QStringView text) { return 6 * text.size() + 2; }

    TextWriter &put(char c)
    {
        *m_at++ = c;
        return *this;
    }
    template<std::size_t N>
    TextWriter &put(const char (&text)[N])
    {
        // N counts the literal's closing zero, which is left out.
        std::memcpy(m_at, text, N - 1);
        m_at += N - 1;
        return *this;
    }
    TextWriter &put(const QByteArray &bytes)
    {
        std::memcpy(m_at, bytes.constData(), std::size_t(bytes.size()));
        m_at += bytes.size();
        return *this;
    }
    TextWriter &putInteger(qint64 value)
    {
        // The longest qint64 has 20 characters, a sign and 19 digits, so the result needs no check
        // for lack of room.
        m_at = std::to_chars(m_at, m_at + 24, value).ptr;
        return *this;
    }
    // Degrees from tenths in the shortest form that reads back as
    // tenths / 10.0: -42 "-4.2", 250 "25" (JSON) or "25.0" (the value
    // topics, withZero).
    TextWriter &putDegrees(int tenths, bool withZero)
    {
        // The sign is written apart because the division would lose it: -4 / 10 is 0, yet -4
        // tenths must give "-0.4".
        const int magnitude = tenths < 0 ? -tenths : tenths;
        if (tenths < 0)
            put('-');
        putInteger(magnitude / 10);
        if (withZero || magnitude % 10 != 0)
            put('.').put(char('0' + magnitude % 10));
        return *this;
    }
    TextWriter &putJsonString(QStringView text)
    {
        static const char hex[] = "0123456789abcdef";
        put('"');
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u >= 0x80) {
                // As UTF-8 (at most three bytes a unit), a pair of
                // surrogates together.
                const qsizetype length = QChar::isHighSurrogate(u) && i + 1 < text.size() ? 2 : 1;
                put(text.mid(i, length).toUtf8());
                // The loop's own step passes the first unit; this passes the second of a pair.
                i += length - 1;
            } else if (u == u'"' || u == u'\\') {
                put('\\').put(char(u));
            } else if (u >= 0x20) {
                put(char(u));
            } else {
                put('\\');
                switch (u) {
                case u'\b': put('b'); break;
                case u'\f': put('f'); break;
                case u'\n': put('n'); break;
                case u'\r': put('r'); break;
                case u'\t': put('t'); break;
                // u is below 0x20 here, so the first digit is 0 or 1: 0x1f gives "u001f" after the
                // backslash.
                default: put("u00").put(hex[u >> 4]).put(hex[u & 0xf]); break;
                }
            }
        }
        return put('"');
    }

private:
    char *m_at;
};

// Bytes of a literal, not copied.
QByteArray staticBytes(const char *text)
{
    // The array points at text without owning it, so text must outlive every copy of the message
    // that carries it. The callers pass string constants; a local buffer would not do.
    return QByteArray::fromRawData(text, qsizetype(std::strlen(text)));
}

} // namespace

ReadingMessages::ReadingMessages(const QString &prefix, const QString &toolVersion, bool discovery)
    : m_prefix(prefix), m_version(toolVersion), m_discovery(discovery)
{
}

QString ReadingMessages::gatewayAvailabilityTopic() const
{
    // discoveryConfig() names this topic to Home Assistant, so it must be the one MqttPublisher
    // uses for its will and its "online".
    return m_prefix + QStringLiteral("/gateway/availability");
}

QString ReadingMessages::moduleTopic(const QString &moduleId, const QString &leaf) const
{
    return m_prefix + u'/' + moduleId + u'/' + leaf;
}

QByteArray ReadingMessages::degrees(int tenths)
{
    // 16 bytes suffice: a sign, nine digits, the point and one more digit make 12.
    char text[16];
    const char *end = TextWriter(text).putDegrees(tenths, true).end();
    return QByteArray(text, end - text);
}

QString ReadingMessages::uniqueId(const QString &moduleId, int channel)
{
    // Module "A.7", channel 0, gives "kt60_A_7_ch1". Home Assistant knows a sensor by this id from
    // one run to the next, so its form must stay.
    return QStringLiteral("kt60_%1_%2").arg(discoveryNode(moduleId), QLatin1String(kChannelNames[channel]));
}

MqttMessage ReadingMessages::discoveryConfig(const QString &moduleId, int station, int channel) const
{
    const QString channelName = QLatin1String(kChannelNames[channel]);
    const QString unique = uniqueId(moduleId, channel);
    // Both channels of a module give the same identifier, which makes Home Assistant show them as
    // one device.
    QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("kt60_") + discoveryNode(moduleId)}},
        // Home Assistant's device has no field for a bus address; the name
        // carries it.
        {QStringLiteral("name"), QStringLiteral("KT60 %1 (station %2)").arg(moduleId).arg(station)},
        {QStringLiteral("model"), QStringLiteral("KT60")},
        {QStringLiteral("serial_number"), moduleId},
        {QStringLiteral("sw_version"), m_version},
    };
    // Home Assistant's state_topic is the topic of the value, PREFIX/<module>/ch1, not the
    // ch1/state topic. The availability payloads need no entry, since kOnline and kOffline are the
    // words it expects by default.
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
    // Retained, so that Home Assistant finds the sensors again after a restart of its own.
    return {QStringLiteral("homeassistant/sensor/%1/config").arg(unique),
            QJsonDocument(config).toJson(QJsonDocument::Compact), true};
}

// The reference points into the hash and holds only until the next insertion, so no other module
// may be looked up while it is in use.
ReadingMessages::Published &ReadingMessages::module(const QString &moduleId)
{
    auto known = m_published.find(moduleId);
    if (known != m_published.end())
        return *known;
    Published module;
    // An id that cannot stand in a topic is recorded as well, with its topics left empty; poll()
    // and moduleOffline() test usable before they touch them.
    module.usable = isTopicLevel(moduleId);
    if (module.usable) {
        // In the order of the Leaf enum, which indexes topic and topicUtf8.
        const QString leaves[kLeaves] = {QStringLiteral("availability"), QStringLiteral("ch1"),
                                         QStringLiteral("ch2"),          QStringLiteral("ch1/state"),
                                         QStringLiteral("ch2/state"),    QStringLiteral("poll")};
        for (int leaf = 0; leaf < kLeaves; ++leaf) {
            module.topic[leaf] = moduleTopic(moduleId, leaves[leaf]);
            module.topicUtf8[leaf] = module.topic[leaf].toUtf8();
        }
        // Room for the worst case first, then cut to what was written: "K7" gets 14 bytes and
        // keeps 4, quotes included.
        module.idJson.resize(TextWriter::boundOf(moduleId));
        module.idJson.truncate(TextWriter(module.idJson.data()).putJsonString(moduleId).end()
                               - module.idJson.constData());
    }
    return *m_published.insert(moduleId, module);
}

MqttMessage ReadingMessages::message(const Published &module, Leaf leaf, const QByteArray &payload,
                                     bool retain) const
{
    return {module.topic[leaf], payload, retain, module.topicUtf8[leaf]};
}

void ReadingMessages::pollJson(const PublishedPoll &poll, const Published &module, const int state[2])
{
    const QString time = poll.timeText.isEmpty() ? poll.time.toString(Qt::ISODateWithMs) : poll.timeText;
    // The keys, the numbers and the states take less than this.
    constexpr qsizetype kFixed = 256;
    // TextWriter does not check its room, so each string of free length needs its own term here,
    // and a new key must still fit in kFixed: the present ones, with the longest numbers, take
    // about 205 bytes.
    m_json.resize(kFixed + module.idJson.size() + TextWriter::boundOf(poll.alarm) + TextWriter::boundOf(poll.outcome)
                  + TextWriter::boundOf(time));
    TextWriter out(m_json.data());
    out.put("{\"alarm\":").putJsonString(poll.alarm);
    for (int channel = 0; channel < 2; ++channel) {
        const PublishedChannel &reading = poll.channel[channel];
        // A channel at -42 tenths without a fault adds "ch1":-4.2 and "ch1_state":"ok"; one
        // without a value adds null.
        out.put(",\"ch").put(char('1' + channel)).put("\":");
        if (reading.tenths)
            out.putDegrees(*reading.tenths, false);
        else
            out.put("null");
        out.put(",\"ch").put(char('1' + channel)).put("_state\":\"");
        out.put(staticBytes(kStateNames[state[channel]]));
        out.put('"');
    }
    // idJson is already escaped and quoted; putJsonString() would do it twice.
    out.put(",\"module\":").put(module.idJson);
    out.put(",\"outcome\":").putJsonString(poll.outcome);
    out.put(",\"response_ms\":");
    if (poll.responseMs < 0)
        out.put("null");
    else
        out.putInteger(poll.responseMs);
    out.put(",\"seq\":").putInteger(qint64(poll.sequence));
    out.put(",\"station\":").putInteger(poll.station);
    out.put(",\"time\":").putJsonString(time).put('}');
    m_json.truncate(out.end() - m_json.constData()); // keeps its room
}

QList<MqttMessage> ReadingMessages::poll(const PublishedPoll &poll)
{
    QList<MqttMessage> messages;
    // Asked before module(), which inserts the id and so makes it known.
    const bool first = !m_published.contains(poll.moduleId);
    Published &published = module(poll.moduleId);
    if (!published.usable)
        return messages;
    // At most one availability, two values, two states and the JSON make 6; the two discovery
    // messages of a first poll make 8.
    messages.reserve(first ? 8 : 6);
    if (first && m_discovery) {
        for (int channel = 0; channel < 2; ++channel)
            messages.append(discoveryConfig(poll.moduleId, poll.station, channel));
    }

    // A sensor fault counts as an answer, since the module did reply. Only a poll with neither
    // value nor fault on both channels, such as a timeout, takes the module offline.
    const bool answered = poll.channel[0].tenths || poll.channel[0].fault || poll.channel[1].tenths
                          || poll.channel[1].fault;
    // online starts as false, so without first a module that is silent at its first poll would
    // never be reported offline.
    if (first || published.online != answered) {
        published.online = answered;
        messages.append(message(published, Availability, staticBytes(answered ? kOnline : kOffline),
                                true));
    }

    // "missing" appears in the JSON alone. The state topics skip it and keep what they had: ok,
    // missing, ok sends "ok" once, while ok, missing, fault sends both.
    const int state[2] = {channelState(poll.channel[0]), channelState(poll.channel[1])};
    for (int channel = 0; channel < 2; ++channel) {
        // A value goes out at every poll that has one, changed or not. Without one nothing is
        // sent, and the broker keeps the last value.
        const PublishedChannel &reading = poll.channel[channel];
        if (reading.tenths)
            messages.append(message(published, channel == 0 ? Value1 : Value2, degrees(*reading.tenths), true));
        // Retained, so sent when it changes: a subscriber that comes later
        // gets the last one all the same.
        if ((reading.tenths || reading.fault) && published.state[channel] != state[channel]) {
            published.state[channel] = state[channel];
            messages.append(message(published, channel == 0 ? State1 : State2,
                                    staticBytes(kStateNames[state[channel]]), true));
        }
    }
    // Goes out for every poll of a usable module, whatever it gave. A steady poll with two values
    // thus makes three messages: ch1, ch2 and this.
    pollJson(poll, published, state);
    // A copy of its own, the size of the text: m_json keeps its room.
    messages.append(message(published, Poll, QByteArray(m_json.constData(), m_json.size()), false));
    return messages;
}

QList<MqttMessage> ReadingMessages::moduleOffline(const QString &moduleId)
{
    const auto known = m_published.find(moduleId);
    if (known == m_published.end()) {
        // Never polled: its first poll still sends its discovery.
        if (!isTopicLevel(moduleId))
            return {};
        return {{moduleTopic(moduleId, QStringLiteral("availability")), QByteArray(kOffline), true}};
    }
    if (!known->usable)
        return {};
    // Noted so that the next answered poll sends "online" again. The channel states stay as they
    // are, because the broker still retains them.
    known->online = false;
    return {message(*known, Availability, staticBytes(kOffline), true)};
}
