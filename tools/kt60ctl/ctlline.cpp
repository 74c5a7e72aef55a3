#include "ctlline.h"

#include <QEventLoop>

CtlLine::CtlLine(SerialIo *io, QObject *parent) : QObject(parent), m_comm(io), m_master(&m_comm)
{
    m_comm.InitObject(&m_pollTimer);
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
    m_master.portClosing();
    m_comm.CloseComm();
}

ModbusResult CtlLine::transact(const ModbusRequest &request)
{
    ModbusResult result;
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
    ModbusResult result;
    bool done = false;
    QEventLoop loop;
    QTimer watch;
    if (m_interrupted) {
        connect(&watch, &QTimer::timeout, &loop, [this] {
            if (interrupted())
                m_master.cancelAll(ModbusOutcome::Cancelled);
        });
        watch.start(kInterruptCheck);
    }
    // The outcome comes from the event loop, after submit has returned.
    m_master.submit(request, &loop, [&](const ModbusResult &r) {
        result = r;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return result;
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
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [this, &loop] {
        if (interrupted())
            loop.quit();
    });
    end.start(time);
    watch.start(kInterruptCheck);
    loop.exec();
    return !interrupted();
}
