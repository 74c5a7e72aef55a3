/*
 * Takes measurements for the benchmarks and prints them as tab-separated lines on stdout. Memory,
 * CPU time and load come from /proc, getrusage and the monotonic clock, and the /proc readers
 * answer a failure with -1 or "unknown" instead of ending the run. Two functions wait: waitFor()
 * keeps the Qt event loop turning, while mbpollReadRate() blocks on a child process and times its
 * output lines.
 */
#include "benchsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QVector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace bench {

bool printResult(const QString &figure, double value, double target)
{
    const QByteArray name = figure.toUtf8();
    // A value of 12 against a target of 10 prints the ratio 1.200 and returns false. With a zero
    // or negative target there is nothing to miss, so the result is true.
    if (target > 0)
        std::printf("RESULT\t%s\t%.3f\t%g\t%.3f\n", name.constData(), value, target, value / target);
    else
        std::printf("RESULT\t%s\t%.3f\t-\t-\n", name.constData(), value);
    std::fflush(stdout);
    return target <= 0 || value <= target;
}

void printRow(const QString &figure, const QString &value, const QString &target, const QString &ratio)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", figure.toUtf8().constData(), value.toUtf8().constData(),
                target.toUtf8().constData(), ratio.toUtf8().constData());
    std::fflush(stdout);
}

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The cast comes before the multiplication, so the product is 64-bit whatever the width of
    // time_t.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // The colon ends the key, so a key that is merely the start of a longer name does not match.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // A rest of "   1234 kB" is split into "1234" and "kB"; an empty rest fails the
            // conversion below and gives -1.
            const QList<QByteArray> parts = line.mid(prefix.size()).simplified().split(' ');
            bool ok = false;
            const qint64 kb = parts.value(0).toLongLong(&ok);
            return ok ? kb : -1;
        }
    }
    return -1;
}

double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The command name is in parentheses and may hold spaces: count fields
    // from the last ')'. utime and stime are fields 14 and 15.
    const int close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // fields[0] is field 3 (state).
    if (fields.size() < 13)
        return -1;
    // An index is the field number minus 3, so 14 and 15 are at 11 and 12, which the size check
    // above guarantees.
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();
    // The kernel counts in clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

double selfCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto secs = [](const timeval &tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return secs(ru.ru_utime) + secs(ru.ru_stime);
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    if (fields.size() < 3)
        return QStringLiteral("unknown");
    return QString::fromLatin1(fields.mid(0, 3).join(' '));
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // 3, 1, 2 gives 2; an even count takes the mean of the middle two, so 4, 1, 3, 2 gives 2.5.
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

PrivateConfig::PrivateConfig()
{
    // The variable keeps naming the folder after QTemporaryDir has deleted it, so this object must
    // outlive every use of the settings.
    if (m_dir.isValid())
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll)
{
    if (done())
        return true;
    QDeadlineTimer deadline(timeout);
    QEventLoop loop;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(poll);
    // The deadline is looked at on ticks only, so the wait can overrun by about one poll. The
    // captured locals outlive the connection's use because exec() returns before they go.
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    ticks.start();
    loop.exec();
    // Asked once more, so a condition that comes true right at the deadline still counts; done()
    // must therefore bear repeated calls.
    return done();
}

double mbpollReadRate(const QString &link, int rate, const QString &stations, std::chrono::milliseconds time,
                      QString *why)
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        *why = QStringLiteral("mbpoll is not installed");
        return -1;
    }
    // mbpoll's output goes to a pipe: line buffering makes each poll's line
    // arrive when it is printed.
    const QString stdbuf = QStandardPaths::findExecutable(QStringLiteral("stdbuf"));
    // Register 40 is 0x0028 in decimal, counted from zero because of -0.
    QStringList args = {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-b"), QString::number(rate),
                        QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-a"), stations,
                        QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-r"),
                        QStringLiteral("40"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-l"),
                        QStringLiteral("10"), QStringLiteral("-o"), QStringLiteral("1"), link};
    QProcess p;
    // Without stdbuf the run goes on, but lines may arrive in blocks, which makes their times
    // coarser.
    if (!stdbuf.isEmpty()) {
        args.prepend(mbpoll);
        args.prepend(QStringLiteral("-oL"));
        p.start(stdbuf, args);
    } else {
        p.start(mbpoll, args);
    }
    if (!p.waitForStarted(10000)) {
        *why = QStringLiteral("mbpoll did not start");
        return -1;
    }
    QByteArray out;
    int polls = 0;
    qint64 firstNs = -1;
    qint64 lastNs = -1;
    QDeadlineTimer deadline(time + std::chrono::seconds(1));
    while (!deadline.hasExpired() && p.state() == QProcess::Running) {
        // Returns as soon as output comes; the 50 ms limit lets the loop check the deadline while
        // mbpoll is silent.
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
        int nl;
        // Takes whole lines only; a line cut off at the end of a read stays in out until its rest
        // arrives.
        while ((nl = out.indexOf('\n')) >= 0) {
            const QByteArray line = out.left(nl);
            out.remove(0, nl + 1);
            // One poll prints [40] and [41]; the count is of the first.
            if (!line.startsWith("[40]:"))
                continue;
            const qint64 now = bench::monotonicNs();
            if (firstNs < 0)
                firstNs = now;
            lastNs = now;
            ++polls;
        }
    }
    p.kill();
    p.waitForFinished(5000);
    // Also keeps the division below from a zero span, when all the lines came in at one instant.
    if (polls < 3 || lastNs <= firstNs) {
        *why = QStringLiteral("mbpoll read %1 times: %2").arg(polls).arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return -1;
    }
    // Polls are counted at both ends of the span, so 21 polls over 2 s are 20 intervals, or 10 a
    // second. The start-up of mbpoll is not in the span.
    return (polls - 1) / (double(lastNs - firstNs) / 1e9);
}


} // namespace bench
