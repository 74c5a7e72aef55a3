/*
 * Serves the simulated modules over TCP on the loopback address, either as raw serial frames or as
 * a Modbus TCP gateway. One thread takes one connection at a time: the bytes read are cut into
 * requests, put to the modules at once, and the replies queued for the moment a serial line would
 * have delivered them. lineFree carries the line's occupation from one request to the next, so
 * requests sent together are answered in turn. open must succeed before start, and the thread must
 * have ended before the listening socket closes.
 */
#include "simlistener.h"

#include "frame.h"
#include "simfaults.h"
#include "simstreamframer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The longest poll, so that a stop request is seen soon.
constexpr auto kMaxWait = 50ms;
constexpr int kBacklog = 8;
constexpr int kNoiseBytes = 3;
// At most one piece goes out per turn of the loop, so a long flood does not keep it from reading
// requests.
constexpr qsizetype kFloodPiece = 4096;
// An MBAP header: transaction id, protocol id, length, unit id.
constexpr int kMbapHeader = 7;
// The length field counts the unit id and a PDU of 1 to 253 bytes.
constexpr int kMinMbapLength = 2;
constexpr int kMaxMbapLength = 254;
constexpr int kMaxStation = 247;

// Big-endian: 0x01 0x04 gives 260. The casts keep bytes from 0x80 up from being sign-extended.
quint16 word(const QByteArray &b, int at)
{
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

const char *kindName(SimListener::Kind kind)
{
    return kind == SimListener::Kind::Rtu ? "tcp" : "modbus-tcp";
}

} // namespace

// One connection and what is on its way to it.
struct SimListener::Client
{
    // Output with the moment it falls due. Of a reply sent in two halves only the second carries
    // reply and applyAfter, so that it counts once and the settings do not change between the
    // halves.
    struct Part
    {
        Clock::time_point due;
        QByteArray bytes;        // empty: nothing goes out, the moment matters
        bool reply = false;      // counted as a reply when it leaves
        bool applyAfter = false; // the module takes its new settings then
    };

    int fd = -1;
    SimStreamFramer rx;
    QByteArray mbap;
    std::deque<Part> out;
    // Bytes already due that the socket has not taken yet; a send may accept only some.
    QByteArray sending;
    // When the simulated line ends its present exchange. A request arriving earlier starts from
    // here, not from its own arrival.
    Clock::time_point lineFree{};

    void schedule(Part part)
    {
        // Kept in the order they are due; a gateway's answer given at its
        // time-out may leave before a late reply the line still carries.
        auto at = std::upper_bound(out.begin(), out.end(), part.due,
                                   [](Clock::time_point due, const Part &p) { return due < p.due; });
        // upper_bound gives the place behind parts due at the same time, so these keep the order
        // they were scheduled in.
        out.insert(at, std::move(part));
    }
};

std::optional<SimListener::Endpoint> SimListener::parse(const QString &text, QString *why)
{
    // Without a colon the index is -1, and left(-1) and mid(0) both give the whole text: "tcp"
    // then passes as a kind and is refused for its port.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    const QString kind = text.left(colon);
    Endpoint endpoint;
    if (kind == QLatin1String("tcp")) {
        endpoint.kind = Kind::Rtu;
    } else if (kind == QLatin1String("modbus-tcp")) {
        endpoint.kind = Kind::ModbusTcp;
    } else {
        if (why)
            *why = QStringLiteral("must be tcp:PORT or modbus-tcp:PORT, not '%1'").arg(text);
        return std::nullopt;
    }
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok, 10);
    if (!ok || port < 0 || port > 65535) {
        if (why)
            *why = QStringLiteral("needs a port 0..65535 (0: a free one), not '%1'").arg(text.mid(colon + 1));
        return std::nullopt;
    }
    endpoint.port = quint16(port);
    return endpoint;
}

SimListener::SimListener(SimLink &link, const Endpoint &endpoint, std::chrono::milliseconds gatewayTimeout)
    : m_link(link), m_endpoint(endpoint), m_gatewayTimeout(gatewayTimeout)
{
    // Read once, before the thread exists. handle presents requests to the bus with this rate and
    // these stop bits, whatever setting a module has moved to since.
    m_link.withEngine([this](SimEngine &first) {
        m_rate = first.rate();
        m_twoStopBits = first.stopIndex() != 0;
    });
}

