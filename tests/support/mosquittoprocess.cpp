/*
 * Writes a configuration into a temporary folder, starts the broker on it and probes the port with
 * TCP connections until one succeeds. start() leaves the choice of port to
 * startOnFreeLoopbackPort(), which gets startOn() as the attempt to make. The folder belongs to
 * the object and not to a single run, so the broker's database is still there at the next start().
 * Output gathers in m_log from the probe loop, stop() and log().
 */
#include "mosquittoprocess.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds kConnectTry{500};
constexpr std::chrono::milliseconds kRetryPause{50};

} // namespace

MosquittoProcess::MosquittoProcess(const QString &program)
    : m_program(program.isEmpty() ? findServerProgram(QStringLiteral("mosquitto")) : program)
{
}

MosquittoProcess::~MosquittoProcess()
{
    stop();
}

bool MosquittoProcess::start()
{
    stop();
    // Only the error is cleared: m_log goes on growing, so log() covers earlier runs as well.
    m_error.clear();
    if (m_program.isEmpty()) {
        m_error = QStringLiteral("mosquitto is not installed (scripts/install-deps installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for mosquitto's configuration");
        return false;
    }
    return startOnFreeLoopbackPort(m_port, [this](quint16 port) { return startOn(port); });
}

bool MosquittoProcess::startOn(quint16 port)
{
    // arg() replaces only a % followed by a digit, so the time codes such as %Y and %H reach
    // mosquitto as they stand. It puts the database's file name directly behind
    // persistence_location, hence the slash after %2.
    QString config = QStringLiteral("listener %1 127.0.0.1\n"
                                    "allow_anonymous true\n"
                                    "persistence true\n"
                                    "persistence_location %2/\n"
                                    "log_dest stdout\n"
                                    "log_type error\n"
                                    "log_type warning\n"
                                    "log_type notice\n"
                                    "log_type information\n"
                                    "log_timestamp_format %Y-%m-%dT%H:%M:%S\n")
                         .arg(port)
                         .arg(m_dir.path());
    if (::geteuid() == 0)
        config += QStringLiteral("user root\n");
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath(), file.errorString());
        return false;
    }
    // Flushes the text to disk, which must happen before the child opens the file.
    file.close();

    m_process.setProgram(m_program);
    m_process.setArguments({QStringLiteral("-c"), configPath()});
    m_process.start();
    if (!m_process.waitForStarted(int(std::chrono::milliseconds(kReadyWait).count()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    QDeadlineTimer deadline(kReadyWait);
    while (!deadline.hasExpired() && isRunning()) {
        // A new socket for each try, so a refused attempt leaves no state behind for the next one.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(int(kConnectTry.count()))) {
            probe.disconnectFromHost();
            m_port = port;
            return true;
        }
        m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
        QThread::msleep(kRetryPause.count());
    }
    // Lets QProcess take in pending output and notice an exit without an event loop, so that the
    // reads below get the broker's last words.
    m_process.waitForFinished(100);
    m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    stop();
    // Set after stop(), so that log() includes what came out during the shutdown. The
    // configuration and the log go in through one arg() call, which does not search the inserted
    // text for further place markers.
    m_error = QStringLiteral("mosquitto did not accept on 127.0.0.1:%1 (configuration %2):\n%3")
                  .arg(port)
                  .arg(config, log());
    return false;
}

void MosquittoProcess::stop()
{
    if (!isRunning())
        return;
    // SIGTERM: mosquitto saves its database on the way out.
    m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    m_log += endChild(m_process, kStopWait);
    m_log += m_process.readAllStandardOutput();
}

QString MosquittoProcess::log()
{
    if (isRunning())
        m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_log);
}
