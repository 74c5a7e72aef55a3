/*
 * Carries one command from its options to an exit status: run() picks the command's function,
 * which gets the session for opening the line, sending requests and printing. A failure reported
 * through fail() goes to err and also leaves its code, outcome and message behind, from which
 * run() can build a JSON object at the end. The line's lost and reopened signals keep m_lineGone
 * current, and run() consults it before it lets a success stand. openLine() has to come before
 * reopenLine(), because it alone sets the port name that the messages use.
 */
#include "ctlsession.h"

#include "ctlexit.h"
#include "modulevalues.h"
#include "reconnectbackoff.h"
#include "sessionstop.h"

#include <QFileDevice>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString exceptionText(quint8 code)
{
    switch (code) {
    case 0x01: return QStringLiteral("illegal function");
    case 0x02: return QStringLiteral("illegal data address");
    case 0x03: return QStringLiteral("illegal data value");
    case 0x04: return QStringLiteral("server device failure");
    case 0x0B: return QStringLiteral("gateway target failed to respond");
    default: return QStringLiteral("unknown exception");
    }
}

QString hexOf(const QByteArray &bytes)
{
    return ModbusMaster::runText(bytes, bytes.size());
}

// The file descriptor under a stream, -1 when it has none.
int handleOf(const QTextStream &stream)
{
#ifdef Q_OS_UNIX
    // A stream over a string has no device, and qobject_cast gives null for that as it does for a
    // buffer, so both end as -1.
    const auto *file = qobject_cast<const QFileDevice *>(stream.device());
    return file ? file->handle() : -1;
#else
    Q_UNUSED(stream);
    return -1;
#endif
}

} // namespace

CtlSession::CtlSession(const CtlOptions &options, QTextStream &out, QTextStream &err, SerialIo *io)
    : m_options(options), m_out(out), m_err(err), m_line(io), m_station(options.address)
{
    // The command line has no use for the port's poll where the serial layer
    // brings input and a lost device as they come: it sleeps until the line
    // has something to say.
    m_line.setPollWhenNotified(false);
    m_line.setInputAtOnce(true);
    m_line.start();
    m_line.setTimeout(options.timeout);
    m_line.setRetries(options.retries);
    ModbusMaster *master = m_line.master();
    // m_line is the context object, so this connection and the next end with it and neither lambda
    // is called once it is gone.
    QObject::connect(master, &ModbusMaster::lineLost, &m_line, [this, master] {
        m_lineGone = true;
        // A command that opens the line again goes on meanwhile; the others
        // end with the request that met the loss.
        if (master->autoReopens() && m_line.isNetwork()) {
            note(QStringLiteral("%1: the connection to %2 went; connecting again after %3 s, the wait doubling "
                                "to at most %4 s")
                     .arg(m_options.command, m_portName)
                     .arg(ReconnectBackoff::kFirst.count() / 1000)
                     .arg(ReconnectBackoff::kLongest.count() / 1000));
        } else if (master->autoReopens()) {
            note(QStringLiteral("%1: %2 went away; opening it again every %3 ms")
                     .arg(m_options.command, m_portName)
                     .arg(ModbusMaster::kReopenInterval.count()));
        }
    });
    QObject::connect(master, &ModbusMaster::lineReopened, &m_line, [this] {
        m_lineGone = false;
        note(QStringLiteral("%1: %2 is back").arg(m_options.command, m_portName));
    });
}

void CtlSession::setStopSignals(const StopSignals *stop)
{
    m_stop = stop;
    // The line asks this whenever it checks for an interrupt; the connection below makes it check
    // as soon as a signal comes. With a null stop the answer stays false, as stopSignal() then
    // gives 0.
    m_line.setInterruptCheck([this] { return interrupted(); });
    if (stop)
        QObject::connect(stop, &StopSignals::stopRequested, &m_line, &ModuleSession::checkInterrupt);
}

int CtlSession::stopSignal() const
{
    return m_stop ? m_stop->received() : 0;
}

