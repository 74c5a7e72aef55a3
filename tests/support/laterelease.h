#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Runs release on a thread of its own every 50 ms once the bound has passed,
// until the object goes: it ends a wait that the code under test is stuck in
// (a pipe's reader waiting for a writer, a terminal's reader for input), so
// that the test fails on time instead of hanging.
class LateRelease
{
public:
    LateRelease(std::chrono::milliseconds after, std::function<void()> release)
        : m_thread([this, after, release = std::move(release)] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_cv.wait_for(lock, after, [this] { return m_done; }))
                  return;
              do {
                  release();
              } while (!m_cv.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_done; }));
          })
    {
    }
    ~LateRelease()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    LateRelease(const LateRelease &) = delete;
    LateRelease &operator=(const LateRelease &) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread; // last: it uses the members above
};
