/*
 * Listens on a serial port or a network stream and tells what the framer and the decoder make of
 * it. Either m_comm or m_net is the line; input from both goes through takeInput into m_framer,
 * and deliver hands out the finished frames and exchanges. An idle timer runs while time alone can
 * change something: a frame or reply is awaited, or a lost local port is to be reopened. What
 * waits is decided and delivered before a loss is announced or a line is closed.
 */
#include "buslistener.h"

#include "ccomm.h"
#include "networkaddress.h"
#include "networktransport.h"

#include <QDateTime>
#include <QEventLoop>

namespace {
// A lost local port is looked for again no more often than this.
constexpr qint64 kReopenEveryUs = 500000;
} // namespace

BusListener::BusListener(SerialIo *io, QObject *parent) : QObject(parent), m_io(io)
{
    m_clock.start();
    m_wallStartMs = QDateTime::currentMSecsSinceEpoch();
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    m_idleTimer.setInterval(kIdleCheck);
    connect(&m_idleTimer, &QTimer::timeout, this, &BusListener::idleCheck);
}

BusListener::~BusListener()
{
    // Its owner is going: what waits is told to no one.
    blockSignals(true);
    close();
}

bool BusListener::open(const QString &name, const ModuleSession::Settings &given, QString *why)
{
    // Comes before the framer is replaced, so that the old line's last frames are still delivered.
    // The decoder is not cleared, so stations heard earlier remain.
    close();
    ModuleSession::Settings settings = given;
    m_settings = settings;
    m_framer = BusFramer(settings.baud);
    int number = 0;
    const QString device = ModuleSession::deviceOf(name, &number);
    if (NetworkAddress::looksLikeNetwork(device))
        return openNetwork(device, settings, why);
    if (number > 0 && device.isEmpty()) {
        if (why)
            *why = QStringLiteral("%1 is not mapped to a device (see KT60_PORTS)").arg(name.toUpper());
        return false;
    }
    if (number > 0) {
        settings.port = number;
    } else {
        // A path is the one entry of the port map, as the session makes it.
        qputenv("KT60_PORTS", device.toLocal8Bit());
        settings.port = 1;
    }
    if (!ModuleSession::takesRate(settings.baud)) {
        if (why)
            *why = QStringLiteral("%1 bit/s is no rate the serial layer takes").arg(settings.baud);
        return false;
    }
    m_comm = std::make_unique<cComm>(m_io);
    m_comm->InitObject(&m_pollTimer);
    connect(m_comm.get(), &cComm::DataArrived, this, [this] { takeInput(m_comm->TakeData()); });
    connect(m_comm.get(), &cComm::LineLost, this, [this] {
        // With a local port, m_lost makes updateIdleTimer keep the timer going, and idleCheck then
        // tries to reopen. The last exchanges are delivered before lineLost is emitted.
        m_lost = true;
        m_framer.finish();
        deliver();
        updateIdleTimer();
        emit lineLost();
    });
    if (m_comm->OpenCommReceiveOnly(settings.port, settings.baud, settings.stop, settings.parity) != 0) {
        if (why)
            *why = openFailureText(m_comm->OpenError());
        // Done after OpenError is read, since the text comes from this object. isOpen then finds
        // no line.
        m_comm.reset();
        return false;
    }
    m_portText = number > 0 ? QStringLiteral("COM%1 (%2)").arg(number).arg(device) : device;
    m_portText += QLatin1Char(' ') + ModuleSession::lineText(settings);
    m_settings = settings;
    return true;
}

