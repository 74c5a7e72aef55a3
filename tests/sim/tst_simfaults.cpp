#include "simfaults.h"

#include <QTest>

#include <vector>

using namespace std::chrono_literals;

// The line's dice for each reply: the same seed gives the same run, and each
// fault keeps its choices whatever else is in the mix.
class tst_SimFaults : public QObject
{
    Q_OBJECT

private slots:
    void seedDecides();
    void eachFaultKeepsItsChoices();
    void ratesAndHolds_data();
    void ratesAndHolds();
};

static constexpr int kReplies = 2000;

static SimFaults::Settings mix(unsigned seed)
{
    SimFaults::Settings s;
    s.dropPercent = 20;
    s.badCrcPercent = 30;
    s.latePercent = 40;
    s.lateMin = 1000ms;
    s.lateMax = 2000ms;
    s.seed = seed;
    return s;
}

// One fate as text, so that a difference shows which reply and how.
static QString fates(SimFaults::Settings settings, int count = kReplies)
{
    SimFaults faults(settings);
    QString text;
    for (int i = 0; i < count; ++i) {
        const SimFaults::Fate f = faults.next();
        text += QStringLiteral("%1%2%3 ").arg(f.drop ? "D" : "-", f.badCrc ? "C" : "-").arg(f.late.count());
    }
    return text;
}

void tst_SimFaults::seedDecides()
{
    QCOMPARE(fates(mix(7)), fates(mix(7)));
    QVERIFY(fates(mix(7)) != fates(mix(8)));
    // Seed 0 is a seed like any other.
    QVERIFY(fates(mix(0)) != fates(mix(1)));
}

void tst_SimFaults::eachFaultKeepsItsChoices()
{
    // The replies a fault picks with the whole mix on are the ones it picks
    // alone.
    SimFaults all(mix(5));
    SimFaults::Settings dropOnly{};
    dropOnly.dropPercent = 20;
    dropOnly.seed = 5;
    SimFaults::Settings lateOnly = mix(5);
    lateOnly.dropPercent = 0;
    lateOnly.badCrcPercent = 0;
    SimFaults drop(dropOnly);
    SimFaults late(lateOnly);
    for (int i = 0; i < kReplies; ++i) {
        const SimFaults::Fate f = all.next();
        QCOMPARE(f.drop, drop.next().drop);
        QCOMPARE(f.late.count(), late.next().late.count());
    }
}

void tst_SimFaults::ratesAndHolds_data()
{
    QTest::addColumn<int>("dropPercent");
    QTest::addColumn<int>("latePercent");
    QTest::addColumn<int>("lateMin");
    QTest::addColumn<int>("lateMax");

    QTest::newRow("nothing") << 0 << 0 << 1000 << 2000;
    QTest::newRow("everything") << 100 << 100 << 1000 << 2000;
    QTest::newRow("some dropped, some late") << 25 << 10 << 1000 << 2000;
    QTest::newRow("late by one fixed time") << 0 << 50 << 1500 << 1500;
    QTest::newRow("late by 1 to 3 ms") << 0 << 100 << 1 << 3;
}

void tst_SimFaults::ratesAndHolds()
{
    QFETCH(int, dropPercent);
    QFETCH(int, latePercent);
    QFETCH(int, lateMin);
    QFETCH(int, lateMax);

    SimFaults::Settings s;
    s.dropPercent = dropPercent;
    s.latePercent = latePercent;
    s.lateMin = std::chrono::milliseconds(lateMin);
    s.lateMax = std::chrono::milliseconds(lateMax);
    SimFaults faults(s);
    int dropped = 0;
    int late = 0;
    qint64 shortest = lateMax + 1;
    qint64 longest = -1;
    for (int i = 0; i < kReplies; ++i) {
        const SimFaults::Fate f = faults.next();
        dropped += f.drop;
        QVERIFY(!f.badCrc);
        if (f.late > 0ms) {
            ++late;
            shortest = std::min<qint64>(shortest, f.late.count());
            longest = std::max<qint64>(longest, f.late.count());
        }
    }
    // Within five points of the percentage over 2000 replies: a miss is
    // some 9 standard deviations out, not bad luck.
    QVERIFY2(qAbs(dropped * 100 / kReplies - dropPercent) <= 5, qPrintable(QString::number(dropped)));
    QVERIFY2(qAbs(late * 100 / kReplies - latePercent) <= 5, qPrintable(QString::number(late)));
    if (late > 0) {
        QVERIFY(shortest >= lateMin);
        QVERIFY(longest <= lateMax);
    }
    // A short range is met at both ends.
    if (late > 0 && lateMax - lateMin < 10) {
        QCOMPARE(shortest, qint64(lateMin));
        QCOMPARE(longest, qint64(lateMax));
    }
}

QTEST_APPLESS_MAIN(tst_SimFaults)
#include "tst_simfaults.moc"
