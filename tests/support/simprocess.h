#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>

// The kt60-sim program as a child process, on a pseudo-terminal whose slave
// is reached through a symlink in a folder of its own. start() returns once
// the simulator has said it listens; stop() (and the destructor) ends the
// process this object started and no other.
class SimProcess
{
public:
    static constexpr std::chrono::seconds kReadyWait{30};
    static constexpr std::chrono::seconds kStopWait{10};

    // program empty: the kt60-sim of this build.
    explicit SimProcess(const QString &program = QString());
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts kt60-sim with options and --link <folder>/com1. False, with the
    // reason in error(), when it does not come up.
    bool start(const QStringList &options = {});
    void stop();
    // Ends the simulator at once with SIGKILL, as a crash would: it gets no
    // chance to answer or to tidy up, and its link is left behind.
    void kill();

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processId() const { return m_process.processId(); }
    // The symlink to the simulator's slave side: the device to open.
    QString linkPath() const { return m_linkPath; }
    QString error() const { return m_error; }
    // The line the simulator said it was ready with.
    QString readyLine() const { return m_readyLine; }
    // The port bound for "--listen KIND:PORT" (KIND "tcp" or "modbus-tcp"),
    // as the ready line names it; 0 when there is none.
    quint16 listenPort(const QString &kind) const;
    // What the simulator wrote on stderr so far (its log with -v).
    QString log();

    // The kt60-sim of this build.
    static QString defaultProgram();

private:
    QString m_program;
    QTemporaryDir m_dir;
    QString m_linkPath;
    QProcess m_process;
    QString m_error;
    QString m_readyLine;
    QByteArray m_stderr;
};
