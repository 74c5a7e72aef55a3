/*
 * Tests the logic behind polling several stations, with no port and no waiting: cycles are begun
 * by hand and times are plain millisecond numbers passed in. Station lists go from text to vectors
 * and back, the schedule is told who answered or missed, and channel alarms are fed values in
 * tenths. The last two tests put these together in a monitor, which takes poll records, credits
 * them to stations, keeps the schedule informed and fills in alarm text and events. Most tests are
 * table driven, a _data method supplying the rows that its partner fetches by column name.
 */
#include "channelalarm.h"
#include "stationlist.h"
#include "stationmonitor.h"
#include "stationschedule.h"

#include <QTest>

// The watching of several stations without a line: the list as typed, the
// back-off of silent stations, the alarms of a channel, and the crediting of
// polls to their stations.
class tst_Stations : public QObject
{
    Q_OBJECT

private slots:
    void parseList_data();
    void parseList();
    void listText_data();
    void listText();
    void backoff_data();
    void backoff();
    void othersKeepTheirRate();
    void alarm_data();
    void alarm();
    void noisyRampEntersAndLeavesOnce_data();
    void noisyRampEntersAndLeavesOnce();
    void pollCreditedToItsStationOnly();
    void alarmColumnAndEvents();
};

using Stations = QVector<quint8>;

void tst_Stations::parseList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<QString>("why"); // a part of the message

    QTest::newRow("ranges and single stations") << "1-5,9,17" << true << Stations{1, 2, 3, 4, 5, 9, 17} << "";
    QTest::newRow("typed order kept, spaces allowed") << " 9 , 1-2 " << true << Stations{9, 1, 2} << "";
    // A repeated station keeps its first place: 3 is taken from the front, so the range 1-4 adds
    // only 1, 2 and 4.
    QTest::newRow("a station twice is asked once") << "3,1-4" << true << Stations{3, 1, 2, 4} << "";
    QTest::newRow("the highest station") << "247" << true << Stations{247} << "";
    QTest::newRow("a range of one") << "7-7" << true << Stations{7} << "";
    QTest::newRow("station 0") << "0" << false << Stations{} << "station 0 reaches every module";
    QTest::newRow("a range from 0") << "0-3" << false << Stations{} << "station 0";
    QTest::newRow("0 among others") << "1,2,0" << false << Stations{} << "station 0";
    QTest::newRow("above 247") << "240-248" << false << Stations{} << "station 248 is above 247";
    // The limit has to be checked before the number is narrowed to quint8: 99999 modulo 256 is
    // 159, which would pass as a valid station.
    QTest::newRow("far above") << "99999" << false << Stations{} << "is above 247";
    QTest::newRow("backwards") << "5-3" << false << Stations{} << "'5-3' runs backwards";
    QTest::newRow("empty") << "  " << false << Stations{} << "no station";
    QTest::newRow("an empty entry") << "1,,2" << false << Stations{} << "'' is no station";
    // A leading minus makes the whole entry invalid; it is not read as a range with its start left
    // out, which is why the message quotes '-3' in full.
    QTest::newRow("a negative") << "-3" << false << Stations{} << "'-3' is no station";
    QTest::newRow("a word") << "1,two" << false << Stations{} << "'two' is no station";
    QTest::newRow("an open range") << "4-" << false << Stations{} << "'4-'";
}

void tst_Stations::parseList()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(Stations, stations);
    QFETCH(QString, why);

    // Station 42 is in none of the rows, so it shows both outcomes: a good parse must replace it
    // and a refused one must leave it there.
    Stations out{42};
    QString message;
    QCOMPARE(StationList::parse(text, out, &message), ok);
    if (ok) {
        QCOMPARE(out, stations);
    } else {
        QCOMPARE(out, Stations{42}); // left as it was
        QVERIFY2(message.contains(why), qPrintable(message));
    }
}

void tst_Stations::listText_data()
{
    QTest::addColumn<Stations>("stations");
    QTest::addColumn<QString>("text");

    QTest::newRow("a run of three becomes a range") << Stations{1, 2, 3, 9} << "1-3,9";
    QTest::newRow("a run of two stays two") << Stations{4, 5, 9} << "4,5,9";
    QTest::newRow("sixteen") << Stations{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16} << "1-16";
    // Runs are looked for in the order given, without sorting: 9 stays in front and only 1, 2, 3
    // are joined.
    QTest::newRow("order as given") << Stations{9, 1, 2, 3} << "9,1-3";
}

