// How long the bus scan of station addresses 1 to 247 takes against the
// simulator with three modules on its line (1, 5 and 17), over the real port
// object and the Qt Serial Port layer, set beside the sum of its own waits;
// and, for the record, a loop of mbpoll over the same addresses with the same
// time-out; and "kt60ctl bus-scan" over the same addresses with the same
// time-out, set beside the scan in the same run (it is the same scanner, so
// it should take no longer, its process start aside); and the same
// "kt60ctl bus-scan" over RTU over TCP through ser2net (raw, chardelay off)
// in front of the same simulator, set beside the direct one just before it.
// Prints RESULT lines (see scripts/bench) on stdout, progress on stderr.
//
//   bench_busscan [--only TEXT]   TEXT picks the cases whose figure contains it

#include "benchsupport.h"
#include "busscanner.h"
#include "ccomm.h"
#include "modbusmaster.h"
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr int kFrom = 1;
constexpr int kTo = 247;
const QList<int> kModules = {1, 5, 17};
const char kModulesOption[] = "1,5,17";
constexpr double kTurnaroundMs = 5.0; // given to the simulator
constexpr int kBitsPerByte = 10;
// Request and reply sizes of the scan's reads: every request is 8 bytes; the
// station and id reads bring one register back, the channels read two.
constexpr int kRequestBytes = 8;
constexpr int kOneRegisterReply = 7;
constexpr int kTwoRegisterReply = 9;
constexpr double kTarget = 1.15;
// kt60ctl bus-scan against the scan in the same process.
constexpr double kCtlTarget = 1.1;
// kt60ctl bus-scan over tcp:// through ser2net against kt60ctl bus-scan direct.
constexpr double kNetTarget = 1.1;

bool g_failed = false;

void fail(const QString &figure, const QString &why)
{
    g_failed = true;
    std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(figure), qPrintable(why));
    bench::printRow(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
}

// The ratio as the table shows it; one over its target fails the run.
QString ratioAgainst(double ratio, double target)
{
    QString text = QString::number(ratio, 'f', 3);
    if (ratio > target) {
        g_failed = true;
        text += QStringLiteral(" (over target)");
    }
    return text;
}

double lineMs(int bytes, int rate)
{
    return double(bytes) * kBitsPerByte * 1000.0 / rate;
}

// The scan's own waits: a silent address costs its request's line time and
// the time-out; a module its three exchanges, each request and reply on the
// line and the module's turnaround.
double waitsMs(int rate, double timeoutMs)
{
    const int silent = kTo - kFrom + 1 - int(kModules.size());
    const double module = 2 * (lineMs(kRequestBytes + kOneRegisterReply, rate) + kTurnaroundMs)
                          + lineMs(kRequestBytes + kTwoRegisterReply, rate) + kTurnaroundMs;
    return silent * (lineMs(kRequestBytes, rate) + timeoutMs) + int(kModules.size()) * module;
}

QString seconds(double ms)
{
    return QString::number(ms / 1000.0, 'f', 2) + QStringLiteral(" s");
}

QString figureOf(const char *what, int rate, int timeoutMs)
{
    return QStringLiteral("%1 1-247 at %2 baud, time-out %3 ms").arg(QLatin1String(what)).arg(rate).arg(timeoutMs);
}

