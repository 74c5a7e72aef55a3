// Framing a recorded stream of bus traffic: frames per second and CPU per
// frame, with the stream handed over in reads of the sizes a USB adapter
// gives; and at 115200 bit/s the time from the read that brought a reply's
// last byte to its value in the decoder, both stamped here.

#include "benchsupport.h"
#include "busdecoder.h"
#include "busframer.h"
#include "frame.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRate = 115200;
constexpr int kExchanges = 200000;
constexpr qint64 kCharUs = 10 * 1000000 / kRate;
// Targets on one core of the 2-core CI machine; a reply at 115200 takes
// about 0.8 ms on the wire, so the framer must be far below it.
constexpr double kTargetCpuUsPerFrame = 5.0;
constexpr double kTargetLatencyUs = 100.0;

struct Read
{
    QByteArray bytes;
    qint64 timeUs;
};

// A master polling three stations: channel reads, an offset read, now and
// then a write of each kind, an exception, an unanswered request and noise.
QVector<Read> recordedStream(qint64 &frames)
{
    QRandomGenerator dice(7);
    QVector<Read> reads;
    QByteArray pending;
    qint64 t = 0;
    frames = 0;
    const auto send = [&](const QByteArray &bytes) {
        pending += bytes;
        t += kCharUs * bytes.size();
        // A USB adapter hands over what came within its latency, in pieces.
        while (!pending.isEmpty()) {
            const int n = std::min(int(pending.size()), int(dice.bounded(1, 33)));
            reads.append(Read{pending.left(n), t});
            pending.remove(0, n);
        }
    };
    const auto frame = [&](const char *hex) {
        ++frames;
        send(appendCrc(QByteArray::fromHex(hex)));
    };
    for (int i = 0; i < kExchanges; ++i) {
        const int kind = int(dice.bounded(100));
        if (kind < 70) {
            frame("070300280002");
            frame("07030400D7FFE0");
        } else if (kind < 80) {
            frame("090301F40002");
            frame("090304FFFB007F");
        } else if (kind < 85) {
            frame("070601F4000F");
            frame("070601F4000F");
        } else if (kind < 90) {
            frame("0B1001F4000204000FFFFB");
            frame("0B1001F40002");
        } else if (kind < 95) {
            frame("070300300001");
            frame("078302");
        } else if (kind < 98) {
            frame("0B0300280002");
        } else {
            send(QByteArray::fromHex("FF0013"));
        }
        t += 2000; // the master's pause between exchanges
    }
    return reads;
}

// Requests and replies; noise is no frame.
qint64 countFrames(const QVector<BusFrame> &frames)
{
    return std::count_if(frames.cbegin(), frames.cend(),
                         [](const BusFrame &f) { return f.kind != BusFrame::Kind::Noise; });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 frames = 0;
    const QVector<Read> stream = recordedStream(frames);

    BusFramer framer(kRate);
    BusDecoder decoder;
    QVector<double> latencies;
    latencies.reserve(kExchanges);
    qint64 framed = 0;
    const double cpu0 = bench::selfCpuSeconds();
    const qint64 wall0 = bench::monotonicNs();
    for (const Read &r : stream) {
        const qint64 readNs = bench::monotonicNs();
        framer.feed(r.bytes, r.timeUs);
        framed += countFrames(framer.takeFrames());
        for (const BusExchange &e : framer.takeExchanges()) {
            if (!decoder.add(e).isEmpty())
                latencies.append(double(bench::monotonicNs() - readNs) / 1000.0);
        }
    }
    framer.finish();
    framed += countFrames(framer.takeFrames());
    const double cpu = bench::selfCpuSeconds() - cpu0;
    const double wall = double(bench::monotonicNs() - wall0) / 1e9;

    std::printf("NOTE\tbench_listen: %lld frames in %zu reads of 1 to 32 bytes at %d bit/s\n",
                static_cast<long long>(frames), size_t(stream.size()), kRate);
    bool met = framed == frames;
    if (!met)
        bench::printRow(QStringLiteral("listen_frames"), QStringLiteral("FAILED: %1 of %2 framed").arg(framed).arg(frames),
                        QStringLiteral("-"), QStringLiteral("-"));
    bench::printRow(QStringLiteral("listen_frames_per_second"), QString::number(qRound64(double(framed) / wall)),
                    QStringLiteral("for the record"), QStringLiteral("-"));
    met = bench::printResult(QStringLiteral("listen_cpu_us_per_frame"), cpu * 1e6 / double(framed),
                             kTargetCpuUsPerFrame) && met;
    met = bench::printResult(QStringLiteral("listen_reply_to_value_median_us"), bench::median(latencies),
                             kTargetLatencyUs) && met;
    std::sort(latencies.begin(), latencies.end());
    bench::printResult(QStringLiteral("listen_reply_to_value_p99_us"),
                       latencies.isEmpty() ? 0 : latencies.at(int(latencies.size() * 99 / 100)));
    return met ? 0 : 1;
}
