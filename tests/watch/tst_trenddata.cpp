/*
 * Checks a bounded series of two-channel samples: the figures over a time span, the dropping of
 * the oldest samples, the points of the drawn curve and the markers. Most series come from fill()
 * or short runs of append(), and the figures are compared either with numbers worked out by hand
 * or with direct(), which computes them again from the samples one by one. In a curve, a point
 * whose y is NaN is a break in the line, so several checks look for NaN instead of a value.
 */
#include "trenddata.h"

#include <QTest>

#include <cmath>
#include <vector>

namespace {

using State = ChannelReading::State;

// Takes tenths of a degree, so value(235) is 23.5.
ChannelReading value(int tenths)
{
    ChannelReading r;
    r.state = State::Value;
    r.tenths = tenths;
    return r;
}

// A default reading is neither a value nor a fault, which is how a failed poll looks here.
ChannelReading missing()
{
    return ChannelReading();
}

ChannelReading fault()
{
    ChannelReading r;
    r.state = State::Fault;
    return r;
}

// The same figures by the textbook formulas over a plain list.
struct Direct
{
    // NaN stands for a figure that does not exist: all four without values, only the deviation
    // with a single value.
    qsizetype values = 0;
    qsizetype gaps = 0;
    double min = qQNaN(), max = qQNaN(), mean = qQNaN(), stddev = qQNaN();
};

Direct direct(const TrendData &d, int ch, qint64 from, qint64 to)
{
    std::vector<double> v;
    Direct out;
    for (qsizetype i = 0; i < d.size(); ++i) {
        const TrendData::Sample &s = d.at(i);
        // Both ends of the span belong to it, as they must in stats() for the results to agree.
        if (s.timeMs < from || s.timeMs > to)
            continue;
        // Failed polls and sensor faults both count as gaps, judged for the one channel asked
        // about.
        if (s.hasValue(ch))
            v.push_back(s.celsius(ch));
        else
            ++out.gaps;
    }
    out.values = qsizetype(v.size());
    // The figures stay NaN; going on would read through the end iterator and divide by zero.
    if (v.empty())
        return out;
    out.min = *std::min_element(v.begin(), v.end());
    out.max = *std::max_element(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    out.mean = sum / double(v.size());
    if (v.size() > 1) {
        double sq = 0;
        for (double x : v)
            sq += (x - out.mean) * (x - out.mean);
        // Divides by one less than the count, the sample deviation, so it needs at least two
        // values.
        out.stddev = std::sqrt(sq / double(v.size() - 1));
    }
    return out;
}

// NaN never equals itself, hence the separate test for two of them; a single NaN makes the
// comparison false. The tolerance is relative above 1 and absolute below: about 2.35e-8 for 23.5,
// and 1e-9 for 0.1.
bool same(double a, double b)
{
    return (qIsNaN(a) && qIsNaN(b)) || std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// Pattern of a test series: a slow wave with every seventh poll failed and
// every thirteenth a sensor fault on channel 2.
void fill(TrendData &d, int count, qint64 t0 = 1000, qint64 step = 100)
{
    for (int i = 0; i < count; ++i) {
        // The wave runs from 15.5 to 31.5 degrees; channel 2 gets its negative, so minimum and
        // maximum are tried on both sides of zero.
        const int tenths = int(std::lround(235 + 80 * std::sin(i / 50.0)));
        // The failed poll wins where both patterns meet: at i = 31 both channels are missing and
        // no fault is added.
        if (i % 7 == 3)
            d.append(t0 + i * step, missing(), missing());
        else
            d.append(t0 + i * step, value(tenths), i % 13 == 5 ? fault() : value(-tenths));
    }
}

// Finds the value drawn exactly at t1, then tells whether a NaN point follows before the line
// reaches t2. Without a value at t1 the answer is false.
bool hasBreakBetween(const QVector<QPointF> &curve, double t1, double t2)
{
    bool seenFirst = false;
    for (const QPointF &p : curve) {
        if (!seenFirst) {
            // Times are whole milliseconds, which a double holds exactly at this size, so
            // comparing with == works.
            seenFirst = p.x() == t1 && !qIsNaN(p.y());
            continue;
        }
        // Tested before x, so a break counts whatever time it carries.
        if (qIsNaN(p.y()))
            return true;
        if (p.x() >= t2)
            return false;
    }
    return false;
}

} // namespace

// Each test builds its own TrendData, so none depends on what another left behind.
class tst_TrendData : public QObject
{
    Q_OBJECT

private slots:
    void workedExample();
    void statsMatchDirectFormulas_data();
    void statsMatchDirectFormulas();
    void boundKeepsTheNewest();
    void defaultBoundIsAMillion();
    void gapsBreakTheLine_data();
    void gapsBreakTheLine();
    void zoomedInCurveIsTheSamples();
    void decimatedCurveKeepsExtremesAndGaps();
    void timeNeverGoesBack();
    void markersInSpan();
};

// 20.0, 21.0, a failed poll, 23.0, 24.0: mean 22, sample deviation
// sqrt(10 / 3) = 1.825742.
void tst_TrendData::workedExample()
{
    TrendData d;
    d.append(0, value(200), value(0));
    d.append(1000, value(210), value(0));
    d.append(2000, missing(), missing());
    d.append(3000, value(230), value(0));
    d.append(4000, value(240), value(0));
    const TrendData::SpanStats s = d.stats(0, 0, 4000);
    QCOMPARE(s.values, 4);
    QCOMPARE(s.gaps, 1);
    QCOMPARE(s.min, 20.0);
    QCOMPARE(s.max, 24.0);
    QCOMPARE(s.mean, 22.0);
    // The squares of -2, -1, 1 and 2 add up to 10, divided by 3 for four values.
    QVERIFY(std::abs(s.stddev - 1.825742) < 1e-6);
    // One value has no deviation; a span without values has no figures.
    QVERIFY(qIsNaN(d.stats(0, 0, 0).stddev));
    QCOMPARE(d.stats(0, 0, 0).min, 20.0);
    // The only sample between 1500 and 2500 is the failed poll at 2000: one gap and no value.
    QCOMPARE(d.stats(0, 1500, 2500).values, 0);
    QCOMPARE(d.stats(0, 1500, 2500).gaps, 1);
    QVERIFY(qIsNaN(d.stats(0, 1500, 2500).mean));
}

void tst_TrendData::statsMatchDirectFormulas_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("channel");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");

    // Times run 1000, 1100, ...; blocks hold 1024 samples.
    QTest::newRow("all of a few") << 1000000 << 40 << 0 << qint64(0) << qint64(1e9);
    QTest::newRow("inside one block") << 1000000 << 5000 << 0 << qint64(20000) << qint64(50000);
    // 55550 falls between samples 545 and 546, so the span begins at no sample's own time and
    // inside a block.
    QTest::newRow("across many blocks") << 1000000 << 20000 << 0 << qint64(55550) << qint64(1800000);
    // From sample 1024 at 103400 to sample 3071 at 308100: exactly the second and third blocks,
    // where an error of one at either edge would change the count.
    QTest::newRow("block edges exactly") << 1000000 << 5000 << 1 << qint64(1000 + 1024 * 100) << qint64(1000 + 3072 * 100 - 100);
    QTest::newRow("channel 2 with faults") << 1000000 << 8000 << 1 << qint64(0) << qint64(1e9);
    // Samples 7000 to 9999 are kept, from time 701000 on. 7000 is no multiple of 1024, so the
    // oldest kept sample is not the first of a full block.
    QTest::newRow("after the oldest left") << 3000 << 10000 << 0 << qint64(0) << qint64(1e9);
    QTest::newRow("after the oldest left, mid span") << 3000 << 10000 << 1 << qint64(800000) << qint64(950000);
    // Ends long before the oldest kept time, so both sides must give zero counts and NaN figures.
    QTest::newRow("span before all kept") << 3000 << 10000 << 0 << qint64(0) << qint64(5000);
}

void tst_TrendData::statsMatchDirectFormulas()
{
    QFETCH(int, capacity);
    QFETCH(int, count);
    QFETCH(int, channel);
    QFETCH(qint64, from);
    QFETCH(qint64, to);

    TrendData d(capacity);
    fill(d, count);
    const TrendData::SpanStats s = d.stats(channel, from, to);
    // Goes through at(), so it sees just the samples still kept and is a fair measure after older
    // ones have left.
    const Direct e = direct(d, channel, from, to);
    QCOMPARE(s.values, e.values);
    QCOMPARE(s.gaps, e.gaps);
    QVERIFY2(same(s.min, e.min), qPrintable(QStringLiteral("%1 %2").arg(s.min).arg(e.min)));
    QVERIFY2(same(s.max, e.max), qPrintable(QStringLiteral("%1 %2").arg(s.max).arg(e.max)));
    QVERIFY2(same(s.mean, e.mean), qPrintable(QStringLiteral("%1 %2").arg(s.mean).arg(e.mean)));
    QVERIFY2(same(s.stddev, e.stddev), qPrintable(QStringLiteral("%1 %2").arg(s.stddev).arg(e.stddev)));
}

void tst_TrendData::boundKeepsTheNewest()
{
    TrendData d(2500);
    // Sample i lies at 10 * i. With 2500 of 10000 kept, the first is number 7500 at 75000 and the
    // last number 9999 at 99990.
    fill(d, 10000, 0, 10);
    QCOMPARE(d.size(), 2500);
    QCOMPARE(d.evicted(), 7500);
    QCOMPARE(d.firstTimeMs(), 75000);
    QCOMPARE(d.lastTimeMs(), 99990);
    // The samples that left count nowhere.
    QCOMPARE(d.stats(0, 0, 74999).values + d.stats(0, 0, 74999).gaps, 0);
    // The curve may be empty or bring in a kept sample from beyond the span, but no point may come
    // from a sample that left.
    QVERIFY(d.curve(0, 0, 70000, 100).isEmpty() || d.curve(0, 0, 70000, 100).constFirst().x() >= 75000);
}

void tst_TrendData::defaultBoundIsAMillion()
{
    TrendData d;
    QCOMPARE(d.capacity(), 1000000);
    // Ten more than the bound, so the samples at 0 to 9 leave. The values repeat 0 to 999 tenths,
    // which gives the 99.9 below; channel 2 stays missing and must not affect channel 1's count.
    for (int i = 0; i < 1000010; ++i)
        d.append(i, value(i % 1000), missing());
    QCOMPARE(d.size(), 1000000);
    QCOMPARE(d.firstTimeMs(), 10);
    const TrendData::SpanStats s = d.stats(0, 0, 2000000);
    QCOMPARE(s.values, 1000000);
    QCOMPARE(s.min, 0.0);
    QCOMPARE(s.max, 99.9);
}

void tst_TrendData::gapsBreakTheLine_data()
{
    QTest::addColumn<QString>("between"); // what lies between the values at 1000 and 3000

    QTest::newRow("failed poll") << "missing";
    QTest::newRow("sensor fault") << "fault";
    QTest::newRow("a new run") << "break";
}

void tst_TrendData::gapsBreakTheLine()
{
    QFETCH(QString, between);

    TrendData d;
    d.append(0, value(200), value(100));
    d.append(1000, value(210), value(100));
    // The first two cases add a sample without a value at 2000; breakLine() adds no reading, so
    // that break has to come from the series itself.
    if (between == QLatin1String("missing"))
        d.append(2000, missing(), missing());
    else if (between == QLatin1String("fault"))
        d.append(2000, fault(), fault());
    else
        d.breakLine();
    d.append(3000, value(230), value(100));
    d.append(4000, value(240), value(100));

    // With 1000 columns each sample has room of its own; with 2 several share a column, and the
    // break must survive the thinning.
    for (int columns : {1000, 2}) {
        const QVector<QPointF> curve = d.curve(0, 0, 4000, columns);
        QVERIFY2(hasBreakBetween(curve, 1000, 3000), qPrintable(QStringLiteral("%1 columns").arg(columns)));
        // The gap is never drawn as a value.
        for (const QPointF &p : curve)
            QVERIFY(p.x() != 2000 || qIsNaN(p.y()));
    }
}

void tst_TrendData::zoomedInCurveIsTheSamples()
{
    TrendData d;
    fill(d, 200, 0, 1000);
    // Fewer samples than columns: each value is a point, each gap a break.
    const QVector<QPointF> curve = d.curve(0, 0, 199000, 1000);
    QVector<QPointF> expected;
    for (qsizetype i = 0; i < d.size(); ++i) {
        const TrendData::Sample &s = d.at(i);
        // Gaps before the first value would add no point, as there is no line yet to break. Here
        // the series starts with a value and its first gap is sample 3.
        if (s.hasValue(0))
            expected.append(QPointF(double(s.timeMs), s.celsius(0)));
        else if (!expected.isEmpty())
            expected.append(QPointF(double(s.timeMs), qQNaN()));
    }
    QCOMPARE(curve.size(), expected.size());
    for (qsizetype i = 0; i < curve.size(); ++i) {
        QCOMPARE(curve.at(i).x(), expected.at(i).x());
        // Break points have NaN for y, which same() accepts as equal.
        QVERIFY(same(curve.at(i).y(), expected.at(i).y()));
    }
}

void tst_TrendData::decimatedCurveKeepsExtremesAndGaps()
{
    TrendData d;
    for (int i = 0; i < 100000; ++i)
        d.append(i, value(200 + i % 50), value(0));
    // A spike each way and one failed poll amid them.
    TrendData spiked;
    for (int i = 0; i < 100000; ++i) {
        if (i == 31337)
            spiked.append(i, value(900), value(0));
        else if (i == 62000)
            spiked.append(i, value(-400), value(0));
        else if (i == 80000)
            spiked.append(i, missing(), missing());
        else
            spiked.append(i, value(200 + i % 50), value(0));
    }
    // About 333 samples fall into each column, so a single spike is easily lost unless each column
    // keeps its extremes.
    constexpr int kColumns = 300;
    const QVector<QPointF> plain = d.curve(0, 0, 99999, kColumns);
    const QVector<QPointF> curve = spiked.curve(0, 0, 99999, kColumns);
    // Up to four points a column, with two columns to spare at the ends: 1208 points here. The
    // spiked curve may have eight more.
    QVERIFY2(plain.size() <= 4 * (kColumns + 2), qPrintable(QString::number(plain.size())));
    QVERIFY2(curve.size() <= 4 * (kColumns + 2) + 8, qPrintable(QString::number(curve.size())));
    double top = -1e9, bottom = 1e9;
    int breaks = 0;
    for (const QPointF &p : curve) {
        if (qIsNaN(p.y())) {
            ++breaks;
            // The break must lie at the failed poll itself, not at the edge of its column.
            QCOMPARE(p.x(), 80000.0);
            continue;
        }
        top = std::max(top, p.y());
        bottom = std::min(bottom, p.y());
    }
    // The other values lie between 20.0 and 24.9, so 90.0 and -40.0 can only come from the two
    // spikes.
    QCOMPARE(top, 90.0);
    QCOMPARE(bottom, -40.0);
    QCOMPARE(breaks, 1);
}

void tst_TrendData::timeNeverGoesBack()
{
    TrendData d;
    d.append(5000, value(1), value(1));
    d.append(4000, value(2), value(2)); // the clock was set back
    // The late sample is kept but moved up to the last time, so times stay in order and both
    // samples count at 5000.
    QCOMPARE(d.at(1).timeMs, 5000);
    QCOMPARE(d.stats(0, 5000, 5000).values, 2);
}

void tst_TrendData::markersInSpan()
{
    TrendData d;
    d.addMarker(1000, QStringLiteral("CH1 偏移 1.2"));
    d.addMarker(5000, QStringLiteral("CH2 偏移 -0.7"));
    const QVector<TrendData::Marker> m = d.markers(0, 2000);
    QCOMPARE(m.size(), 1);
    QCOMPARE(m.first().label, QStringLiteral("CH1 偏移 1.2"));
    // With the two above, seven more than the limit are added. The new ones start at 10000, so an
    // empty span up to 9999 shows that the oldest markers were the ones to go.
    for (int i = 0; i < TrendData::kMarkerLimit + 5; ++i)
        d.addMarker(10000 + i, QString());
    QCOMPARE(d.markerCount(), TrendData::kMarkerLimit);
    QVERIFY(d.markers(0, 9999).isEmpty());
}

// The series lives in memory and needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(tst_TrendData)
#include "tst_trenddata.moc"