void tst_Stations::listText()
{
    QFETCH(Stations, stations);
    QFETCH(QString, text);
    QCOMPARE(StationList::text(stations), text);
    // The text must parse back to the same vector. This holds for rows without a repeated station,
    // since parsing drops repeats.
    Stations back;
    QVERIFY(StationList::parse(text, back));
    QCOMPARE(back, stations);
}

void tst_Stations::backoff_data()
{
    // Only the first element of this list is read.
    QTest::addColumn<QList<int>>("answerFrom"); // the cycle from which it answers; 0 never
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QList<int>>("asked");      // the cycles it was asked in

    // Three misses, then every 2nd cycle, 4th, 8th ... doubling up to 64th.
    QTest::newRow("never answers") << QList<int>{0} << 260
                                   << QList<int>{1, 2, 3, 5, 9, 17, 33, 65, 129, 193, 257};
    // Cycles 1 and 2 are missed and 3 is answered, one short of the three misses in a row that
    // start the back-off.
    QTest::newRow("two misses keep the rate") << QList<int>{3} << 6 << QList<int>{1, 2, 3, 4, 5, 6};
    // The third miss, in cycle 3, sets a period of 2, so cycle 4 is skipped. The answer in cycle 5
    // brings back the full rate at once, not by halving steps.
    QTest::newRow("an answer ends the back-off") << QList<int>{5} << 9
                                                 << QList<int>{1, 2, 3, 5, 6, 7, 8, 9};
    QTest::newRow("answers from the first") << QList<int>{1} << 4 << QList<int>{1, 2, 3, 4};
}

void tst_Stations::backoff()
{
    QFETCH(QList<int>, answerFrom);
    QFETCH(int, cycles);
    QFETCH(QList<int>, asked);

    // The second station is needed: a station alone in the list is never backed off, so with 7 by
    // itself the expected gaps would not appear.
    StationSchedule schedule({7, 8}); // station 8 answers throughout
    QList<int> got;
    for (int c = 1; c <= cycles; ++c) {
        const Stations due = schedule.beginCycle();
        QCOMPARE(schedule.cycle(), qint64(c));
        schedule.answered(8);
        // A miss is reported only for a cycle in which station 7 was due. Counting skipped cycles
        // as misses would stretch the period without the station having been asked.
        if (!due.contains(7))
            continue;
        got << c;
        if (answerFrom.first() != 0 && c >= answerFrom.first())
            schedule.answered(7);
        else
            schedule.missed(7);
    }
    QCOMPARE(got, asked);
}

void tst_Stations::othersKeepTheirRate()
{
    // Station 2 unplugged among 1..4: the others are asked every cycle, in
    // the list's order; station 2 at most once a cycle, then less and less.
    StationSchedule schedule({1, 2, 3, 4});
    int askedOfTwo = 0;
    for (int c = 1; c <= 100; ++c) {
        const Stations due = schedule.beginCycle();
        Stations others = due;
        others.removeAll(2);
        QCOMPARE(others, (Stations{1, 3, 4}));
        for (const quint8 s : due) {
            if (s == 2) {
                ++askedOfTwo;
                schedule.missed(2);
            } else {
                schedule.answered(s);
            }
        }
        // When station 2 is due it stands in its list position, between 1 and 3, and is not moved
        // to the end for having been silent.
        if (due.contains(2))
            QCOMPARE(due.indexOf(2), 1);
    }
    QCOMPARE(askedOfTwo, 8); // 1 2 3 5 9 17 33 65
    // The misses in cycles 3, 5, 9, 17, 33 and 65 set periods of 2, 4, 8, 16, 32 and 64. The next
    // turn would be cycle 129, past the end of this loop.
    QCOMPARE(schedule.period(2), 64);
    QVERIFY(schedule.isBackedOff(2));
    QVERIFY(!schedule.isBackedOff(1));

    // A station alone is asked in every cycle, answering or not.
    StationSchedule alone({7});
    for (int c = 1; c <= 10; ++c) {
        QCOMPARE(alone.beginCycle(), Stations{7});
        alone.missed(7);
    }
    // Misses are still counted for a lone station; only the longer period is withheld.
    QCOMPARE(alone.misses(7), 10);
    QVERIFY(!alone.isBackedOff(7));
}

