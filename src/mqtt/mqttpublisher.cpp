#include "mqttpublisher.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <mosquitto.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr std::chrono::seconds kHousekeeping{1};
constexpr std::chrono::seconds kGoodbyeWait{1};
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

QString mosquittoError(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

QString readable(const QString &what, const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("%1 %2 is not a readable file").arg(what, path);
    return QString();
}

// The password's first line; an empty result with *error set when it cannot
// be read. The password itself never goes into a message.
QByteArray readPassword(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the password file %1: %2").arg(path, file.errorString());
        return {};
    }
    QByteArray password = file.readLine(4096);
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        *error = QStringLiteral("the password file %1 is empty").arg(path);
    return password;
}

// The answers of mosquitto_publish() that it gives before it takes the
// message in: the message itself is refused. Any other failure comes from
// the connection, after the library has queued a QoS 1 or 2 message.
bool refusedBeforeQueueing(int rc)
{
    switch (rc) {
    case MOSQ_ERR_INVAL:
    case MOSQ_ERR_NOMEM:
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_PAYLOAD_SIZE:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_NOT_SUPPORTED:
    case MOSQ_ERR_QOS_NOT_SUPPORTED:
    case MOSQ_ERR_RETAIN_NOT_SUPPORTED:
    case MOSQ_ERR_OVERSIZE_PACKET:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
        return true;
    default:
        return false;
    }
}

} // namespace

MqttPublisher::MqttPublisher(const MqttUrl &url, const Options &options, QObject *parent)
    : QObject(parent),
      m_url(url),
      m_options(options),
      m_queue(options.memoryQueue, options.spoolDir, options.spoolBytes),
      m_backOff(options.reconnectMin)
{
    m_misc.setInterval(kHousekeeping);
    connect(&m_misc, &QTimer::timeout, this, &MqttPublisher::housekeeping);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
    // Messages go out from the event loop, never from inside a library
    // callback: after a reconnection the library first sends again what it
    // still holds, then the queue follows in order.
    m_pump.setSingleShot(true);
    m_pump.setInterval(0);
    connect(&m_pump, &QTimer::timeout, this, &MqttPublisher::pump);
    m_uncork.setSingleShot(true);
    m_uncork.setInterval(std::max(options.coalesce, std::chrono::milliseconds(0)));
    connect(&m_uncork, &QTimer::timeout, this, &MqttPublisher::uncork);
}