// One scan of 1 to 247; the time from start to its end, or -1.
double runScan(const QString &link, int rate, int timeoutMs, QString *why)
{
    qputenv("KT60_PORTS", link.toLocal8Bit());
    QTimer poll;
    cComm comm;
    comm.InitObject(&poll);
    if (comm.OpenComm(1, rate, 0, 0) != 0) {
        *why = QStringLiteral("the simulator's line did not open");
        return -1;
    }
    ModbusMaster master(&comm);
    master.portOpened();
    BusScanner scanner(&master);
    scanner.setRange(kFrom, kTo);
    scanner.setBaudrate(rate);
    scanner.setTimeout(std::chrono::milliseconds(timeoutMs));

    QEventLoop loop;
    BusScanner::End end = BusScanner::End::Stopped;
    qint64 endNs = 0;
    QElapsedTimer clock;
    QObject::connect(&scanner, &BusScanner::finished, &loop, [&](BusScanner::End e) {
        endNs = clock.nsecsElapsed();
        end = e;
        loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(std::chrono::milliseconds(qint64(3 * waitsMs(rate, timeoutMs)) + 20000));

    clock.start();
    if (!scanner.start()) {
        *why = QStringLiteral("the scan did not start");
        return -1;
    }
    loop.exec();
    comm.CloseComm();
    if (scanner.isRunning() || end != BusScanner::End::Done) {
        *why = QStringLiteral("the scan did not end by itself");
        return -1;
    }
    QList<int> found;
    for (const BusScanner::Module &m : scanner.modules())
        found.append(m.address);
    if (found != kModules || !scanner.dubious().isEmpty()) {
        QStringList text;
        for (int a : found)
            text << QString::number(a);
        *why = QStringLiteral("found [%1] and %2 dubious, not 1, 5 and 17 alone")
                   .arg(text.join(QLatin1Char(',')))
                   .arg(scanner.dubious().size());
        return -1;
    }
    return double(endNs) / 1e6;
}

// "kt60ctl bus-scan --from 1 --to 247" with the time-out as a process; its
// time from start to exit, or -1.
double runCtl(const QString &link, int rate, int timeoutMs, QString *why)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT60_PORTS"), QString());
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KT60CTL_PATH),
            {QStringLiteral("--port"), link, QStringLiteral("--baud"), QString::number(rate), QStringLiteral("--timeout"),
             QString::number(timeoutMs), QStringLiteral("bus-scan"), QStringLiteral("--from"), QString::number(kFrom),
             QStringLiteral("--to"), QString::number(kTo), QStringLiteral("--json")});
    const int bound = int(3 * waitsMs(rate, timeoutMs)) + 20000;
    if (!p.waitForFinished(bound)) {
        p.kill();
        p.waitForFinished();
        *why = QStringLiteral("kt60ctl bus-scan did not end within %1 ms").arg(bound);
        return -1;
    }
    const double took = double(clock.nsecsElapsed()) / 1e6;
    const QJsonObject root = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    QList<int> found;
    for (const QJsonValue &m : root.value(QStringLiteral("modules")).toArray())
        found.append(m.toObject().value(QStringLiteral("address")).toInt());
    if (p.exitCode() != 0 || found != kModules || !root.value(QStringLiteral("dubious")).toArray().isEmpty()) {
        *why = QStringLiteral("kt60ctl bus-scan ended with %1 and did not find 1, 5 and 17 alone: %2")
                   .arg(p.exitCode())
                   .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
        return -1;
    }
    return took;
}

