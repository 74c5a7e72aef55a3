#include "simstreamframer.h"

#include "frame.h"

#include <algorithm>

namespace {

// The smallest frame: address, function and the CRC.
constexpr int kMinFrame = 4;

quint16 crcStep(quint16 crc, quint8 byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    return crc;
}

} // namespace

void SimStreamFramer::add(const QByteArray &chunk, Clock::time_point now)
{
    if (chunk.isEmpty())
        return;
    m_bytes.append(chunk);
    m_last = now;
}

int SimStreamFramer::requestLength(const QByteArray &head, qsizetype from)
{
    const qsizetype size = head.size() - from;
    if (size < 2)
        return 0;
    auto byteAt = [&](qsizetype i) { return int(quint8(head.at(from + i))); };
    switch (byteAt(1)) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x08:
        return 8;
    case 0x07: case 0x0B: case 0x0C: case 0x11:
        return 4;
    case 0x0F: case 0x10: // address, function, start, count, byte count, data, CRC
        return size < 7 ? 0 : 9 + byteAt(6);
    case 0x14: case 0x15: // address, function, byte count, data, CRC
        return size < 3 ? 0 : 5 + byteAt(2);
    case 0x16:
        return 10;
    case 0x17: // read start and count, write start, count and byte count
        return size < 11 ? 0 : 13 + byteAt(10);
    case 0x18:
        return 6;
    default:
        return -1;
    }
}

int SimStreamFramer::shortestChecked() const
{
    // One running CRC over the prefix, compared at each length, so that a
    // stream of garbage costs a pass per byte dropped and no more.
    const int limit = int(std::min<qsizetype>(m_bytes.size(), kMaxFrame));
    quint16 crc = 0xFFFF;
    for (int i = 0; i + 3 <= limit; ++i) {
        crc = crcStep(crc, quint8(m_bytes.at(i)));
        const int length = i + 3; // the bytes so far and their CRC
        if (length >= kMinFrame && quint8(m_bytes.at(i + 1)) == (crc & 0xFF)
            && quint8(m_bytes.at(i + 2)) == (crc >> 8))
            return length;
    }
    return 0;
}

qsizetype SimStreamFramer::nextWholeRequest() const
{
    for (qsizetype at = 1; at + kMinFrame <= m_bytes.size(); ++at) {
        const int length = requestLength(m_bytes, at);
        if (length >= kMinFrame && length <= kMaxFrame && at + length <= m_bytes.size()
            && CheckCRC(m_bytes.mid(at, length), length))
            return at;
    }
    return -1;
}

std::optional<SimStreamFramer::Frame> SimStreamFramer::take(Clock::time_point now, QByteArray *dropped)
{
    const bool stale = now - m_last >= kStale;
    auto drop = [&](qsizetype count) {
        if (dropped)
            dropped->append(m_bytes.left(count));
        m_bytes.remove(0, count);
    };
    while (!m_bytes.isEmpty()) {
        const int length = requestLength(m_bytes);
        if (length > 0 && m_bytes.size() >= length) {
            if (CheckCRC(m_bytes, length)) {
                Frame frame{m_bytes.left(length)};
                m_bytes.remove(0, length);
                return frame;
            }
            drop(1);
            continue;
        }
        if (length < 0) {
            if (const int checked = shortestChecked()) {
                Frame frame{m_bytes.left(checked)};
                m_bytes.remove(0, checked);
                return frame;
            }
            if (m_bytes.size() >= kMaxFrame || stale) {
                drop(1);
                continue;
            }
        }
        // The start waits for more bytes; a whole request further on shows
        // it was none.
        if (const qsizetype at = nextWholeRequest(); at > 0) {
            drop(at);
            continue;
        }
        if (stale) {
            drop(m_bytes.size());
            break;
        }
        return std::nullopt;
    }
    return std::nullopt;
}
