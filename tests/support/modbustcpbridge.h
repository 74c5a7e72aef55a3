#pragma once

#include <QProcess>
#include <QString>

#include <chrono>

// The Modbus TCP to RTU bridge (mbtcp-bridge, built on libmodbus) as a child
// process, in front of a serial device such as the simulator's
// pseudo-terminal, on a port of 127.0.0.1. The line's rate is fixed while it
// runs: after a write that moves the module, restart() brings it up again
// on the same port at the new rate. stop() (and the destructor) ends the
// process this object started and no other.
class ModbusTcpBridge
{
public:
    static constexpr std::chrono::seconds kReadyWait{30};
    static constexpr std::chrono::seconds kStopWait{10};

    struct Line
    {
        int rate = 9600;
        char parity = 'N';
        int stopBits = 1;
        // How long it waits for the module before exception 0B.
        std::chrono::milliseconds timeout{500};
    };

    // program empty: the mbtcp-bridge of this build.
    explicit ModbusTcpBridge(const QString &program = QString());
    ~ModbusTcpBridge();
    ModbusTcpBridge(const ModbusTcpBridge &) = delete;
    ModbusTcpBridge &operator=(const ModbusTcpBridge &) = delete;

    // Listens on port (0: a free one). False, with the reason in error(),
    // when it does not come up.
    bool start(const QString &device, const Line &line, quint16 port = 0);
    // At 9600 8N1 with a 500 ms time-out.
    bool start(const QString &device) { return start(device, Line{}); }
    // The same device and port at another rate.
    bool restart(int rate);
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    Line line() const { return m_line; }
    QString error() const { return m_error; }
    // What it wrote on stderr so far.
    QString log();

    static QString defaultProgram();

private:
    QString m_program;
    QString m_device;
    Line m_line;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_stderr;
};