using Events = QStringList;

void tst_Stations::alarm_data()
{
    QTest::addColumn<QString>("limits"); // "high,low,rate" in tenths, '-' for none
    QTest::addColumn<QList<int>>("values"); // tenths, one second apart
    QTest::addColumn<Events>("events");     // "+high@i", "-low@i"

    // An alarm enters strictly above the limit and leaves two tenths inside it: 801 enters, 799
    // still holds, 798 leaves. The number after @ is the index of the value.
    QTest::newRow("above high enters, back by the deadband leaves")
        << "800,-,-" << QList<int>{790, 800, 801, 805, 799, 798, 790} << Events{"+high@2", "-high@5"};
    QTest::newRow("at the limit is no alarm") << "800,-,-" << QList<int>{800, 800} << Events{};
    QTest::newRow("within the deadband no chatter")
        << "800,-,-" << QList<int>{801, 799, 801, 799, 801} << Events{"+high@0"};
    // The low side mirrors the high one: -401 enters, -399 holds and -398 leaves. Signed
    // comparison matters here, as -401 is the lower temperature though the larger magnitude.
    QTest::newRow("sub-zero low as written")
        << "-,-400,-" << QList<int>{-399, -400, -401, -399, -398} << Events{"+low@2", "-low@4"};
    QTest::newRow("sub-zero high") << "-100,-,-" << QList<int>{-150, -99, -102} << Events{"+high@1", "-high@2"};
    QTest::newRow("both limits, across both")
        << "300,100,-" << QList<int>{200, 301, 200, 99, 200} << Events{"+high@1", "-high@2", "+low@3", "-low@4"};
    // With values a second apart, a step of 2 tenths is 2 * 60 = 120 a minute, exactly the limit
    // and so no alarm. The step from 104 to 107 gives 180 and enters at index 3; 110 to 111 gives
    // 60 and leaves at index 5.
    QTest::newRow("rate of change per minute")
        // 12 tenths a minute allowed: 0.2 a second is 12; 0.3 a second is 18.
        << "-,-,120" << QList<int>{100, 102, 104, 107, 110, 111, 112} << Events{"+rate@3", "-rate@5"};
    // The drop from 100 to 95 is 300 tenths a minute in magnitude; the unchanged value after it
    // gives a rate of 0 and ends the alarm.
    QTest::newRow("a falling rate counts too") << "-,-,120" << QList<int>{100, 95, 95} << Events{"+rate@1", "-rate@2"};
}

namespace {
// Expects all three fields to be present. Text that is not a number becomes a limit of 0, not a
// missing one, because toInt gives 0 on failure.
std::optional<int> limitAt(const QStringList &parts, int i)
{
    return parts.at(i) == QLatin1String("-") ? std::nullopt : std::optional<int>(parts.at(i).toInt());
}

// Turns the two bit masks into event texts in a fixed order, high, low, rate, with entered before
// left for a kind. The rows are compared as lists, so changing this order changes what they must
// expect.
Events changes(const ChannelAlarm::Change &c, int i)
{
    Events e;
    for (const AlarmKind k : {kAlarmHigh, kAlarmLow, kAlarmRate}) {
        if (c.entered & k)
            e << QStringLiteral("+%1@%2").arg(alarmKindName(k)).arg(i);
        if (c.left & k)
            e << QStringLiteral("-%1@%2").arg(alarmKindName(k)).arg(i);
    }
    return e;
}
} // namespace

void tst_Stations::alarm()
{
    QFETCH(QString, limits);
    QFETCH(QList<int>, values);
    QFETCH(Events, events);

    const QStringList parts = limits.split(QLatin1Char(','));
    ChannelLimits l;
    l.high = limitAt(parts, 0);
    l.low = limitAt(parts, 1);
    l.ratePerMinute = limitAt(parts, 2);
    ChannelAlarm alarm;
    Events got;
    // One alarm object sees the whole row, since both the deadband and the rate depend on what
    // came before. The index times 1000 is the time in milliseconds.
    for (int i = 0; i < values.size(); ++i)
        got << changes(alarm.update(l, values.at(i), 1000 * i), i);
    QCOMPARE(got, events);
}