MqttPublisher::~MqttPublisher()
{
    stop(std::chrono::milliseconds(0));
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

QString MqttPublisher::availabilityTopic() const
{
    return m_url.prefix + QStringLiteral("/gateway/availability");
}

MqttPublisher::Counters MqttPublisher::counters() const
{
    Counters counters = m_counters;
    counters.dropped = m_queue.dropped();
    return counters;
}

bool MqttPublisher::start(QString *error)
{
    if (m_mosq) {
        *error = QStringLiteral("the publisher has already been started");
        return false;
    }
    if (m_options.qos < 0 || m_options.qos > 2) {
        *error = QStringLiteral("QoS %1: it must be 0, 1 or 2").arg(m_options.qos);
        return false;
    }
    const bool tlsOptions = !m_options.caFile.isEmpty() || !m_options.certFile.isEmpty()
                            || !m_options.keyFile.isEmpty();
    if (tlsOptions && !m_url.tls) {
        *error = QStringLiteral("a CA file or client certificate needs an mqtts:// address");
        return false;
    }
    if (m_options.certFile.isEmpty() != m_options.keyFile.isEmpty()) {
        *error = QStringLiteral("a client certificate needs its key, and a key its certificate");
        return false;
    }
    for (const auto &[what, path] : {std::pair{QStringLiteral("the CA file"), m_options.caFile},
                                     std::pair{QStringLiteral("the client certificate"), m_options.certFile},
                                     std::pair{QStringLiteral("the client key"), m_options.keyFile}}) {
        if (!path.isEmpty() && !(*error = readable(what, path)).isEmpty())
            return false;
    }

    QByteArray password;
    if (!m_options.passwordFile.isEmpty()) {
        if (m_url.user.isEmpty()) {
            *error = QStringLiteral("a password file needs a user name in the address (mqtt://user@host)");
            return false;
        }
        error->clear();
        password = readPassword(m_options.passwordFile, error);
        if (!error->isEmpty())
            return false;
    } else if (!m_url.user.isEmpty() && !m_options.passwordVariable.isEmpty()) {
        password = qgetenv(m_options.passwordVariable.toLocal8Bit().constData());
    }

    if (!m_queue.open(error))
        return false;

    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    const QByteArray clientId = m_options.clientId.toUtf8();
    m_mosq = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_mosq) {
        *error = QStringLiteral("cannot make an MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &MqttPublisher::onPublish);

    const QByteArray willTopic = availabilityTopic().toUtf8();
    int rc = mosquitto_will_set(m_mosq, willTopic.constData(), int(sizeof kOffline - 1),
                                kOffline, m_options.qos, true);
    if (rc == MOSQ_ERR_SUCCESS && !m_url.user.isEmpty()) {
        rc = mosquitto_username_pw_set(m_mosq, m_url.user.toUtf8().constData(),
                                       password.isEmpty() ? nullptr : password.constData());
    }
    password.fill('\0');
    if (rc == MOSQ_ERR_SUCCESS && m_url.tls) {
        const QByteArray ca = QFile::encodeName(m_options.caFile);
        const QByteArray cert = QFile::encodeName(m_options.certFile);
        const QByteArray key = QFile::encodeName(m_options.keyFile);
        if (ca.isEmpty())
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        if (rc == MOSQ_ERR_SUCCESS && (!ca.isEmpty() || !cert.isEmpty())) {
            rc = mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(),
                                   ca.isEmpty() ? "/etc/ssl/certs" : nullptr,
                                   cert.isEmpty() ? nullptr : cert.constData(),
                                   key.isEmpty() ? nullptr : key.constData(), nullptr);
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("cannot set up the MQTT client: %1").arg(mosquittoError(rc));
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
        return false;
    }
    m_misc.start();
    connectNow();
    return true;
}

void MqttPublisher::setState(State state, const QString &detail)
{
    m_state = state;
    emit stateChanged(state, detail);
}

void MqttPublisher::connectNow()
{
    if (!m_mosq || m_state == State::Connected)
        return;
    setState(State::Connecting, QStringLiteral("connecting to %1").arg(m_url.toString()));
    // The host's name is looked up here, blocking; a gateway names its
    // broker by address or in /etc/hosts where that matters.
    const int rc = m_everConnected
                       ? mosquitto_reconnect_async(m_mosq)
                       : mosquitto_connect_async(m_mosq, m_url.host.toUtf8().constData(), m_url.port,
                                                 int(m_options.keepAlive.count()));
    m_everConnected = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(QStringLiteral("cannot connect to %1: %2").arg(m_url.toString(), mosquittoError(rc)));
        return;
    }
    watchSocket();
}

void MqttPublisher::watchSocket()
{
    unwatchSocket();
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0) {
        lost(QStringLiteral("no socket to %1").arg(m_url.toString()));
        return;
    }
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttPublisher::readSocket);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttPublisher::writeSocket);
    updateWrite();
}

void MqttPublisher::unwatchSocket()
{
    // Either may be the one whose signal is running now.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
}

void MqttPublisher::updateWrite()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
}

void MqttPublisher::lost(const QString &why)
{
    if (m_state == State::Waiting || m_state == State::Stopped)
        return;
    unwatchSocket();
    uncork();
    m_announce = false;
    m_retry.start(m_backOff);
    setState(State::Waiting, QStringLiteral("%1; trying again in %2 ms, %3 messages waiting")
                                 .arg(why)
                                 .arg(m_backOff.count())
                                 .arg(m_queue.size() + qint64(m_inFlight.size())));
    m_backOff = std::min(m_backOff * 2, m_options.reconnectMax);
}

void MqttPublisher::readSocket()
{
    const int rc = mosquitto_loop_read(m_mosq, 1);
    if (rc != MOSQ_ERR_SUCCESS)
        lost(QStringLiteral("connection to %1 lost: %2").arg(m_url.toString(), mosquittoError(rc)));
    else
        updateWrite();
}

