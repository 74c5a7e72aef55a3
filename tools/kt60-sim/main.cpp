#include "simengine.h"
#include "simlink.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

// A temperature option: tenths from a decimal text, or the sensor fault.
bool parseTemperature(const QString &text, qint16 &tenths, bool &fault)
{
    if (text.compare(QLatin1String("fault"), Qt::CaseInsensitive) == 0) {
        fault = true;
        return true;
    }
    bool ok = false;
    const double t = text.toDouble(&ok);
    if (!ok || t < -3276.8 || t > 3276.7)
        return false;
    tenths = qint16(qRound(t * 10));
    fault = false;
    return true;
}

bool parseInt(const QString &text, int low, int high, int &out)
{
    bool ok = false;
    const int v = text.toInt(&ok, 0);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

int usageError(const QString &why)
{
    std::fprintf(stderr, "kt60-sim: %s (see --help)\n", qPrintable(why));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt60-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated KT60 on a pseudo-terminal. Prints 'ready LINK -> /dev/pts/N' once it listens and\n"
        "answers Modbus RTU (functions 03, 06, 10) until SIGINT or SIGTERM. It answers requests to its\n"
        "own address and to address 0, only while the slave side is in raw mode at the module's rate.\n"
        "Parity cannot be seen on a pseudo-terminal, nor do stop bits matter to it: only the rate must\n"
        "match. The scan probe's registers 0000, 0002 and 0004 read as 0."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Symlink to create to the slave side (required)."), QStringLiteral("PATH"));
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("Station address 1..247 (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line rate, one of 300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200 (default 9600)."), QStringLiteral("RATE"), QStringLiteral("9600"));
    const QCommandLineOption ch1(QStringLiteral("ch1"), QStringLiteral("Channel 1 temperature in degrees, or 'fault' (default 23.5)."), QStringLiteral("T"), QStringLiteral("23.5"));
    const QCommandLineOption ch2(QStringLiteral("ch2"), QStringLiteral("Channel 2 temperature in degrees, or 'fault' (default 19.8)."), QStringLiteral("T"), QStringLiteral("19.8"));
    const QCommandLineOption board(QStringLiteral("board"), QStringLiteral("Board temperature in degrees, or 'fault' (default 25)."), QStringLiteral("T"), QStringLiteral("25"));
    const QCommandLineOption id(QStringLiteral("id"), QStringLiteral("Hardware id 0..65535 (default 14972)."), QStringLiteral("N"), QStringLiteral("14972"));
    const QCommandLineOption turnaround(QStringLiteral("turnaround"), QStringLiteral("Time from the end of a request to the reply, in ms (default 5)."), QStringLiteral("MS"), QStringLiteral("5"));
    const QCommandLineOption drift(QStringLiteral("drift"), QStringLiteral("Every S seconds each channel moves by 0.1, at most 2.0 from its start."), QStringLiteral("S"), QStringLiteral("0"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Fault: leave P percent of replies unsent."), QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption badCrc(QStringLiteral("bad-crc"), QStringLiteral("Fault: send P percent of replies with a wrong CRC."), QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption split(QStringLiteral("split"), QStringLiteral("Fault: send each reply in two parts, MS apart."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Fault: hold every reply back by MS more."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Fault: send three random bytes every MS while the line is idle."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption exception(QStringLiteral("exception"), QStringLiteral("Fault: answer every request with this exception code (1..255)."), QStringLiteral("CODE"), QStringLiteral("0"));
    const QCommandLineOption flood(QStringLiteral("flood"), QStringLiteral("Fault: right after the reply to the next request, send BYTES random bytes, once (at most 16777216)."), QStringLiteral("BYTES"), QStringLiteral("0"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Hear requests but never answer."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the fault and drift dice (default 1)."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption verbose(QStringList{QStringLiteral("v"), QStringLiteral("verbose")}, QStringLiteral("Log every request and reply in hex on stderr."));
    parser.addOptions({link, address, baud, ch1, ch2, board, id, turnaround, drift, drop, badCrc, split, delay,
                       noise, exception, flood, silent, seed, verbose});
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(link) || parser.value(link).isEmpty())
        return usageError(QStringLiteral("--link PATH is required"));

    SimEngine::Config config;
    SimLink::Options options;
    int rate = 0;
    int value = 0;
    if (!parseInt(parser.value(address), 1, 247, config.address))
        return usageError(QStringLiteral("--address must be 1..247"));
    if (!parseInt(parser.value(baud), 1, 1000000, rate) || SimEngine::indexForRate(rate) < 0)
        return usageError(QStringLiteral("--baud %1 is not in the module's rate list").arg(parser.value(baud)));
    config.rateIndex = SimEngine::indexForRate(rate);
    bool boardFault = false;
    if (!parseTemperature(parser.value(ch1), config.ch1Tenths, config.ch1Fault)
        || !parseTemperature(parser.value(ch2), config.ch2Tenths, config.ch2Fault)
        || !parseTemperature(parser.value(board), config.boardTenths, boardFault))
        return usageError(QStringLiteral("a temperature must be degrees such as 23.5, or 'fault'"));
    if (boardFault)
        config.boardTenths = qint16(SimEngine::kSensorFault);
    if (!parseInt(parser.value(id), 0, 0xFFFF, value))
        return usageError(QStringLiteral("--id must be 0..65535"));
    config.hardwareId = quint16(value);
    if (!parseInt(parser.value(exception), 0, 255, value))
        return usageError(QStringLiteral("--exception must be 0..255"));
    config.forcedException = quint8(value);

    struct MsOption { const QCommandLineOption &option; std::chrono::milliseconds &target; };
    for (const MsOption &o : {MsOption{turnaround, options.turnaround}, MsOption{split, options.splitGap},
                              MsOption{delay, options.delay}, MsOption{noise, options.noiseEvery}}) {
        if (!parseInt(parser.value(o.option), 0, 60000, value))
            return usageError(QStringLiteral("--%1 must be 0..60000 ms").arg(o.option.names().first()));
        o.target = std::chrono::milliseconds(value);
    }
    if (!parseInt(parser.value(drift), 0, 3600, value))
        return usageError(QStringLiteral("--drift must be 0..3600 s"));
    options.driftEvery = std::chrono::seconds(value);
    if (!parseInt(parser.value(drop), 0, 100, options.dropPercent)
        || !parseInt(parser.value(badCrc), 0, 100, options.badCrcPercent))
        return usageError(QStringLiteral("a share must be 0..100 percent"));
    if (!parseInt(parser.value(flood), 0, 1 << 24, options.floodBytes))
        return usageError(QStringLiteral("--flood must be 0..16777216 bytes"));
    if (!parseInt(parser.value(seed), 0, 0x7FFFFFFF, value))
        return usageError(QStringLiteral("--seed must be a number"));
    options.seed = unsigned(value);
    options.silent = parser.isSet(silent);
    options.verbose = parser.isSet(verbose);

    // The signals are taken by sigwait below, on this thread alone; the line
    // thread inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimLink line(config, options);
    QString error;
    if (!line.open(parser.value(link), &error)) {
        std::fprintf(stderr, "kt60-sim: %s\n", qPrintable(error));
        return 1;
    }
    line.start();
    std::printf("ready %s -> %s\n", qPrintable(line.linkPath()), qPrintable(line.slavePath()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    line.stop();
    return 0;
}
