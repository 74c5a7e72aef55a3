#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// Frames of both directions from one stream of bytes heard on a bus that
// another master polls. Content alone cannot tell a request from a reply (a
// reply to 06 is its request byte for byte, a reply to 10 has the length of a
// read request), so the framer goes by turns: after a request comes either the
// reply of the station it named, with its function or that function's
// exception, or the next request. Lengths come from the function and the byte
// count; a frame is taken only when its CRC is good. Bytes that start no good
// frame are dropped one at a time (reported as noise), so that the framer
// slides to the next byte that does. The silence of 3.5 characters, never
// shorter than a floor that covers a USB adapter's and a pty's jitter, is
// only the fallback: it ends a frame whose function gives no length and
// gives up on a frame that never completed.
//
// Every time is in microseconds on a clock of the caller's: the time of the
// read that brought the bytes. Memory is bounded whatever the input: at most
// one frame's worth of bytes waits, and what is finished waits in the output
// lists until taken.

struct BusFrame
{
    enum class Kind { Request, Reply, Noise };
    Kind kind = Kind::Noise;
    QByteArray bytes;   // CRC included; for noise the bytes dropped
    qint64 firstUs = 0; // the read that brought its first byte
    qint64 lastUs = 0;  // the read that brought its last byte

    quint8 station() const { return bytes.isEmpty() ? 0 : quint8(bytes.at(0)); }
    quint8 function() const { return bytes.size() < 2 ? 0 : quint8(bytes.at(1)); }
    bool isException() const { return kind == Kind::Reply && (function() & 0x80) != 0; }
};

struct BusExchange
{
    enum class Outcome {
        Answered,    // a request and its reply
        Exception,   // a request and the station's exception reply
        NoReply,     // a request the next request followed (the master's time-out)
        Broadcast,   // a request to station 0, which no station answers
        Unrequested, // a reply without its request (a station's own, or one not heard)
    };
    Outcome outcome = Outcome::NoReply;
    BusFrame request; // empty bytes for Unrequested
    BusFrame reply;   // empty bytes for NoReply and Broadcast

    quint8 station() const { return request.bytes.isEmpty() ? reply.station() : request.station(); }
};

class BusFramer
{
public:
    // The least silence that ends a frame, whatever the rate: a USB adapter
    // hands bytes over in its own time, a pty in the scheduler's.
    static constexpr qint64 kSilenceFloorUs = 20000;
    // A request older than this without its reply is taken as unanswered.
    static constexpr qint64 kReplyTimeoutUs = 1000000;
    // The longest RTU frame.
    static constexpr int kMaxFrame = 256;
    // At most this many finished frames and exchanges wait to be taken; the
    // oldest go first, and droppedOutput() counts them.
    static constexpr int kMaxPending = 4096;

    // rate in bit/s, 10 bits a character; it sets the silence.
    explicit BusFramer(int rate = 9600);

    void setRate(int rate);
    int rate() const { return m_rate; }
    void setSilenceFloorUs(qint64 us) { m_silenceFloorUs = us; }
    void setReplyTimeoutUs(qint64 us) { m_replyTimeoutUs = us; }
    // The silence that ends a frame at the rate, the floor included.
    qint64 silenceUs() const;

    // Bytes as one read brought them, at timeUs. Times only move forward; an
    // earlier time is taken as equal to the last.
    void feed(const QByteArray &bytes, qint64 timeUs);
    void feed(const char *data, qsizetype size, qint64 timeUs);
    // Time has passed without bytes: a silence ends what waits, and a request
    // unanswered for the reply time-out is given up.
    void idle(qint64 timeUs);
    // The stream has ended: everything waiting is decided now.
    void finish();
    // Forgets everything waiting, not what is finished (a port reopened).
    void reset();

    // Frames (requests, replies, noise) in the order they were on the line.
    QVector<BusFrame> takeFrames();
    // Exchanges in the order they were decided.
    QVector<BusExchange> takeExchanges();
    bool hasOutput() const { return !m_frames.isEmpty() || !m_exchanges.isEmpty(); }

    // Bytes heard and not yet decided: never more than one frame's worth.
    qsizetype waitingBytes() const { return m_buffer.size() - m_start; }
    // Whether time alone can still bring output: bytes or noise wait for a
    // silence, or a request for its reply or its time-out.
    bool isWaiting() const { return waitingBytes() > 0 || m_hasRequest || !m_noise.bytes.isEmpty(); }
    qint64 bytesDropped() const { return m_bytesDropped; }
    qint64 framesTaken() const { return m_framesTaken; }
    qint64 droppedOutput() const { return m_droppedOutput; }

private:
    enum class Try { Frame, Wait, Fail };
    struct Found
    {
        Try result = Try::Fail;
        BusFrame::Kind kind = BusFrame::Kind::Request;
        int length = 0;
    };

    void append(const char *data, qsizetype size, qint64 timeUs);
    void parse(bool atSilence);
    Found frameAt(qsizetype at, bool atSilence, bool lookAhead) const;
    Found tryLength(qsizetype at, int length, BusFrame::Kind kind, bool atSilence) const;
    bool goodFrameAhead(qsizetype from) const;
    void take(qsizetype at, int length, BusFrame::Kind kind);
    void drop(qsizetype at);
    void flushNoise();
    void closePending(BusExchange::Outcome outcome, const BusFrame &reply = {});
    void emitFrame(const BusFrame &frame);
    void emitExchange(const BusExchange &exchange);
    void compact();

    int m_rate = 9600;
    qint64 m_silenceFloorUs = kSilenceFloorUs;
    qint64 m_replyTimeoutUs = kReplyTimeoutUs;

    // Bytes not yet decided, from m_start on, each with the time of its read.
    QByteArray m_buffer;
    QVector<qint64> m_times;
    qsizetype m_start = 0;
    qint64 m_lastUs = 0;      // the latest time fed or idle
    qint64 m_lastInputUs = 0; // the read that brought the latest bytes
    bool m_hasTime = false;

    BusFrame m_noise;
    bool m_hasRequest = false;
    BusFrame m_request; // the request whose reply is awaited

    QVector<BusFrame> m_frames;
    QVector<BusExchange> m_exchanges;
    qint64 m_bytesDropped = 0;
    qint64 m_framesTaken = 0;
    qint64 m_droppedOutput = 0;
};
