#include "simlink.h"

#include "frame.h"
#include "simfaults.h"
#include "simframer.h"
#include "simpty.h"
#include "simtap.h"
#include "slaveline.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// How long the thread rests while no slave is open: reading the master then
// fails at once, and polling it would spin.
constexpr auto kHungBackoff = 20ms;
// A user that writes on and on while the module reads what the last one left
// cannot keep the thread there.
constexpr int kMaxReadsAtHangup = 64;
// The longest poll, so that a stop request is seen soon.
constexpr auto kMaxWait = 50ms;
// Modbus RTU ends a frame after 3.5 characters of silence; on a pseudo-terminal
// a request comes in one piece, so a short floor keeps fast rates responsive
// without cutting a frame that the kernel delivered in two reads.
constexpr auto kMinFrameGap = 3ms;
constexpr int kBitsPerByte = 10;
constexpr int kNoiseBytes = 3;
constexpr int kDriftLimitTenths = 20;
// The flood goes out in pieces as the line takes them: the master is
// non-blocking and the slave's input holds only so much.
constexpr qsizetype kFloodPiece = 4096;
// A longer frame is logged as its first kLogHead bytes and its length, so that
// a stream of garbage cannot fill the log.
constexpr qsizetype kLogWhole = 64;
constexpr qsizetype kLogHead = 32;

std::chrono::microseconds frameGap(int rate)
{
    const auto chars = std::chrono::microseconds(rate > 0 ? qint64(35) * 1000000 / rate : 0);
    return std::max<std::chrono::microseconds>(chars, kMinFrameGap);
}

// The rate the slave side has set, or 0 when its input and output differ.
int lineRate(const SlaveLine &line)
{
    // An input rate of 0 means "same as the output rate".
    return line.inputRate == line.outputRate || line.inputRate == 0 ? line.outputRate : 0;
}

} // namespace

SimLink::SimLink(const SimEngine::Config &config, const Options &options)
    : SimLink(QList<SimEngine::Config>{config}, options)
{
}

SimLink::SimLink(const QList<SimEngine::Config> &modules, const Options &options)
    : m_bus(modules), m_options(options), m_started(Clock::now())
{
    // A pseudo-terminal keeps the stop bits its slave set, as the master
    // reads them; its parity it clears, so that stays with the fake layer.
    m_bus.setStopBitsMatter(options.stopBitsMatter);
    m_bus.setSilenceFile(options.silenceFile);
}

SimLink::~SimLink()
{
    stop();
}

bool SimLink::open(const QString &linkPath, QString *error)
{
    if (!openLinkedPty(linkPath, m_master, m_slavePath, error))
        return false;
    m_linkPath = linkPath;
    return true;
}

void SimLink::start()
{
    if (m_master < 0 || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void SimLink::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
    removePtyLink(m_linkPath, m_slavePath);
    m_linkPath.clear();
}

QByteArray SimLink::logText(const QByteArray &bytes, qint64 length)
{
    length = std::max<qint64>(length, bytes.size());
    if (length <= kLogWhole)
        return GetHEXString(bytes).toLatin1();
    return GetHEXString(bytes.left(kLogHead)).toLatin1() + " (+" + QByteArray::number(length - kLogHead)
           + " more, " + QByteArray::number(length) + " bytes)";
}

void SimLink::log(const char *what, const QByteArray &bytes, const QString &note, qint64 length) const
{
    if (!m_options.verbose)
        return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started).count();
    QByteArray line = QByteArray::number(ms / 1000) + '.'
                      + QByteArray::number(ms % 1000).rightJustified(3, '0') + ' ' + what;
    if (!bytes.isEmpty())
        line += ' ' + logText(bytes, length);
    if (!note.isEmpty())
        line += " (" + note.toLocal8Bit() + ')';
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

std::chrono::microseconds SimLink::lineTime(int bytes, int rate)
{
    if (rate <= 0)
        return 0us;
    return std::chrono::microseconds(qint64(bytes) * kBitsPerByte * 1000000 / rate);
}

void SimLink::applyPending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 0; i < m_bus.size(); ++i) {
        SimEngine &m = m_bus.module(i);
        if (m.hasPending()) {
            m.applyPending();
            log("now", {}, QStringLiteral("address %1, %2 bit/s").arg(m.address()).arg(m.rate()));
        }
    }
}

void SimLink::tapPost(const QByteArray &bytes, int rate) const
{
    if (m_tap)
        m_tap->post(bytes, rate);
}

