/*
 * Decides by cycle number which stations are due. beginCycle advances the counter and picks the
 * entries whose nextDue has come; answered and missed then set nextDue from that same counter, so
 * they belong after the poll and before the next beginCycle.
 */
#include "stationschedule.h"

StationSchedule::StationSchedule(const QVector<quint8> &stations) : m_stations(stations)
{
    for (const quint8 s : stations)
        m_entries.insert(s, Entry{});
}

int StationSchedule::period(quint8 station) const
{
    return m_stations.size() > 1 ? periodFor(misses(station)) : 1;
}

int StationSchedule::periodFor(int misses)
{
    if (misses < kMissesBeforeBackoff)
        return 1;
    // Misses 3, 4 and 5 give periods 2, 4 and 8, and 8 misses reach 64. The cap keeps the shift in
    // range however many follow.
    const int doublings = std::min(misses - kMissesBeforeBackoff + 1, 6);
    return std::min(1 << doublings, kLongestPeriod);
}

QVector<quint8> StationSchedule::beginCycle()
{
    ++m_cycle;
    QVector<quint8> due;
    due.reserve(m_stations.size());
    for (const quint8 s : std::as_const(m_stations)) {
        if (m_entries.value(s).nextDue <= m_cycle)
            due.append(s);
    }
    return due;
}

void StationSchedule::answered(quint8 station)
{
    auto it = m_entries.find(station);
    if (it == m_entries.end())
        return;
    it->misses = 0;
    it->nextDue = m_cycle + 1;
}

void StationSchedule::missed(quint8 station)
{
    auto it = m_entries.find(station);
    if (it == m_entries.end())
        return;
    // Counted before period reads it: a third miss in cycle 10 makes the station due in 12.
    ++it->misses;
    it->nextDue = m_cycle + period(station);
}
