/*
 * Holds the line to the modules, over a local serial port or a network transport, and turns the
 * master's asynchronous requests into calls that return a result. start() must come before any
 * opening, since it makes the port object and the master. While m_net is set the session is a
 * network one and most methods branch on it. Each opening leaves its result in m_lastOpen and
 * m_netFailure, from which openFailure() makes the words. The waits run the event loop, and
 * checkInterrupt() can end them through m_transacting and m_wait.
 */
#include "modulesession.h"

#include "ccomm.h"
#include "global.h"
#include "networkaddress.h"
#include "networktransport.h"
#include "portmap.h"
#include "rfc2217transport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopedValueRollback>
#include <QRegularExpression>

// The timer is made here but reaches the port object only in start(), and only if that object
// needs polling.
ModuleSession::ModuleSession(SerialIo *io, QObject *parent)
    : QObject(parent), m_io(io), m_pollTimer(new QTimer(this))
{
    m_pollTimer->setObjectName(QLatin1String(kPollTimerName));
    m_pollTimer->setTimerType(Qt::PreciseTimer);
}

ModuleSession::~ModuleSession()
{
    // Only the port: the layer's owner may be going too, and hears nothing.
    shutDown();
}

void ModuleSession::start()
{
    if (m_comm)
        return;
    m_comm = std::make_unique<cComm>(m_io);
    // A port object that is notified of input needs no poll timer, unless polling is asked for all
    // the same.
    if (m_pollWhenNotified || !m_comm->InputNotified())
        m_comm->InitObject(m_pollTimer);
    m_comm->SetNotifyAtOnce(m_inputAtOnce);
    // The master's own serial transport is remembered so that dropNetwork() can put it back after
    // a network session.
    if (!m_master) {
        m_master = new ModbusMaster(m_comm.get(), this);
        m_serialTransport = m_master->transport();
    }
}

// Unlike close(), this does not call the master's portClosing(), and it destroys the port object,
// after which isOpen() is false for a serial line.
void ModuleSession::shutDown()
{
    if (m_net)
        m_net->close();
    if (m_comm)
        m_comm->CloseComm();
    m_comm.reset();
}

QString openFailureText(const QString &reason)
{
    // The port object's reasons, in words.
    static const struct
    {
        const char *reason;
        const char *text;
    } kTexts[] = {
        {"missing", "no such device"},
        {"busy", "in use"},
        {"permission", "permission denied"},
        {"fifo", "it is a FIFO, not a serial device"},
        {"directory", "it is a folder, not a serial device"},
        {"file", "it is a regular file, not a serial device"},
        {"not-serial", "it is not a serial device"},
    };
    // A reason not in the table, an empty one included, gets the general sentence below.
    for (const auto &t : kTexts) {
        if (reason == QLatin1String(t.reason))
            return QString::fromLatin1(t.text);
    }
    return QStringLiteral("the device refused to open or to take the line settings");
}

ModuleSession::OpenResult ModuleSession::openPort(const Settings &settings)
{
    // Set first, so that every early return below reports a failure and not the result of an
    // earlier opening.
    m_lastOpen = OpenResult::Failed;
    if (!m_comm)
        return m_lastOpen;
    // With a network transport in place settings.port opens nothing: the same address is connected
    // again, or kept if still open. Only an RFC 2217 transport is given the line settings, and
    // before the connecting.
    if (m_net) {
        m_settings = settings;
        if (auto *rfc = qobject_cast<Rfc2217Transport *>(m_net.get()))
            rfc->setLineSettings(settings.baud, settings.parity, settings.stop);
        if (connectNetwork())
            m_lastOpen = OpenResult::Opened;
        return m_lastOpen;
    }
    close();
    m_settings = settings;
    const qint32 result = m_comm->OpenComm(settings.port, settings.baud, settings.stop, settings.parity);
    // 0 is success and 3 a refused rate; any other result stays Failed, and openError() has the
    // reason. The master hears of the port only once it is open.
    if (result == 0) {
        m_master->portOpened();
        m_lastOpen = OpenResult::Opened;
    } else if (result == 3) {
        m_lastOpen = OpenResult::RateRefused;
    }
    return m_lastOpen;
}

