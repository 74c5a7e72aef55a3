/*
 * Keeps the samples in a ring that grows to its capacity and then overwrites its oldest entry,
 * with running sums beside it for blocks of 1024 samples. A sample's number, m_evicted plus its
 * index, ties the two together: divided by kBlock it names the block. append keeps the times from
 * going back, and the binary searches behind stats and curve depend on that order. stats joins
 * block sums with single samples at the span's ends, while curve walks the samples themselves.
 */
#include "trenddata.h"

#include <algorithm>
#include <cmath>

// The sums take the distance from reference, min and max the tenths themselves: 235 about 230 adds
// 5 to sum and 25 to sumSq.
void TrendData::Sums::add(int tenths, double reference)
{
    const double v = tenths - reference;
    if (n == 0) {
        min = max = tenths;
    } else {
        min = std::min(min, double(tenths));
        max = std::max(max, double(tenths));
    }
    ++n;
    sum += v;
    sumSq += v * v;
}

// Both sides must be sums about the same reference. The test for n keeps the zero min and max of
// an empty side from passing for readings, while gaps are added even when other has no values.
void TrendData::Sums::add(const Sums &other)
{
    if (other.n > 0) {
        if (n == 0) {
            min = other.min;
            max = other.max;
        } else {
            min = std::min(min, other.min);
            max = std::max(max, other.max);
        }
        n += other.n;
        sum += other.sum;
        sumSq += other.sumSq;
    }
    gaps += other.gaps;
}

TrendData::TrendData(qsizetype capacity) : m_capacity(std::max<qsizetype>(1, capacity)) {}

// Needs at least one sample, as the ring's size is the divisor. m_head stays 0 until the ring is
// full, so the wrap matters only from then on.
const TrendData::Sample &TrendData::at(qsizetype i) const
{
    return m_ring[size_t((m_head + i) % qsizetype(m_ring.size()))];
}

void TrendData::addToSums(Sums &s, const Sample &sample, int ch) const
{
    if (sample.hasValue(ch))
        s.add(sample.tenths[ch], m_reference[ch]);
    else
        ++s.gaps;
}

void TrendData::append(const PollRecord &record, qint64 timeMs)
{
    append(timeMs, record.channel[0], record.channel[1]);
}

void TrendData::append(qint64 timeMs, const ChannelReading &ch1, const ChannelReading &ch2)
{
    Sample s;
    // A clock set back would leave the times unsorted and mislead lowerBound and upperBound, so
    // the sample takes the last one's time instead.
    s.timeMs = m_count ? std::max(timeMs, lastTimeMs()) : timeMs;
    s.breakBefore = m_breakNext;
    m_breakNext = false;
    const ChannelReading *readings[kChannels] = {&ch1, &ch2};
    for (int ch = 0; ch < kChannels; ++ch) {
        s.state[ch] = readings[ch]->state;
        s.tenths[ch] = qint16(readings[ch]->hasValue() ? readings[ch]->tenths : 0);
        if (s.hasValue(ch) && !m_haveReference[ch]) {
            // Sums are kept about the first value, so that squares stay small.
            m_reference[ch] = s.tenths[ch];
            // Fixed until clear(), because the sums already in the blocks are measured from it.
            m_haveReference[ch] = true;
        }
    }

    if (m_count == m_capacity) {
        // The oldest leaves; a block leaves with its last sample.
        m_ring[size_t(m_head)] = s;
        m_head = (m_head + 1) % m_capacity;
        ++m_evicted;
        // The eviction that brings m_evicted to 1024 removed sample 1023, the last of block 0.
        // Until then the front block's sums still count samples that have left, so stats must not
        // use a block that starts before m_evicted.
        if (m_evicted % kBlock == 0) {
            m_blocks.pop_front();
            ++m_firstBlock;
        }
    } else {
        // Growth asks for 1024 entries, then doubles, but stops at the capacity: with 1000000, the
        // step after 524288 asks for 1000000 and not 1048576.
        if (m_ring.size() == m_ring.capacity())
            m_ring.reserve(size_t(std::min(m_capacity, std::max<qsizetype>(kBlock, 2 * m_count))));
        m_ring.push_back(s);
        ++m_count;
    }

    // With 1500 samples and none evicted this is 1499, which falls in block 1. Once the ring is
    // full the count stands still and m_evicted moves the number on.
    const qint64 number = m_evicted + m_count - 1;
    const qint64 block = number / kBlock;
    // The deque is empty at the first sample, and again when a capacity of 1 lets the only block
    // go; m_firstBlock is then set anew.
    if (m_blocks.empty() || block >= m_firstBlock + qint64(m_blocks.size())) {
        if (m_blocks.empty())
            m_firstBlock = block;
        m_blocks.emplace_back();
    }
    for (int ch = 0; ch < kChannels; ++ch)
        addToSums(m_blocks.back().sums[ch], s, ch);
}

