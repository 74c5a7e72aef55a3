/*
 * Cuts a stream of bytes into frames and pairs requests with replies. feed first lets idle settle
 * what an earlier silence ended, then appends the bytes piece by piece; parse asks frameAt about
 * the byte at m_start and takes a frame, drops that byte as noise or waits for more. take also
 * moves the turn: m_request holds the one request awaiting its reply, and it steers how the next
 * bytes are read. m_buffer and m_times run in step, one time for each byte, and must be changed
 * together. Results gather in two lists until the caller takes them.
 */
#include "busframer.h"

#include "frame.h"

#include <algorithm>

namespace {

constexpr int kBitsPerCharacter = 10;
constexpr qint64 kSilenceBits = 35; // 3.5 characters
constexpr int kHighestStation = 247;
constexpr int kShortestFrame = 4; // station, function, CRC
constexpr int kExceptionBit = 0x80;
constexpr int kExceptionLength = 5;
// Input is decided in pieces of this size, so that the bytes waiting stay
// within a frame and a piece whatever one read brings.
constexpr qsizetype kPiece = 512;

// Lengths, CRC included: > 0 the frame's length, kNeedMore when the byte that
// gives it has not come yet, kUnknown when the function gives none.
constexpr int kNeedMore = -1;
constexpr int kUnknown = 0;

int countedLength(const char *p, qsizetype avail, int countAt, int fixed)
{
    if (avail <= countAt)
        return kNeedMore;
    // fixed counts everything but the data: for a 10 request 7 bytes up to and with the count,
    // plus 2 of CRC. Two registers make a count of 4 and a frame of 13 bytes.
    return fixed + quint8(p[countAt]);
}

int requestLength(const char *p, qsizetype avail)
{
    switch (quint8(p[1])) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08:
        return 8;
    case 0x07: case 0x0B: case 0x0C: case 0x11:
        return 4;
    case 0x0F: case 0x10:
        return countedLength(p, avail, 6, 9); // station .. quantity, count, data, CRC
    case 0x16:
        return 10;
    case 0x17:
        return countedLength(p, avail, 10, 13);
    default:
        return kUnknown;
    }
}

int replyLength(const char *p, qsizetype avail)
{
    const int function = quint8(p[1]);
    // An exception is station, function, code and CRC whatever the function, so it is settled
    // before the switch.
    if (function & kExceptionBit)
        return kExceptionLength;
    switch (function) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x0C: case 0x11: case 0x17:
        return countedLength(p, avail, 2, 5); // station, function, count, data, CRC
    case 0x05: case 0x06: case 0x08: case 0x0B: case 0x0F: case 0x10:
        return 8;
    case 0x07:
        return 5;
    case 0x16:
        return 10;
    default:
        return kUnknown;
    }
}

bool goodCrc(const char *p, int length)
{
    // fromRawData wraps the bytes without copying them, so the array must not outlive the call.
    return CheckCRC(QByteArray::fromRawData(p, length), length);
}

} // namespace

BusFramer::BusFramer(int rate)
{
    setRate(rate);
}

void BusFramer::setRate(int rate)
{
    // silenceUs divides by the rate, so zero and negative rates are replaced here.
    m_rate = rate > 0 ? rate : 9600;
}

qint64 BusFramer::silenceUs() const
{
    // At 9600 bit/s, 35 bits take 3645 us and the default floor of 20000 wins; at 1200 bit/s they
    // take 29166 us and the rate decides.
    return std::max(m_silenceFloorUs, kSilenceBits * 1000000 / m_rate);
}

void BusFramer::feed(const QByteArray &bytes, qint64 timeUs)
{
    feed(bytes.constData(), bytes.size(), timeUs);
}

void BusFramer::feed(const char *data, qsizetype size, qint64 timeUs)
{
    if (size <= 0)
        return;
    // Must come before the append: older bytes are judged by the silence before the new ones,
    // which would otherwise be joined to them. It also sets m_lastUs, the time, never running
    // backwards, that the new bytes get.
    idle(timeUs);
    for (qsizetype done = 0; done < size; done += kPiece)
        append(data + done, std::min(kPiece, size - done), m_lastUs);
    m_lastInputUs = m_lastUs;
}

