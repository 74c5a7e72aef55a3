#include "qtserialio.h"

#include "global.h"
#include "portmap.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSerialPort>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/sysmacros.h>
#endif

namespace {
constexpr qint32 kDefaultWriteTimeoutMs = 500;
// What the port keeps of the line's input until it is read. Without a bound
// it takes in whatever arrives, as fast as it arrives, while the port object
// drains a chunk per poll: a device that floods the line (a pseudo-terminal
// or a USB adapter knows no rate) would grow it without end. Bounded, the
// rest waits in the driver, which holds back or drops it as a UART does.
constexpr qint64 kReadBufferSize = 4096;
// Linux numbers Unix98 pseudo-terminal slaves with majors 136 to 143.
constexpr unsigned kPtyMajorFirst = 136;
constexpr unsigned kPtyMajorLast = 143;
constexpr int kReadErrorsOfALostLine = 3;

// True when the device behind the open handle has hung up (a pseudo-terminal
// whose other side closed, an adapter pulled out). Where that cannot be
// asked, every resource error counts as a hang-up.
bool hasHungUp(qintptr handle)
{
#ifdef Q_OS_UNIX
    pollfd p{int(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    Q_UNUSED(handle);
    return true;
#endif
}
} // namespace

struct QtSerialIo::Port {
    std::unique_ptr<QSerialPort> serial;
    bool pty = false;
    bool lost = false;
    bool receiveOnly = false; // opened read-only: nothing is written
    int readErrors = 0; // in a row, with nothing read between
    qint32 writeTimeoutMs = kDefaultWriteTimeoutMs;
    std::function<void()> notify;
    bool notifyAtOnce = false;
    int notifying = 0;   // notifies at once under way, from the port's signal
    bool closed = false; // closed from inside one of them
};

QtSerialIo::QtSerialIo() = default;

QtSerialIo::~QtSerialIo() = default;

bool QtSerialIo::isPseudoTerminal(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned maj = major(st.st_rdev);
    return maj >= kPtyMajorFirst && maj <= kPtyMajorLast;
#else
    Q_UNUSED(path);
    return false;
#endif
}

bool QtSerialIo::isSerialDevice(const QString &path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    // A regular file or a directory would "open" as a port; only a character
    // device can be one.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
#else
    return true;
#endif
}

QString QtSerialIo::notADeviceReason(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("directory");
    if (S_ISREG(st.st_mode))
        return QStringLiteral("file");
    return QStringLiteral("not-serial");
#else
    Q_UNUSED(path);
    return QStringLiteral("missing");
#endif
}

QtSerialIo::Port *QtSerialIo::openPort(qint32 port)
{
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return nullptr;
    Port *p = it->second.get();
    // The device went away: release it here, outside the port's own signal.
    if (p->lost && p->serial->isOpen())
        p->serial->close();
    return p;
}

qint32 QtSerialIo::sio_open(qint32 port)
{
    return openWith(port, false);
}

qint32 QtSerialIo::sio_openReceiveOnly(qint32 port)
{
    return openWith(port, true);
}

qint32 QtSerialIo::openWith(qint32 port, bool receiveOnly)
{
    m_openErrors.erase(port);
    if (m_ports.count(port)) {
        m_openErrors[port] = QStringLiteral("busy");
        return kBadPort;  // already open through this layer
    }
    const QString path = PortMap::devicePath(port);
    if (!isSerialDevice(path)) {
        m_openErrors[port] = notADeviceReason(path);
        return kBadPort;
    }

    auto p = std::make_unique<Port>();
    p->pty = isPseudoTerminal(path);
    p->serial = std::make_unique<QSerialPort>();
    p->serial->setPortName(path);
    p->serial->setReadBufferSize(kReadBufferSize);
    p->receiveOnly = receiveOnly;
    if (!p->serial->open(receiveOnly ? QIODevice::ReadOnly : QIODevice::ReadWrite)) {
        m_openErrors[port] = openFailureReason(path, p->serial->error());
        return kOpenFailed;
    }

    Port *raw = p.get();
    QObject::connect(raw->serial.get(), &QSerialPort::errorOccurred, raw->serial.get(),
                     [raw](QSerialPort::SerialPortError error) {
                         // A line that hung up reads as ready with nothing in
                         // it, over and over: the device is gone either way.
                         if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
                             return;
                         if (raw->lost)
                             return;
                         // A read error alone can be a stale readiness (the
                         // bytes were taken already), and so can a resource
                         // error from a device that is still there (the read
                         // was told to try again, as under a flood); only one
                         // that comes again and again with nothing read
                         // between, or a device that hung up, is a lost line.
                         const bool stale = error == QSerialPort::ReadError
                                            || !hasHungUp(raw->serial->handle());
                         if (stale && ++raw->readErrors < kReadErrorsOfALostLine) {
                             raw->serial->clearError();
                             return;
                         }
                         raw->lost = true;
                         // Not from inside the port's own signal; the next
                         // operation on the port closes it too, if no event
                         // loop runs before. The reader hears of it as of
                         // input: its next read gives kSioLineLost.
                         QSerialPort *serial = raw->serial.get();
                         QMetaObject::invokeMethod(
                             serial,
                             [raw, serial] {
                                 serial->close();
                                 // A copy: the reader may close the port, and
                                 // this object with it, in answer.
                                 if (const std::function<void()> notify = raw->notify)
                                     notify();
                             },
                             Qt::QueuedConnection);
                     });
    QObject::connect(raw->serial.get(), &QSerialPort::readyRead, raw->serial.get(), [raw] { notifyInput(raw); });
    m_ports.emplace(port, std::move(p));
    return kOk;
}

qint32 QtSerialIo::sio_close(qint32 port)
{
    const auto it = m_ports.find(port);
    if (it == m_ports.end())
        return kBadPort;
    if (it->second->serial->isOpen())
        it->second->serial->close();
    if (it->second->notifying > 0) {
        // From inside the port's own signal: the notify under way releases it.
        it->second->closed = true;
        it->second.release();
    }
    m_ports.erase(it);
    return kOk;
}

void QtSerialIo::notifyInput(Port *p)
{
    if (p->lost)
        return;
    if (!p->notifyAtOnce) {
        // From the event loop, with the port as context: the reader may close
        // the port in answer to what it reads, and a port closed meanwhile
        // takes its pending calls with it.
        QMetaObject::invokeMethod(
            p->serial.get(),
            [p] {
                if (p->lost)
                    return;
                // A copy: the reader may close the port, and this object with it.
                if (const std::function<void()> notify = p->notify)
                    notify();
            },
            Qt::QueuedConnection);
        return;
    }
    // A copy: the reader may close the port in answer.
    const std::function<void()> notify = p->notify;
    if (!notify)
        return;
    ++p->notifying;
    notify();
    if (--p->notifying == 0 && p->closed)
        retire(std::unique_ptr<Port>(p));
}

void QtSerialIo::retire(std::unique_ptr<Port> p)
{
    // Still inside its own signal: the port object goes once the event loop
    // runs again, or with the application if it does not.
    QSerialPort *serial = p->serial.release();
    QObject::disconnect(serial, nullptr, nullptr, nullptr);
    QCoreApplication::removePostedEvents(serial, QEvent::MetaCall);
    serial->setParent(QCoreApplication::instance());
    serial->deleteLater();
}

qint32 QtSerialIo::sio_ioctl(qint32 port, qint32 baudCode, qint32 mode)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    const qint32 rate = Global::BaudOfCode(baudCode);
    if (rate <= 0)
        return kBadParam;

    QSerialPort::Parity parity;
    switch (mode & 0x38) {
    case 0: parity = QSerialPort::NoParity; break;
    case 8: parity = QSerialPort::OddParity; break;
    case 24: parity = QSerialPort::EvenParity; break;
    default: return kBadParam;
    }
    static const QSerialPort::DataBits kDataBits[4] = {QSerialPort::Data5, QSerialPort::Data6,
                                                       QSerialPort::Data7, QSerialPort::Data8};
    const QSerialPort::DataBits dataBits = kDataBits[mode & 0x03];
    const QSerialPort::StopBits stopBits = (mode & 0x04) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    if (p->lost)
        return kOk;
    QSerialPort *s = p->serial.get();
    if (!s->setBaudRate(rate) || !s->setDataBits(dataBits) || !s->setStopBits(stopBits))
        return kRefused;
    if (!s->setParity(parity) && !p->pty)
        return kRefused;
    return kOk;
}

qint32 QtSerialIo::sio_flowctrl(qint32 port, qint32 mode)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    if (p->lost)
        return kOk;
    // The line has one flow-control setting; hardware wins when both are asked.
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (mode & 0x03)
        flow = QSerialPort::HardwareControl;
    else if (mode & 0x0C)
        flow = QSerialPort::SoftwareControl;
    if (!p->serial->setFlowControl(flow) && !p->pty)
        return kRefused;
    return kOk;
}

