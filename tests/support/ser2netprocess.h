#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

// ser2net as a child process in a folder of its own, in front of a serial
// device (the simulator's pseudo-terminal: SimProcess::linkPath()), on a free
// port of 127.0.0.1: in raw mode (the bytes of the line in the TCP stream) or
// as telnet with RFC 2217 (COM-PORT-OPTION sets the line). The device is
// opened at rate 8N1, modem lines ignored (local), without UUCP locks and
// with chardelay off, which would hold every reply back by two characters;
// a new client kicks the old one off. start() returns once the port accepts
// connections, its probe gone and the device closed again; stop() (and the
// destructor) ends the process this object started and no other.
//
// ser2net opens the device for each connection, and closes it some
// milliseconds after the client went, setting the line back as it found it
// at the open: over the settings of anyone who opened the device meanwhile.
// Whoever takes the device next waits for deviceReleased() first.
class Ser2NetProcess
{
public:
    enum class Mode { Raw, Rfc2217 };

    static constexpr std::chrono::seconds kReadyWait{30};
    static constexpr std::chrono::seconds kStopWait{10};

    // program empty: ser2net from PATH.
    explicit Ser2NetProcess(const QString &program = QString());
    ~Ser2NetProcess();
    Ser2NetProcess(const Ser2NetProcess &) = delete;
    Ser2NetProcess &operator=(const Ser2NetProcess &) = delete;

    // False, with the reason in error(), when ser2net is missing, refuses
    // its configuration or its port never accepts.
    bool start(const QString &device, Mode mode, int rate = 9600);
    void stop();

    // Waits until ser2net holds the device no more; false when it still
    // does after wait.
    bool deviceReleased(std::chrono::milliseconds wait = kStopWait) const;

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString configPath() const { return m_dir.filePath(QStringLiteral("ser2net.yaml")); }
    QString error() const { return m_error; }
    // What ser2net said so far (its -d log).
    QString log();

private:
    bool startOn(const QString &device, Mode mode, int rate, quint16 port);
    // Whether the running ser2net has the device open now.
    bool holdsDevice() const;

    QString m_program;
    QTemporaryDir m_dir;
    QString m_device; // the device's own name, as ser2net opens it
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_log;
};
