/*
 * Runs three real programs against one another: the simulator with a tap, mbpoll as the polling
 * master and kt60ctl as the listener. Each test starts the simulator first, then the listener, and
 * polls only once the listener has said on stderr that it is receiving. What mbpoll printed or was
 * told to write is then compared with the listener's JSON lines, its closing summary and its CSV.
 * The simulator's log is read last, for the count of bytes written into the tap. The gateway test
 * needs none of this and runs kt60ctl alone.
 */
#include "mbpollsteps.h"
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// kt60ctl listen on kt60-sim's tap while mbpoll, a master written elsewhere,
// polls the simulator: every exchange is paired and carries the words mbpoll
// printed or wrote, the CSV has a row for each, and the tap counts no byte
// written into it by the tool.
class tst_CtlListen : public QObject
{
    Q_OBJECT

private slots:
    void hearsWhatMbpollReads_data();
    void hearsWhatMbpollReads();
    void hearsThroughADeviceServer();
    void refusesAGateway();
};

namespace {
// Not 1, so a station number that is merely a default cannot pass. The literal 7 in the expected
// CSV rows below is this value.
constexpr int kStation = 7;
constexpr int kWait = 60000; // ms; a loaded machine starts programs slowly
} // namespace

void tst_CtlListen::hearsWhatMbpollReads_data()
{
    // The same rate goes to the simulator, the listener and mbpoll. All three must agree on it.
    QTest::addColumn<int>("rate");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void tst_CtlListen::hearsWhatMbpollReads()
{
    QFETCH(int, rate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    const QString csvPath = dir.filePath(QStringLiteral("heard.csv"));
    SimProcess sim;
    QVERIFY2(sim.start(mbpollsteps::tappedSimArguments(kStation, rate, tapPath)), qPrintable(sim.error()));

    // The listener is told to end after this many exchanges, so one poll it misses leaves it
    // running until the wait below fails.
    const QStringList &steps = mbpollsteps::steps();
    QProcess ctl;
    ctl.start(QStringLiteral(KT60CTL_PATH),
              {QStringLiteral("--port"), tapPath, QStringLiteral("--baud"), QString::number(rate),
               QStringLiteral("--json"), QStringLiteral("listen"), QStringLiteral("--count"),
               QString::number(steps.size()), QStringLiteral("--csv"), csvPath});
    QVERIFY(ctl.waitForStarted(kWait));
    // Each read of stderr empties the buffer, and the condition below is evaluated again and
    // again. Appending to err keeps a message that arrives in two pieces findable.
    QString err;
    // No poll may start before this message: an exchange that passes before the tool listens is
    // lost to the count.
    QTRY_VERIFY2_WITH_TIMEOUT((err += QString::fromUtf8(ctl.readAllStandardError()))
                                  .contains(QStringLiteral("receive only; nothing is sent")),
                              qPrintable(err), kWait);

    QVector<QString> printed;
    // One mbpoll run for each step, in order, so that printed.at(i), steps.at(i) and the i-th JSON
    // line describe the same exchange.
    for (const QString &step : steps) {
        QString out;
        QVERIFY2(mbpollsteps::run(sim.linkPath(), kStation, rate, step, &out, kWait),
                 "mbpoll did not run (scripts/install-deps installs it)");
        printed.append(out);
    }
    // The event loop ran meanwhile: the process may have ended already.
    QVERIFY2(QTest::qWaitFor([&ctl] { return ctl.state() == QProcess::NotRunning; }, kWait),
             "kt60ctl listen did not end after its count");
    err += QString::fromUtf8(ctl.readAllStandardError());
    QCOMPARE(ctl.exitCode(), 0);

    const QList<QByteArray> lines = ctl.readAllStandardOutput().trimmed().split('\n');
    // One JSON line for each exchange, and the summary of the stations as the last.
    QCOMPARE(lines.size(), steps.size() + 1);
    for (int i = 0; i < steps.size(); ++i) {
        const QString what = steps.at(i) + QStringLiteral(": ") + printed.at(i) + QString::fromUtf8(lines.at(i));
        const QJsonObject e = QJsonDocument::fromJson(lines.at(i)).object();
        QCOMPARE(e.value(QStringLiteral("station")).toInt(), kStation);
        // The one step that reads a register the module does not have. Modbus exception 2 is
        // "illegal data address", which mbpoll prints in words and the tool reports as a number.
        // No registers are compared for it.
        if (steps.at(i) == QLatin1String("-r 48")) {
            QVERIFY2(printed.at(i).contains(QStringLiteral("Illegal data address")), qPrintable(what));
            QCOMPARE(e.value(QStringLiteral("outcome")).toString(), QStringLiteral("exception"));
            QCOMPARE(e.value(QStringLiteral("exception")).toInt(), 2);
            continue;
        }
        QVERIFY2(e.value(QStringLiteral("outcome")).toString() == QLatin1String("ok"), qPrintable(what));
        QVERIFY2(e.value(QStringLiteral("response_ms")).toDouble() > 0, qPrintable(what));
        // A write step gives its words by its own arguments. For a read step written() is empty,
        // and the words come from mbpoll's output instead.
        QMap<int, quint16> expected = mbpollsteps::written(steps.at(i));
        if (expected.isEmpty())
            expected = mbpollsteps::words(printed.at(i));
        // Without this check two empty maps would compare equal and the step would pass with
        // nothing heard.
        QVERIFY2(!expected.isEmpty(), qPrintable(what));
        QMap<int, quint16> heard;
        for (const QJsonValue &r : e.value(QStringLiteral("registers")).toArray()) {
            heard.insert(r[QStringLiteral("register")].toInt(), quint16(r[QStringLiteral("word")].toInt()));
        }
        // Maps compare by register and word, so the order in the JSON does not matter, but a
        // missing or an extra register fails.
        QVERIFY2(heard == expected, qPrintable(what));
    }
    // The channels by the register table, before and after the offsets moved.
    const QJsonObject first = QJsonDocument::fromJson(lines.at(0)).object();
    QCOMPARE(first.value(QStringLiteral("ch1")).toDouble(), 21.5);
    QCOMPARE(first.value(QStringLiteral("ch2")).toDouble(), -3.2);
    // Index 4 is the fifth exchange. Channel 2 reads 0.5 lower there than in the first, -3.7 after
    // -3.2.
    const QJsonObject later = QJsonDocument::fromJson(lines.at(4)).object();
    QCOMPARE(later.value(QStringLiteral("ch2")).toDouble(), -3.7);

    const QJsonObject end = QJsonDocument::fromJson(lines.last()).object();
    const QJsonArray stations = end.value(QStringLiteral("stations")).toArray();
    QCOMPARE(stations.size(), 1);
    const QJsonObject s = stations.at(0).toObject();
    // The exception counts as a request but not as answered: with n steps, n requests, n - 1
    // answered and 1 exception.
    QCOMPARE(s.value(QStringLiteral("requests")).toInt(), int(steps.size()));
    QCOMPARE(s.value(QStringLiteral("answered")).toInt(), int(steps.size()) - 1);
    QCOMPARE(s.value(QStringLiteral("exceptions")).toInt(), 1);
    QCOMPARE(s.value(QStringLiteral("timeouts")).toInt(), 0);
    QCOMPARE(s.value(QStringLiteral("unrequested")).toInt(), 0);
    QCOMPARE(end.value(QStringLiteral("bytes_dropped")).toInt(), 0);

    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().trimmed().split('\n');
    // Three lines stand before the column header, which is row 3, so the exchanges begin at row 4.
    QCOMPARE(rows.size(), 4 + steps.size());
    QVERIFY2(rows.at(2).endsWith(", receive only"), rows.at(2).constData());
    QCOMPARE(rows.at(3), QByteArray("time,elapsed_s,station,function,first,count,ch1,ch2,registers,outcome,response_ms"));
    QVERIFY2(rows.at(4).contains(",7,3,40,2,21.5,-3.2,ch1=21.5;ch2=-3.2,ok,"), rows.at(4).constData());
    // The refused read keeps its first register and count, while ch1, ch2 and registers stay
    // empty, hence the four commas in a row. This also fixes "-r 48" as the last step.
    QVERIFY2(rows.last().contains(",7,3,48,1,,,,exception 02,"), rows.last().constData());

    // The log is read after the simulator has stopped, so that it covers the whole run.
    sim.stop();
    QCOMPARE(mbpollsteps::tapBytesWrittenIn(sim.log()), qint64(0));
}

void tst_CtlListen::hearsThroughADeviceServer()
{
    // ser2net in raw mode on the tap, as a device server on the same wires:
    // the channels mbpoll reads are heard through it, and neither ser2net
    // nor the tool puts a byte into the tap.
    constexpr int rate = 115200;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    SimProcess sim;
    QVERIFY2(sim.start(mbpollsteps::tappedSimArguments(kStation, rate, tapPath)), qPrintable(sim.error()));
    Ser2NetProcess ser2net;
    QVERIFY2(ser2net.start(tapPath, Ser2NetProcess::Mode::Raw, rate), qPrintable(ser2net.error()));
    QProcess ctl;
    // No --count here: the number of polls needed is not known beforehand, so the tool listens
    // until it is terminated.
    ctl.start(QStringLiteral(KT60CTL_PATH),
              {QStringLiteral("--port"), QStringLiteral("tcp://127.0.0.1:%1").arg(ser2net.port()),
               QStringLiteral("--baud"), QString::number(rate), QStringLiteral("--json"), QStringLiteral("listen")});
    QVERIFY(ctl.waitForStarted(kWait));
    QString err;
    QTRY_VERIFY2_WITH_TIMEOUT((err += QString::fromUtf8(ctl.readAllStandardError()))
                                  .contains(QStringLiteral("receive only; nothing is sent")),
                              qPrintable(err), kWait);
    // ser2net opens the tap once the tool has connected, in its own time:
    // the channels are read until one read is heard.
    QByteArray out;
    // The lambda is called anew at each try, and each call polls once more. The 50 ms give the
    // bytes time to pass through ser2net and the tool. Output is gathered in out across the tries,
    // so an exchange reported late, after its own try, still counts at the next.
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            QString printed;
            if (!mbpollsteps::run(sim.linkPath(), kStation, rate, QStringLiteral("-r 40 -c 2"), &printed, kWait))
                return false;
            QTest::qWait(50);
            out += ctl.readAllStandardOutput();
            return out.contains("\"outcome\":\"ok\"");
        }(),
        qPrintable(err + QString::fromUtf8(out)), kWait);
    ctl.terminate();
    QVERIFY(QTest::qWaitFor([&ctl] { return ctl.state() == QProcess::NotRunning; }, kWait));
    // Being terminated is the normal end of a listen without a count: the tool must end by itself
    // with code 0, not be killed by the signal.
    QCOMPARE(ctl.exitCode(), 0);
    // What the tool wrote between the last try and its end.
    out += ctl.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    bool heard = false;
    for (const QByteArray &line : lines) {
        const QJsonObject e = QJsonDocument::fromJson(line).object();
        // Tries made before the whole path was open may have left other outcomes, and a line
        // without an outcome gives an empty string. Both are passed over.
        if (e.value(QStringLiteral("outcome")).toString() != QLatin1String("ok"))
            continue;
        heard = true;
        QCOMPARE(e.value(QStringLiteral("station")).toInt(), kStation);
        QCOMPARE(e.value(QStringLiteral("ch1")).toDouble(), 21.5);
        QCOMPARE(e.value(QStringLiteral("ch2")).toDouble(), -3.2);
    }
    // The loop alone would pass if it skipped all the lines.
    QVERIFY(heard);
    // ser2net has the simulator's tap open, so it is stopped before the simulator.
    ser2net.stop();
    sim.stop();
    QCOMPARE(mbpollsteps::tapBytesWrittenIn(sim.log()), qint64(0));
}

void tst_CtlListen::refusesAGateway()
{
    // A Modbus TCP gateway hears nothing of the bus: said before any
    // connection is tried.
    QProcess ctl;
    // Nothing needs to listen on port 1: the refusal must come from the form of the address, with
    // exit code 2 and a message that names the gateway.
    ctl.start(QStringLiteral(KT60CTL_PATH),
              {QStringLiteral("--port"), QStringLiteral("modbus-tcp://127.0.0.1:1"), QStringLiteral("listen")});
    QVERIFY(ctl.waitForFinished(kWait));
    QCOMPARE(ctl.exitCode(), 2);
    QVERIFY(QString::fromUtf8(ctl.readAllStandardError()).contains(QStringLiteral("gateway")));
}

QTEST_GUILESS_MAIN(tst_CtlListen)
#include "tst_ctllisten.moc"
