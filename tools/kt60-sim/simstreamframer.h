#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// Finds Modbus RTU requests in a byte stream that keeps no inter-character
// timing, as a TCP connection to a device server does. A request ends where
// its function says (8 bytes for 03 and 06, 9 plus the byte count for 10,
// and so on for the other public functions); one whose CRC fails, or bytes
// that start no request, are dropped a byte at a time until a request that
// checks begins. A function of unknown length ends at the first length whose
// CRC checks. What waits for the rest of a request is dropped once the stream
// has been idle kStale, so a client that stopped mid-frame does not spoil the
// next request.
class SimStreamFramer
{
public:
    using Clock = std::chrono::steady_clock;

    // The longest request kept; a longer one (a write of 125 registers) is
    // taken to its end and handed out as refused, as on the line.
    static constexpr int kMaxFrame = 256;
    static constexpr std::chrono::milliseconds kStale{500};

    struct Frame
    {
        QByteArray bytes;
        bool tooLong() const { return bytes.size() > kMaxFrame; }
    };

    void add(const QByteArray &chunk, Clock::time_point now);
    bool isEmpty() const { return m_bytes.isEmpty(); }
    qsizetype pending() const { return m_bytes.size(); }
    Clock::time_point lastByte() const { return m_last; }

    // The next request; the bytes dropped before it (or in its place) are
    // added to *dropped when given.
    std::optional<Frame> take(Clock::time_point now, QByteArray *dropped = nullptr);
    void clear() { m_bytes.clear(); }

    // The length of the request that head starts, from its function: 0 while
    // head is too short to tell, -1 for a function whose length is unknown.
    static int requestLength(const QByteArray &head, qsizetype from = 0);

private:
    // The first place after the start where a whole request of known length
    // checks, or -1.
    qsizetype nextWholeRequest() const;
    // The shortest prefix from 4 bytes on that passes its CRC, or 0.
    int shortestChecked() const;

    QByteArray m_bytes;
    Clock::time_point m_last{};
};