SimListener::~SimListener()
{
    stop();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool SimListener::open(QString *error)
{
    // The message is built before the close, which may change errno. With m_listenFd back at -1,
    // start does nothing after a failed open.
    auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("cannot %1 127.0.0.1:%2 for --listen %3:%2: %4")
                         .arg(QLatin1String(what))
                         .arg(m_endpoint.port)
                         .arg(QLatin1String(kindName(m_endpoint.kind)), QString::fromLocal8Bit(strerror(errno)));
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        return false;
    };
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return fail("open a socket on");
    const int on = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_endpoint.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return fail("bind");
    if (::listen(m_listenFd, kBacklog) != 0)
        return fail("listen on");
    // For port 0 the system picks a free port at bind, so the real number has to be asked for.
    socklen_t size = sizeof address;
    if (getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return fail("name the port of");
    m_port = ntohs(address.sin_port);
    return true;
}

QString SimListener::description() const
{
    return QStringLiteral("%1:127.0.0.1:%2").arg(QLatin1String(kindName(m_endpoint.kind))).arg(m_port);
}

void SimListener::start()
{
    // The second test matters because assigning to a std::thread that is still joinable ends the
    // program.
    if (m_listenFd < 0 || m_thread.joinable())
        return;
    m_stop = false;
    m_thread = std::thread([this] { run(); });
}

void SimListener::stop()
{
    // run and serve wait no longer than kMaxWait in one poll, which bounds the time the join
    // takes.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SimListener::run()
{
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (poll(&p, 1, int(kMaxWait.count())) <= 0)
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        // Otherwise Nagle's algorithm could hold back a small write and blur the timing of split
        // replies.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client client;
        client.fd = fd;
        m_link.log("connected", {}, description());
        serve(client);
        ::close(fd);
        // A reply still on its way went into the void; the module moves all
        // the same.
        if (!client.out.empty())
            m_link.applyPending();
    }
}

// Each turn waits for the earliest thing due, reads, handles the complete requests, moves due
// parts to sending, then writes. Returning gives up whatever is still queued, and run closes the
// socket.
void SimListener::serve(Client &client)
{
    const SimLink::Options &options = m_link.options();
    const bool rtu = m_endpoint.kind == Kind::Rtu;
    // The dice of the pseudo-terminal's faults, thrown anew for each client so
    // that one connection's run depends only on the seed.
    SimFaults faults({options.dropPercent, options.badCrcPercent, options.latePercent, options.lateMin,
                      options.lateMax, options.seed});
    SimDice noiseDice(options.seed, SimDice::kNoiseBytes);
    SimDice floodDice(options.seed, SimDice::kFloodBytes);
    bool floodArmed = rtu && options.floodBytes > 0;
    QByteArray flood;
    qsizetype floodAt = 0;
    auto nextNoise = Clock::now() + options.noiseEvery;
    client.lineFree = Clock::now();

    // Puts one raw request to the modules, which act on it at once; only the answer is delayed.
    // With a reply to send, lineFree moves to the moment it has fully arrived; an empty result
    // leaves lineFree alone. The fault dice are thrown only when there is a reply and the line is
    // not silent, so unanswered requests do not shift later faults.
    auto handle = [&](const QByteArray &request, bool tooLong, Clock::time_point now) -> QByteArray {
        QByteArray reply;
        int answered = 0;
        if (!tooLong)
            reply = m_link.withBus([&](SimBus &bus) {
                return bus.handleRequest(request, m_rate, &answered, m_twoStopBits);
            });
        if (answered > 1)
            m_link.log("collision", {}, QStringLiteral("%1 modules answered at once").arg(answered));
        if (reply.isEmpty())
            return reply;
        if (options.silent) {
            m_link.log("silent", reply);
            m_link.applyPending();
            return {};
        }
        const SimFaults::Fate fate = faults.next();
        if (fate.drop) {
            m_link.log("dropped", reply);
            m_link.applyPending();
            return {};
        }
        // The mask is not zero, so the last CRC byte is sure to differ. In gateway mode the reply
        // then fails CheckCRC.
        if (fate.badCrc)
            reply[reply.size() - 1] = char(reply.at(reply.size() - 1) ^ 0x5A);
        if (fate.late > 0ms)
            m_link.log("late", {}, QStringLiteral("the reply held back %1 ms more").arg(fate.late.count()));
        // The reply's own line time is part of when it has arrived.
        const auto start = std::max(now, client.lineFree);
        // At 9600, an 8-byte request and a 7-byte reply are 150 bits or 15.6 ms; with the default
        // turnaround of 5 ms the reply is due 20.6 ms after start.
        client.lineFree = start + SimLink::lineTime(int(request.size() + reply.size()), m_rate) + options.turnaround
                          + options.delay + fate.late;
        return reply;
    };

    auto handleRtu = [&](const SimStreamFramer::Frame &frame, Clock::time_point now) {
        m_link.log("tcp rx", frame.bytes);
        // Armed once per connection and spent on its first request. The bytes are made here but
        // wait until out is empty, behind any reply.
        if (floodArmed) {
            floodArmed = false;
            flood.resize(options.floodBytes);
            for (char &c : flood)
                c = floodDice.byte();
        }
        const QByteArray reply = handle(frame.bytes, frame.tooLong(), now);
        if (reply.isEmpty()) {
            if (frame.tooLong())
                m_link.log("no answer", {}, QStringLiteral("frame over %1 bytes").arg(SimStreamFramer::kMaxFrame));
            return;
        }
        const auto due = client.lineFree;
        if (options.splitGap > 0ms && reply.size() >= 2) {
            // 7 bytes leave as 3 and 4. Moving lineFree to the second half keeps the next reply
            // from falling between them.
            const qsizetype half = reply.size() / 2;
            client.schedule({due, reply.left(half), false, false});
            client.schedule({due + options.splitGap, reply.mid(half), true, true});
            client.lineFree = due + options.splitGap;
        } else {
            client.schedule({due, reply, true, true});
        }
    };

    auto handleMbap = [&](const QByteArray &adu, Clock::time_point now) {
        m_link.log("mbap rx", adu);
        const quint8 unit = quint8(adu.at(6));
        const QByteArray pdu = adu.mid(kMbapHeader);
        // Wraps a PDU for the client: the transaction and protocol ids come from the request, and
        // the length counts the unit id too, so a 4-byte PDU is announced as 5.
        auto answer = [&](const QByteArray &replyPdu) {
            QByteArray r = adu.left(4);
            r.append(char((replyPdu.size() + 1) >> 8));
            r.append(char((replyPdu.size() + 1) & 0xFF));
            r.append(char(unit));
            return r + replyPdu;
        };
        auto exception = [&](quint8 code) {
            QByteArray e;
            e.append(char(quint8(pdu.at(0)) | 0x80));
            e.append(char(code));
            return answer(e);
        };
        if (unit > kMaxStation) {
            // No module is asked, so this leaves at once, takes no line time and applies no
            // pending settings.
            client.schedule({now, exception(kPathUnavailable), true, false});
            return;
        }
        // Taken before handle moves lineFree: the time-out runs from when the request gets the
        // line.
        const auto start = std::max(now, client.lineFree);
        const QByteArray reply = handle(appendCrc(char(unit) + pdu), false, now);
        // The shortest frame is station, function and two CRC bytes. Unit 0 names no station to
        // compare with.
        const bool valid = reply.size() >= 4 && CheckCRC(reply, int(reply.size()))
                           && (unit == 0 || quint8(reply.at(0)) == unit);
        const auto deadline = start + m_gatewayTimeout;
        if (valid && client.lineFree <= deadline) {
            client.schedule({client.lineFree, answer(reply.mid(1, reply.size() - 3)), true, true});
            return;
        }
        if (!reply.isEmpty()) {
            m_link.log("mbap lost", reply, valid ? QStringLiteral("after the gateway's time-out")
                                                 : QStringLiteral("bad CRC or another station"));
            // The lost reply still crosses the line, and the new settings wait for its end. With a
            // time-out of 1000 ms and a reply due at 1500, the exception leaves at 1000, this
            // empty part acts at 1500, and the next request starts no earlier than that.
            client.schedule({client.lineFree, {}, false, true});
        }
        // A broadcast expects no answer, so the gateway gives none.
        if (unit != 0)
            client.schedule({deadline, exception(kTargetFailed), true, false});
        // Without a usable reply the line stays taken until the time-out, after a broadcast too.
        client.lineFree = std::max(client.lineFree, deadline);
    };

    while (!m_stop) {
        auto now = Clock::now();
        auto wake = now + kMaxWait;
        if (!client.out.empty())
            wake = std::min(wake, client.out.front().due);
        // take is given the time, so the loop must come round when the bytes turn stale even if
        // nothing more arrives.
        if (!client.rx.isEmpty())
            wake = std::min(wake, client.rx.lastByte() + SimStreamFramer::kStale);
        if (rtu && options.noiseEvery > 0ms)
            wake = std::min(wake, nextNoise);
        // Rounded up: 0.4 ms left becomes 1, where truncation would give 0 and spin. The floor of
        // 0 is for overdue parts, as poll takes a negative timeout as no limit.
        const auto waitMs = std::max<qint64>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now + 999us).count());
        const bool floodDue = floodAt < flood.size() && client.out.empty();
        // POLLOUT is asked for only with something to write; an idle socket is nearly always
        // writable and would end each poll at once.
        const bool writing = !client.sending.isEmpty() || floodDue;
        pollfd p{client.fd, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (poll(&p, 1, int(waitMs)) < 0 && errno != EINTR)
            return;
        now = Clock::now();

        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t n = recv(client.fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                const qsizetype unfinished = rtu ? client.rx.pending() : client.mbap.size();
                m_link.log("disconnected", {},
                           unfinished ? QStringLiteral("%1 bytes of a request left unfinished").arg(unfinished)
                                      : QString());
                return;
            }
            if (n > 0) {
                if (rtu)
                    client.rx.add(QByteArray(buf, n), now);
                else
                    client.mbap.append(buf, n);
            }
        }

        if (rtu) {
            QByteArray dropped;
            // One read may complete several requests. Skipped bytes are logged ahead of the frame
            // they preceded.
            while (const std::optional<SimStreamFramer::Frame> frame = client.rx.take(now, &dropped)) {
                if (!dropped.isEmpty()) {
                    m_link.log("tcp skipped", dropped, QStringLiteral("no request"));
                    dropped.clear();
                }
                handleRtu(*frame, now);
            }
            if (!dropped.isEmpty())
                m_link.log("tcp skipped", dropped, QStringLiteral("no request"));
        } else {
            while (client.mbap.size() >= kMbapHeader) {
                const int protocol = word(client.mbap, 2);
                const int length = word(client.mbap, 4);
                // Only the length tells where the next request begins, so after a bad header the
                // stream cannot be followed any further.
                if (protocol != 0 || length < kMinMbapLength || length > kMaxMbapLength) {
                    m_link.log("mbap refused", client.mbap.left(kMbapHeader),
                               protocol != 0 ? QStringLiteral("protocol id %1, closing").arg(protocol)
                                             : QStringLiteral("length %1, closing").arg(length));
                    return;
                }
                // The 6 bytes are those before the unit id, which length already counts: length 6
                // makes a frame of 12.
                if (client.mbap.size() < 6 + length)
                    break;
                const QByteArray adu = client.mbap.left(6 + length);
                client.mbap.remove(0, 6 + length);
                handleMbap(adu, now);
            }
        }

        while (!client.out.empty() && client.out.front().due <= now) {
            const Client::Part part = client.out.front();
            client.out.pop_front();
            if (!part.bytes.isEmpty()) {
                // Counted before it goes out: whoever has read the reply
                // finds it counted.
                if (part.reply)
                    ++m_repliesSent;
                client.sending += part.bytes;
                m_link.log(rtu ? "tcp tx" : "mbap tx", part.bytes);
            }
            if (part.applyAfter)
                m_link.applyPending();
        }

        if (!client.sending.isEmpty()) {
            const ssize_t n = send(client.fd, client.sending.constData(), size_t(client.sending.size()),
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            if (n > 0)
                client.sending.remove(0, n);
        } else if (floodDue && (p.revents & POLLOUT)) {
            // Reached only with sending empty, so the flood does not cut into a reply; a reply
            // queued meanwhile makes it pause.
            const qsizetype piece = std::min(kFloodPiece, flood.size() - floodAt);
            const ssize_t n = send(client.fd, flood.constData() + floodAt, size_t(piece), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                floodAt += n;
            if (floodAt >= flood.size()) {
                m_link.log("flood", {}, QStringLiteral("%1 bytes sent").arg(flood.size()));
                flood.clear();
                floodAt = 0;
            }
        }

        if (rtu && options.noiseEvery > 0ms && now >= nextNoise) {
            // Moved on even if the line is busy and this burst is skipped; otherwise the wake time
            // would stay in the past and poll would not wait.
            nextNoise = now + options.noiseEvery;
            if (client.rx.isEmpty() && client.out.empty() && client.sending.isEmpty() && flood.isEmpty()) {
                QByteArray noise;
                for (int i = 0; i < kNoiseBytes; ++i)
                    noise.append(noiseDice.byte());
                client.sending += noise;
                m_link.log("tcp noise", noise);
            }
        }
    }
}
