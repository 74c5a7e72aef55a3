#pragma once

// Shared by the benchmarks: the result lines scripts/bench collects, the
// process's own figures from /proc, and a private settings folder.

#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <chrono>
#include <functional>

namespace bench {

// RESULT<TAB>figure<TAB>value<TAB>target<TAB>ratio; a negative target prints
// "-" for target and ratio. Lower is better for every figure we print.
// False when the figure misses its target.
bool printResult(const QString &figure, double value, double target = -1);
// The same line with each cell as text, for a value with its model beside it.
void printRow(const QString &figure, const QString &value, const QString &target, const QString &ratio);

// Nanoseconds on CLOCK_MONOTONIC, the clock all our timestamps share.
qint64 monotonicNs();

// A line of /proc/self/status (VmRSS, VmHWM ...) in kB; -1 when not found.
qint64 statusKb(const char *key);

// user + system CPU time of a process from /proc/<pid>/stat, in seconds;
// negative when it cannot be read.
double processCpuSeconds(qint64 pid);

// user + system CPU time of this process (getrusage), in seconds.
double selfCpuSeconds();

// The machine's load averages over 1, 5 and 15 minutes (/proc/loadavg), as
// "1.23 0.98 0.76"; "unknown" when it cannot be read.
QString loadAverage();

// Median of the values (they are copied and sorted).
double median(QVector<double> values);

// Runs the event loop until done() holds, asking every poll, or the time is
// up; gives done() at the end.
bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds timeout,
             std::chrono::milliseconds poll = std::chrono::milliseconds(5));

// mbpoll reading registers 0028 and 0029 (0-based) of stations ("1", or
// "1:16" in turn) on link as fast as it will, with its shortest poll period,
// for time; its lines are counted as they come. Polls a second, or -1 with
// why.
double mbpollReadRate(const QString &link, int rate, const QString &stations, std::chrono::milliseconds time,
                      QString *why);

// Keeps the user's saved settings out of a benchmark: XDG_CONFIG_HOME goes to
// a directory that disappears with this object. Call before QApplication.
class PrivateConfig
{
public:
    PrivateConfig();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace bench
