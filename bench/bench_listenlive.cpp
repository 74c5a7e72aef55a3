// Listening at 115200 bit/s on kt60-sim's tap while mbpoll polls the
// simulator back to back: the time from the read that brought a reply's last
// byte (stamped by the listener as it takes the read) to the reply's values
// in the station list of the window, and the listener's CPU per exchange.

#include "benchsupport.h"
#include "buslistener.h"
#include "listenwindow.h"
#include "simprocess.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRate = 115200;
constexpr int kExchanges = 300;
constexpr std::chrono::seconds kRunLimit{120};
// A reply takes about 0.8 ms on the wire at this rate; its values must be in
// the list well within it.
constexpr double kTargetLatencyUs = 500.0;

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::PrivateConfig config;
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    SimProcess sim(QStringLiteral(KT60_SIM_PROGRAM));
    if (!sim.start({QStringLiteral("--baud"), QString::number(kRate), QStringLiteral("--tap"), tapPath})) {
        bench::printRow(QStringLiteral("listen_live"), QStringLiteral("FAILED: ") + sim.error(), QStringLiteral("-"),
                        QStringLiteral("-"));
        return 1;
    }
    BusListener listener;
    QString why;
    ModuleSession::Settings settings;
    settings.baud = kRate;
    if (!listener.open(tapPath, settings, &why)) {
        bench::printRow(QStringLiteral("listen_live"), QStringLiteral("FAILED: ") + why, QStringLiteral("-"),
                        QStringLiteral("-"));
        return 1;
    }
    ListenWindow list(&listener);
    QVector<double> latencies;
    latencies.reserve(kExchanges);
    qint64 exchanges = 0;
    QObject::connect(&listener, &BusListener::exchangeHeard, &list,
                     [&](const BusExchange &exchange, const QVector<quint16> &changed) {
                         list.exchangeHeard(exchange, changed);
                         ++exchanges;
                         if (exchange.outcome == BusExchange::Outcome::Answered && list.lastLatencyUs() >= 0)
                             latencies.append(double(list.lastLatencyUs()));
                     });

    // mbpoll polls the channels every 10 ms (its shortest) until it is ended.
    QProcess mbpoll;
    mbpoll.start(QStringLiteral("mbpoll"),
                 {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QStringLiteral("1"),
                  QStringLiteral("-b"), QString::number(kRate), QStringLiteral("-P"), QStringLiteral("none"),
                  QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-0"), QStringLiteral("-r"),
                  QStringLiteral("40"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-l"),
                  QStringLiteral("10"), QStringLiteral("-q"), sim.linkPath()});
    if (!mbpoll.waitForStarted(30000)) {
        bench::printRow(QStringLiteral("listen_live"), QStringLiteral("FAILED: mbpoll did not start"),
                        QStringLiteral("-"), QStringLiteral("-"));
        return 1;
    }
    const double cpu0 = bench::selfCpuSeconds();
    bench::waitFor([&] { return exchanges >= kExchanges; }, kRunLimit);
    const double cpu = bench::selfCpuSeconds() - cpu0;
    mbpoll.terminate();
    mbpoll.waitForFinished(10000);
    listener.close();
    sim.stop();

    std::printf("NOTE\tbench_listenlive: %lld exchanges heard on kt60-sim's tap at %d bit/s, mbpoll polling\n",
                static_cast<long long>(exchanges), kRate);
    if (latencies.isEmpty()) {
        bench::printRow(QStringLiteral("listen_live_reply_to_list"), QStringLiteral("FAILED: no reply heard"),
                        QStringLiteral("-"), QStringLiteral("-"));
        return 1;
    }
    bool met = bench::printResult(QStringLiteral("listen_live_reply_to_list_median_us"), bench::median(latencies),
                                  kTargetLatencyUs);
    std::sort(latencies.begin(), latencies.end());
    bench::printResult(QStringLiteral("listen_live_reply_to_list_p99_us"),
                       latencies.at(int(latencies.size() * 99 / 100)));
    bench::printResult(QStringLiteral("listen_live_cpu_us_per_exchange"), cpu * 1e6 / double(std::max<qint64>(exchanges, 1)));
    met = exchanges >= kExchanges && met;
    return met ? 0 : 1;
}