void SimLink::flushSlaveInput()
{
    // Bytes that the last user of the slave left unread would greet the next
    // one as a reply it never asked for. Only the slave side can drop them.
    // Nothing has been written to the slave since the hang-up, so even when
    // the next user has opened it already, all that goes was meant for the
    // last one. What the slave wrote to the master is left alone: the caller
    // reads it and tells the old user's bytes from the new one's.
    const int fd = ::open(QFile::encodeName(m_slavePath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
        ::close(fd);
    }
}

void SimLink::run()
{
    struct Part
    {
        Clock::time_point due;
        QByteArray bytes;
        bool last;
        int rate; // of the request it answers
    };
    std::deque<Part> out;
    SimFramer rx;
    bool hung = false; // a slave never opened reads as idle, not as closed
    bool floodArmed = m_options.floodBytes > 0;
    QByteArray flood;
    qsizetype floodAt = 0;
    // Every fault and each module's drift on dice of its own (see SimDice).
    SimDice noiseDice(m_options.seed, SimDice::kNoiseBytes);
    SimDice floodDice(m_options.seed, SimDice::kFloodBytes);
    std::vector<SimDice> driftDice;
    for (int i = 0; i < m_bus.size(); ++i)
        driftDice.emplace_back(m_options.seed, SimDice::kDrift, unsigned(i));
    SimFaults faults({m_options.dropPercent, m_options.badCrcPercent, m_options.latePercent, m_options.lateMin,
                      m_options.lateMax, m_options.seed});
    auto nextNoise = Clock::now() + m_options.noiseEvery;
    auto nextDrift = Clock::now() + m_options.driftEvery;
    // Where each module's channels started, for the drift's bounds.
    std::vector<std::array<qint16, 2>> homes;
    for (int i = 0; i < m_bus.size(); ++i)
        homes.push_back({m_bus.module(i).channelBase(1), m_bus.module(i).channelBase(2)});
    // The rate and the stop bits the bytes in rx came with.
    int rxRate = 0;
    bool rxTwoStops = false;

    auto hears = [this](int rate, bool twoStops) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bus.hears(rate, twoStops);
    };

    while (!m_stop) {
        auto now = Clock::now();
        auto wake = now + kMaxWait;
        if (!out.empty())
            wake = std::min(wake, out.front().due);
        if (!rx.isEmpty())
            wake = std::min(wake, rx.lastByte() + frameGap(rxRate));
        if (m_options.noiseEvery > 0ms)
            wake = std::min(wake, nextNoise);
        const auto waitMs = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now + 999us).count());

        // The flood follows the reply, once that has left.
        const bool floodDue = floodAt < flood.size() && out.empty();
        pollfd p{m_master, short(POLLIN | (floodDue ? POLLOUT : 0)), 0};
        const int ready = poll(&p, 1, int(waitMs));
        now = Clock::now();
        if (ready < 0 && errno != EINTR)
            break;

        // After a hang-up the master hands over what the slave had written and
        // only then fails with EIO, and only while the slave is still closed:
        // so what a read gets before EIO was sent by users that have all gone,
        // and what comes once the slave is open again (EAGAIN) may be the next
        // user's first request, which must not be lost. Reading stops at
        // either; flushing the master instead would drop both.
        const bool hupSeen = (p.revents & (POLLHUP | POLLERR)) != 0;
        QByteArray chunk;
        bool closed = false;
        if (hupSeen || (p.revents & POLLIN)) {
            char buf[1024];
            for (int reads = 0; reads < kMaxReadsAtHangup; ++reads) {
                const ssize_t n = read(m_master, buf, sizeof buf);
                if (n <= 0) {
                    closed = n < 0 && errno == EIO;
                    break;
                }
                chunk.append(buf, qsizetype(n));
                if (!hupSeen)
                    break;
            }
        }
        if ((closed || hupSeen) && !hung) {
            log("slave closed");
            rx.clear();
            if (!out.empty()) {
                out.clear();
                applyPending(); // the module answered into the void
            }
            flood.clear();
            floodAt = 0;
            flushSlaveInput();
            ++m_hangups;
            hung = true;
        }
        if (closed) {
            if (!chunk.isEmpty())
                log("stale", chunk, QStringLiteral("sent before the slave was closed"));
            std::this_thread::sleep_for(kHungBackoff);
            continue;
        }
        if (hung) {
            hung = false;
            log("slave open");
        }

        const SlaveLine line = readSlaveLine(m_master);
        const int rate = line.valid ? lineRate(line) : 0;
        const bool listening = line.valid && line.raw && rate > 0 && hears(rate, line.twoStopBits);

        if (!chunk.isEmpty() && line.valid && line.raw && rate > 0)
            tapPost(chunk, rate);
        if (!chunk.isEmpty()) {
            if (!listening) {
                rx.clear();
                m_bytesIgnored += int(chunk.size());
                QString why = QStringLiteral("slave not in raw mode");
                if (line.raw && rate > 0 && hears(rate, !line.twoStopBits))
                    why = line.twoStopBits ? QStringLiteral("line with two stop bits, no module with two")
                                          : QStringLiteral("line with one stop bit, no module with one");
                else if (line.raw)
                    why = QStringLiteral("line at %1 bit/s, no module at that rate").arg(line.outputRate);
                log("ignored", chunk, why);
            } else {
                // Bytes at another rate or framing were no part of this frame.
                if (rate != rxRate || line.twoStopBits != rxTwoStops)
                    rx.clear();
                rxRate = rate;
                rxTwoStops = line.twoStopBits;
                rx.add(chunk, now);
            }
        }

        if (const std::optional<SimFramer::Frame> frame = rx.take(now, frameGap(rxRate))) {
            const QByteArray &request = frame->bytes;
            ++m_framesHeard;
            QByteArray reply;
            int answered = 0;
            if (!frame->tooLong()) {
                std::lock_guard<std::mutex> lock(m_mutex);
                reply = m_bus.handleRequest(request, rxRate, &answered, rxTwoStops);
            }
            log("rx", request, {}, frame->length);
            if (answered > 1)
                log("collision", {}, QStringLiteral("%1 modules answered at once").arg(answered));
            if (floodArmed) {
                floodArmed = false;
                flood.resize(m_options.floodBytes);
                for (char &c : flood)
                    c = floodDice.byte();
                floodAt = 0;
            }
            if (reply.isEmpty()) {
                log("no answer", {},
                    frame->tooLong() ? QStringLiteral("frame over %1 bytes").arg(SimFramer::kMaxFrame)
                    : CheckCRC(request, int(request.size())) ? QStringLiteral("another station")
                                                             : QStringLiteral("bad CRC or too short"));
            } else if (m_options.silent) {
                log("silent", reply);
                applyPending();
            } else if (const SimFaults::Fate fate = faults.next(); fate.drop) {
                log("dropped", reply);
                applyPending();
            } else {
                if (fate.badCrc)
                    reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x5A);
                if (fate.late > 0ms)
                    log("late", {}, QStringLiteral("the reply held back %1 ms more").arg(fate.late.count()));
                auto due = frame->first + lineTime(int(frame->length + reply.size()), rxRate) + m_options.turnaround
                           + m_options.delay + fate.late;
                if (!out.empty())
                    due = std::max(due, out.back().due);
                if (m_options.splitGap > 0ms && reply.size() >= 2) {
                    const int half = int(reply.size() / 2);
                    out.push_back({due, reply.left(half), false, rxRate});
                    out.push_back({due + m_options.splitGap, reply.mid(half), true, rxRate});
                } else {
                    out.push_back({due, reply, true, rxRate});
                }
            }
        }

        while (!out.empty() && out.front().due <= now) {
            const Part part = out.front();
            out.pop_front();
            // Checked again just before writing: a slave that went cooked would
            // echo the reply back as if it were a request.
            const SlaveLine atWrite = readSlaveLine(m_master);
            if (atWrite.valid && atWrite.raw && lineRate(atWrite) == part.rate) {
                // Counted before it goes out: whoever has read the reply
                // finds it counted.
                if (part.last)
                    ++m_repliesSent;
                const ssize_t n = write(m_master, part.bytes.constData(), size_t(part.bytes.size()));
                if (n > 0)
                    tapPost(part.bytes.left(n), part.rate);
                log("tx", part.bytes, n == part.bytes.size() ? QString() : QStringLiteral("short write"));
            } else {
                log("not sent", part.bytes, QStringLiteral("the line changed"));
            }
            if (part.last)
                applyPending();
        }

        if (floodDue && (p.revents & POLLOUT)) {
            if (!listening) {
                // A slave that went cooked or changed its rate would hear it
                // as something else; the flood ends there.
                log("flood cut", {}, QStringLiteral("%1 of %2 bytes sent").arg(floodAt).arg(flood.size()));
                flood.clear();
                floodAt = 0;
            } else {
                const qsizetype piece = std::min(kFloodPiece, flood.size() - floodAt);
                const ssize_t n = write(m_master, flood.constData() + floodAt, size_t(piece));
                if (n > 0) {
                    tapPost(flood.mid(floodAt, n), rate);
                    floodAt += n;
                    m_floodSent += n;
                }
                if (floodAt >= flood.size()) {
                    log("flood", {}, QStringLiteral("%1 bytes sent").arg(flood.size()));
                    flood.clear();
                    floodAt = 0;
                }
            }
        }

        if (m_options.noiseEvery > 0ms && now >= nextNoise) {
            nextNoise = now + m_options.noiseEvery;
            if (listening && rx.isEmpty() && out.empty() && flood.isEmpty()) {
                QByteArray noise;
                for (int i = 0; i < kNoiseBytes; ++i)
                    noise.append(noiseDice.byte());
                if (write(m_master, noise.constData(), size_t(noise.size())) > 0) {
                    tapPost(noise, rate);
                    log("noise", noise);
                }
            }
        }

        if (m_options.driftEvery > 0s && now >= nextDrift) {
            nextDrift = now + m_options.driftEvery;
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int i = 0; i < m_bus.size(); ++i) {
                SimEngine &m = m_bus.module(i);
                for (int ch = 1; ch <= 2; ++ch) {
                    const qint16 home = homes.at(size_t(i)).at(size_t(ch - 1));
                    const int moved = m.channelBase(ch) + (driftDice.at(size_t(i)).chance(50) ? -1 : 1);
                    m.setChannelBase(ch, qint16(std::clamp(moved, home - kDriftLimitTenths,
                                                           home + kDriftLimitTenths)));
                }
            }
        }
    }
}