qint32 QtSerialIo::sio_DTR(qint32 port, qint32 level)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    // A listener's adapter may key its RS-485 driver on a control line.
    if (p->lost || p->pty || p->receiveOnly)
        return kOk;
    return p->serial->setDataTerminalReady(level != 0) ? kOk : kRefused;
}

qint32 QtSerialIo::sio_RTS(qint32 port, qint32 level)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    if (p->lost || p->pty || p->receiveOnly)
        return kOk;
    // The driver owns RTS under hardware flow control.
    if (p->serial->flowControl() == QSerialPort::HardwareControl)
        return kOk;
    return p->serial->setRequestToSend(level != 0) ? kOk : kRefused;
}

qint32 QtSerialIo::sio_getbaud(qint32 port)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    return p->serial->baudRate();
}

qint32 QtSerialIo::sio_SetWriteTimeouts(qint32 port, qint32 ms)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    p->writeTimeoutMs = ms;
    return kOk;
}

qint32 QtSerialIo::sio_GetWriteTimeouts(qint32 port, qint32 &ms)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    ms = p->writeTimeoutMs;
    return kOk;
}

qint32 QtSerialIo::sio_read(qint32 port, char *buf, qint32 len)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    if (p->lost)
        return kSioLineLost;
    if (len <= 0)
        return 0;
    QSerialPort *s = p->serial.get();
    // Take in what the device holds now, without waiting: the poll must not
    // depend on the event loop having run the port's notifier.
    if (s->bytesAvailable() == 0) {
#ifdef Q_OS_UNIX
        // Straight from the device when the port holds nothing: one read,
        // no look at the device first. Only an end of input or an error
        // goes the port's own way, so that it tells of a device gone as
        // ever.
        ssize_t n;
        do {
            n = ::read(int(s->handle()), buf, size_t(len));
        } while (n < 0 && errno == EINTR);
        if (n > 0) {
            p->readErrors = 0;
            return qint32(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
#endif
        s->waitForReadyRead(0);
        if (s->error() == QSerialPort::TimeoutError)
            s->clearError();
    }
    if (p->lost)
        return kSioLineLost;
    const qint64 n = s->read(buf, len);
    if (n > 0)
        p->readErrors = 0;
    return n > 0 ? static_cast<qint32>(n) : 0;
}

qint32 QtSerialIo::sio_waitInput(qint32 port, qint32 ms, int wakeFd)
{
#ifdef Q_OS_UNIX
    Port *p = openPort(port);
    if (!p || p->lost || !p->serial->isOpen())
        return -1;
    if (p->serial->bytesAvailable() > 0)
        return 1;
    pollfd fds[2] = {{int(p->serial->handle()), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, std::max(ms, 0));
    if (n == 0)
        return 0;
    if (n < 0 || fds[1].revents != 0 || (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return -1;
    return (fds[0].revents & POLLIN) != 0 ? 1 : -1;
#else
    Q_UNUSED(port);
    Q_UNUSED(ms);
    Q_UNUSED(wakeFd);
    return -1;
#endif
}

qint32 QtSerialIo::sio_write(qint32 port, const char *buf, qint32 len)
{
    Port *p = openPort(port);
    if (!p)
        return kBadPort;
    if (p->lost || p->receiveOnly || len <= 0)
        return 0;
    QSerialPort *s = p->serial.get();
    const qint32 direct = writeAtOnce(s, buf, len);
    if (direct == len)
        return len;
    buf += direct;
    len -= direct;
    if (s->write(buf, len) < 0)
        return direct;
    QDeadlineTimer deadline(std::max(p->writeTimeoutMs, 0));
    while (s->bytesToWrite() > 0 && !p->lost && !deadline.hasExpired()) {
        if (!s->waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            break;
    }
    if (s->error() == QSerialPort::TimeoutError)
        s->clearError();
    if (p->lost)
        return 0;
    // What did not go out in time is dropped, so that a late tail cannot
    // run into the next frame.
    const qint64 pending = s->bytesToWrite();
    if (pending > 0)
        s->clear(QSerialPort::Output);
    return direct + static_cast<qint32>(len - pending);
}

qint32 QtSerialIo::writeAtOnce(QSerialPort *serial, const char *buf, qint32 len)
{
#ifdef Q_OS_UNIX
    // A frame is a few bytes and the device takes them at once: written
    // straight to it, without the port's write notifier being armed and
    // waited for. Only behind nothing the port still holds, so that the
    // order stays; what the device does not take now, and any error, go
    // the port's own way.
    if (serial->bytesToWrite() > 0)
        return 0;
    qint32 done = 0;
    while (done < len) {
        const ssize_t n = ::write(int(serial->handle()), buf + done, size_t(len - done));
        if (n > 0)
            done += qint32(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
#else
    Q_UNUSED(serial);
    Q_UNUSED(buf);
    Q_UNUSED(len);
    return 0;
#endif
}

void QtSerialIo::sio_setReadNotify(qint32 port, std::function<void()> notify)
{
    const auto it = m_ports.find(port);
    if (it != m_ports.end())
        it->second->notify = std::move(notify);
}

void QtSerialIo::sio_setNotifyAtOnce(qint32 port, bool atOnce)
{
    const auto it = m_ports.find(port);
    if (it != m_ports.end())
        it->second->notifyAtOnce = atOnce;
}

QString QtSerialIo::sio_openError(qint32 port) const
{
    const auto it = m_openErrors.find(port);
    return it == m_openErrors.end() ? QString() : it->second;
}

QString QtSerialIo::openFailureReason(const QString &path, int error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("missing");
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // Qt says "permission" for a device another program holds too; the
        // device's own mode tells the two apart.
        if (::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0)
            return QStringLiteral("busy");
#endif
        return QStringLiteral("permission");
    default:
        return QStringLiteral("failed");
    }
}

SerialIo *defaultSerialIo()
{
    // Never destroyed: ports still open at exit are released by the system.
    static QtSerialIo *const io = new QtSerialIo;
    return io;
}
