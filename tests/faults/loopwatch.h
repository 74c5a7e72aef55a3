#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

// Measures how long the event loop goes without turning: a 10 ms timer notes
// the longest gap between its ticks while it runs. Paused around what the
// test itself does with blocking calls (starting a simulator), so that only
// the window's own time is counted.
class LoopWatch
{
public:
    static constexpr std::chrono::milliseconds kTick{10};

    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTick);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, std::chrono::milliseconds(m_sinceTick.restart()));
            ++m_ticks;
        });
    }

    void start()
    {
        m_sinceTick.start();
        m_timer.start();
    }
    void pause()
    {
        if (!m_timer.isActive())
            return;
        // A loop stuck since the last tick counts too.
        m_longest = std::max(m_longest, std::chrono::milliseconds(m_sinceTick.elapsed()));
        m_timer.stop();
    }

    std::chrono::milliseconds longest() const { return m_longest; }
    qint64 longestMs() const { return m_longest.count(); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    std::chrono::milliseconds m_longest{0};
    int m_ticks = 0;
};
