#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <chrono>

// One request for the transaction layer: the whole frame, and what its reply
// must look like.
struct ModbusRequest
{
    // How the end of the reply is found.
    enum class Completion {
        // As soon as a whole, good reply is in: the reading tools.
        Immediate,
        // A whole, good reply is handed on once the line has been quiet for
        // the idle gap after it, as the window's buttons show their values.
        AfterIdleGap,
    };

    QByteArray frame;        // CRC last
    int expectedLength = -1; // of a normal reply; -1: the idle gap ends it
    Completion completion = Completion::AfterIdleGap;
    // Requests with the same non-empty key are one: asked again while the
    // first still waits its turn, it adds nothing.
    QString key;
    int tag = 0; // the caller's own, given back with the outcome
    // For the monitor: a good exchange is not logged, a failed one is, with
    // its request (continuous reading).
    bool logOnlyFailures = false;
    // How long the whole reply may take from the end of sending; zero: the
    // master's response time-out.
    std::chrono::milliseconds timeout{0};
    // After a time-out, how long the line is left to a late reply before the
    // next request goes; negative: the master's grace (one more time-out, the
    // idle gap and the reply's own line time). A scan that walks
    // many silent stations waits no grace: a late reply then meets the next
    // request and is rejected as another station's.
    std::chrono::milliseconds grace{-1};

    quint8 address() const { return frame.size() > 0 ? quint8(frame.at(0)) : 0; }
    quint8 function() const { return frame.size() > 1 ? quint8(frame.at(1)) : 0; }

    // The frame (CRC included) with the reply length its function implies:
    // 03 and 04 give 5 + 2n, 05, 06, 0F and 10 an echo of 8 bytes.
    static ModbusRequest fromFrame(const QByteArray &frame);
    // Reads count holding registers from reg at station address.
    static ModbusRequest readRegisters(quint8 address, quint16 reg, quint16 count);
    // Writes value to one holding register.
    static ModbusRequest writeRegister(quint8 address, quint16 reg, quint16 value);
};

// What one request came to. Exactly one per request asked.
enum class ModbusOutcome {
    Reply,        // a whole reply with a good CRC from the station asked
    Timeout,      // nothing came within the response time-out
    CrcError,     // bytes came, but no whole frame with a good CRC
    Exception,    // the module answered with an exception
    WrongStation, // a good frame from another station
    WrongReply,   // a good frame of another function or length
    LineLost,     // the port's device went away
    Cancelled,    // the port was closed or the requests withdrawn
    QueueFull,    // refused: too many requests waiting
};

struct ModbusResult
{
    quint64 id = 0;
    ModbusRequest request;
    ModbusOutcome outcome = ModbusOutcome::Cancelled;
    // The frame taken: the reply, or the bytes of a rejected one.
    QByteArray reply;
    quint8 exceptionCode = 0; // for Exception
    // From the end of sending to the last byte of the reply; -1 without one.
    qint64 responseMs = -1;

    bool ok() const { return outcome == ModbusOutcome::Reply; }
};

Q_DECLARE_METATYPE(ModbusResult)

// The outcome's short name as the recorder and the command line write it:
// "ok", "timeout", "crc", "exception", "station", "reply", "lost",
// "cancelled", "busy".
QString outcomeName(ModbusOutcome outcome);
// The meaning of an exception code in the tool's language.
QString exceptionMeaning(quint8 code);