void BusFramer::idle(qint64 timeUs)
{
    if (!m_hasTime) {
        m_lastUs = timeUs;
        m_lastInputUs = timeUs;
        m_hasTime = true;
    }
    timeUs = std::max(timeUs, m_lastUs);
    // The silence is counted from the last bytes, however often the idle
    // line is looked at meanwhile.
    if (timeUs - m_lastInputUs >= silenceUs()) {
        parse(true);
        flushNoise();
        compact();
    }
    m_lastUs = timeUs;
    // Undecided bytes may be the reply on its way, so the time-out waits until they are settled.
    if (m_hasRequest && m_start == m_buffer.size() && timeUs - m_request.lastUs >= m_replyTimeoutUs)
        closePending(BusExchange::Outcome::NoReply);
}

void BusFramer::finish()
{
    parse(true);
    flushNoise();
    compact();
    if (m_hasRequest)
        closePending(BusExchange::Outcome::NoReply);
}

void BusFramer::reset()
{
    m_buffer.clear();
    m_times.clear();
    m_start = 0;
    // Noise already dropped is still reported, while undecided bytes and the pending request
    // vanish without output.
    flushNoise();
    m_hasRequest = false;
    m_request = {};
}

QVector<BusFrame> BusFramer::takeFrames()
{
    QVector<BusFrame> out;
    out.swap(m_frames);
    return out;
}

QVector<BusExchange> BusFramer::takeExchanges()
{
    QVector<BusExchange> out;
    out.swap(m_exchanges);
    return out;
}

void BusFramer::append(const char *data, qsizetype size, qint64 timeUs)
{
    m_buffer.append(data, size);
    m_times.insert(m_times.size(), size, timeUs);
    parse(false);
    compact();
}

void BusFramer::parse(bool atSilence)
{
    while (m_start < m_buffer.size()) {
        // At a silence frameAt never answers Wait, so the loop then runs until the buffer is used
        // up. Otherwise it stops at the first start that may still become a frame.
        const Found found = frameAt(m_start, atSilence, true);
        if (found.result == Try::Frame)
            take(m_start, found.length, found.kind);
        else if (found.result == Try::Wait)
            break;
        else
            drop(m_start);
    }
}

BusFramer::Found BusFramer::tryLength(qsizetype at, int length, BusFrame::Kind kind, bool atSilence) const
{
    Found f;
    f.kind = kind;
    f.length = length;
    const qsizetype avail = m_buffer.size() - at;
    if (length == kNeedMore) {
        f.result = atSilence ? Try::Fail : Try::Wait;
    } else if (length < kShortestFrame || length > kMaxFrame) {
        // This also fails kUnknown, which is 0; frameAt recognises that case by the length left in
        // the result. A count that would give more than 256 bytes fails at once instead of being
        // waited for.
        f.result = Try::Fail;
    } else if (length > avail) {
        f.result = atSilence ? Try::Fail : Try::Wait;
    } else {
        f.result = goodCrc(m_buffer.constData() + at, length) ? Try::Frame : Try::Fail;
    }
    return f;
}

BusFramer::Found BusFramer::frameAt(qsizetype at, bool atSilence, bool lookAhead) const
{
    const qsizetype avail = m_buffer.size() - at;
    // Station and function are both needed before a length can be looked up.
    if (avail < 2)
        return {atSilence ? Try::Fail : Try::Wait, BusFrame::Kind::Request, 0};
    const char *p = m_buffer.constData() + at;
    const int station = quint8(p[0]);
    const int function = quint8(p[1]);

    // In the order the turn makes likely: the awaited reply, a request, a
    // reply no request of ours asked for.
    const bool awaited = m_hasRequest && station == m_request.station()
                         && (function == m_request.function() || function == (m_request.function() | kExceptionBit));
    Found candidates[3];
    int n = 0;
    // Asked before the request reading, because the reply to 06 equals its request: tried the
    // other way round, it would pass for a repeated request and the first would count as
    // unanswered.
    if (awaited)
        candidates[n++] = tryLength(at, replyLength(p, avail), BusFrame::Kind::Reply, atSilence);
    // A first byte above 247 gets no candidate at all and so fails at once.
    if (station <= kHighestStation)
        candidates[n++] = tryLength(at, requestLength(p, avail), BusFrame::Kind::Request, atSilence);
    if (!awaited && station >= 1 && station <= kHighestStation)
        candidates[n++] = tryLength(at, replyLength(p, avail), BusFrame::Kind::Reply, atSilence);

    bool wait = false;
    bool unknown = false;
    for (int i = 0; i < n; ++i) {
        // The first good CRC wins, even if an earlier candidate still waits for bytes. So a new
        // request is taken although the awaited reply's length would ask for more.
        if (candidates[i].result == Try::Frame)
            return candidates[i];
        wait = wait || candidates[i].result == Try::Wait;
        unknown = unknown || candidates[i].length == kUnknown;
    }
    if (wait)
        return {Try::Wait, BusFrame::Kind::Request, 0};
    // Without an unknown length each reading has failed for good. With one, the wait for a silence
    // ends at 256 bytes, which bounds the buffer.
    if (!unknown || avail >= kMaxFrame)
        return {Try::Fail, BusFrame::Kind::Request, 0};

    // A function that gives no length: the frame runs to the silence.
    const BusFrame::Kind kind = awaited ? BusFrame::Kind::Reply : BusFrame::Kind::Request;
    if (atSilence) {
        const bool good = avail >= kShortestFrame && goodCrc(p, int(avail));
        return {good ? Try::Frame : Try::Fail, kind, int(avail)};
    }
    // Until then it holds the bytes behind it, unless those already start a
    // good frame: then it was noise.
    if (lookAhead && goodFrameAhead(at + 1))
        return {Try::Fail, kind, 0};
    return {Try::Wait, kind, 0};
}