void tst_Stations::noisyRampEntersAndLeavesOnce_data()
{
    QTest::addColumn<int>("noise"); // tenths, at most either way

    QTest::newRow("a clean ramp") << 0;
    QTest::newRow("noise within the deadband") << 1;
}

void tst_Stations::noisyRampEntersAndLeavesOnce()
{
    QFETCH(int, noise);
    // 70.0 up to 90.0 and down again in 0.1 steps, the noise alternating.
    ChannelLimits l;
    l.high = 800;
    ChannelAlarm alarm;
    int entered = 0;
    int left = 0;
    int i = 0;
    // The counter runs on through both ramps, so time never goes back and the noise keeps
    // alternating. With noise 1 the way up reads 799 at 800 and 802 at 801, which enters; the way
    // down reads 801 at 800 and 798 at 799, which leaves. The 799 that follows is below the limit
    // and cannot enter again.
    auto step = [&](int v) {
        const int noisy = v + ((i++ % 2) ? noise : -noise);
        const ChannelAlarm::Change c = alarm.update(l, noisy, 1000 * i);
        entered += (c.entered & kAlarmHigh) ? 1 : 0;
        left += (c.left & kAlarmHigh) ? 1 : 0;
    };
    for (int v = 700; v <= 900; ++v)
        step(v);
    QCOMPARE(alarm.active(), int(kAlarmHigh));
    for (int v = 900; v >= 700; --v)
        step(v);
    QCOMPARE(entered, 1);
    QCOMPARE(left, 1);
    QCOMPARE(alarm.active(), 0);
}

namespace {
// Builds the record of a good reply from raw register words. A negative value is passed as its
// 16-bit pattern: quint16(-401) is 65135, which is read back as -401 tenths. The wall-clock time
// is a fixed base plus ms, so results do not depend on when the test runs.
PollRecord answer(quint8 station, int ch1, int ch2, qint64 ms)
{
    PollRecord r;
    r.station = station;
    r.outcome = ModbusOutcome::Reply;
    r.steadyMs = ms;
    r.time = QDateTime::fromMSecsSinceEpoch(1714528800000 + ms);
    r.responseMs = 12;
    r.channel[0] = ChannelReading::fromRegister(quint16(ch1));
    r.channel[1] = ChannelReading::fromRegister(quint16(ch2));
    return r;
}
} // namespace

void tst_Stations::pollCreditedToItsStationOnly()
{
    StationMonitor monitor({1, 2});
    monitor.beginCycle();
    // The record of station 2's reply handed in as station 1's poll: not
    // credited, and station 1 learns nothing from it.
    PollRecord wrong = answer(2, 300, 301, 0);
    // The station asked and the station named in the record disagree, so the record is refused and
    // only the miscredited count changes. Neither station is marked as polled.
    QVERIFY(!monitor.record(1, wrong));
    QCOMPARE(monitor.miscredited(), 1);
    QVERIFY(!monitor.status(1)->polled);
    QVERIFY(!monitor.status(2)->polled);
    // Nor to a station not in the list.
    PollRecord stranger = answer(9, 300, 301, 0);
    QVERIFY(!monitor.record(9, stranger));
    QCOMPARE(monitor.miscredited(), 2);
    QVERIFY(!monitor.status(9));

    PollRecord right = answer(1, 235, 198, 0);
    QVERIFY(monitor.record(1, right));
    QCOMPARE(monitor.status(1)->channel[0].tenths, 235);
    QCOMPARE(monitor.status(1)->state(), StationStatus::State::Answering);
    QCOMPARE(monitor.status(2)->state(), StationStatus::State::NotPolled);

    // Three misses: asked less often, shown as silent; the last values kept.
    for (int c = 0; c < 3; ++c) {
        PollRecord miss;
        miss.station = 1;
        miss.outcome = ModbusOutcome::Timeout;
        monitor.beginCycle();
        QVERIFY(monitor.record(1, miss));
        QCOMPARE(monitor.status(1)->state(),
                 c < 2 ? StationStatus::State::Failing : StationStatus::State::Silent);
    }
    QCOMPARE(monitor.status(1)->channel[0].tenths, 235);
    QCOMPARE(monitor.status(1)->polls, 4);
    // One answer and three timeouts make 3 / 4. The refused record at the start is not among the
    // four polls.
    QCOMPARE(monitor.status(1)->errorRate(), 0.75);
    QCOMPARE(monitor.status(1)->lastAnswer, right.time);

    // The line gone is no miss of station 2's: it is not backed off for it.
    for (int c = 0; c < 5; ++c) {
        PollRecord lost;
        lost.station = 2;
        lost.outcome = ModbusOutcome::LineLost;
        QVERIFY(monitor.record(2, lost));
    }
    // A lost line counts as a failed poll but not as a miss for the schedule. Five in a row
    // therefore leave the station Failing, where three timeouts made station 1 Silent.
    QCOMPARE(monitor.schedule().misses(2), 0);
    QCOMPARE(monitor.status(2)->state(), StationStatus::State::Failing);
    QCOMPARE(monitor.status(2)->failures, 5);
}

