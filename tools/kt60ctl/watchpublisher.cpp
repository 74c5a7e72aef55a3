#include "watchpublisher.h"

#include "ctlexit.h"
#include "ctlsession.h"
#include "ctloptions.h"

#include <QElapsedTimer>

namespace {

constexpr quint16 kSensorFault = 0xF800;
constexpr std::chrono::seconds kStopWait{3};

PublishedChannel channelOf(const QVector<quint16> &values, int i)
{
    if (i >= values.size())
        return PublishedChannel::missing();
    if (values.at(i) == kSensorFault)
        return PublishedChannel::sensorFault();
    return PublishedChannel::value(qint16(values.at(i)));
}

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
        if (m_lossLogged)
            return;
        m_lossLogged = true;
        break;
    case MqttPublisher::State::Connected:
        m_lossLogged = false;
        m_dropNoted = false;
        break;
    case MqttPublisher::State::Stopped:
        break;
    }
    m_session.note(QStringLiteral("mqtt: %1").arg(detail));
}

void WatchPublisher::identify(quint16 idRegister)
{
    m_moduleId = QStringLiteral("%1").arg(idRegister, 4, 16, QLatin1Char('0'));
    m_session.note(QStringLiteral("mqtt: the module at station %1 is %2, published under %3")
                       .arg(m_session.station())
                       .arg(m_moduleId, m_messages->moduleTopic(m_moduleId, QStringLiteral("#"))));
}

void WatchPublisher::publish(const QList<MqttMessage> &messages)
{
    m_publisher->publish(messages);
    const quint64 dropped = m_publisher->counters().dropped;
    if (dropped > m_droppedSeen && !m_dropNoted) {
        m_dropNoted = true;
        m_session.note(QStringLiteral("mqtt: the queue is full; the oldest messages are dropped and counted"));
    }
    m_droppedSeen = dropped;
}

void WatchPublisher::poll(const QString &time, const QVector<quint16> &values, const QString &outcome,
                          qint64 responseMs)
{
    if (!identified())
        return;
    PublishedPoll poll;
    poll.timeText = time;
    poll.station = m_session.station();
    poll.moduleId = m_moduleId;
    poll.channel[0] = channelOf(values, 0);
    poll.channel[1] = channelOf(values, 1);
    poll.outcome = outcome;
    poll.responseMs = responseMs;
    poll.alarm = poll.channel[0].fault || poll.channel[1].fault;

    const bool answering = !values.isEmpty();
    if (answering != m_answering) {
        m_answering = answering;
        m_session.note(answering ? QStringLiteral("mqtt: module %1 answers again").arg(m_moduleId)
                                 : QStringLiteral("mqtt: module %1 stopped answering (%2)").arg(m_moduleId, outcome));
    }

    // Under --rate-limit a poll goes once the time has passed, or at once
    // when the module's answering or a channel's fault changed.
    const QString state = QStringLiteral("%1%2%3").arg(answering).arg(poll.channel[0].fault).arg(poll.channel[1].fault);
    const qint64 now = steadyMs();
    const qint64 limit = m_session.options().rateLimit.count();
    if (limit > 0 && m_lastPublishedMs >= 0 && now - m_lastPublishedMs < limit && state == m_lastState)
        return;
    m_lastPublishedMs = now;
    m_lastState = state;
    poll.sequence = ++m_sequence;
    publish(m_messages->poll(poll));
}

void WatchPublisher::finish()
{
    if (!m_publisher)
        return;
    if (identified())
        publish(m_messages->moduleOffline(m_moduleId));
    m_publisher->stop(kStopWait);
    const MqttPublisher::Counters c = m_publisher->counters();
    m_session.note(QStringLiteral("mqtt: %1 polls published, %2 messages acknowledged, %3 dropped, %4 left waiting")
                       .arg(m_sequence)
                       .arg(c.delivered)
                       .arg(c.dropped)
                       .arg(m_publisher->waiting() + m_publisher->inFlight()));
}
