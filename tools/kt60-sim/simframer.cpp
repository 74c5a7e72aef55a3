/*
 * Collects line bytes through add() and hands them out by take() once the line has been quiet long
 * enough.
 */
#include "simframer.h"

void SimFramer::add(const QByteArray &chunk, Clock::time_point now)
{
    if (chunk.isEmpty())
        return;
    if (m_length == 0)
        m_first = now;
    m_last = now;
    const qsizetype room = kMaxFrame - m_bytes.size();
    if (room > 0)
        m_bytes.append(chunk.left(room));
    // Bytes cut off above count too: a frame of 300 leaves 256 held and a length of 300.
    m_length += chunk.size();
}

std::optional<SimFramer::Frame> SimFramer::take(Clock::time_point now, std::chrono::microseconds gap)
{
    if (m_length == 0 || now - m_last < gap)
        return std::nullopt;
    Frame frame{m_bytes, m_length, m_first};
    clear();
    return frame;
}

void SimFramer::clear()
{
    m_bytes.clear();
    m_length = 0;
}
