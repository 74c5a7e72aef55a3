#include "ccomm.h"
#include "modbusmaster.h"
#include "simmodules.h"
#include "stationpoller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {
// Generous for a loaded machine: a cycle of sixteen takes tens of ms.
constexpr int kWaitMs = 60000;

QVector<quint8> range(int first, int last)
{
    QVector<quint8> v;
    for (int s = first; s <= last; ++s)
        v << quint8(s);
    return v;
}

// The simulated line opened at 115200 with the poller on it.
struct Line
{
    QTimer poll;
    cComm comm;
    ModbusMaster master{&comm};
    StationPoller poller{&master};
    QList<PollRecord> records;

    bool open()
    {
        comm.InitObject(&poll);
        if (comm.OpenComm(1, 115200, 0, 0) != 0)
            return false;
        master.portOpened();
        master.setResponseTimeout(200ms);
        QObject::connect(&poller, &StationPoller::polled, &poller,
                         [this](const PollRecord &r) { records.append(r); });
        return true;
    }
    ~Line() { comm.CloseComm(); }
    int pollsOf(quint8 station) const
    {
        return int(std::count_if(records.begin(), records.end(),
                                 [station](const PollRecord &r) { return r.station == station; }));
    }
};
} // namespace

// The poller over sixteen simulated modules on one pseudo-terminal line.
class tst_StationPoller : public QObject
{
    Q_OBJECT

private slots:
    void sixteenStationsEachUnderItsOwn();
    void silencedStationBacksOffAndComesBack();
    void refusesWithoutStations();
};

void tst_StationPoller::sixteenStationsEachUnderItsOwn()
{
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1-16"), QStringLiteral("--baud"),
                    QStringLiteral("115200")});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open());
    line.poller.setStations(range(1, 16));
    line.poller.setInterval(0ms);
    QVERIFY(line.poller.start());
    QTRY_VERIFY_WITH_TIMEOUT(line.poller.monitor().schedule().cycle() > 5, kWaitMs);
    line.poller.stop();

    // Round-robin in the list's order, each value under its own station: the
    // simulator gives station n readings n - 1 degrees above the first's.
    QVERIFY(line.records.size() >= 16 * 5);
    for (int i = 0; i < line.records.size(); ++i) {
        const PollRecord &r = line.records.at(i);
        QCOMPARE(r.station, quint8(i % 16 + 1));
        QCOMPARE(r.outcome, ModbusOutcome::Reply);
        QCOMPARE(r.channel[0].tenths, 235 + 10 * (r.station - 1));
        QCOMPARE(r.channel[1].tenths, 198 + 10 * (r.station - 1));
    }
    QCOMPARE(line.poller.monitor().miscredited(), 0);
    for (const quint8 s : range(1, 16)) {
        const StationStatus *st = line.poller.monitor().status(s);
        QVERIFY(st);
        QCOMPARE(st->state(), StationStatus::State::Answering);
        // The module id, read once: the first's plus the station for the others.
        QCOMPARE(st->moduleId, std::optional<quint16>(quint16(0x3A7C + (s == 1 ? 0 : s))));
        QCOMPARE(st->errorRate(), 0.0);
    }
}

void tst_StationPoller::silencedStationBacksOffAndComesBack()
{
    QTemporaryDir dir;
    const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1-4"), QStringLiteral("--baud"),
                    QStringLiteral("115200"), QStringLiteral("--silence-file"), unplugged});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    {
        QFile f(unplugged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("3\n");
    }
    Line line;
    QVERIFY(line.open());
    line.poller.setStations(range(1, 4));
    line.poller.setInterval(0ms);
    QVERIFY(line.poller.start());
    QTRY_VERIFY_WITH_TIMEOUT(line.poller.monitor().schedule().cycle() >= 40, kWaitMs);

    const StationStatus *three = line.poller.monitor().status(3);
    QCOMPARE(three->state(), StationStatus::State::Silent);
    QCOMPARE(three->failures, three->polls);
    // Asked in cycles 1 2 3 5 9 17 33 (and maybe 65 by now); the others in
    // every one.
    QVERIFY2(line.pollsOf(3) <= 8, qPrintable(QString::number(line.pollsOf(3))));
    const qint64 cycles = line.poller.monitor().schedule().cycle();
    QVERIFY(line.pollsOf(1) >= cycles - 1);
    QVERIFY(std::abs(line.pollsOf(1) - line.pollsOf(4)) <= 1); // the cycle under way
    QVERIFY(line.poller.monitor().status(2)->state() == StationStatus::State::Answering);

    // Plugged back in: it answers at its next turn, and is asked every cycle.
    QVERIFY(QFile::remove(unplugged));
    QTRY_COMPARE_WITH_TIMEOUT(line.poller.monitor().status(3)->state(), StationStatus::State::Answering, kWaitMs);
    const int before = line.pollsOf(3);
    const qint64 from = line.poller.monitor().schedule().cycle();
    QTRY_VERIFY_WITH_TIMEOUT(line.poller.monitor().schedule().cycle() >= from + 5, kWaitMs);
    QVERIFY(line.pollsOf(3) >= before + 4);
    QCOMPARE(line.poller.monitor().miscredited(), 0);
    line.poller.stop();
}

void tst_StationPoller::refusesWithoutStations()
{
    StationPoller none(nullptr);
    none.setStations(range(1, 2));
    QVERIFY(!none.start());
    Line line; // not opened: the master is there
    QVERIFY(!line.poller.start());
}

QTEST_GUILESS_MAIN(tst_StationPoller)
#include "tst_stationpoller.moc"
