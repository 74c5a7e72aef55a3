/*
 * Reads from and ends child processes the caller has started, and finds the port and the program a
 * server needs; startOnFreeLoopbackPort() draws candidates from freeLoopbackPort() and leaves the
 * start itself to the caller's function.
 */
#include "childprocess.h"

#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QTcpServer>

QByteArray readFirstLine(QProcess &process, std::chrono::milliseconds wait)
{
    QDeadlineTimer deadline(wait);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
        // Slices of 100 ms bring the loop back to the deadline and the process state, so the wait
        // can overrun by about one slice.
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    return out + process.readAllStandardOutput();
}

QByteArray endChild(QProcess &process, std::chrono::milliseconds wait)
{
    if (process.state() == QProcess::NotRunning)
        return {};
    process.terminate();
    if (!process.waitForFinished(int(wait.count()))) {
        process.kill();
        process.waitForFinished(int(wait.count()));
    }
    return process.readAllStandardError();
}

quint16 freeLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // The listener closes when server goes out of scope, which gives the port back for the
    // caller's program to bind.
    return server.serverPort();
}

bool startOnFreeLoopbackPort(quint16 known, const std::function<bool(quint16)> &startOn)
{
    if (known != 0)
        return startOn(known);
    constexpr int kPortTries = 3;
    for (int attempt = 0; attempt < kPortTries; ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (port != 0 && startOn(port))
            return true;
    }
    return false;
}

QString findServerProgram(const QString &name)
{
    const QString found =
        QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return found.isEmpty() ? QStandardPaths::findExecutable(name) : found;
}
