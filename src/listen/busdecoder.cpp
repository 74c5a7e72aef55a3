/*
 * Keeps a running picture of each station from the exchanges heard: counters, request timing and
 * the latest word of each register. add is the way in: it counts the exchange by its outcome, has
 * notePoll time the request and, for an answered one, stores register words through put. For a
 * read the register numbers come from the request and the words from the reply, so both frames are
 * needed. value and valueText use none of this state; they turn one word into a number or text by
 * the register table.
 */
#include "busdecoder.h"

#include "moduleregisters.h"
#include "registerwords.h"
#include "valuecodec.h"

#include <algorithm>

namespace {

constexpr quint8 kReadHolding = 0x03;
constexpr quint8 kWriteSingle = 0x06;
constexpr quint8 kWriteMultiple = 0x10;

bool isTemperature(quint16 number)
{
    return number == registerNumber(ModuleRegister::Channel1) || number == registerNumber(ModuleRegister::Channel2)
           || number == registerNumber(ModuleRegister::Board);
}

} // namespace

double BusDecoder::Station::errorRate() const
{
    return requests > 0 ? double(exceptions + noReply) / double(requests) : 0.0;
}

qint64 BusDecoder::Station::pollIntervalUs() const
{
    if (intervals.isEmpty())
        return -1;
    // A copy is sorted, as the order in the ring decides which entry is overwritten next. An even
    // count gives the upper middle: of 100, 200, 300 and 900 it is index 2, so 300.
    QVector<qint64> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    return sorted.at(sorted.size() / 2);
}

QVector<quint16> BusDecoder::add(const BusExchange &exchange)
{
    QVector<quint16> changed;
    const int number = exchange.station();
    if (number < 1 || number > 247)
        return changed; // a broadcast tells nothing of one station
    Station &s = stationFor(number);
    // The frame an exchange lacks has time 0, so the maximum is the time of the last frame heard.
    s.lastUs = std::max(exchange.request.lastUs, exchange.reply.lastUs);

    switch (exchange.outcome) {
    case BusExchange::Outcome::Unrequested:
        // A read reply names no registers, so without its request its words cannot be placed.
        ++s.unrequested;
        return changed;
    case BusExchange::Outcome::Broadcast:
        return changed;
    case BusExchange::Outcome::NoReply:
        ++s.requests;
        ++s.noReply;
        notePoll(s, exchange.request);
        return changed;
    case BusExchange::Outcome::Exception:
        ++s.requests;
        ++s.exceptions;
        notePoll(s, exchange.request);
        return changed;
    case BusExchange::Outcome::Answered:
        ++s.requests;
        ++s.answered;
        notePoll(s, exchange.request);
        break;
    }

    const RequestRegisters asked = requestRegisters(exchange.request.bytes);
    if (!asked.valid)
        return changed;
    const qint64 at = exchange.reply.lastUs;
    if (asked.function == kReadHolding) {
        const QVector<quint16> words = readReplyRegisters(exchange.reply.bytes);
        const int n = std::min(asked.count, int(words.size()));
        // The bound on the number keeps the cast from wrapping: a read of 2 registers from 0xFFFF
        // stores 0xFFFF and stops, instead of going on at register 0.
        for (int i = 0; i < n && asked.first + i <= 0xFFFF; ++i)
            put(s, quint16(asked.first + i), words.at(i), at, false, changed);
    } else if (asked.function == kWriteSingle || asked.function == kWriteMultiple) {
        // Written values come from the request, since the reply to 10 repeats just the first
        // register and the count.
        for (int i = 0; i < asked.values.size() && asked.first + i <= 0xFFFF; ++i)
            put(s, quint16(asked.first + i), asked.values.at(i), at, true, changed);
    }
    return changed;
}

QList<int> BusDecoder::stations() const
{
    QList<int> out;
    for (const auto &entry : m_stations)
        out.append(entry.first);
    return out;
}

const BusDecoder::Station *BusDecoder::station(int number) const
{
    const auto it = m_stations.find(number);
    // The pointer outlives the adding of other stations, as std::map does not move its entries;
    // clear() ends it.
    return it == m_stations.end() ? nullptr : &it->second;
}

BusDecoder::Station &BusDecoder::stationFor(int number)
{
    Station &s = m_stations[number];
    s.station = number;
    return s;
}

void BusDecoder::notePoll(Station &s, const BusFrame &request)
{
    if (request.bytes.size() < 6)
        return;
    const RequestRegisters asked = requestRegisters(request.bytes);
    // Function, first register and count packed side by side: 03 for 2 registers from 0x0010 gives
    // 0x300100002. Requests that differ in one of them are timed apart, though their intervals
    // share one ring.
    const quint64 kind = (quint64(request.function()) << 32) | (quint64(asked.first) << 16) | quint64(asked.count & 0xFFFF);
    const auto it = s.lastPoll.find(kind);
    if (it != s.lastPoll.end()) {
        const qint64 interval = request.lastUs - it.value();
        it.value() = request.lastUs;
        if (s.intervals.size() < kIntervals) {
            s.intervals.append(interval);
        } else {
            // The ring is full: nextInterval points at the oldest entry, index 0 the first time
            // round.
            s.intervals[s.nextInterval] = interval;
            s.nextInterval = (s.nextInterval + 1) % kIntervals;
        }
        return;
    }
    if (s.lastPoll.size() >= kMaxPollKinds) {
        // The kind heard longest ago makes room.
        auto oldest = s.lastPoll.begin();
        for (auto i = s.lastPoll.begin(); i != s.lastPoll.end(); ++i) {
            if (i.value() < oldest.value())
                oldest = i;
        }
        s.lastPoll.erase(oldest);
    }
    s.lastPoll.insert(kind, request.lastUs);
}

void BusDecoder::put(Station &s, quint16 number, quint16 word, qint64 timeUs, bool written,
                     QVector<quint16> &changed)
{
    // A full table still takes new words for registers it holds; just new numbers are turned away,
    // counted at each attempt and left out of changed.
    if (!s.registers.contains(number) && s.registers.size() >= kMaxRegisters) {
        ++s.registersNotKept;
        return;
    }
    s.registers[number] = Reading{word, timeUs, written};
    changed.append(number);
}

int BusDecoder::value(quint16 number, quint16 word)
{
    const RegisterDescription *row = findRegister(number);
    if (row && row->kind == RegisterKind::SignedTenths)
        return int(qint16(word));
    return int(word);
}

QString BusDecoder::valueText(quint16 number, quint16 word)
{
    const RegisterDescription *row = findRegister(number);
    const int v = value(number, word);
    if (!row)
        return QString::number(v);
    switch (row->kind) {
    case RegisterKind::SignedTenths:
        return isTemperature(number) ? temperatureText(v) : tenthsText(v);
    case RegisterKind::ListIndex: {
        const QString entry = listEntry(row->list, v);
        // An index the list has no entry for is shown as its number.
        return entry.isEmpty() ? QString::number(v) : entry;
    }
    case RegisterKind::Unsigned:
    case RegisterKind::Id:
        return QString::number(v);
    }
    return QString::number(v);
}
