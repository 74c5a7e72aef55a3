/*
 * Runs the simulator as a child process and follows it through its output. start() ends any
 * earlier run, launches the program and takes the first stdout line as the sign that it listens;
 * listenPort() later reads the bound ports out of that same line. What comes on stderr gathers in
 * m_stderr through stop(), kill() and log() until the next start() clears it.
 */
#include "simprocess.h"

#include "childprocess.h"

#include <QRegularExpression>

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
    // Cleared only after stop(), which still adds the old run's output to m_stderr.
    m_error.clear();
    m_stderr.clear();
    m_readyLine.clear();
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

    // The first line on stdout is "ready LINK -> /dev/pts/N" once it listens,
    // followed by the ports of --listen.
    const QByteArray out = readFirstLine(m_process, kReadyWait);
    m_readyLine = QString::fromLocal8Bit(out.left(out.indexOf('\n')));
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
    m_stderr += endChild(m_process, kStopWait);
}

quint16 SimProcess::listenPort(const QString &kind) const
{
    const QRegularExpression bound(QStringLiteral("(?:^| )%1:127\\.0\\.0\\.1:(\\d+)(?: |$)")
                                       .arg(QRegularExpression::escape(kind)));
    // Without a match captured(1) is empty and toUInt() gives 0.
    return quint16(bound.match(m_readyLine).captured(1).toUInt());
}

void SimProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(int(std::chrono::milliseconds(kStopWait).count()));
    // Read after the process has ended, so that what it wrote just before the kill is kept.
    m_stderr += m_process.readAllStandardError();
}

QString SimProcess::log()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}