bool BusListener::openNetwork(const QString &text, const ModuleSession::Settings &settings, QString *why)
{
    const std::optional<NetworkAddress> address = NetworkAddress::parse(text);
    if (!address) {
        if (why)
            *why = QStringLiteral("'%1' is no network address (tcp://HOST:PORT, rfc2217://HOST:PORT)").arg(text);
        return false;
    }
    if (address->kind() == NetworkAddress::Kind::ModbusTcp) {
        if (why)
            *why = QStringLiteral("%1: a Modbus TCP gateway is a master of its own and passes on nothing it "
                                  "does not ask; listen through a device server (tcp:// or rfc2217://)")
                       .arg(text);
        return false;
    }
    m_net = makeNetworkTransport(*address, settings.baud, settings.parity, settings.stop);
    connect(m_net.get(), &ModbusTransport::inputArrived, this, [this] { takeInput(m_net->takeInput()); });
    connect(m_net.get(), &ModbusTransport::lineLost, this, [this] {
        m_lost = true;
        m_framer.finish();
        deliver();
        emit lineLost();
    });
    connect(m_net.get(), &TcpStreamTransport::connected, this, [this] {
        // m_lost is still false at the first connection, so lineBack is told just for a line that
        // had gone. The reset keeps bytes from before the gap from being joined to those after it.
        if (m_lost) {
            m_lost = false;
            m_framer.reset();
            emit lineBack();
        }
    });
    {
        QEventLoop loop;
        waitForConnection(*m_net, loop);
    }
    // The outcome is read here, so open can return it with a reason instead of leaving it to a
    // signal.
    if (!m_net->isOpen()) {
        if (why) {
            const QString error = m_net->lastError();
            *why = error.isEmpty() ? QStringLiteral("no connection to %1").arg(address->endpoint()) : error;
        }
        m_net.reset();
        return false;
    }
    // Lost later, the connection is made again by the back-off's waits.
    m_net->setAutoReconnect(true);
    m_portText = text;
    return true;
}

void BusListener::close()
{
    m_idleTimer.stop();
    // With no line there is nothing to decide, so closing twice delivers nothing twice.
    if (m_comm || m_net) {
        m_framer.finish();
        deliver();
    }
    if (m_comm) {
        m_comm->CloseComm();
        m_comm.reset();
    }
    if (m_net) {
        m_net->close();
        m_net.reset();
    }
    m_portText.clear();
    m_lost = false;
}

bool BusListener::isOpen() const
{
    return (m_comm && m_comm->PortOpen()) || (m_net && m_net->isOpen());
}

QString BusListener::lineText() const
{
    return m_portText.isEmpty() ? QString() : m_portText + QStringLiteral(", receive only");
}

qint64 BusListener::refusedSends() const
{
    // The count is the port object's; a network line gives 0.
    return m_comm ? m_comm->RefusedSends() : 0;
}

void BusListener::finish()
{
    // Decides what waits without closing the line, so listening can go on afterwards.
    m_framer.finish();
    deliver();
}

void BusListener::takeInput(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    m_bytesHeard += bytes.size();
    m_framer.feed(bytes, nowUs());
    deliver();
    // Bytes may have left half a frame or an open request, which needs the timer, or settled the
    // last one, which stops it.
    updateIdleTimer();
}

void BusListener::idleCheck()
{
    if (m_comm && m_lost) {
        const qint64 now = nowUs();
        if (now - m_lastReopenUs < kReopenEveryUs)
            return;
        // Noted before the attempt, so a failed one also holds off the next for 500 ms.
        m_lastReopenUs = now;
        if (m_comm->ReopenComm() == 0) {
            m_lost = false;
            m_framer.reset();
            updateIdleTimer();
            emit lineBack();
        }
        return;
    }
    // What waits in the device is taken first: a silence is one only when
    // nothing came.
    if (m_comm)
        m_comm->TakeInInput();
    else if (m_net)
        m_net->pollInput();
    // Runs after the poll, so bytes just fetched have moved the framer's last input time and are
    // not cut off by a silence that was none.
    m_framer.idle(nowUs());
    deliver();
    updateIdleTimer();
}

void BusListener::updateIdleTimer()
{
    // A lost network line does not count here, as its transport reconnects by itself.
    const bool needed = (m_comm && m_lost) || ((m_comm || m_net) && m_framer.isWaiting());
    if (!needed)
        m_idleTimer.stop();
    else if (!m_idleTimer.isActive())
        m_idleTimer.start();
}

void BusListener::deliver()
{
    if (!m_framer.hasOutput())
        return;
    // Frames go out before the exchanges made of them. The lists are swapped out of the framer, so
    // output added meanwhile does not disturb the loop.
    for (const BusFrame &frame : m_framer.takeFrames())
        emit frameHeard(frame);
    for (const BusExchange &exchange : m_framer.takeExchanges())
        emit exchangeHeard(exchange, m_decoder.add(exchange));
}