// "COM3" gives number 3 and its mapped device, while a plain path gives number 0 and becomes COM1
// through the environment, which stays changed for the whole process. A COM number mapped to a
// network address goes to openNetwork() and keeps its number for portNumber(); an address given
// directly counts as port 1.
ModuleSession::OpenResult ModuleSession::openNamed(const QString &name, Settings settings)
{
    int number = 0;
    const QString device = deviceOf(name, &number);
    if (NetworkAddress::looksLikeNetwork(device)) {
        settings.port = std::max(number, 1);
        return openNetwork(device, settings);
    }
    // Has to come before openPort(), which would otherwise take its network branch and reconnect
    // the old address.
    dropNetwork();
    if (number > 0) {
        settings.port = number;
        if (device.isEmpty()) {
            m_settings = settings;
            return m_lastOpen = OpenResult::Unmapped;
        }
    } else {
        // A path is the one entry of the port map: COM1.
        qputenv("KT60_PORTS", device.toLocal8Bit());
        settings.port = 1;
    }
    return openPort(settings);
}

ModuleSession::OpenResult ModuleSession::openNetwork(const QString &text, Settings settings)
{
    m_lastOpen = OpenResult::Failed;
    if (!m_comm)
        return m_lastOpen;
    close();
    // The old transport goes before the new one is made, so the master is back on the serial
    // transport and never points at a destroyed one.
    dropNetwork();
    m_settings = settings;
    const std::optional<NetworkAddress> address = NetworkAddress::parse(text);
    // m_net stays null here, so the session is left on the serial transport; openFailure() finds
    // the reason because m_netFailure is not empty.
    if (!address) {
        m_netFailure = QStringLiteral("'%1' is no network address (tcp://HOST:PORT, rfc2217://HOST:PORT, "
                                      "modbus-tcp://HOST[:PORT])")
                           .arg(text);
        return m_lastOpen;
    }
    m_net = makeNetworkTransport(*address, settings.baud, settings.parity, settings.stop);
    m_master->setTransport(m_net.get());
    // If connecting fails, m_net stays in place, closed. A later openPort() tries the same address
    // again.
    if (connectNetwork())
        m_lastOpen = OpenResult::Opened;
    return m_lastOpen;
}

bool ModuleSession::connectNetwork()
{
    if (m_net->isOpen())
        return true;
    {
        // m_wait shows this loop to endWaitIfInterrupted() for as long as the block lasts. The
        // rollback then restores the former pointer, so that no pointer to a dead loop remains and
        // an outer wait can still be ended.
        QEventLoop loop;
        const QScopedValueRollback<QEventLoop *> waiting(m_wait, &loop);
        waitForConnection(*m_net, loop, [this] { return !interrupted(); });
    }
    if (m_net->isOpen()) {
        m_master->portOpened();
        return true;
    }
    // The failure is put into words before close() below and kept, so openFailure() can give it
    // later.
    const NetworkAddress &a = m_net->address();
    const QString where = QStringLiteral("%1 port %2").arg(a.host()).arg(a.port());
    switch (m_net->lastFailure()) {
    case TcpStreamTransport::Failure::Refused:
        m_netFailure = QStringLiteral("connection refused by %1 (nothing listens there)").arg(where);
        break;
    case TcpStreamTransport::Failure::HostNotFound:
        m_netFailure = QStringLiteral("host not found: %1").arg(a.host());
        break;
    case TcpStreamTransport::Failure::TimedOut:
        m_netFailure = QStringLiteral("timed out: no connection to %1 within %2 ms")
                           .arg(where)
                           .arg(m_net->connectTimeout().count());
        break;
    case TcpStreamTransport::Failure::RemoteClosed:
        m_netFailure = QStringLiteral("%1 closed the connection").arg(where);
        break;
    // No failure reported means the wait ended for another reason, such as an interrupt.
    case TcpStreamTransport::Failure::None:
        m_netFailure = interrupted() ? QStringLiteral("interrupted while connecting to %1").arg(where)
                                     : QStringLiteral("no connection to %1").arg(where);
        break;
    default:
        m_netFailure = QStringLiteral("no connection to %1: %2").arg(where, m_net->lastError());
        break;
    }
    m_net->close();
    return false;
}

void ModuleSession::dropNetwork()
{
    // Cleared even without a transport: openFailure() prefers this text, and an old network reason
    // would hide that of a serial port.
    m_netFailure.clear();
    if (!m_net)
        return;
    m_net->close();
    // The master must let go of the network transport before reset() destroys it.
    m_master->setTransport(m_serialTransport);
    m_net.reset();
}

