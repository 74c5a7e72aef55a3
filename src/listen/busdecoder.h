#pragma once

#include "busframer.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <map>

// What the exchanges heard on a bus say about each station: the registers
// the master read (03) or wrote (06, 10) with their values, decoded by the
// module's register table, how often the master polls the station and how
// often that fails. Memory is bounded: 247 stations, a bounded number of
// registers and of poll kinds each.
class BusDecoder
{
public:
    static constexpr int kMaxRegisters = 256; // per station; more are counted, not kept
    static constexpr int kMaxPollKinds = 16;  // distinct requests timed per station
    static constexpr int kIntervals = 16;     // intervals the poll interval is the median of

    struct Reading
    {
        quint16 word = 0;
        qint64 timeUs = 0;    // the read that brought the reply's last byte
        bool written = false; // the master wrote it (and the station confirmed)
    };

    struct Station
    {
        int station = 0;
        qint64 requests = 0;    // requests heard, answered or not
        qint64 answered = 0;
        qint64 exceptions = 0;
        qint64 noReply = 0;
        qint64 unrequested = 0; // replies heard without their request
        qint64 registersNotKept = 0;
        qint64 lastUs = 0;
        QMap<quint16, Reading> registers;

        // Exceptions and unanswered requests over the requests; 0 with none.
        double errorRate() const;
        // Median of the recent intervals between two requests of one kind
        // (function, first register, count); -1 until there is one.
        qint64 pollIntervalUs() const;

    private:
        friend class BusDecoder;
        QHash<quint64, qint64> lastPoll; // request kind -> time of its last request
        QVector<qint64> intervals;       // ring of the recent intervals
        int nextInterval = 0;
    };

    // Takes one exchange; gives the register numbers it gave values to.
    QVector<quint16> add(const BusExchange &exchange);

    // Stations heard so far, lowest first.
    QList<int> stations() const;
    // nullptr for a station not heard.
    const Station *station(int number) const;
    void clear() { m_stations.clear(); }

    // A register's word for people, by the module's table: a temperature in
    // tenths ("23.5", "错误" for a sensor fault), an offset, a list entry, a
    // number; a register the table does not have, as an unsigned number.
    static QString valueText(quint16 number, quint16 word);
    // The same as a number: tenths for a signed register, the word otherwise.
    static int value(quint16 number, quint16 word);

private:
    Station &stationFor(int number);
    void notePoll(Station &s, const BusFrame &request);
    void put(Station &s, quint16 number, quint16 word, qint64 timeUs, bool written, QVector<quint16> &changed);

    std::map<int, Station> m_stations;
};