void MqttPublisher::writeSocket()
{
    const int rc = mosquitto_loop_write(m_mosq, 1);
    if (rc != MOSQ_ERR_SUCCESS)
        lost(QStringLiteral("connection to %1 lost: %2").arg(m_url.toString(), mosquittoError(rc)));
    else
        updateWrite();
}

void MqttPublisher::housekeeping()
{
    if (m_state != State::Connecting && m_state != State::Connected)
        return;
    // Keep-alive pings, and a broker that stopped answering them.
    const int rc = mosquitto_loop_misc(m_mosq);
    if (rc != MOSQ_ERR_SUCCESS)
        lost(QStringLiteral("connection to %1 lost: %2").arg(m_url.toString(), mosquittoError(rc)));
    else
        updateWrite();
}

void MqttPublisher::onConnect(mosquitto *, void *self, int rc)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    if (rc != 0) {
        publisher->lost(QStringLiteral("%1 refused the connection: %2")
                            .arg(publisher->m_url.toString(), QString::fromUtf8(mosquitto_connack_string(rc))));
        return;
    }
    publisher->m_backOff = publisher->m_options.reconnectMin;
    publisher->m_announce = true;
    publisher->setState(State::Connected, QStringLiteral("connected to %1, %2 messages waiting")
                                              .arg(publisher->m_url.toString())
                                              .arg(publisher->m_queue.size() + qint64(publisher->m_inFlight.size())));
    publisher->schedulePump();
}

void MqttPublisher::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    publisher->lost(QStringLiteral("connection to %1 lost: %2")
                        .arg(publisher->m_url.toString(),
                             rc == 0 ? QStringLiteral("closed") : mosquittoError(rc)));
}

void MqttPublisher::onPublish(mosquitto *, void *self, int mid)
{
    auto *publisher = static_cast<MqttPublisher *>(self);
    auto &held = publisher->m_inFlight;
    if (!held.empty() && held.front().mid == mid) {
        held.pop_front();
        ++publisher->m_counters.delivered;
    } else if (const auto found = std::find_if(held.begin(), held.end(),
                                               [mid](const InFlight &f) { return f.mid == mid; });
               found != held.end()) {
        held.erase(found);
        ++publisher->m_counters.delivered;
    }
    // More to hand over, or all acknowledged (drained()).
    if (!publisher->m_queue.isEmpty() || held.empty())
        publisher->schedulePump();
}

void MqttPublisher::schedulePump()
{
    if (!m_pump.isActive())
        m_pump.start();
}

void MqttPublisher::publish(const MqttMessage &message)
{
    ++m_counters.published;
    // With nothing waiting before it, it goes at once: a connection's
    // resending of what the library holds is done by then, in the
    // acknowledgement of the connection, and its "online" goes first. A pump
    // due only to say drained() does not hold it back: the messages of a
    // poll leave together.
    if (m_state == State::Connected && m_queue.isEmpty() && qsizetype(m_inFlight.size()) < kInFlight
        && !m_announce) {
        handOver(message);
        updateWrite();
        return;
    }
    m_queue.push(message);
    if (m_state == State::Connected)
        schedulePump();
}

void MqttPublisher::publish(const QList<MqttMessage> &messages)
{
    for (const MqttMessage &message : messages)
        publish(message);
}

// The library sends each message with a send() of its own, which on
// loopback costs far more CPU in the kernel than its bytes: the segment, the
// broker's wake-up, its acknowledgements' segments and ours. Corked, what is
// handed over within Options::coalesce leaves in one segment, and the
// broker's acknowledgements come back together.
void MqttPublisher::cork()
{
    if (m_corked >= 0)
        return;
    const int fd = mosquitto_socket(m_mosq);
    const int on = 1;
    if (fd >= 0 && ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) == 0) {
        m_corked = fd;
        m_uncork.start();
    }
}

void MqttPublisher::uncork()
{
    m_uncork.stop();
    // Unless the connection went and its number may be another's.
    if (m_corked >= 0 && mosquitto_socket(m_mosq) == m_corked) {
        const int off = 0;
        ::setsockopt(m_corked, IPPROTO_TCP, TCP_CORK, &off, sizeof off);
    }
    m_corked = -1;
}

