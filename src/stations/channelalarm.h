#pragma once

#include <QHash>
#include <QString>

#include <optional>

// The limits of one channel, in tenths of a degree as the registers hold
// them (-40 is -400): a value above high or below low is beyond its limit; a
// change faster than ratePerMinute (tenths a minute, either way) is too.
// Each is optional.
struct ChannelLimits
{
    std::optional<int> high;
    std::optional<int> low;
    std::optional<int> ratePerMinute;

    bool isEmpty() const { return !high && !low && !ratePerMinute; }
    bool operator==(const ChannelLimits &o) const
    {
        return high == o.high && low == o.low && ratePerMinute == o.ratePerMinute;
    }
};

// The kinds of alarm, as bits of a channel's alarm state.
enum AlarmKind : int {
    kAlarmHigh = 1,
    kAlarmLow = 2,
    kAlarmRate = 4,
};

// "high", "low", "rate".
QString alarmKindName(AlarmKind kind);

// The alarm state of one channel, moved by its readings. A value enters an
// alarm as soon as it is beyond the limit, and leaves it only once it is
// back by kDeadbandTenths, so that a noisy value at the limit does not
// chatter. A poll without a value leaves the state as it is (and the rate
// starts again from the next value).
class ChannelAlarm
{
public:
    static constexpr int kDeadbandTenths = 2;

    struct Change
    {
        int entered = 0; // AlarmKind bits
        int left = 0;
        bool any() const { return entered || left; }
    };

    Change update(const ChannelLimits &limits, int tenths, qint64 steadyMs);
    void noValue() { m_hasLast = false; }
    // AlarmKind bits in force.
    int active() const { return m_active; }

private:
    int m_active = 0;
    bool m_hasLast = false;
    int m_lastTenths = 0;
    qint64 m_lastMs = 0;
};

// The limits of a list of stations: ones for every station, and others for
// some stations in their place.
class LimitTable
{
public:
    void setForAll(int channel, const ChannelLimits &limits);
    void setForStation(quint8 station, int channel, const ChannelLimits &limits);
    // channel 0 or 1.
    ChannelLimits limits(quint8 station, int channel) const;
    bool isEmpty() const;

private:
    ChannelLimits m_all[2];
    QHash<quint8, ChannelLimits> m_station[2];
};
