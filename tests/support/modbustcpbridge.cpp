/*
 * Runs the bridge program as a child and learns from the first line it prints which TCP port it
 * bound. start() ends an earlier child first, then keeps the device and line settings so that
 * restart() can repeat the call with only the rate changed. What log() reads and what stop() gets
 * back gather in m_stderr, which a failed start quotes in its error.
 */
#include "modbustcpbridge.h"

#include "childprocess.h"

ModbusTcpBridge::ModbusTcpBridge(const QString &program)
    : m_program(program.isEmpty() ? defaultProgram() : program)
{
}

ModbusTcpBridge::~ModbusTcpBridge()
{
    stop();
}

QString ModbusTcpBridge::defaultProgram()
{
    return QStringLiteral(KT60_BRIDGE_PATH);
}

bool ModbusTcpBridge::start(const QString &device, const Line &line, quint16 port)
{
    stop();
    m_error.clear();
    m_stderr.clear();
    m_device = device;
    m_line = line;
    if (m_program.isEmpty()) {
        m_error = QStringLiteral("mbtcp-bridge was not built: libmodbus-dev was missing at configure time "
                                 "(scripts/install-deps installs it)");
        return false;
    }
    m_process.setProgram(m_program);
    m_process.setArguments({QStringLiteral("--device"), device, QStringLiteral("--baud"), QString::number(line.rate),
                            QStringLiteral("--parity"), QString(QLatin1Char(line.parity)), QStringLiteral("--stop"),
                            QString::number(line.stopBits), QStringLiteral("--timeout"),
                            QString::number(line.timeout.count()), QStringLiteral("--port"), QString::number(port)});
    m_process.start();
    if (!m_process.waitForStarted(int(std::chrono::milliseconds(kReadyWait).count()))) {
        m_error = QStringLiteral("%1 did not start: %2").arg(m_program, m_process.errorString());
        return false;
    }
    // "ready 127.0.0.1:PORT" once it listens.
    const QByteArray out = readFirstLine(m_process, kReadyWait);
    // Without a newline indexOf() gives -1 and left() an empty array, so a half-written line fails
    // the check below instead of passing as a shorter port number.
    const QByteArray ready = out.left(out.indexOf('\n'));
    const QByteArray prefix = "ready 127.0.0.1:";
    bool ok = false;
    const uint bound = ready.startsWith(prefix) ? ready.mid(prefix.size()).toUInt(&ok) : 0;
    if (!ok || bound == 0 || bound > 65535) {
        m_error = QStringLiteral("no ready line from mbtcp-bridge (got '%1'): %2")
                      .arg(QString::fromLocal8Bit(out.trimmed()), log());
        stop();
        return false;
    }
    m_port = quint16(bound);
    return true;
}

bool ModbusTcpBridge::restart(int rate)
{
    Line line = m_line;
    line.rate = rate;
    // The port that was bound, not the one asked for: a bridge first started with port 0 returns
    // where its clients know it.
    const quint16 port = m_port;
    return start(m_device, line, port);
}

void ModbusTcpBridge::stop()
{
    m_stderr += endChild(m_process, kStopWait);
}

QString ModbusTcpBridge::log()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}
