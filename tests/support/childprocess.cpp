#include "childprocess.h"

#include <QDeadlineTimer>

QByteArray readFirstLine(QProcess &process, std::chrono::milliseconds wait)
{
    QDeadlineTimer deadline(wait);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && process.state() == QProcess::Running) {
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