bool ModuleSession::canSetLine() const
{
    return !m_net || m_net->canSetLine();
}

bool ModuleSession::open(const Settings &settings, QString *why)
{
    if (openPort(settings) == OpenResult::Opened)
        return true;
    if (why)
        *why = openFailure();
    return false;
}

QString ModuleSession::openFailure() const
{
    switch (m_lastOpen) {
    case OpenResult::Opened:
        return QString();
    case OpenResult::Unmapped:
        return QStringLiteral("COM%1 is not mapped to a device").arg(m_settings.port);
    case OpenResult::RateRefused:
        return QStringLiteral("no port of the tool takes %1 bit/s").arg(m_settings.baud);
    case OpenResult::Failed:
        break;
    }
    // Both tests are needed: an address that could not be parsed leaves a reason but no transport.
    if (m_net || !m_netFailure.isEmpty())
        return m_netFailure;
    return openFailureText(openError());
}

void ModuleSession::close()
{
    // Also when the port is already closed: a lost line's reopening stops.
    if (m_master)
        m_master->portClosing();
    // Closed but not dropped, so that openPort() can connect to the same address again;
    // dropNetwork() is what ends the network session.
    if (m_net)
        m_net->close();
    if (m_comm)
        m_comm->CloseComm();
}

bool ModuleSession::isOpen() const
{
    if (m_net)
        return m_net->isOpen();
    return m_comm && m_comm->PortOpen();
}

QString ModuleSession::openError() const
{
    return m_comm ? m_comm->OpenError() : QString();
}

// This and the three methods below give the settings last asked for on a network line, and what
// the port object holds on a serial one. Before start() they give 0, which for stop bits and
// parity is also a real choice.
int ModuleSession::portNumber() const
{
    if (m_net)
        return m_settings.port;
    return m_comm ? m_comm->PortSettings().Port : 0;
}

int ModuleSession::baudRate() const
{
    if (m_net)
        return m_settings.baud;
    return m_comm ? m_comm->Baudrate() : 0;
}

int ModuleSession::stopChoice() const
{
    if (m_net)
        return m_settings.stop;
    return m_comm ? m_comm->StopBitChoice() : 0;
}

int ModuleSession::parityChoice() const
{
    if (m_net)
        return m_settings.parity;
    return m_comm ? m_comm->ParityChoice() : 0;
}

QString ModuleSession::lineText() const
{
    if (!isOpen())
        return QString();
    if (m_net) {
        const QString address = m_net->address().toString();
        // The rate and format are shown only where the far line can be set; otherwise the address
        // stands alone.
        return m_net->canSetLine() ? QStringLiteral("%1 %2").arg(address, lineText(m_settings)) : address;
    }
    static const char kParity[] = {'N', 'O', 'E'};
    // The stop choice counts from 0, so choice 0 shows as 1 stop bit and choice 1 as 2: "COM1 9600
    // 8N1". qBound keeps an odd parity choice inside the table.
    return QStringLiteral("COM%1 %2 8%3%4")
        .arg(portNumber())
        .arg(baudRate())
        .arg(QLatin1Char(kParity[qBound(0, parityChoice(), 2)]))
        .arg(stopChoice() + 1);
}

// Rate 19200 with parity 2 and stop 1 gives "19200 8E2"; any stop choice but 1 shows as one stop
// bit.
QString ModuleSession::lineText(const Settings &settings)
{
    static const char kParity[] = {'N', 'O', 'E'};
    return QStringLiteral("%1 8%2%3")
        .arg(settings.baud)
        .arg(QLatin1Char(kParity[qBound(0, settings.parity, 2)]))
        .arg(settings.stop == 1 ? 2 : 1);
}

QVector<qint32> ModuleSession::ports() const
{
    QVector<qint32> list;
    if (!m_comm)
        return list;
    // A negative count is raised to 0 because mid() takes a length of -1 as everything.
    const qint32 n = m_comm->GetComPortList(list);
    return list.mid(0, std::max(n, 0));
}

QString ModuleSession::devicePath(int port)
{
    return PortMap::devicePath(port);
}

QStringList ModuleSession::devicePaths()
{
    return PortMap::devicePaths();
}

