/*
 * Turns the polls of a watch into MQTT messages and reduces connection trouble to a few log lines.
 * start() has to succeed first, since it creates the m_publisher and m_messages that the other
 * calls use. identify() then enters a station in m_stations, and poll() ignores a station not
 * entered there. poll() and finish() both send through the private publish(), which also watches
 * the publisher's count of dropped messages.
 */
#include "watchpublisher.h"

#include "ctlexit.h"
#include "ctlsession.h"
#include "ctloptions.h"

#include <QElapsedTimer>

namespace {

// Has to be compared before the conversion to signed, or it would go out as a reading of -2048.
constexpr quint16 kSensorFault = 0xF800;
constexpr std::chrono::seconds kStopWait{3};

// A vector too short for channel i, or empty after a poll without an answer, gives missing()
// rather than a zero. Other registers are read as two's complement, so 0xFFFF becomes -1.
PublishedChannel channelOf(const QVector<quint16> &values, int i)
{
    if (i >= values.size())
        return PublishedChannel::missing();
    if (values.at(i) == kSensorFault)
        return PublishedChannel::sensorFault();
    return PublishedChannel::value(qint16(values.at(i)));
}

// Counts from the first call, so results are never negative and -1 in lastPublishedMs can stand
// for "nothing published yet".
qint64 steadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

WatchPublisher::WatchPublisher(CtlSession &session) : m_session(session) {}

WatchPublisher::~WatchPublisher() = default;

bool WatchPublisher::start(int *status)
{
    const CtlOptions &o = m_session.options();
    QString error;
    const auto url = MqttUrl::parse(o.mqttUrl, &error);
    if (!url) {
        *status = m_session.fail(kExitUsage, QStringLiteral("watch: --mqtt: %1").arg(error));
        return false;
    }
    MqttPublisher::Options options;
    options.qos = o.qos;
    options.caFile = o.caFile;
    options.certFile = o.certFile;
    options.keyFile = o.keyFile;
    options.passwordFile = o.passwordFile;
    options.spoolDir = o.spoolDir;
    m_publisher = std::make_unique<MqttPublisher>(*url, options);
    m_messages = std::make_unique<ReadingMessages>(url->prefix, QStringLiteral(KT60_VERSION), o.discovery);
    // Connected before m_publisher->start(), so that no state reported during the start is lost.
    // With the publisher as context object, the lambdas holding this are disconnected when it is
    // destroyed.
    QObject::connect(m_publisher.get(), &MqttPublisher::stateChanged, m_publisher.get(),
                     [this](MqttPublisher::State state, const QString &detail) { stateChanged(state, detail); });
    QObject::connect(m_publisher.get(), &MqttPublisher::messageRefused, m_publisher.get(),
                     [this](const QString &topic, const QString &why) {
                         m_session.note(QStringLiteral("mqtt: %1 refused: %2").arg(topic, why));
                     });
    if (!m_publisher->start(&error)) {
        *status = m_session.fail(kExitUsage, QStringLiteral("watch: --mqtt: %1").arg(error));
        return false;
    }
    return true;
}

void WatchPublisher::stateChanged(MqttPublisher::State state, const QString &detail)
{
    // While the broker stays away the publisher tries again and again; the
    // log says the loss once and the return once.
    switch (state) {
    case MqttPublisher::State::Connecting:
        return;
    case MqttPublisher::State::Waiting:
        // Waiting, Connecting, Waiting, Connected gives two lines: the first Waiting and the
        // Connected.
        if (m_lossLogged)
            return;
        m_lossLogged = true;
        break;
    case MqttPublisher::State::Connected:
        m_lossLogged = false;
        // A new connection lets a later overflow be noted again.
        m_dropNoted = false;
        break;
    case MqttPublisher::State::Stopped:
        break;
    }
    m_session.note(QStringLiteral("mqtt: %1").arg(detail));
}

// Meant to be called once per station, after start(): each call appends to m_order, and finish()
// sends one offline message per entry. The id is padded to four digits, so 0x2A becomes "002a".
void WatchPublisher::identify(int station, quint16 idRegister)
{
    Station &s = m_stations[station];
    s.moduleId = QStringLiteral("%1").arg(idRegister, 4, 16, QLatin1Char('0'));
    m_order.append(station);
    m_session.note(QStringLiteral("mqtt: the module at station %1 is %2, published under %3")
                       .arg(station)
                       .arg(s.moduleId, m_messages->moduleTopic(s.moduleId, QStringLiteral("#"))));
}

void WatchPublisher::publish(const QList<MqttMessage> &messages)
{
    m_publisher->publish(messages);
    const quint64 dropped = m_publisher->counters().dropped;
    if (dropped > m_droppedSeen && !m_dropNoted) {
        m_dropNoted = true;
        m_session.note(QStringLiteral("mqtt: the queue is full; the oldest messages are dropped and counted"));
    }
    // Follows the total even while the note is held back. If 5 drops were noted and the total then
    // grew to 9, a reconnect alone logs nothing; the tenth drop does.
    m_droppedSeen = dropped;
}

void WatchPublisher::poll(int station, const QString &time, const QVector<quint16> &values,
                          const QString &outcome, qint64 responseMs, const QString &alarm)
{
    const auto found = m_stations.find(station);
    if (found == m_stations.end())
        return;
    Station &s = *found;
    PublishedPoll poll;
    poll.timeText = time;
    poll.station = station;
    poll.moduleId = s.moduleId;
    poll.channel[0] = channelOf(values, 0);
    poll.channel[1] = channelOf(values, 1);
    poll.outcome = outcome;
    poll.responseMs = responseMs;
    poll.alarm = alarm;

    // Judged by the values alone; outcome only explains the loss in the log. Stations begin as
    // answering, so a first good poll logs nothing and a first empty one logs a loss.
    const bool answering = !values.isEmpty();
    if (answering != s.answering) {
        s.answering = answering;
        m_session.note(answering
                           ? QStringLiteral("mqtt: module %1 at station %2 answers again").arg(s.moduleId).arg(station)
                           : QStringLiteral("mqtt: module %1 at station %2 stopped answering (%3)")
                                 .arg(s.moduleId)
                                 .arg(station)
                                 .arg(outcome));
    }

    // Under --rate-limit a poll goes once the time has passed, or at once
    // when the module's answering or a channel's fault changed.
    const int state = int(answering) | int(poll.channel[0].fault) << 1 | int(poll.channel[1].fault) << 2;
    const qint64 now = steadyMs();
    const qint64 limit = m_session.options().rateLimit.count();
    // An answering module with a fault on channel 2 only has state 1 | 4 = 5; going there from 1
    // publishes at once. With a limit of 10000, a last publication at 4000 and now at 9000, an
    // unchanged state is held back. The alarm is not part of the state, so its change alone waits.
    // A limit of 0 lets each poll through, as does a station's first.
    if (limit > 0 && s.lastPublishedMs >= 0 && now - s.lastPublishedMs < limit && state == s.lastState)
        return;
    // Updated only for polls that go out, so the limit runs from the last published one and
    // held-back polls leave no gaps in the sequence.
    s.lastPublishedMs = now;
    s.lastState = state;
    poll.sequence = ++s.sequence;
    ++m_published;
    publish(m_messages->poll(poll));
}

void WatchPublisher::finish()
{
    // Null when start() was not called or refused the URL; there is nothing to close then.
    if (!m_publisher)
        return;
    // Queued before stop(), which gets up to kStopWait to finish.
    for (const int station : std::as_const(m_order))
        publish(m_messages->moduleOffline(m_stations.value(station).moduleId));
    m_publisher->stop(kStopWait);
    // Read after the stop, so that what was acknowledged during it counts. Polls and messages are
    // different units, as one poll may make several messages.
    const MqttPublisher::Counters c = m_publisher->counters();
    m_session.note(QStringLiteral("mqtt: %1 polls published, %2 messages acknowledged, %3 dropped, %4 left waiting")
                       .arg(m_published)
                       .arg(c.delivered)
                       .arg(c.dropped)
                       .arg(m_publisher->waiting() + m_publisher->inFlight()));
}
