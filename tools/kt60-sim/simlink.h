#pragma once

#include "simbus.h"
#include "simengine.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

class SimTap;

// The line side of the simulated modules: a pseudo-terminal whose slave the
// tool opens like a serial port, served by one thread that frames requests by
// silence, hands them to the modules on the line and sends the replies with
// the timing and faults asked for. It answers only while the slave is in raw
// mode at a module's rate, so that a closed, cooked or mis-rated line hears
// nothing.
class SimLink
{
public:
    struct Options
    {
        std::chrono::milliseconds turnaround{5};
        std::chrono::milliseconds delay{0};      // added before every reply
        std::chrono::milliseconds splitGap{0};   // > 0: a reply leaves in two parts
        std::chrono::milliseconds noiseEvery{0}; // > 0: unsolicited bytes
        std::chrono::seconds driftEvery{0};      // > 0: channel readings wander
        int dropPercent = 0;                     // replies not sent
        int badCrcPercent = 0;                   // replies sent with a wrong CRC
        int latePercent = 0;                     // replies held back by a random time
        std::chrono::milliseconds lateMin{1000}; // more, from lateMin to lateMax
        std::chrono::milliseconds lateMax{2000};
        int floodBytes = 0;                      // > 0: that many random bytes, once,
                                                 // right after the next reply
        bool silent = false;                     // hears everything, answers nothing
        bool stopBitsMatter = false;             // the slave's stop bits must be the
                                                 // module's (see SimBus)
        bool verbose = false;                    // log every frame on stderr
        QString silenceFile;                     // lists the stations silenced (SimBus)
        unsigned seed = 1;
    };

    SimLink(const SimEngine::Config &config, const Options &options);
    // Several modules on the line, each at its own address.
    SimLink(const QList<SimEngine::Config> &modules, const Options &options);
    ~SimLink();
    SimLink(const SimLink &) = delete;
    SimLink &operator=(const SimLink &) = delete;

    // Opens the pseudo-terminal and, when linkPath is not empty, points a
    // symlink there at its slave. An existing symlink into /dev/pts (one left
    // by an earlier run) is replaced; any other file is refused.
    bool open(const QString &linkPath, QString *error);
    QString slavePath() const { return m_slavePath; }
    QString linkPath() const { return m_linkPath; }

    // Everything on the line also goes to tap (set before start()).
    void setTap(SimTap *tap) { m_tap = tap; }

    void start();
    // Stops the thread, closes the pseudo-terminal and removes the symlink if
    // it still points at this slave. Safe to call twice.
    void stop();

    // Runs f on the first module, or on all of them, while the line thread
    // keeps off them.
    template <class F>
    auto withEngine(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_bus.module(0));
    }
    template <class F>
    auto withBus(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_bus);
    }

    int repliesSent() const { return m_repliesSent.load(); }
    int framesHeard() const { return m_framesHeard.load(); }
    // Bytes read while the slave was cooked or at another rate, dropped.
    int bytesIgnored() const { return m_bytesIgnored.load(); }
    // Times the last user of the slave closed it.
    int hangups() const { return m_hangups.load(); }
    // Bytes of the flood written into the line so far.
    qint64 floodSent() const { return m_floodSent.load(); }

    // A frame as the log shows it: in full up to 64 bytes, else its first 32
    // bytes and its length (length: of the whole frame, when bytes is its head).
    static QByteArray logText(const QByteArray &bytes, qint64 length = 0);
    // One line of the log on stderr with --verbose, stamped with the time
    // since the line was made; the network listeners log through it too.
    void log(const char *what, const QByteArray &bytes = {}, const QString &note = {}, qint64 length = 0) const;
    const Options &options() const { return m_options; }
    // Makes every module's held-back line setting the one it listens with,
    // once the reply that acknowledged it has left (or been lost).
    void applyPending();
    // The time bytes take on a line at rate, 10 bits a byte.
    static std::chrono::microseconds lineTime(int bytes, int rate);

private:
    void run();
    void flushSlaveInput();

    void tapPost(const QByteArray &bytes, int rate) const;

    SimBus m_bus;
    Options m_options;
    SimTap *m_tap = nullptr;
    std::mutex m_mutex;
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_repliesSent{0};
    std::atomic<int> m_framesHeard{0};
    std::atomic<int> m_bytesIgnored{0};
    std::atomic<int> m_hangups{0};
    std::atomic<qint64> m_floodSent{0};
    std::chrono::steady_clock::time_point m_started;
};