// mbpoll asked once per address, one process each; the loop's time and the
// addresses that answered.
double runMbpoll(const QString &mbpoll, const QString &link, int rate, int timeoutMs, QList<int> *answered)
{
    QElapsedTimer clock;
    clock.start();
    for (int address = kFrom; address <= kTo; ++address) {
        QProcess p;
        p.start(mbpoll, {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QString::number(address),
                         QStringLiteral("-r"), QStringLiteral("2"), QStringLiteral("-c"), QStringLiteral("1"),
                         QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-o"),
                         QString::number(timeoutMs / 1000.0), QStringLiteral("-1"), QStringLiteral("-b"),
                         QString::number(rate), QStringLiteral("-P"), QStringLiteral("none"), link});
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
        if (p.readAllStandardOutput().contains("[2]:"))
            answered->append(address);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before the first use of the port map, so that no system port is touched.
    qputenv("KT60_PORTS", QByteArray());
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QString only;
    const qsizetype onlyArg = args.indexOf(QStringLiteral("--only"));
    if (onlyArg > 0 && onlyArg + 1 < args.size())
        only = args.at(onlyArg + 1);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));

    std::printf("NOTE\tbus scan: waits = per silent address its request's line time (8 bytes x 10 bits / rate) + "
                "the time-out; per module (1, 5, 17) three exchanges (station, id, channels), each request and "
                "reply on the line + the simulator's 5 ms turnaround. mbpoll: one process per address "
                "(mbpoll -m rtu -a N -r 2 -c 1 -t 4 -o T -1), for the record.\n");
    for (int rate : {9600, 115200}) {
        for (int timeoutMs : {100, 30}) {
            const QString figure = figureOf("bus scan", rate, timeoutMs);
            const QString mbpollFigure = figureOf("mbpoll loop", rate, timeoutMs);
            const QString ctlFigure = figureOf("kt60ctl bus-scan", rate, timeoutMs);
            const QString netFigure = figureOf("kt60ctl bus-scan over tcp:// (ser2net)", rate, timeoutMs);
            if (!only.isEmpty() && !figure.contains(only) && !mbpollFigure.contains(only) && !ctlFigure.contains(only)
                && !netFigure.contains(only))
                continue;
            SimProcess sim;
            if (!sim.start({QStringLiteral("--modules"), QLatin1String(kModulesOption), QStringLiteral("--baud"),
                            QString::number(rate), QStringLiteral("--turnaround"),
                            QString::number(int(kTurnaroundMs))})) {
                fail(figure, sim.error());
                continue;
            }
            const double waits = waitsMs(rate, timeoutMs);
            std::fprintf(stderr, "bench_busscan: %s\n", qPrintable(figure));
            QString why;
            const double took = runScan(sim.linkPath(), rate, timeoutMs, &why);
            if (took < 0) {
                fail(figure, why);
            } else {
                bench::printRow(figure, QStringLiteral("%1 (waits %2)").arg(seconds(took), seconds(waits)),
                                QStringLiteral("<= %1").arg(kTarget, 0, 'f', 2), ratioAgainst(took / waits, kTarget));
            }

            std::fprintf(stderr, "bench_busscan: %s\n", qPrintable(ctlFigure));
            const double ctlTook = runCtl(sim.linkPath(), rate, timeoutMs, &why);
            if (ctlTook < 0) {
                fail(ctlFigure, why);
            } else if (took > 0) {
                bench::printRow(ctlFigure, QStringLiteral("%1 (the scan %2)").arg(seconds(ctlTook), seconds(took)),
                                QStringLiteral("<= %1 x the scan").arg(kCtlTarget, 0, 'f', 2),
                                ratioAgainst(ctlTook / took, kCtlTarget));
            }

            std::fprintf(stderr, "bench_busscan: %s\n", qPrintable(netFigure));
            Ser2NetProcess ser2net;
            if (!ser2net.start(sim.linkPath(), Ser2NetProcess::Mode::Raw, rate)) {
                fail(netFigure, ser2net.error());
            } else if (const double netTook = runCtl(QStringLiteral("tcp://127.0.0.1:%1").arg(ser2net.port()), rate,
                                                     timeoutMs, &why);
                       netTook < 0) {
                fail(netFigure, why);
            } else if (ctlTook > 0) {
                bench::printRow(netFigure, QStringLiteral("%1 (direct %2)").arg(seconds(netTook), seconds(ctlTook)),
                                QStringLiteral("<= %1 x direct").arg(kNetTarget, 0, 'f', 2),
                                ratioAgainst(netTook / ctlTook, kNetTarget));
            }
            ser2net.stop();

            if (mbpoll.isEmpty()) {
                bench::printRow(mbpollFigure, QStringLiteral("SKIPPED: mbpoll is not installed"), QStringLiteral("-"),
                       QStringLiteral("-"));
                continue;
            }
            std::fprintf(stderr, "bench_busscan: %s\n", qPrintable(mbpollFigure));
            QList<int> answered;
            const double loop = runMbpoll(mbpoll, sim.linkPath(), rate, timeoutMs, &answered);
            QStringList found;
            for (int a : answered)
                found << QString::number(a);
            bench::printRow(mbpollFigure,
                   QStringLiteral("%1 (waits %2; answered: %3)")
                       .arg(seconds(loop), seconds(waits), found.isEmpty() ? QStringLiteral("none") : found.join(QLatin1Char(','))),
                   QStringLiteral("for the record"), QString::number(loop / waits, 'f', 3));
        }
    }
    return g_failed ? 1 : 0;
}
