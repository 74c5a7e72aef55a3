// One read through the window against kt60-sim on a pseudo-terminal: the time
// from the press of Command8 to the value in CH1, at 9600 and 115200 bit/s,
// set against the floor that the design's own timers give. mbpoll's single
// read of the same register from the same simulator is timed for comparison.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "ccomm.h"
#include "frmmain.h"
#include "simprocess.h"
#include "windowcontrols.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kReads = 60;
constexpr int kMbpollRuns = 10;
// Both targets are ratios to floorMs, not times: at 9600 bit/s the floor is 420.6 ms, so a median
// up to about 525.8 ms meets 1.25. They are printed beside the measured ratio, not compared with
// it here.
constexpr double kMedianTarget = 1.25;
constexpr double kP95Target = 1.35;

// What the design itself spends on one read of one register.
constexpr int kRequestBytes = 8;
// Address, function, byte count, one two-byte register and a two-byte CRC: 3 + 2 + 2 = 7.
constexpr int kReplyBytes = 7;
constexpr double kTurnaroundMs = 5;   // the simulator's
constexpr double kIdleGapMs = 100;    // silence that ends a reply
constexpr double kReplyTimerMs = 300; // Timer1
constexpr std::chrono::milliseconds kReadBound{10s};

double floorMs(int rate)
{
    // At ten bits a byte, the 15 bytes take 15.6 ms at 9600 bit/s and 1.3 ms at 115200. The fixed
    // waits add 405 ms at either rate, so the two floors, 420.6 and 406.3 ms, lie close together.
    const double lineMs = (kRequestBytes + kReplyBytes) * 10.0 * 1000.0 / rate;
    return lineMs + kTurnaroundMs + kIdleGapMs + kReplyTimerMs;
}

void result(const QString &figure, const QString &value, const QString &target, const QString &ratio)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value), qPrintable(target),
                qPrintable(ratio));
    std::fflush(stdout);
}

QString ms(double v)
{
    return QStringLiteral("%1 ms").arg(v, 0, 'f', 1);
}

double percentile(std::vector<double> v, double p)
{
    // Without this, the subtraction below would wrap round for an empty vector and at() would
    // throw.
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const size_t rank = size_t(std::max(1.0, std::ceil(p * double(v.size()))));
    // Ranks count from 1, hence the - 1. For 60 reads, p = 0.5 gives rank 30 and index 29, and p =
    // 0.95 gives rank 57 and index 56. For 10 runs the median is the fifth value, the lower of the
    // middle two.
    return v.at(std::min(rank, v.size()) - 1);
}

