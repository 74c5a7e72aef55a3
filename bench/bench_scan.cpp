// How long the scan takes, over the real port object, the Qt Serial Port layer
// and simulated modules on pseudo-terminals, set beside the time its own waits
// add up to. Prints RESULT lines (see scripts/bench) on stdout; progress and
// the simulators' complaints go to stderr.
//
//   bench_scan [--sim PATH] [--only TEXT]
//   PATH defaults to the kt60-sim of this build; TEXT picks the cases whose
//   figure contains it.

#include "cautocomm.h"
#include "ccomm.h"
#include "frame.h"
#include "modbusmaster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The scanner's probe: read five registers from address 0.
const char kProbeText[] = "00 03 00 00 00 05";
// What a module answers to it: address, function, count, five registers, CRC.
constexpr int kReplyBytes = 3 + 2 * 5 + 2;
constexpr int kBitsPerByte = 10;
// The simulator's default time from the end of a request to its reply.
constexpr double kSimTurnaroundMs = 5.0;

// The scanner's timing, written out here from the design rather than taken
// from the scanner, so that a change there shows up as a changed ratio.
constexpr double kFirstStepMs = 300.0;   // StartAutoDetect to the first step
constexpr double kStepGapMs = 10.0;      // after every try, timed out or refused
constexpr double kMinWaitMs = 100.0;
constexpr double kIdleGapMs = 100.0;     // silence before the port object announces
constexpr double kPollMs = 50.0;         // the port object's poll
constexpr double kTakeAnswerMs = 300.0;  // announcement to the step that takes it
constexpr int kLastPort = 16;
// In the order they are tried; the port object refuses kRefusedRate at once.
const std::vector<int> kScanRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};
constexpr int kRefusedRate = 56000;
// The rates at which the port object opens a line, i.e. where a module can be found.
const std::vector<int> kOpenableRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

constexpr double kSilentTarget = 1.10;

constexpr auto kSimReadyTimeout = 10s;
constexpr auto kSimStopTimeout = 3s;

bool g_failed = false;

void result(const QString &figure, const QString &value, const QString &target, const QString &ratio)
{
    std::printf("RESULT\t%s\t%s\t%s\t%s\n", qPrintable(figure), qPrintable(value), qPrintable(target),
                qPrintable(ratio));
    std::fflush(stdout);
}

void note(const QString &text)
{
    std::printf("NOTE\t%s\n", qPrintable(text));
    std::fflush(stdout);
}

void fail(const QString &figure, const QString &why)
{
    g_failed = true;
    std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(figure), qPrintable(why));
    result(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
}

// The wait after a probe of frameLen bytes: ten bits a byte, four and a half
// frame times, to the nearest millisecond with halves to the even neighbour
// (the default rounding mode), at least 100 ms.
double probeWaitMs(int frameLen, int rate)
{
    const double w = std::nearbyint(double(frameLen) * kBitsPerByte / rate * 4.5 * 1000.0);
    return std::max(w, kMinWaitMs);
}

// Wait and gap of one try that gets no answer.
double silentTryMs(int frameLen, int rate)
{
    return (rate == kRefusedRate ? 0.0 : probeWaitMs(frameLen, rate)) + kStepGapMs;
}

double silentPortMs(int frameLen)
{
    double sum = 0;
    for (int rate : kScanRates)
        sum += silentTryMs(frameLen, rate);
    return sum;
}

// Request and reply on a line that the simulator paces at its rate.
double lineTimeMs(int frameLen, int rate)
{
    return double(frameLen + kReplyBytes) * kBitsPerByte * 1000.0 / rate + kSimTurnaroundMs;
}

class SimSet
{
public:
    SimSet(QString program, QString dir) : m_program(std::move(program)), m_dir(std::move(dir)) {}
    ~SimSet() { stopAll(); }
    SimSet(const SimSet &) = delete;
    SimSet &operator=(const SimSet &) = delete;

    // Starts one simulator on dir/name and waits for its ready line; returns
    // the link path, or an empty string with why set.
    QString start(const QString &name, const QStringList &extraArgs, QString &why)
    {
        const QString link = QDir(m_dir).filePath(name);
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(m_program, QStringList{QStringLiteral("--link"), link} + extraArgs);
        if (!proc->waitForStarted(int(std::chrono::milliseconds(kSimReadyTimeout).count()))) {
            why = QStringLiteral("%1 did not start: %2").arg(m_program, proc->errorString());
            return {};
        }
        QProcess *p = proc.get();
        m_procs.push_back(std::move(proc));
        QElapsedTimer waited;
        waited.start();
        QByteArray out;
        while (!out.contains("ready")) {
            const qint64 left = std::chrono::milliseconds(kSimReadyTimeout).count() - waited.elapsed();
            if (left <= 0 || (!p->canReadLine() && !p->waitForReadyRead(int(left)))) {
                why = QStringLiteral("no ready line from %1 %2").arg(m_program, link);
                return {};
            }
            out += p->readAll();
        }
        return link;
    }

