#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>

// The mosquitto broker as a child process in a folder of its own, on a free
// port of 127.0.0.1, anonymous clients allowed, persistence on (its database
// in the same folder), so that a stop() and start() keep retained messages
// and persistent sessions. Run as root, mosquitto drops to the mosquitto
// user, who could not write the private folder; the configuration then says
// "user root". start() returns once the port accepts connections; stop()
// ends the process this object started and no other. A second start()
// comes up on the same port.
class MosquittoProcess
{
public:
    static constexpr std::chrono::seconds kReadyWait{30};
    static constexpr std::chrono::seconds kStopWait{10};

    // program empty: mosquitto from /usr/sbin or PATH.
    explicit MosquittoProcess(const QString &program = QString());
    ~MosquittoProcess();
    MosquittoProcess(const MosquittoProcess &) = delete;
    MosquittoProcess &operator=(const MosquittoProcess &) = delete;

    // False, with the reason in error(), when mosquitto is missing, refuses
    // its configuration or its port never accepts.
    bool start();
    void stop();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    quint16 port() const { return m_port; }
    QString folder() const { return m_dir.path(); }
    QString configPath() const { return m_dir.filePath(QStringLiteral("mosquitto.conf")); }
    QString error() const { return m_error; }
    // What mosquitto said so far.
    QString log();

private:
    bool startOn(quint16 port);

    QString m_program;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QByteArray m_log;
};
