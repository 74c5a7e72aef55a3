/*
 * Plays posted bytes out on a pseudo-terminal at the pace of a serial line. post() queues each
 * chunk with its start and its time per byte and wakes the thread; run() sleeps until the next
 * byte is due, drains what the slave side wrote, and lets writeDue() send or count as lost
 * whatever has fallen due. The queue and its timing are shared under m_mutex, while the totals are
 * atomics. open() has to succeed before start() does anything.
 */
#include "simtap.h"

#include "simpty.h"
#include "slaveline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr int kBitsPerByte = 10;
// The longest wait, so that a stop request and a listener's bytes are seen soon.
constexpr auto kMaxWait = 20ms;
// While nobody holds the slave open the master polls as hung up at once.
constexpr auto kHungBackoff = 20ms;
// Bytes due within this much are written together: a pty takes them in one
// piece, and a finer pace only costs wake-ups.
constexpr auto kGrain = 200us;

} // namespace

SimTap::~SimTap()
{
    stop();
}

bool SimTap::open(const QString &linkPath, QString *error)
{
    if (!openLinkedPty(linkPath, m_master, m_slavePath, error))
        return false;
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wake < 0) {
        if (error)
            *error = QStringLiteral("cannot make the tap's wake-up: %1").arg(strerror(errno));
        ::close(m_master);
        m_master = -1;
        return false;
    }
    m_linkPath = linkPath;
    return true;
}

void SimTap::start()
{
    if (m_master < 0 || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void SimTap::stop()
{
    // The flag is set before the wake-up, so the thread finds it as soon as ppoll returns.
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    // The descriptors are closed only after the join, because run() polls both. Setting them to -1
    // lets the destructor call stop() again without a second close.
    for (int *fd : {&m_master, &m_wake}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    removePtyLink(m_linkPath, m_slavePath);
}

void SimTap::post(const QByteArray &bytes, int rate)
{
    if (bytes.isEmpty() || rate <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // A chunk that does not fit is refused whole, and m_lineFree stays put, so lost bytes take up
    // no line time.
    if (m_waiting + bytes.size() > kMaxWaiting) {
        m_bytesLost += bytes.size();
        return;
    }
    // At 9600 bit/s this is 10 * 1000000000 / 9600 = 1041666 ns a byte.
    const auto perByte = std::chrono::nanoseconds(qint64(kBitsPerByte) * 1000000000 / rate);
    // On an idle line the chunk begins now; otherwise it begins when the one before it ends.
    const Clock::time_point start = std::max(Clock::now(), m_lineFree);
    m_lineFree = start + perByte * bytes.size();
    m_pieces.push_back(Piece{start, perByte, bytes, 0});
    m_waiting += bytes.size();
    wake();
}

void SimTap::wake()
{
    if (m_wake >= 0) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }
}

QString SimTap::status() const
{
    return QStringLiteral("tap %1: %2 bytes out, %3 lost, %4 written in by a listener")
        .arg(m_linkPath.isEmpty() ? m_slavePath : m_linkPath)
        .arg(bytesOut())
        .arg(bytesLost())
        .arg(bytesIn());
}

void SimTap::writeDue(Clock::time_point now, bool hung)
{
    // Read afresh on each pass, since a listener may open the slave or change its mode at any
    // moment.
    const SlaveLine line = readSlaveLine(m_master);
    const bool heard = !hung && line.valid && line.raw;
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_pieces.empty()) {
        Piece &p = m_pieces.front();
        // Bytes whose last bit has passed, and those due within the grain.
        const qint64 due = std::min<qint64>(p.bytes.size(), qint64((now + kGrain - p.start) / p.perByte));
        // With 1041666 ns a byte, 3 ms after the start gives 3200000 / 1041666, so 3 bytes are
        // due. Before the start the quotient is zero or negative and the piece waits.
        if (due <= p.sent)
            break;
        const qsizetype n = qsizetype(due) - p.sent;
        qsizetype written = 0;
        if (heard) {
            const ssize_t w = ::write(m_master, p.bytes.constData() + p.sent, size_t(n));
            written = w > 0 ? qsizetype(w) : 0;
        }
        m_bytesOut += written;
        m_bytesLost += n - written;
        // Bytes that could not be written count as sent too: they are not retried, so later bytes
        // keep their times.
        p.sent += n;
        m_waiting -= n;
        if (p.sent < p.bytes.size())
            break;
        m_pieces.pop_front();
    }
}

void SimTap::run()
{
    while (!m_stop) {
        Clock::time_point wake = Clock::now() + kMaxWait;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_pieces.empty()) {
                // The next unsent byte ends at start + perByte * (sent + 1); waking one grain
                // earlier matches the test in writeDue().
                const Piece &p = m_pieces.front();
                wake = std::min<Clock::time_point>(
                    wake, p.start + std::chrono::duration_cast<Clock::duration>(p.perByte * (p.sent + 1) - kGrain));
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max<Clock::duration>(0ns, wake - Clock::now()));
        const timespec ts{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        const int ready = ppoll(p, 2, &ts, nullptr);
        // After EINTR the revents are still the zeros set above, so the pass goes on to write what
        // is due.
        if (ready < 0 && errno != EINTR)
            break;
        // Reading resets the eventfd's counter, however many posts added to it; left unread, it
        // would make every ppoll return at once.
        if (p[1].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
        }
        if (p[0].revents & POLLIN) {
            char buf[1024];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                m_bytesIn += n;
        }
        const bool hung = (p[0].revents & (POLLHUP | POLLERR)) != 0;
        writeDue(Clock::now(), hung);
        if (hung)
            std::this_thread::sleep_for(kHungBackoff);
    }
}