void MqttPublisher::holdInFlight(int mid, const MqttMessage &message)
{
    m_inFlight.push_back({mid, message});
}

bool MqttPublisher::handOver(const MqttMessage &message)
{
    cork();
    int mid = 0;
    const QByteArray topic = message.wireTopic();
    const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), int(message.payload.size()),
                                     message.payload.constData(), m_options.qos, message.retain);
    if (rc == MOSQ_ERR_SUCCESS) {
        ++m_counters.handedOver;
        if (m_options.qos > 0)
            holdInFlight(mid, message);
        else
            ++m_counters.delivered;
        return true;
    }
    if (refusedBeforeQueueing(rc)) {
        ++m_counters.failed;
        emit messageRefused(message.topic, mosquittoError(rc));
        return true;
    }
    // The connection failed under the send: gone already (MOSQ_ERR_NO_CONN)
    // or going now (a write that met EPIPE or a reset: MOSQ_ERR_ERRNO,
    // MOSQ_ERR_CONN_LOST). At QoS 1 and 2 the library has queued the message
    // all the same and sends it again on the next connection, before what
    // follows: it is handed over and in flight, and queueing it again would
    // send it twice. At QoS 0 it is gone.
    ++m_counters.handedOver;
    if (m_options.qos > 0)
        holdInFlight(mid, message);
    else
        ++m_counters.failed;
    lost(QStringLiteral("connection to %1 lost: %2").arg(m_url.toString(), mosquittoError(rc)));
    return false;
}

void MqttPublisher::pump()
{
    if (m_state != State::Connected)
        return;
    if (m_announce) {
        m_announce = false;
        const QByteArray topic = availabilityTopic().toUtf8();
        mosquitto_publish(m_mosq, nullptr, topic.constData(), int(sizeof kOnline - 1),
                          kOnline, m_options.qos, true);
    }
    while (m_state == State::Connected && qsizetype(m_inFlight.size()) < kInFlight && !m_queue.isEmpty()) {
        if (!handOver(m_queue.takeFirst()))
            break;
    }
    updateWrite();
    if (m_state == State::Connected && m_queue.isEmpty() && m_inFlight.empty())
        emit drained();
}

void MqttPublisher::stop(std::chrono::milliseconds wait)
{
    if (!m_mosq || m_state == State::Stopped)
        return;
    uncork();
    QDeadlineTimer deadline(wait);
    // What waits goes first, as long as the connection and the wait last.
    while (m_state == State::Connected && (!m_queue.isEmpty() || !m_inFlight.empty()) && !deadline.hasExpired()) {
        pump();
        uncork(); // no timer runs here
        if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS)
            break;
    }
    const bool connected = m_state == State::Connected;
    m_state = State::Stopped;
    m_misc.stop();
    m_retry.stop();
    m_pump.stop();
    unwatchSocket();
    if (connected) {
        const QByteArray topic = availabilityTopic().toUtf8();
        mosquitto_publish(m_mosq, nullptr, topic.constData(), int(sizeof kOffline - 1),
                          kOffline, m_options.qos, true);
        mosquitto_disconnect(m_mosq);
        // The offline message and the disconnection go out in that order,
        // with a wait of their own: a clean disconnection sends no will.
        const QDeadlineTimer goodbye(kGoodbyeWait);
        while (mosquitto_socket(m_mosq) >= 0 && !goodbye.hasExpired()) {
            if (mosquitto_loop(m_mosq, 50, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
    }
    // What the broker has not acknowledged dies with the library's session:
    // it goes to the spool first, so that the next run sends it again.
    QList<MqttMessage> unacknowledged;
    for (const InFlight &entry : m_inFlight)
        unacknowledged.append(entry.message);
    const qint64 left = m_queue.size() + unacknowledged.size();
    m_queue.keep(unacknowledged);
    emit stateChanged(State::Stopped,
                      left == 0 ? QStringLiteral("stopped; every message acknowledged")
                      : m_options.spoolDir.isEmpty()
                          ? QStringLiteral("stopped; %1 messages not acknowledged are lost (no spool folder)").arg(left)
                          : QStringLiteral("stopped; %1 messages not acknowledged kept in %2 for the next run")
                                .arg(left)
                                .arg(m_options.spoolDir));
}