void TrendData::addMarker(qint64 timeMs, const QString &label)
{
    m_markers.push_back({timeMs, label});
    while (m_markers.size() > size_t(kMarkerLimit))
        m_markers.pop_front();
}

// Only the capacity survives: markers, references, the eviction count and a pending breakLine() go
// with the samples.
void TrendData::clear()
{
    *this = TrendData(m_capacity);
}

qsizetype TrendData::lowerBound(qint64 t) const
{
    qsizetype lo = 0;
    qsizetype hi = m_count;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (at(mid).timeMs < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Equal times are possible, so the two bounds differ: for times 10, 20, 20, 30 lowerBound(20) is 1
// and upperBound(20) is 3, and the samples at 20 are those from 1 up to but not including 3.
qsizetype TrendData::upperBound(qint64 t) const
{
    qsizetype lo = 0;
    qsizetype hi = m_count;
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (at(mid).timeMs <= t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

TrendData::SpanStats TrendData::stats(int ch, qint64 fromMs, qint64 toMs) const
{
    SpanStats out;
    if (ch < 0 || ch >= kChannels || m_count == 0 || toMs < fromMs)
        return out;
    // Sample numbers, counted since the last clear.
    qint64 a = m_evicted + lowerBound(fromMs);
    const qint64 end = m_evicted + upperBound(toMs);
    Sums sums;
    // For a = 1000 and end = 5000 this loop takes 1000 to 1023 singly, the next takes blocks 1 to
    // 3, and the last takes 4096 to 4999 singly.
    for (; a < end && a % kBlock != 0; ++a)
        addToSums(sums, at(a - m_evicted), ch);
    // Whole blocks: every one lies after the oldest kept sample.
    for (; a + kBlock <= end; a += kBlock)
        sums.add(m_blocks[size_t(a / kBlock - m_firstBlock)].sums[ch]);
    for (; a < end; ++a)
        addToSums(sums, at(a - m_evicted), ch);

    out.values = sums.n;
    out.gaps = sums.gaps;
    if (sums.n > 0) {
        out.min = sums.min / 10.0;
        out.max = sums.max / 10.0;
        out.mean = (m_reference[ch] + sums.sum / double(sums.n)) / 10.0;
    }
    if (sums.n > 1) {
        // The reference drops out of the variance. Values 230 and 240 about 230 give sum 10 and
        // sumSq 100, so (100 - 50) / 1 = 50; rounding can push the result just below zero, which
        // the clamp below keeps from the square root.
        const double var = (sums.sumSq - sums.sum * sums.sum / double(sums.n)) / double(sums.n - 1);
        out.stddev = std::sqrt(std::max(0.0, var)) / 10.0;
    }
    return out;
}

namespace {

// A run of values within one column: its first, lowest, highest and last.
struct Run
{
    qsizetype first = -1, last = -1, low = -1, high = -1;
    double lowValue = 0, highValue = 0;

    bool any() const { return first >= 0; }
    void add(qsizetype i, double v)
    {
        if (first < 0) {
            first = low = high = i;
            lowValue = highValue = v;
        } else if (v < lowValue) {
            low = i;
            lowValue = v;
        } else if (v > highValue) {
            high = i;
            highValue = v;
        }
        last = i;
    }
    // other must lie after this run, since its last is taken unchecked. Equal extremes keep the
    // earlier index.
    void add(const Run &other)
    {
        if (!other.any())
            return;
        if (!any()) {
            *this = other;
            return;
        }
        if (other.lowValue < lowValue) {
            low = other.low;
            lowValue = other.lowValue;
        }
        if (other.highValue > highValue) {
            high = other.high;
            highValue = other.highValue;
        }
        last = other.last;
    }
};

} // namespace

QVector<QPointF> TrendData::curve(int ch, qint64 fromMs, qint64 toMs, int buckets) const
{
    QVector<QPointF> out;
    if (ch < 0 || ch >= kChannels || m_count == 0 || toMs < fromMs || buckets < 1)
        return out;
    qsizetype i0 = lowerBound(fromMs);
    if (i0 > 0)
        --i0;
    qsizetype i1 = upperBound(toMs);
    if (i1 < m_count)
        ++i1;
    // At least 1, since a span of a single instant would divide by zero below.
    const qint64 span = std::max<qint64>(1, toMs - fromMs);
    // Samples outside the span make a column of their own on either side.
    auto columnOf = [&](qint64 t) -> qint64 {
        if (t < fromMs)
            return -1;
        if (t > toMs)
            return buckets;
        // A sample exactly at toMs would fall in column buckets, the one for samples past the
        // span, so it is held in the last.
        return std::min<qint64>(buckets - 1, (t - fromMs) * buckets / span);
    };
    auto emitRun = [&](const Run &run) {
        if (!run.any())
            return;
        // Sorting the indices restores time order, and equal ones are emitted once: a run of one
        // sample gives one point.
        qsizetype idx[4] = {run.first, run.low, run.high, run.last};
        std::sort(std::begin(idx), std::end(idx));
        for (int k = 0; k < 4; ++k) {
            if (k > 0 && idx[k] == idx[k - 1])
                continue;
            const Sample &s = at(idx[k]);
            out.append(QPointF(double(s.timeMs), s.celsius(ch)));
        }
    };
    // A break follows only a real point, so a curve never starts with one and neighbouring gaps
    // share one.
    auto emitBreak = [&](qint64 t) {
        if (!out.isEmpty() && !qIsNaN(out.constLast().y()))
            out.append(QPointF(double(t), qQNaN()));
    };

    qint64 column = std::numeric_limits<qint64>::min();
    bool gapInColumn = false;
    Run run;    // the values since the column's start or its last gap
    Run middle; // the values between the column's first and last gap
    // The values before the first gap were already emitted by gapAt. What remains is the middle, a
    // break for the last gap, and the values after it: A, gap, B, gap, C in one column comes out
    // as A, break, B, break, C.
    auto closeColumn = [&] {
        if (gapInColumn && middle.any()) {
            emitRun(middle);
            emitBreak(at(middle.last).timeMs);
        }
        emitRun(run);
        run = Run();
        middle = Run();
        gapInColumn = false;
    };
    // The first gap of a column is drawn at once; later ones only fold the run before them into
    // middle, which bounds the points per column however many gaps it holds.
    auto gapAt = [&](qint64 t) {
        if (!gapInColumn) {
            emitRun(run);
            emitBreak(t);
            gapInColumn = true;
        } else {
            middle.add(run);
        }
        run = Run();
    };

    // Walked along the ring: no division per sample.
    const qsizetype ringSize = qsizetype(m_ring.size());
    qsizetype pos = (m_head + i0) % ringSize;
    for (qsizetype i = i0; i < i1; ++i, ++pos) {
        if (pos == ringSize)
            pos = 0;
        const Sample &s = m_ring[size_t(pos)];
        const qint64 c = columnOf(s.timeMs);
        if (c != column) {
            closeColumn();
            column = c;
        }
        // Handled before the value is added, so the sample opens the new run. The first sample
        // walked has nothing before it to part from.
        if (s.breakBefore && i > i0)
            gapAt(s.timeMs);
        if (s.hasValue(ch))
            run.add(i, s.tenths[ch]);
        else
            gapAt(s.timeMs);
    }
    closeColumn();
    return out;
}

// Goes through all markers, because addMarker keeps them in the order they were added and does not
// sort by time.
QVector<TrendData::Marker> TrendData::markers(qint64 fromMs, qint64 toMs) const
{
    QVector<Marker> out;
    for (const Marker &m : m_markers) {
        if (m.timeMs >= fromMs && m.timeMs <= toMs)
            out.append(m);
    }
    return out;
}