int CtlSession::run()
{
    int status = dispatch();
    // Done, but without the device it was done on (watch until the count or
    // a stop signal): not a success.
    if (status == kExitDone && m_lineGone) {
        // fail() derives an outcome from the code, so the more exact "lost" has to be stored after
        // it.
        status = fail(kExitNoAnswer, QStringLiteral("%1: %2 went away and has not come back")
                                         .arg(m_options.command, m_portName));
        m_failureOutcome = QStringLiteral("lost");
    }
    // test --repeat, as watch, ends so by design, with the count's status.
    const bool endsByStop = m_options.command == QLatin1String("watch") || m_options.command == QLatin1String("listen")
                            || (m_options.command == QLatin1String("test") && m_options.repeat);
    // This comes after the lost-line check, so a stop signal takes the place of a "went away"
    // status too. A command that already went through failStopped() is left alone, or its message
    // would appear twice.
    if (status != kExitDone && interrupted() && !endsByStop
        && m_failureOutcome != QLatin1String("interrupted")) {
        status = failStopped(m_options.command);
    }
    // The object is built from the last fail(), and only when printJson() has not run yet, so a
    // command that printed its own document gets no second one.
    if (m_options.json && status != kExitDone && !m_jsonPrinted)
        printJson(withFailure({}));
    return status;
}

int CtlSession::dispatch()
{
    const QString &c = m_options.command;
    if (c == QLatin1String("read"))
        return runRead(*this);
    if (c == QLatin1String("write"))
        return runWrite(*this);
    if (c == QLatin1String("scan"))
        return runScan(*this);
    if (c == QLatin1String("bus-scan"))
        return runBusScan(*this);
    if (c == QLatin1String("watch"))
        return runWatch(*this);
    if (c == QLatin1String("profile"))
        return runProfile(*this);
    if (c == QLatin1String("listen"))
        return runListen(*this);
    if (c == QLatin1String("test"))
        return runTest(*this);
    if (c == QLatin1String("records"))
        return runRecords(*this);
    return fail(kExitUsage, QStringLiteral("unknown command '%1'").arg(c));
}

bool CtlSession::openLine()
{
    // number stays 0 for a path, so an empty device counts as unmapped only for a COMn name. COM3
    // mapped to /dev/ttyUSB0 is shown as "COM3 (/dev/ttyUSB0)". The name is set before the open,
    // since failOpen() needs it.
    int number = 0;
    const QString device = deviceOf(m_options.port, &number);
    if (number > 0 && device.isEmpty()) {
        fail(kExitPort, QStringLiteral("%1 is not mapped to a device (see KT60_PORTS)").arg(m_options.port.toUpper()));
        return false;
    }
    m_portName = number > 0 ? QStringLiteral("COM%1 (%2)").arg(number).arg(device) : device;
    ModuleSession::Settings s;
    s.baud = m_options.baud;
    s.parity = m_options.parity;
    s.stop = m_options.stop;
    if (m_line.openNamed(m_options.port, s) == ModuleSession::OpenResult::Opened) {
        m_lineGone = false;
        return true;
    }
    return failOpen(m_line.settings());
}

// Keeps the port name and the station as they are; a caller following a module to a new address
// has to call setStation() as well.
bool CtlSession::reopenLine(const ModuleSession::Settings &settings)
{
    if (m_line.openPort(settings) == ModuleSession::OpenResult::Opened) {
        m_lineGone = false;
        return true;
    }
    return failOpen(settings);
}

bool CtlSession::failOpen(const ModuleSession::Settings &settings)
{
    // Behind raw TCP or a gateway the line settings are the server's.
    if (m_line.isNetwork() && !m_line.canSetLine())
        fail(kExitPort, QStringLiteral("cannot open %1: %2").arg(m_portName, m_line.openFailure()));
    else
        fail(kExitPort,
             QStringLiteral("cannot open %1 at %2: %3").arg(m_portName, lineText(settings), m_line.openFailure()));
    return false;
}

