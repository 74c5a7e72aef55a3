#pragma once

#include <algorithm>
#include <chrono>

// The waits between tries to reach a network port again: the first after
// kFirst, each next one twice the last, never more than kLongest. A
// connection made starts the sequence over.
class ReconnectBackoff
{
public:
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{30000};

    // The wait before the next try; the one after it doubles.
    std::chrono::milliseconds next()
    {
        const std::chrono::milliseconds wait = m_next;
        m_next = std::min(m_next * 2, kLongest);
        return wait;
    }
    std::chrono::milliseconds peek() const { return m_next; }
    void reset() { m_next = kFirst; }

private:
    std::chrono::milliseconds m_next = kFirst;
};
