#include "ser2netprocess.h"

#include "childprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

namespace {

// Another program may take the free port between our look and ser2net's
// bind; then a second one is tried.
constexpr int kPortTries = 3;
constexpr std::chrono::milliseconds kConnectTry{500};
constexpr std::chrono::milliseconds kRetryPause{50};
constexpr std::chrono::milliseconds kDeviceLook{2};

} // namespace

Ser2NetProcess::Ser2NetProcess(const QString &program)
    : m_program(program.isEmpty() ? findServerProgram(QStringLiteral("ser2net")) : program)
{
}

Ser2NetProcess::~Ser2NetProcess()
{
    stop();
}

bool Ser2NetProcess::start(const QString &device, Mode mode, int rate)
{
    stop();
    m_error.clear();
    m_log.clear();
    if (m_program.isEmpty()) {
        m_error = QStringLiteral("ser2net is not installed (scripts/install-deps installs it)");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for ser2net's configuration");
        return false;
    }
    // ser2net opens the device by the name it is given; the pseudo-terminal's
    // own name keeps a symlink's folder out of the configuration.
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty()) {
        m_error = QStringLiteral("no device at %1 for ser2net").arg(device);
        return false;
    }
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && startOn(target, mode, rate, port))
            return true;
    }
    return false;
}

bool Ser2NetProcess::startOn(const QString &device, Mode mode, int rate, quint16 port)
{
    m_device = device;
    const QString accepter = mode == Mode::Raw ? QStringLiteral("tcp,127.0.0.1,%1").arg(port)
                                               : QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(port);
    const QString config = QStringLiteral("%YAML 1.1\n"
                                          "---\n"
                                          "connection: &kt60\n"
                                          "  accepter: %1\n"
                                          "  connector: serialdev,%2,%3n81,local\n"
                                          "  options:\n"
                                          "    chardelay: false\n"
                                          "    kickolduser: true\n")
                               .arg(accepter, device)
                               .arg(rate);
    QFile file(configPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(configPath(), file.errorString());
        return false;
    }
    file.close();

    // -d: in the foreground, its log on stdout; -u: no UUCP lock, which
    // would name the device in a folder every test run shares; -P: its pid
    // in our folder, not the system's.
    m_process.setProgram(m_program);
    m_process.setArguments({QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-P"),
                            m_dir.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"), configPath()});
    m_process.start();
    if (!m_process.waitForStarted(int(std::chrono::milliseconds(kReadyWait).count()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }

    // ser2net goes on running when its one connection is refused, so the
    // port's answer, not the process, says whether it came up.
    QDeadlineTimer deadline(kReadyWait);
    while (!deadline.hasExpired() && isRunning()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(int(kConnectTry.count()))) {
            // The probe stays until ser2net has the device, so that its
            // close of it, and the line set back, come before start() returns.
            QDeadlineTimer opened(kConnectTry);
            while (!holdsDevice() && !opened.hasExpired() && isRunning())
                QThread::msleep(kDeviceLook.count());
            probe.abort();
            if (!deviceReleased()) {
                m_error = QStringLiteral("ser2net did not close %1 after its probe connection").arg(device);
                stop();
                return false;
            }
            m_port = port;
            return true;
        }
        m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
        // It stays up after a refused configuration or a port taken meanwhile.
        if (m_log.contains("Unable to startup network port") || m_log.contains(" invalid: "))
            break;
        QThread::msleep(kRetryPause.count());
    }
    stop();
    m_error = QStringLiteral("ser2net did not accept on 127.0.0.1:%1 (configuration %2):\n%3")
                  .arg(port)
                  .arg(config, log());
    return false;
}

bool Ser2NetProcess::holdsDevice() const
{
    if (!isRunning())
        return false;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(m_process.processId()));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == m_device)
            return true;
    }
    return false;
}

bool Ser2NetProcess::deviceReleased(std::chrono::milliseconds wait) const
{
    QDeadlineTimer deadline(wait);
    while (holdsDevice()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kDeviceLook.count());
    }
    return true;
}

void Ser2NetProcess::stop()
{
    if (!isRunning())
        return;
    m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    m_log += endChild(m_process, kStopWait);
    m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
}

QString Ser2NetProcess::log()
{
    if (isRunning())
        m_log += m_process.readAllStandardOutput() + m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_log);
}
