#include "simprocess.h"

#include <QDeadlineTimer>

SimProcess::SimProcess(const QString &program)
    : m_program(program.isEmpty() ? defaultProgram() : program)
{
    m_linkPath = m_dir.path() + QStringLiteral("/com1");
}

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::defaultProgram()
{
    return QStringLiteral(KT60_SIM_PATH);
}

bool SimProcess::start(const QStringList &options)
{
    stop();
    m_error.clear();
    m_stderr.clear();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder for the link");
        return false;
    }
    QStringList arguments = options;
    arguments << QStringLiteral("--link") << m_linkPath;
    m_process.setProgram(m_program);
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(int(std::chrono::milliseconds(kReadyWait).count()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }

    // The first line on stdout is "ready LINK -> /dev/pts/N" once it listens.
    QDeadlineTimer deadline(kReadyWait);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && isRunning()) {
        m_process.waitForReadyRead(100);
        out += m_process.readAllStandardOutput();
    }
    out += m_process.readAllStandardOutput();
    if (!out.startsWith("ready ")) {
        m_error = QStringLiteral("no ready line from kt60-sim (got '%1'): %2")
                      .arg(QString::fromLocal8Bit(out.trimmed()), log());
        stop();
        return false;
    }
    return true;
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(int(std::chrono::milliseconds(kStopWait).count()))) {
        m_process.kill();
        m_process.waitForFinished(int(std::chrono::milliseconds(kStopWait).count()));
    }
    m_stderr += m_process.readAllStandardError();
}

void SimProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(int(std::chrono::milliseconds(kStopWait).count()));
    m_stderr += m_process.readAllStandardError();
}

QString SimProcess::log()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}