int CtlSession::fail(int code, const QString &message)
{
    // Indexed by exit code, so the order must match the codes: 3 gives "no answer". A code past
    // the end leaves the earlier outcome standing, and the caller has to set its own, as
    // failStopped() does.
    static const char *const kOutcomes[] = {"ok", "usage", "port", "no answer", "rejected", "refused",
                                         "follow by hand", "failed", "records"};
    m_failureCode = code;
    m_failureMessage = message;
    if (code >= 0 && code < int(std::size(kOutcomes)))
        m_failureOutcome = QLatin1String(kOutcomes[code]);
    // Values still held in out go first, so that on a shared terminal the message follows the
    // output it belongs to.
    m_out.flush();
    m_err << "kt60ctl: " << message << Qt::endl;
    return code;
}

// Writes the same kind of line as fail() but records nothing, so neither the exit status nor the
// JSON outcome changes.
void CtlSession::note(const QString &message)
{
    m_out.flush();
    m_err << "kt60ctl: " << message << Qt::endl;
}

void CtlSession::progress(const QString &message)
{
    m_out.flush();
    m_err << message << Qt::endl;
}

void CtlSession::progressStart(const QString &message)
{
    m_out.flush();
    // No end of line is written, so nothing else would flush the text; progress() adds the rest
    // without a "kt60ctl: " prefix in between.
    m_err << message;
    m_err.flush();
}

QString CtlSession::describe(const ModbusResult &result)
{
    const int station = result.request.address();
    switch (result.outcome) {
    case ModbusOutcome::Reply:
        return QStringLiteral("a reply (%1)").arg(hexOf(result.reply));
    case ModbusOutcome::Timeout:
        return QStringLiteral("no answer from station %1").arg(station);
    case ModbusOutcome::CrcError:
        // Every module answers address 0, all at once.
        if (station == 0) {
            return QStringLiteral("a reply that fails its CRC check (%1): several modules on the line may have "
                                  "answered address 0 at once; bus-scan finds them one by one")
                .arg(hexOf(result.reply));
        }
        return QStringLiteral("a reply that fails its CRC check (%1)").arg(hexOf(result.reply));
    case ModbusOutcome::Exception:
        // The code is shown as two hex digits: 0x0B from station 5 reads "exception 0b (gateway
        // target failed to respond) from station 5".
        return QStringLiteral("exception %1 (%2) from station %3")
            .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(exceptionText(result.exceptionCode))
            .arg(station);
    case ModbusOutcome::WrongStation:
        // The cast to quint8 matters where char is signed: station 200 would otherwise be shown as
        // -56. An empty reply is shown as station 0.
        return QStringLiteral("a reply from station %1, not %2 (%3)")
            .arg(result.reply.isEmpty() ? 0 : quint8(result.reply.at(0)))
            .arg(station)
            .arg(hexOf(result.reply));
    case ModbusOutcome::WrongReply:
        return QStringLiteral("a reply of another function or length (%1)").arg(hexOf(result.reply));
    case ModbusOutcome::LineLost:
        return QStringLiteral("the port's device went away");
    case ModbusOutcome::Cancelled:
        return QStringLiteral("interrupted, or the port closed");
    case ModbusOutcome::QueueFull:
        return QStringLiteral("too many requests waiting");
    }
    return QString();
}

int CtlSession::failStopped(const QString &what)
{
    // SIGINT is signal 2, so it ends the run with kExitSignalBase + 2. The outcome is set
    // afterwards because fail() may have put another there.
    const int code = fail(kExitSignalBase + stopSignal(),
                          QStringLiteral("%1: stopped by %2").arg(what, StopSignals::nameOf(stopSignal())));
    m_failureOutcome = QStringLiteral("interrupted");
    return code;
}

QJsonObject CtlSession::withFailure(QJsonObject object) const
{
    // insert() replaces a key that is already present, so the failure's fields win over the
    // caller's; object is a copy, and the caller's own stays as it was.
    object.insert(QStringLiteral("outcome"), m_failureOutcome);
    object.insert(QStringLiteral("status"), m_failureCode);
    object.insert(QStringLiteral("error"), m_failureMessage);
    return object;
}

