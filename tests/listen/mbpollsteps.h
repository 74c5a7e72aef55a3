#pragma once

#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

// mbpoll, a master written elsewhere, polling kt60-sim once per step, for
// the tests that listen on the simulator's tap: the steps, and the words
// mbpoll printed.
namespace mbpollsteps {

// Register references are 0-based (-0); -1 polls once; "-- v..." writes.
inline const QStringList &steps()
{
    static const QStringList kSteps = {
        QStringLiteral("-r 40 -c 2"),        // the channels
        QStringLiteral("-r 500 -- 15"),      // offset 1 with 06
        QStringLiteral("-r 500 -c 2"),
        QStringLiteral("-r 500 -- 0 65531"), // both offsets with 10
        QStringLiteral("-r 40 -c 2"),
        QStringLiteral("-r 48"),             // an unmapped register: exception 02
    };
    return kSteps;
}

// kt60-sim at station and rate, with the channels the tests read back
// (21.5 and -3.2), its bus tapped at tapPath.
inline QStringList tappedSimArguments(int station, int rate, const QString &tapPath)
{
    return {QStringLiteral("--address"), QString::number(station), QStringLiteral("--baud"), QString::number(rate),
            QStringLiteral("--ch1"),     QStringLiteral("21.5"),    QStringLiteral("--ch2"),  QStringLiteral("-3.2"),
            QStringLiteral("--tap"),     tapPath};
}

// Runs one step against the device at rate, the event loop running
// meanwhile; false when mbpoll did not run.
inline bool run(const QString &device, int station, int rate, const QString &step, QString *out, int waitMs)
{
    QProcess mbpoll;
    mbpoll.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = QStringLiteral("-m rtu -a %1 -b %2 -P none -t 4 -0 -1 -o 5").arg(station).arg(rate).split(QLatin1Char(' '));
    args += step.split(QLatin1Char(' '));
    const qsizetype dashes = args.indexOf(QStringLiteral("--"));
    args.insert(dashes >= 0 ? dashes : args.size(), device);
    mbpoll.start(QStringLiteral("mbpoll"), args);
    if (!mbpoll.waitForStarted(waitMs)
        || !QTest::qWaitFor([&mbpoll] { return mbpoll.state() == QProcess::NotRunning; }, waitMs)) {
        return false;
    }
    *out = QString::fromLocal8Bit(mbpoll.readAll());
    return true;
}

// "[40]: 215": the register's word as mbpoll read it.
inline QMap<int, quint16> words(const QString &out)
{
    QMap<int, quint16> found;
    static const QRegularExpression line(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        found.insert(m.captured(1).toInt(), quint16(m.captured(2).toUInt()));
    }
    return found;
}

// What a write step wrote, register by register.
inline QMap<int, quint16> written(const QString &step)
{
    QMap<int, quint16> found;
    if (!step.contains(QLatin1String("-- ")))
        return found;
    const int first = step.section(QLatin1Char(' '), 1, 1).toInt();
    const QStringList values = step.section(QStringLiteral("-- "), 1).split(QLatin1Char(' '));
    for (int i = 0; i < values.size(); ++i)
        found.insert(first + i, quint16(values.at(i).toUInt()));
    return found;
}

// The tap's count of bytes a listener wrote into it, from the simulator's
// log at exit; -1 when the log does not say.
inline qint64 tapBytesWrittenIn(const QString &log)
{
    static const QRegularExpression counts(
        QStringLiteral("tap [^\\n]*: \\d+ bytes out, \\d+ lost, (\\d+) written in by a listener"));
    const QRegularExpressionMatch m = counts.match(log);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace mbpollsteps
