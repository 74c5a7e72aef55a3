/*
 * Turns the signal-driven Modbus layer into blocking calls: a request goes in, a nested event loop
 * runs, and the result comes back as a return value. transact() repeats transactOnce(), which
 * submits the request and sleeps until onFinished() sees the awaited id and ends the loop. pause()
 * waits in the same way on a timer. An interrupt ends either wait through endWaitIfInterrupted(),
 * which cancels the request or quits the pause.
 */
#include "ctlline.h"

#include <QEventLoop>
#include <QScopedValueRollback>

CtlLine::CtlLine(SerialIo *io, QObject *parent) : QObject(parent), m_comm(io), m_master(&m_comm)
{
    // The command line has no use for OnComm: where the serial layer brings
    // input and a lost device as they come, nothing is polled, and the
    // program sleeps until the line has something to say.
    if (!m_comm.InputNotified())
        m_comm.InitObject(&m_pollTimer);
    connect(&m_master, &ModbusMaster::finished, this, &CtlLine::onFinished);
}

CtlLine::~CtlLine()
{
    close();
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
    for (const auto &t : kTexts) {
        if (reason == QLatin1String(t.reason))
            return QString::fromLatin1(t.text);
    }
    return QStringLiteral("the device refused to open or to take the line settings");
}

bool CtlLine::open(const Settings &settings, QString *why)
{
    close();
    m_settings = settings;
    const qint32 result = m_comm.OpenComm(settings.port, settings.baud, settings.stop, settings.parity);
    if (result == 0) {
        m_master.portOpened();
        return true;
    }
    // Result 3 is about the rate, so its text is made from the settings; for the other failures
    // OpenError() gives the reason word that openFailureText() translates.
    if (why) {
        *why = result == 3 ? QStringLiteral("no port of the tool takes %1 bit/s").arg(settings.baud)
                           : openFailureText(m_comm.OpenError());
    }
    return false;
}

void CtlLine::close()
{
    if (!m_comm.PortOpen())
        return;
    // The master hears of the closing while the port is still open, the mirror of open(), which
    // tells it after OpenComm() has succeeded.
    m_master.portClosing();
    m_comm.CloseComm();
}

ModbusResult CtlLine::transact(const ModbusRequest &request)
{
    ModbusResult result;
    // The first send is no retry: with m_retries at 2 the request goes out up to three times, and
    // the last failed result is what the caller gets.
    for (int attempt = 0; attempt <= m_retries; ++attempt) {
        result = transactOnce(request);
        switch (result.outcome) {
        case ModbusOutcome::Timeout:
        case ModbusOutcome::CrcError:
        case ModbusOutcome::WrongStation:
        case ModbusOutcome::WrongReply:
            if (interrupted())
                return result;
            continue;
        default:
            return result;
        }
    }
    return result;
}

ModbusResult CtlLine::transactOnce(const ModbusRequest &request)
{
    QEventLoop loop;
    Awaited awaited;
    awaited.loop = &loop;
    const QScopedValueRollback<Awaited *> awaiting(m_awaited, &awaited);
    // Outcomes come from the event loop, after submit has given the id.
    awaited.id = m_master.submit(request);
    if (awaited.id == 0) {
        awaited.result.request = request;
        awaited.result.outcome = ModbusOutcome::QueueFull;
        return awaited.result;
    }
    const QScopedValueRollback<bool> transacting(m_transacting, true);
    // Asked once here; from now on checkInterrupt() asks.
    endWaitIfInterrupted();
    // quit() has no effect on a loop that is not running yet, so a cancel that finished the
    // request just above must skip exec(), which would wait for a result already delivered.
    if (!awaited.done)
        loop.exec();
    return awaited.result;
}

void CtlLine::onFinished(const ModbusResult &result)
{
    // The id stays 0 until submit() has returned, so nothing matches before then; results of other
    // requests on the same master are passed over.
    if (!m_awaited || m_awaited->id == 0 || result.id != m_awaited->id)
        return;
    m_awaited->result = result;
    m_awaited->done = true;
    m_awaited->loop->quit();
}

bool CtlLine::pause(std::chrono::milliseconds time)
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
    const QScopedValueRollback<QEventLoop *> waiting(m_wait, &loop);
    loop.exec();
    // Asked again, because the loop ends alike for the timer and for an interrupt.
    return !interrupted();
}

void CtlLine::checkInterrupt()
{
    endWaitIfInterrupted();
}

void CtlLine::endWaitIfInterrupted()
{
    if (!interrupted())
        return;
    if (m_transacting)
        m_master.cancelAll(ModbusOutcome::Cancelled);
    if (m_wait)
        m_wait->quit();
}
