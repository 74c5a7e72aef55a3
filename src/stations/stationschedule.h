#pragma once

#include <QHash>
#include <QVector>

// Which stations of a list are asked in each cycle. A cycle asks the list's
// stations in their order, one request at a time; a station that has missed
// kMissesBeforeBackoff polls in a row is asked only every 2nd cycle, and
// each further miss doubles that, up to every kLongestPeriod-th cycle, until
// it answers again. So one unplugged module costs at most one time-out per
// cycle at first, and little after. A station alone in its list is asked in
// every cycle: there are no others to keep waiting.
class StationSchedule
{
public:
    static constexpr int kMissesBeforeBackoff = 3;
    static constexpr int kLongestPeriod = 64;

    explicit StationSchedule(const QVector<quint8> &stations = {});

    const QVector<quint8> &stations() const { return m_stations; }

    // Starts the next cycle and gives its stations, in list order. A cycle in
    // which every station is backed off gives none.
    QVector<quint8> beginCycle();
    // The cycle begun last; 0 before the first.
    qint64 cycle() const { return m_cycle; }

    // What came of the station's poll in the current cycle.
    void answered(quint8 station);
    void missed(quint8 station);

    // Polls missed in a row.
    int misses(quint8 station) const { return m_entries.value(station).misses; }
    // Every how many cycles the station is asked now: 1, 2, 4 ... 64.
    int period(quint8 station) const;
    bool isBackedOff(quint8 station) const { return period(station) > 1; }

    static int periodFor(int misses);

private:
    struct Entry {
        int misses = 0;
        qint64 nextDue = 1;
    };

    QVector<quint8> m_stations;
    QHash<quint8, Entry> m_entries;
    qint64 m_cycle = 0;
};