// "com12" gives number 12 and whatever the port map has for it, which is empty when unmapped.
// Anything else, "COM1234" with its four digits too, is returned unchanged as a device with number
// 0. number may be null.
QString ModuleSession::deviceOf(const QString &name, int *number)
{
    static const QRegularExpression kCom(QStringLiteral("^COM([0-9]{1,3})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = kCom.match(name);
    if (number)
        *number = m.hasMatch() ? m.captured(1).toInt() : 0;
    if (m.hasMatch())
        return PortMap::devicePath(m.captured(1).toInt());
    return name;
}

bool ModuleSession::takesRate(int baud)
{
    return Global::LookupBaudCode(baud) >= 0;
}

// With m_retries at 2 a request is sent up to three times. Only a missing or damaged reply, or one
// that does not fit the request, is tried again; any other outcome, Cancelled among them, returns
// at once.
ModbusResult ModuleSession::transact(const ModbusRequest &request)
{
    ModbusResult result;
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        result = transactOnce(request);
        switch (result.outcome) {
        case ModbusOutcome::Timeout:
        case ModbusOutcome::CrcError:
        case ModbusOutcome::WrongStation:
        case ModbusOutcome::WrongReply:
            // An interrupt stops the retries but keeps the outcome of the last attempt.
            if (interrupted())
                return result;
            continue;
        default:
            return result;
        }
    }
    return result;
}

ModbusResult ModuleSession::transactOnce(const ModbusRequest &request)
{
    ModbusResult result;
    // The callback writes to these two locals by reference, so this method must not return before
    // done is set.
    bool done = false;
    // The outcome comes from the event loop, after submit has returned.
    m_master->submit(request, this, [&](const ModbusResult &r) {
        result = r;
        done = true;
    });
    // Set before the interrupt is asked for, because endWaitIfInterrupted() cancels requests only
    // while this is true.
    const QScopedValueRollback<bool> transacting(m_transacting, true);
    // Asked once here; from now on checkInterrupt() asks, and an interrupt
    // ends the request, and so the wait, as Cancelled.
    endWaitIfInterrupted();
    // Turns of the event loop until the outcome: no loop of its own that
    // would have to be woken once more to end.
    while (!done) {
        // True means bytes were taken in, perhaps the whole reply, so done is looked at again
        // before anything blocks.
        if (m_deviceWait && waitOnDevice())
            continue;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return result;
}

// Waits on the serial device itself for the reply, without a turn of the event loop. It returns
// true only when bytes were read. Returning true on an empty read could keep transactOnce()
// circling here, and the event loop would never run.
bool ModuleSession::waitOnDevice()
{
    // Needs a serial port whose input is taken at once and which is not polled; otherwise the
    // event loop has to bring the bytes.
    if (m_net || !m_comm || !m_inputAtOnce || m_comm->Polled())
        return false;
    const std::chrono::milliseconds left = m_master->replyWaitLeft();
    // Due now, or not the master's alone to move on: the event loop's turn.
    if (left <= std::chrono::milliseconds(0))
        return false;
    // The wait is given no more than the master's remaining reply time. If nothing came or the
    // wait failed, the event loop takes over.
    if (m_comm->WaitInput(qint32(left.count()), m_wakeFd) <= 0)
        return false;
    m_comm->TakeInInput();
    // Ready but nothing in it: the event loop finds out why.
    return m_comm->LastReadCount() > 0;
}

// False means interrupted, before or during the wait. A time of zero or less returns true without
// running the event loop.
bool ModuleSession::pause(std::chrono::milliseconds time)
{
    if (interrupted())
        return false;
    if (time <= std::chrono::milliseconds(0))
        return true;
    QEventLoop loop;
    QTimer end;
    end.setSingleShot(true);
    end.setTimerType(Qt::PreciseTimer);
    connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
    end.start(time);
    // Lets endWaitIfInterrupted() quit this loop early; without it the pause would last its full
    // time.
    const QScopedValueRollback<QEventLoop *> waiting(m_wait, &loop);
    loop.exec();
    return !interrupted();
}

// Must be called when an interrupt may have come: pause() and transactOnce() do not keep asking
// interrupted() while they wait.
void ModuleSession::checkInterrupt()
{
    endWaitIfInterrupted();
}

// Ends whichever wait is running: a request finishes as Cancelled, which sets done in
// transactOnce(), while a pause or a connecting has its loop quit. With no wait running it changes
// nothing.
void ModuleSession::endWaitIfInterrupted()
{
    if (!interrupted())
        return;
    if (m_transacting && m_master)
        m_master->cancelAll(ModbusOutcome::Cancelled);
    if (m_wait)
        m_wait->quit();
}
