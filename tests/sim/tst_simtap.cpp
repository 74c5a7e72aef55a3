#include "busdecoder.h"
#include "busframer.h"
#include "mbpollsteps.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// kt60-sim's tap heard as a second adapter on the bus would be: mbpoll, a
// master written elsewhere, polls the simulator, and the framer on the tap
// pairs every exchange and decodes the values mbpoll prints, while the tap
// counts no byte written into it.
class tst_SimTap : public QObject
{
    Q_OBJECT

private slots:
    void mbpollHeardOnTheTap_data();
    void mbpollHeardOnTheTap();
    void bytesWrittenIntoTheTapCounted();
};

namespace {

constexpr int kStation = 7;
constexpr int kWait = 60000; // ms; a loaded machine starts programs slowly

} // namespace

void tst_SimTap::mbpollHeardOnTheTap_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void tst_SimTap::mbpollHeardOnTheTap()
{
    QFETCH(int, rate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    SimProcess sim;
    QVERIFY2(sim.start(mbpollsteps::tappedSimArguments(kStation, rate, tapPath)), qPrintable(sim.error()));
    QVERIFY2(sim.readyLine().contains(QStringLiteral(" tap:") + tapPath + QStringLiteral(" -> /dev/pts/")),
             qPrintable(sim.readyLine()));

    QSerialPort tap(tapPath);
    tap.setBaudRate(rate);
    QVERIFY2(tap.open(QIODevice::ReadOnly), qPrintable(tap.errorString()));
    BusFramer framer(rate);
    BusDecoder decoder;
    QVector<BusExchange> heard;
    QElapsedTimer clock;
    clock.start();
    const auto take = [&] {
        for (const BusExchange &e : framer.takeExchanges()) {
            heard.append(e);
            decoder.add(e);
        }
    };
    connect(&tap, &QSerialPort::readyRead, this, [&] {
        framer.feed(tap.readAll(), clock.nsecsElapsed() / 1000);
        take();
    });

    const QStringList steps = {
        QStringLiteral("-r 40 -c 2"),      // the channels
        QStringLiteral("-r 500 -- 15"),    // offset 1 with 06
        QStringLiteral("-r 500 -c 2"),
        QStringLiteral("-r 500 -- 0 65531"), // both offsets with 10
        QStringLiteral("-r 40 -c 2"),
        QStringLiteral("-r 500 -c 2"),
        QStringLiteral("-r 48"),           // an unmapped register: exception 02
    };
    for (const QString &step : steps) {
        const int before = int(heard.size());
        QString out;
        QVERIFY2(mbpollsteps::run(sim.linkPath(), kStation, rate, step, &out, kWait),
                 "mbpoll did not run (scripts/install-deps installs it)");
        // The exchange is on the tap once its reply has been paced out.
        QTRY_VERIFY_WITH_TIMEOUT(heard.size() > before, kWait);
        QCOMPARE(heard.size(), before + 1);
        const BusExchange &e = heard.last();
        const QString what = step + QStringLiteral(": ") + out;
        if (step == QLatin1String("-r 48")) {
            QVERIFY2(out.contains(QStringLiteral("Illegal data address")), qPrintable(what));
            QCOMPARE(e.outcome, BusExchange::Outcome::Exception);
            continue;
        }
        QVERIFY2(e.outcome == BusExchange::Outcome::Answered, qPrintable(what));
        const BusDecoder::Station *s = decoder.station(kStation);
        QVERIFY(s);
        const QMap<int, quint16> words = mbpollsteps::words(out);
        if (step.contains(QLatin1String("--"))) {
            QVERIFY2(out.contains(QStringLiteral("Written")), qPrintable(what));
            const QStringList values = step.section(QStringLiteral("-- "), 1).split(QLatin1Char(' '));
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(s->registers.value(quint16(500 + i)).word, quint16(values.at(i).toUInt()));
            continue;
        }
        QVERIFY2(!words.isEmpty(), qPrintable(what));
        for (auto it = words.cbegin(); it != words.cend(); ++it)
            QCOMPARE(s->registers.value(quint16(it.key())).word, it.value());
    }
    // The values mbpoll printed, as the register table reads them.
    const BusDecoder::Station *s = decoder.station(kStation);
    QCOMPARE(BusDecoder::valueText(40, s->registers.value(40).word), QStringLiteral("21.5")); // offset 1 back at 0
    QCOMPARE(BusDecoder::valueText(41, s->registers.value(41).word), QStringLiteral("-3.7")); // offset 2 at -0.5
    QCOMPARE(framer.bytesDropped(), qint64(0));
    QCOMPARE(s->requests, qint64(steps.size()));
    QCOMPARE(s->exceptions, qint64(1));
    QCOMPARE(s->noReply, qint64(0));

    tap.close();
    sim.stop();
    const QString log = sim.log();
    static const QRegularExpression counts(
        QStringLiteral("tap [^\\n]*: (\\d+) bytes out, \\d+ lost, (\\d+) written in by a listener"));
    const QRegularExpressionMatch m = counts.match(log);
    QVERIFY2(m.hasMatch(), qPrintable(log));
    QVERIFY2(m.captured(1).toLongLong() > 0, qPrintable(log));
    QCOMPARE(m.captured(2), QStringLiteral("0"));
}

void tst_SimTap::bytesWrittenIntoTheTapCounted()
{
    // The counter the listening test relies on counts what a program that
    // does speak writes into the tap, and SIGUSR1 reports it while running.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--tap"), tapPath}), qPrintable(sim.error()));
    QSerialPort tap(tapPath);
    tap.setBaudRate(9600);
    QVERIFY2(tap.open(QIODevice::ReadWrite), qPrintable(tap.errorString()));
    QCOMPARE(tap.write(QByteArray::fromHex("0703002800")), qint64(5));
    QVERIFY(tap.waitForBytesWritten(kWait));
    QTRY_VERIFY_WITH_TIMEOUT(
        (::kill(pid_t(sim.processId()), SIGUSR1) == 0
         && sim.log().contains(QStringLiteral(": 0 bytes out, 0 lost, 5 written in by a listener"))),
        kWait);
    QVERIFY(sim.isRunning());
}

QTEST_GUILESS_MAIN(tst_SimTap)
#include "tst_simtap.moc"