int CtlSession::failRequest(const QString &what, const ModbusResult &result)
{
    // A time-out also names the line, as in "read ch1: no answer from station 5 on COM1
    // (/dev/ttyUSB0) at 9600 8N1 within 1000 ms", since a wrong rate or parity looks just like an
    // absent module.
    QString message = QStringLiteral("%1: %2").arg(what, describe(result));
    if (result.outcome == ModbusOutcome::Timeout)
        message += QStringLiteral(" on %1 at %2 within %3 ms")
                       .arg(m_portName, lineText(m_line.settings()))
                       .arg(m_line.timeout().count());
    const int code = fail(exitCodeFor(result.outcome), message);
    // Replaces the outcome that fail() took from the exit code with the request's own.
    m_failureOutcome = outcomeName(result.outcome);
    return code;
}

ModbusResult CtlSession::readRegisters(quint16 reg, int count, QVector<quint16> &outValues,
                                       std::chrono::milliseconds grace)
{
    // Cleared before the request, so a failed read can't leave the values of an earlier one
    // behind.
    outValues.clear();
    ModbusRequest request = ModbusRequest::readRegisters(quint8(m_station), reg, quint16(count));
    request.completion = ModbusRequest::Completion::Immediate;
    request.grace = grace;
    const ModbusResult result = m_line.transact(request);
    if (result.ok())
        outValues = result.registers.mid(0, count); // shared, not copied, when they are all
    return result;
}

bool CtlSession::readValue(const ModuleValue &value, quint16 &outRaw, int *exitCode)
{
    // Just one of the two outputs is written: outRaw on a reply, *exitCode on a failure. exitCode
    // is used unchecked and must not be null.
    QVector<quint16> values;
    const ModbusResult result = readRegisters(value.reg, 1, values);
    if (!result.ok()) {
        *exitCode = failRequest(QStringLiteral("read %1").arg(value.name), result);
        return false;
    }
    outRaw = values.first();
    return true;
}

int CtlSession::outHandle()
{
    // Asked once: a watch prints a row every poll.
    if (m_outHandle == -2)
        m_outHandle = handleOf(m_out);
    return m_outHandle;
}

void CtlSession::printLine(const QString &line)
{
    if (outHandle() < 0)
        m_out << line << Qt::endl;
    else
        printLine(QByteArrayView(line.toUtf8()));
}

void CtlSession::printLine(QByteArrayView line)
{
    const int fd = outHandle();
    if (fd < 0) {
        m_out << QString::fromUtf8(line) << Qt::endl;
        return;
    }
#ifdef Q_OS_UNIX
    // The write below goes past the stream, so text still held in it has to leave first or it
    // would come out after this line.
    m_out.flush();
    // The line and its end in one write, from the stack for a row.
    char buffer[256];
    QByteArray longLine;
    const char *at = buffer;
    // One more for the end of line: 255 bytes of text just fill the buffer, and 256 take the heap
    // copy. longLine is declared outside the branch because at points into it during the loop.
    qsizetype left = line.size() + 1;
    if (left <= qsizetype(sizeof buffer)) {
        std::memcpy(buffer, line.data(), size_t(line.size()));
        buffer[line.size()] = '\n';
    } else {
        longLine = line.toByteArray();
        longLine.append('\n');
        at = longLine.constData();
    }
    while (left > 0) {
        // write() may take only part: of 300 bytes it may accept 200, and the next round sends the
        // remaining 100.
        const ssize_t n = ::write(fd, at, size_t(left));
        // A signal that arrives before anything was written gives EINTR; trying again keeps the
        // row whole.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, as the loop might otherwise never end. The error is left
        // in the stream's status, where a caller finds it as after an ordinary stream write.
        if (n <= 0) {
            m_out.setStatus(QTextStream::WriteFailed);
            return;
        }
        at += n;
        left -= n;
    }
#endif
}

void CtlSession::printJson(const QJsonObject &object)
{
    // Tells run() that a document is out. The compact form has no line breaks, so the document
    // takes up exactly one line, which endl ends and flushes.
    m_jsonPrinted = true;
    m_out << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) << Qt::endl;
}