    void stopAll()
    {
        for (auto &p : m_procs) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(int(std::chrono::milliseconds(kSimStopTimeout).count()))) {
                p->kill();
                p->waitForFinished();
            }
        }
        m_procs.clear();
    }

private:
    QString m_program;
    QString m_dir;
    std::vector<std::unique_ptr<QProcess>> m_procs;
};

struct ScanOutcome {
    bool finished = false;       // AllOK came before the safety limit
    qint64 allOkMs = -1;
    qint64 recvMs = -1;          // first RecvData
    int foundPort = 0;
    int foundRate = 0;
    bool endDetectOk = false;    // EndDetect with true came
    int endDetectPort = 0;
    int endDetectRate = 0;
    int tries = 0;               // StartDetect count
};

// One scan, hooked up the way the window does it, until AllOK.
ScanOutcome runScan(std::chrono::milliseconds limit)
{
    ScanOutcome out;
    cComm oComm(nullptr);
    QTimer timerPCComm;
    oComm.InitObject(&timerPCComm);
    ModbusMaster master(&oComm);
    cAutoComm oAC;
    oAC.InitComm(&master, CompleteRequest(QString::fromLatin1(kProbeText)));

    QEventLoop loop;
    QElapsedTimer clock;
    QObject::connect(&oAC, &cAutoComm::StartDetect, &oAC, [&out](int, int) { ++out.tries; });
    QObject::connect(&oAC, &cAutoComm::RecvData, &oAC, [&](QByteArray &, bool &) {
        if (out.recvMs < 0) {
            out.recvMs = clock.elapsed();
            out.foundPort = oAC.ComPort();
            out.foundRate = oAC.Baudrate();
        }
    });
    QObject::connect(&oAC, &cAutoComm::EndDetect, &oAC, [&out](int port, int rate, bool isOK) {
        if (isOK && !out.endDetectOk) {
            out.endDetectOk = true;
            out.endDetectPort = port;
            out.endDetectRate = rate;
        }
    });
    QObject::connect(&oAC, &cAutoComm::AllOK, &oAC, [&] {
        out.allOkMs = clock.elapsed();
        out.finished = true;
        loop.quit();
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);

    clock.start();
    oAC.StartAutoDetect();
    safety.start(limit);
    if (!out.finished)
        loop.exec();
    timerPCComm.stop();
    oAC.StopAutoDetect();
    oComm.CloseComm();
    return out;
}

std::chrono::milliseconds limitFor(double designMs)
{
    return std::chrono::milliseconds(qint64(designMs * 3 + 20000));
}

QString ms(double v)
{
    return QString::number(qint64(std::llround(v))) + QStringLiteral(" ms");
}

QString ratioText(double measured, double design)
{
    return QString::number(measured / design, 'f', 3);
}

QString silentFigure(int n)
{
    return QStringLiteral("scan, %1 silent port%2 of 16").arg(n).arg(n == 1 ? "" : "s");
}

QString findFigure(int rate)
{
    return QStringLiteral("scan, find module at %1 baud").arg(rate);
}

void benchSilent(const QString &sim, const QString &dir, int n, int frameLen)
{
    const QString figure = silentFigure(n);
    SimSet sims(sim, dir);
    QStringList paths;
    for (int k = 1; k <= n; ++k) {
        QString why;
        const QString link = sims.start(QStringLiteral("com%1").arg(k), {QStringLiteral("--silent")}, why);
        if (link.isEmpty()) {
            fail(figure, why);
            return;
        }
        paths << link;
    }
    // COM1..COMn are the simulators; the rest of the sixteen are unmapped.
    qputenv("KT60_PORTS", paths.join(QLatin1Char(',')).toLocal8Bit());

    const double design = kFirstStepMs + n * silentPortMs(frameLen) + (kLastPort - n) * kStepGapMs;
    const ScanOutcome r = runScan(limitFor(design));
    sims.stopAll();
    if (!r.finished) {
        fail(figure, QStringLiteral("no AllOK within %1").arg(ms(double(limitFor(design).count()))));
        return;
    }
    if (r.recvMs >= 0 || r.endDetectOk) {
        fail(figure, QStringLiteral("a silent line was taken for an answer at COM%1 %2")
                         .arg(r.endDetectPort)
                         .arg(r.endDetectRate));
        return;
    }
    const int expectedTries = n * int(kScanRates.size()) + (kLastPort - n);
    if (r.tries != expectedTries) {
        fail(figure, QStringLiteral("%1 tries, expected %2").arg(r.tries).arg(expectedTries));
        return;
    }
    const double ratio = double(r.allOkMs) / design;
    QString ratioStr = ratioText(double(r.allOkMs), design);
    if (ratio > kSilentTarget) {
        g_failed = true;
        ratioStr += QStringLiteral(" (over target)");
    }
    result(figure, QStringLiteral("%1 (design %2)").arg(ms(double(r.allOkMs)), ms(design)),
           QStringLiteral("<= %1").arg(kSilentTarget, 0, 'f', 2), ratioStr);
}

void benchFindAt(const QString &sim, const QString &dir, int rate, int frameLen)
{
    const QString figure = findFigure(rate);
    SimSet sims(sim, dir);
    QString why;
    const QString link =
        sims.start(QStringLiteral("com1"), {QStringLiteral("--baud"), QString::number(rate)}, why);
    if (link.isEmpty()) {
        fail(figure, why);
        return;
    }
    qputenv("KT60_PORTS", link.toLocal8Bit());

    double design = kFirstStepMs;
    for (int r : kScanRates) {
        if (r == rate)
            break;
        design += silentTryMs(frameLen, r);
    }
    design += lineTimeMs(frameLen, rate) + kIdleGapMs + kPollMs + kTakeAnswerMs;

    const ScanOutcome r = runScan(limitFor(design));
    sims.stopAll();
    if (!r.finished) {
        fail(figure, QStringLiteral("no AllOK within %1").arg(ms(double(limitFor(design).count()))));
        return;
    }
    if (r.recvMs < 0) {
        fail(figure, QStringLiteral("no RecvData; the scan ended after %1").arg(ms(double(r.allOkMs))));
        return;
    }
    if (!r.endDetectOk || r.endDetectPort != 1 || r.endDetectRate != rate) {
        fail(figure, QStringLiteral("EndDetect said COM%1 %2 %3, expected COM1 %4 true")
                         .arg(r.endDetectPort)
                         .arg(r.endDetectRate)
                         .arg(r.endDetectOk ? "true" : "false")
                         .arg(rate));
        return;
    }
    result(figure, QStringLiteral("%1 (model %2)").arg(ms(double(r.recvMs)), ms(design)),
           QStringLiteral("for the record"), ratioText(double(r.recvMs), design));
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the first use of the port map, so that no system port is touched.
    qputenv("KT60_PORTS", QByteArray());
    QCoreApplication app(argc, argv);

    QString sim = QStringLiteral(KT60_SIM_PATH);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype simArg = args.indexOf(QStringLiteral("--sim"));
    if (simArg > 0 && simArg + 1 < args.size())
        sim = args.at(simArg + 1);

    // --only TEXT runs the cases whose figure contains TEXT, e.g. "2400 baud".
    QString only;
    const qsizetype onlyArg = args.indexOf(QStringLiteral("--only"));
    if (onlyArg > 0 && onlyArg + 1 < args.size())
        only = args.at(onlyArg + 1);
    const auto wanted = [&only](const QString &figure) { return only.isEmpty() || figure.contains(only); };

    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        fail(QStringLiteral("scan"), QStringLiteral("no temporary folder: ") + tmp.errorString());
        return 1;
    }

    const int frameLen = int(CompleteRequest(QString::fromLatin1(kProbeText)).size());

    note(QStringLiteral("scan, silent ports: design = 300 ms to the first step + per silent port the wait of "
                        "each rate tried (round-half-even(%1 x 45000 / rate), at least 100 ms; none for 56000, "
                        "which the port object refuses) + 10 ms after every try + 10 ms per unmapped port.")
             .arg(frameLen));
    note(QStringLiteral("scan, find at rate R: model = 300 ms to the first step + waits and gaps of the tries "
                        "before R + the reply's own time: request and reply on the simulator's paced line "
                        "((%1 + %2) bytes x 10 bits / R + 5 ms turnaround) + 100 ms idle gap + up to one 50 ms "
                        "poll + 300 ms before the scanner takes it; time to RecvData.")
             .arg(frameLen)
             .arg(kReplyBytes));

    for (int n : {1, 4}) {
        if (!wanted(silentFigure(n)))
            continue;
        std::fprintf(stderr, "bench_scan: %d silent port(s)\n", n);
        benchSilent(sim, tmp.path(), n, frameLen);
    }
    for (int rate : kOpenableRates) {
        if (!wanted(findFigure(rate)))
            continue;
        std::fprintf(stderr, "bench_scan: find at %d\n", rate);
        benchFindAt(sim, tmp.path(), rate, frameLen);
    }
    return g_failed ? 1 : 0;
}
