#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

// A second pseudo-terminal on which everything on the simulated bus appears,
// both directions, as a second adapter on the same two wires would hear it:
// each byte at its time on the line at the rate it was sent with, so that the
// gaps between frames stay. Bytes go out only while the slave is open in raw
// mode (a cooked line would echo them back as if a listener had sent them).
// What a listener writes into the tap is read, counted and dropped: a tool
// that only listens keeps that count at 0.
class SimTap
{
public:
    // More than this waiting (a flood) is dropped and counted as lost.
    static constexpr qsizetype kMaxWaiting = 1 << 16;

    SimTap() = default;
    ~SimTap();
    SimTap(const SimTap &) = delete;
    SimTap &operator=(const SimTap &) = delete;

    // As SimLink::open: a pseudo-terminal, a symlink to its slave at linkPath.
    bool open(const QString &linkPath, QString *error);
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }
    void start();
    // Stops the thread, closes the pseudo-terminal, removes the symlink.
    void stop();

    // Bytes on the bus now, at rate: they follow what is still going out.
    // Any thread.
    void post(const QByteArray &bytes, int rate);

    qint64 bytesOut() const { return m_bytesOut.load(); }
    // Bytes not heard: no raw listener on the slave, or too many waiting.
    qint64 bytesLost() const { return m_bytesLost.load(); }
    // Bytes a listener wrote into the tap.
    qint64 bytesIn() const { return m_bytesIn.load(); }
    // "tap LINK: N bytes out, N lost, N written in by a listener".
    QString status() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Piece
    {
        Clock::time_point start;         // when its first byte begins
        std::chrono::nanoseconds perByte; // a character's time at its rate
        QByteArray bytes;
        qsizetype sent = 0;
    };

    void run();
    void wake();
    void writeDue(Clock::time_point now, bool hung);

    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    int m_wake = -1; // an eventfd: post() wakes the thread with it
    std::deque<Piece> m_pieces;
    qsizetype m_waiting = 0;
    Clock::time_point m_lineFree{};
    std::atomic<qint64> m_bytesOut{0};
    std::atomic<qint64> m_bytesLost{0};
    std::atomic<qint64> m_bytesIn{0};
};