bool BusFramer::goodFrameAhead(qsizetype from) const
{
    for (qsizetype at = from; at + kShortestFrame <= m_buffer.size(); ++at) {
        // lookAhead is false here, so frameAt does not call back into this search for each later
        // byte.
        if (frameAt(at, false, false).result == Try::Frame)
            return true;
    }
    return false;
}

void BusFramer::take(qsizetype at, int length, BusFrame::Kind kind)
{
    // Noise gathered so far lay before this frame on the line, so it must enter the list first.
    flushNoise();
    BusFrame frame;
    frame.kind = kind;
    frame.bytes = m_buffer.mid(at, length);
    frame.firstUs = m_times.at(at);
    frame.lastUs = m_times.at(at + length - 1);
    m_start = at + length;
    ++m_framesTaken;
    emitFrame(frame);

    if (kind == BusFrame::Kind::Request) {
        // The master has gone on to another request, so the earlier one can get no reply any more.
        // It is closed before m_request is overwritten.
        if (m_hasRequest)
            closePending(BusExchange::Outcome::NoReply);
        if (frame.station() == 0) {
            BusExchange e;
            e.outcome = BusExchange::Outcome::Broadcast;
            e.request = frame;
            emitExchange(e);
        } else {
            m_request = frame;
            m_hasRequest = true;
        }
        return;
    }
    const bool awaited = m_hasRequest && frame.station() == m_request.station()
                         && (frame.function() & ~kExceptionBit) == m_request.function();
    if (awaited) {
        closePending(frame.isException() ? BusExchange::Outcome::Exception : BusExchange::Outcome::Answered, frame);
    } else {
        // A pending request to another station or function stays pending.
        BusExchange e;
        e.outcome = BusExchange::Outcome::Unrequested;
        e.reply = frame;
        emitExchange(e);
    }
}

void BusFramer::drop(qsizetype at)
{
    // Bytes dropped in a row become one noise frame, with the time of the first kept as its start.
    if (m_noise.bytes.isEmpty())
        m_noise.firstUs = m_times.at(at);
    m_noise.bytes.append(m_buffer.at(at));
    m_noise.lastUs = m_times.at(at);
    ++m_bytesDropped;
    m_start = at + 1;
    if (m_noise.bytes.size() >= kMaxFrame)
        flushNoise();
}

void BusFramer::flushNoise()
{
    if (m_noise.bytes.isEmpty())
        return;
    m_noise.kind = BusFrame::Kind::Noise;
    emitFrame(m_noise);
    m_noise = {};
}

void BusFramer::closePending(BusExchange::Outcome outcome, const BusFrame &reply)
{
    BusExchange e;
    e.outcome = outcome;
    e.request = m_request;
    e.reply = reply;
    // The turn is cleared once the request is copied, so the next reply is not matched to it
    // again.
    m_hasRequest = false;
    m_request = {};
    emitExchange(e);
}

void BusFramer::emitFrame(const BusFrame &frame)
{
    if (m_frames.size() >= kMaxPending) {
        m_frames.removeFirst();
        ++m_droppedOutput;
    }
    m_frames.append(frame);
}

void BusFramer::emitExchange(const BusExchange &exchange)
{
    if (m_exchanges.size() >= kMaxPending) {
        m_exchanges.removeFirst();
        ++m_droppedOutput;
    }
    m_exchanges.append(exchange);
}

void BusFramer::compact()
{
    if (m_start == 0)
        return;
    // Decided bytes leave both arrays by the same amount, which keeps each byte beside its time.
    m_buffer.remove(0, m_start);
    m_times.remove(0, m_start);
    m_start = 0;
}
