/*
 * Judges readings in tenths against optional high, low and rate limits, and keeps those limits by
 * channel and station. Each update starts from the alarm bits already active and reports only the
 * bits that changed.
 */
#include "channelalarm.h"

#include <cstdlib>

QString alarmKindName(AlarmKind kind)
{
    switch (kind) {
    case kAlarmHigh:
        return QStringLiteral("high");
    case kAlarmLow:
        return QStringLiteral("low");
    case kAlarmRate:
        return QStringLiteral("rate");
    }
    return QString();
}

ChannelAlarm::Change ChannelAlarm::update(const ChannelLimits &limits, int tenths, qint64 steadyMs)
{
    int next = m_active;
    // Neither beyond nor back leaves the bit as it was, so a value hovering at a limit does not
    // toggle the alarm.
    auto judge = [&next](AlarmKind kind, std::optional<bool> beyond, bool back) {
        if (!beyond.has_value()) {
            next &= ~kind; // no limit of this kind: no alarm of it
        } else if (*beyond) {
            next |= kind;
        } else if (back) {
            next &= ~kind;
        }
    };
    // With a high limit of 800, 800 raises nothing and 801 does; the alarm then holds until 800
    // less the deadband.
    judge(kAlarmHigh, limits.high ? std::optional<bool>(tenths > *limits.high) : std::nullopt,
          limits.high && tenths <= *limits.high - kDeadbandTenths);
    judge(kAlarmLow, limits.low ? std::optional<bool>(tenths < *limits.low) : std::nullopt,
          limits.low && tenths >= *limits.low + kDeadbandTenths);
    // Without an earlier reading or a later time there is no rate to judge, and a rate alarm keeps
    // its state.
    if (limits.ratePerMinute && m_hasLast && steadyMs > m_lastMs) {
        // A change of 5 tenths in 30000 ms gives 10 tenths per minute, in either direction.
        const double perMinute = std::abs(tenths - m_lastTenths) * 60000.0 / double(steadyMs - m_lastMs);
        judge(kAlarmRate, perMinute > *limits.ratePerMinute, perMinute <= *limits.ratePerMinute - kDeadbandTenths);
    } else if (!limits.ratePerMinute) {
        next &= ~kAlarmRate;
    }
    m_hasLast = true;
    m_lastTenths = tenths;
    m_lastMs = steadyMs;

    Change c;
    c.entered = next & ~m_active;
    c.left = m_active & ~next;
    m_active = next;
    return c;
}

void LimitTable::setForAll(int channel, const ChannelLimits &limits)
{
    m_all[channel & 1] = limits;
}

void LimitTable::setForStation(quint8 station, int channel, const ChannelLimits &limits)
{
    m_station[channel & 1].insert(station, limits);
}

ChannelLimits LimitTable::limits(quint8 station, int channel) const
{
    // A station's entry replaces the channel-wide one whole: a limit it leaves unset is not filled
    // in from there.
    return m_station[channel & 1].value(station, m_all[channel & 1]);
}

bool LimitTable::isEmpty() const
{
    for (int ch = 0; ch < 2; ++ch) {
        if (!m_all[ch].isEmpty())
            return false;
        for (const ChannelLimits &l : m_station[ch]) {
            if (!l.isEmpty())
                return false;
        }
    }
    return true;
}