// Times kReads presses of Command8 until CH1 shows a value; empty on failure.
std::vector<double> timeWindowReads(const QString &link, int rate, QString *why)
{
    qputenv("KT60_PORTS", link.toLocal8Bit());
    frmMain window;
    const WindowControls ui(window);
    // Installed before Form_Load so that a message raised while loading reaches why too.
    window.setMessageHook([why](const QString &text, const QString &, QMessageBox::Icon) {
        *why = QStringLiteral("message box: ") + text;
    });
    window.Form_Load();
    ui.Slaveaddr->setText(QStringLiteral("1"));
    ui.ComboPort->setCurrentIndex(ui.ComboPort->findText(QStringLiteral("COM1")));
    ui.Combt->setCurrentIndex(ui.Combt->findText(QString::number(rate)));
    window.cmdOpenPort_Click();
    const cComm *port = window.portObject();
    if (!port || !port->PortOpen()) {
        *why = QStringLiteral("the window did not open COM1 at %1").arg(rate);
        return {};
    }

    std::vector<double> times;
    QElapsedTimer clock;
    QEventLoop loop;
    bool shown = false;
    // QLineEdit emits textChanged only when the text differs, so a read that brings the same value
    // again is seen only if the box changed in between. A change to blank is not a reply and is
    // passed over. The connection ends with loop, which is destroyed before window.
    QObject::connect(ui.CH1, &QLineEdit::textChanged, &loop, [&](const QString &text) {
        if (text.trimmed().isEmpty())
            return;
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        shown = true;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);

    for (int i = 0; i < kReads; ++i) {
        shown = false;
        clock.start();
        ui.Command8->click();
        bound.start(kReadBound);
        // A value that came during click() has already called quit(), which does nothing to a loop
        // not yet running; entering exec() then would wait out the full 10 s.
        if (!shown)
            loop.exec();
        bound.stop();
        // One missed read discards the times taken so far, so the percentiles rest on all 60 reads
        // or are not given.
        if (!shown) {
            *why = QStringLiteral("read %1 showed no value within %2 ms").arg(i).arg(kReadBound.count());
            return {};
        }
    }
    return times;
}

// mbpoll's one read of register 0028 (0-based), process start to end.
std::vector<double> timeMbpoll(const QString &link, int rate, QString *why)
{
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        *why = QStringLiteral("mbpoll is not installed");
        return {};
    }
    std::vector<double> times;
    for (int i = 0; i < kMbpollRuns; ++i) {
        QProcess p;
        QElapsedTimer clock;
        clock.start();
        // Register 40 is hexadecimal 28, the 0028 named above. -0 counts registers from 0, -1
        // polls once and -o 2 sets a time-out of 2 s.
        p.start(mbpoll, {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
                         QStringLiteral("-b"), QString::number(rate), QStringLiteral("-P"), QStringLiteral("none"),
                         QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-1"),
                         QStringLiteral("-o"), QStringLiteral("2"), QStringLiteral("-r"), QStringLiteral("40"),
                         QStringLiteral("-c"), QStringLiteral("1"), link});
        // waitForFinished is also false when mbpoll could not be started. The search for [40]:
        // checks that a value was printed, beyond an exit status of 0.
        if (!p.waitForFinished(20000) || p.exitCode() != 0
            || !p.readAllStandardOutput().contains("[40]:")) {
            *why = QStringLiteral("mbpoll failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()));
            return {};
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return times;
}

void benchRate(int rate)
{
    const QString tag = QStringLiteral("read_%1").arg(rate);
    SimProcess sim;
    if (!sim.start({QStringLiteral("--baud"), QString::number(rate)})) {
        result(tag, QStringLiteral("FAILED: ") + sim.error(), QStringLiteral("-"), QStringLiteral("-"));
        return;
    }
    const double floor = floorMs(rate);
    QString why;
    // The window exists only inside this call, so it is gone before mbpoll opens the same link
    // below.
    const std::vector<double> reads = timeWindowReads(sim.linkPath(), rate, &why);
    if (reads.empty()) {
        result(tag, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
    } else {
        const double median = percentile(reads, 0.5);
        const double p95 = percentile(reads, 0.95);
        std::fprintf(stderr, "%s: %zu reads, min %.1f ms, max %.1f ms, floor %.1f ms\n", qPrintable(tag),
                     reads.size(), *std::min_element(reads.begin(), reads.end()),
                     *std::max_element(reads.begin(), reads.end()), floor);
        result(tag + QStringLiteral("_median"), QStringLiteral("%1 (floor %2)").arg(ms(median), ms(floor)),
               QStringLiteral("<= %1").arg(kMedianTarget, 0, 'f', 2), QString::number(median / floor, 'f', 3));
        result(tag + QStringLiteral("_p95"), QStringLiteral("%1 (floor %2)").arg(ms(p95), ms(floor)),
               QStringLiteral("<= %1").arg(kP95Target, 0, 'f', 2), QString::number(p95 / floor, 'f', 3));
    }

    const std::vector<double> polls = timeMbpoll(sim.linkPath(), rate, &why);
    if (polls.empty()) {
        result(QStringLiteral("mbpoll_%1_median").arg(rate), QStringLiteral("SKIPPED: ") + why,
               QStringLiteral("-"), QStringLiteral("-"));
    } else {
        // The divisor is the window's floor, which includes 400 ms of idle gap and Timer1 from the
        // window's own design, so mbpoll's ratio can come out below 1.
        const double median = percentile(polls, 0.5);
        result(QStringLiteral("mbpoll_%1_median").arg(rate),
               QStringLiteral("%1 (%2 runs, process start to end)").arg(ms(median)).arg(polls.size()),
               QStringLiteral("for the record"), QString::number(median / floor, 'f', 3));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // Must be settled before QApplication is constructed, as that loads the platform plugin. A
    // value set by the caller is kept, so the window can be watched on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window saves the port and rate it opens; keep them away from the user's.
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    // A rate that fails prints its FAILED row and the next one still runs; the exit status is 0
    // either way.
    for (int rate : {9600, 115200})
        benchRate(rate);
    return 0;
}
