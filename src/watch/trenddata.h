#pragma once

#include "pollrecord.h"

#include <QPointF>
#include <QString>
#include <QVector>

#include <deque>
#include <vector>

// The samples of the trend: both channels of every poll against wall-clock
// time, bounded in number (the oldest leave first), with the markers of
// events during the run. A failed poll or a sensor fault is a gap: it never
// counts as a value, and the line it draws breaks there.
//
// Statistics over a span cost a pass over at most two blocks of samples plus
// one step per block between; the curve for a view is the samples of the span
// brought down to a few points per pixel column, each column's extremes kept.
class TrendData
{
public:
    static constexpr qsizetype kDefaultCapacity = 1000000;
    static constexpr int kChannels = 2;
    static constexpr int kMarkerLimit = 10000;
    // Samples per block of the statistics.
    static constexpr int kBlock = 1024;

    struct Sample
    {
        qint64 timeMs = 0;          // since the epoch
        qint16 tenths[kChannels]{}; // for a Value
        ChannelReading::State state[kChannels]{ChannelReading::State::Missing,
                                                 ChannelReading::State::Missing};
        bool breakBefore = false;   // not joined to the sample before (a new run)

        bool hasValue(int ch) const { return state[ch] == ChannelReading::State::Value; }
        double celsius(int ch) const { return tenths[ch] / 10.0; }
    };

    struct Marker
    {
        qint64 timeMs = 0;
        QString label;
    };

    // Over the samples of a span, in degrees; NaN where there is nothing to
    // say (no value; a standard deviation of fewer than two values).
    struct SpanStats
    {
        qsizetype values = 0; // samples with a value
        qsizetype gaps = 0;   // failed polls and sensor faults
        double min = qQNaN();
        double max = qQNaN();
        double mean = qQNaN();
        double stddev = qQNaN(); // of a sample (n - 1)
    };

    explicit TrendData(qsizetype capacity = kDefaultCapacity);

    // Times never go back: a time before the last sample's counts as the
    // last sample's.
    void append(qint64 timeMs, const ChannelReading &ch1, const ChannelReading &ch2);
    void append(const PollRecord &record, qint64 timeMs);
    // The next sample starts a new line, not joined to the last one.
    void breakLine() { m_breakNext = true; }
    void addMarker(qint64 timeMs, const QString &label);
    void clear();

    qsizetype size() const { return m_count; }
    qsizetype capacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }
    // Samples that left for the bound since the last clear.
    qint64 evicted() const { return m_evicted; }
    // i from 0 (the oldest kept) to size() - 1.
    const Sample &at(qsizetype i) const;
    const Sample &last() const { return at(m_count - 1); }
    qint64 firstTimeMs() const { return m_count ? at(0).timeMs : 0; }
    qint64 lastTimeMs() const { return m_count ? last().timeMs : 0; }

    // Of the samples from fromMs to toMs, both included.
    SpanStats stats(int ch, qint64 fromMs, qint64 toMs) const;
    // The line of channel ch over fromMs..toMs for a view about buckets
    // columns wide: x the time in ms, y the degrees, a point with y NaN where
    // the line breaks. Where a column holds at most one sample every sample
    // is there as it is; otherwise each column keeps its first, lowest,
    // highest and last value, and the values between its first and last gap
    // stand apart. The nearest sample outside the span on either side is
    // included, so the line reaches the edges.
    QVector<QPointF> curve(int ch, qint64 fromMs, qint64 toMs, int buckets) const;
    QVector<Marker> markers(qint64 fromMs, qint64 toMs) const;
    qsizetype markerCount() const { return qsizetype(m_markers.size()); }

private:
    struct Sums
    {
        qsizetype n = 0;
        qsizetype gaps = 0;
        double sum = 0;   // of (tenths - reference)
        double sumSq = 0;
        double min = 0;   // tenths
        double max = 0;
        void add(int tenths, double reference);
        void add(const Sums &other);
    };
    struct Block
    {
        Sums sums[kChannels];
    };

    // The first sample at or after t, and the first after it.
    qsizetype lowerBound(qint64 t) const;
    qsizetype upperBound(qint64 t) const;
    void addToSums(Sums &s, const Sample &sample, int ch) const;

    qsizetype m_capacity;
    std::vector<Sample> m_ring;
    qsizetype m_head = 0;  // ring position of the oldest sample
    qsizetype m_count = 0;
    qint64 m_evicted = 0;  // so the oldest kept sample is number m_evicted
    std::deque<Block> m_blocks;
    qint64 m_firstBlock = 0; // number of m_blocks.front()
    double m_reference[kChannels]{};
    bool m_haveReference[kChannels]{};
    bool m_breakNext = false;
    std::deque<Marker> m_markers;
};
