#pragma once

#include "ccomm.h"
#include "modbusmaster.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

class SerialIo;

// The line as the command line uses it: one port object and the transaction
// layer over it, and requests that are waited for, with their retries.
class CtlLine : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        int port = 1;   // COMn of the port map
        int baud = 9600;
        int parity = 0; // 0 none, 1 odd, 2 even
        int stop = 0;   // 0 one stop bit, 1 two
    };

    static constexpr std::chrono::milliseconds kInterruptCheck{20};

    // io defaults to the serial layer over the system's ports; not owned.
    explicit CtlLine(SerialIo *io = nullptr, QObject *parent = nullptr);
    ~CtlLine() override;

    // Opens (or opens again, closing first) the port with these settings.
    // False with why in words ("no such device", "in use") when it does not
    // open.
    bool open(const Settings &settings, QString *why);
    void close();
    bool isOpen() const { return m_comm.PortOpen(); }
    const Settings &settings() const { return m_settings; }

    void setTimeout(std::chrono::milliseconds timeout) { m_master.setResponseTimeout(timeout); }
    std::chrono::milliseconds timeout() const { return m_master.responseTimeout(); }
    // A time-out or a rejected reply sends the request again, up to n times.
    void setRetries(int n) { m_retries = n; }
    // Asked while waiting; true ends the wait, and the request on the line
    // ends as Cancelled.
    void setInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }

    // Sends the request and waits for its outcome, with the retries.
    ModbusResult transact(const ModbusRequest &request);
    // Lets the event loop run for the time given; false when interrupted.
    bool pause(std::chrono::milliseconds time);

    ModbusMaster &master() { return m_master; }
    const LinkStatistics &statistics() const { return m_master.statistics(); }

private:
    ModbusResult transactOnce(const ModbusRequest &request);
    bool interrupted() const { return m_interrupted && m_interrupted(); }

    QTimer m_pollTimer;
    cComm m_comm;
    ModbusMaster m_master;
    Settings m_settings;
    int m_retries = 0;
    std::function<bool()> m_interrupted;
};

// Why a port did not open, in words, from the port object's reason.
QString openFailureText(const QString &reason);
