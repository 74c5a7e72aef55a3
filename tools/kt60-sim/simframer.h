#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

// Gathers the bytes of the line into frames ended by silence, as the module's
// receiver does. It holds at most kMaxFrame bytes: a longer frame (a gap-free
// stream of garbage, a request no module accepts) is counted to its end and
// then refused as a whole, so the outcome depends neither on how the
// pseudo-terminal cut it into reads nor on how long the stream runs.
class SimFramer
{
public:
    using Clock = std::chrono::steady_clock;

    // The largest Modbus RTU frame, and the module's receive buffer.
    static constexpr int kMaxFrame = 256;

    struct Frame
    {
        QByteArray bytes;          // the whole frame, or its first kMaxFrame bytes
        qint64 length = 0;         // how many bytes it had
        Clock::time_point first{}; // when its first byte came
        bool tooLong() const { return length > kMaxFrame; }
    };

    void add(const QByteArray &chunk, Clock::time_point now);
    bool isEmpty() const { return m_length == 0; }
    Clock::time_point lastByte() const { return m_last; }

    // The frame once gap of silence has followed its last byte.
    std::optional<Frame> take(Clock::time_point now, std::chrono::microseconds gap);
    void clear();

private:
    QByteArray m_bytes;
    qint64 m_length = 0;
    Clock::time_point m_first{};
    Clock::time_point m_last{};
};