void tst_Stations::alarmColumnAndEvents()
{
    LimitTable limits;
    ChannelLimits high;
    high.high = 800;
    ChannelLimits low;
    low.low = -400;
    limits.setForAll(0, high);
    limits.setForAll(1, low);
    ChannelLimits tighter;
    tighter.high = 300;
    // The override covers one channel of one station: station 2 gets 300 on its first channel and
    // keeps the common low limit on its second.
    limits.setForStation(2, 0, tighter);
    QCOMPARE(limits.limits(1, 0), high);
    QCOMPARE(limits.limits(2, 0), tighter);
    QCOMPARE(limits.limits(2, 1), low);

    StationMonitor monitor({1, 2}, limits);
    QVERIFY(!monitor.alarmRaised());
    QVector<AlarmEvent> events;
    // The record is not const because record() writes the alarm text into it. Both values are one
    // step past their limits' edge or more: 805 over 800 and -401 under -400.
    PollRecord a = answer(1, 805, quint16(-401), 0);
    QVERIFY(monitor.record(1, a, &events));
    QCOMPARE(a.alarm, QStringLiteral("ch1-high ch2-low"));
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(0).text(), QStringLiteral("station 1 ch1 high entered at 80.5 (limit 80)"));
    QCOMPARE(events.at(1).text(), QStringLiteral("station 1 ch2 low entered at -40.1 (limit -40)"));
    QVERIFY(monitor.alarmRaised());

    // Station 2's own limit; station 1's alarms are its own.
    events.clear();
    // 305 is over station 2's own 300 but far below the common 800, so the single event shows that
    // the override was used.
    PollRecord b = answer(2, 305, 0, 0);
    QVERIFY(monitor.record(2, b, &events));
    QCOMPARE(b.alarm, QStringLiteral("ch1-high"));
    QCOMPARE(events.size(), 1);

    // The same values again: in force, no new event.
    events.clear();
    PollRecord again = answer(1, 805, quint16(-401), 1000);
    QVERIFY(monitor.record(1, again, &events));
    QCOMPARE(again.alarm, QStringLiteral("ch1-high ch2-low"));
    QVERIFY(events.isEmpty());

    // A failed poll keeps the alarm; the values back leave it.
    PollRecord miss;
    miss.station = 1;
    miss.outcome = ModbusOutcome::Timeout;
    QVERIFY(monitor.record(1, miss, &events));
    QCOMPARE(miss.alarm, QStringLiteral("ch1-high ch2-low"));
    // 700 and 0 are both clear of the deadband, being below 798 and above -398, so both alarms
    // leave on this one record.
    PollRecord back = answer(1, 700, 0, 3000);
    QVERIFY(monitor.record(1, back, &events));
    QCOMPARE(back.alarm, QString());
    QCOMPARE(events.size(), 2);
    QVERIFY(!events.at(0).entered && !events.at(1).entered);
}

QTEST_GUILESS_MAIN(tst_Stations)
#include "tst_stations.moc"
