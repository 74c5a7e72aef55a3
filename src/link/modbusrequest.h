#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <chrono>
#include <optional>

// One request for the transaction layer, in the module's terms: the station,
// the function and the registers it reads or writes. How it travels (the RTU
// frame and its CRC, or a network header) is the transport's framer's.
struct ModbusRequest
{
    // How the end of the reply is found.
    enum class Completion {
        // As soon as a whole, good reply is in: the reading tools.
        Immediate,
        // A whole, good reply is handed on once the line has been quiet for
        // the idle gap after it, as the window's buttons show their values.
        AfterIdleGap,
        // Any input is the reply, whatever it holds, ended by the line's
        // silence after it; input within settle of that silence joins it,
        // and a new silence starts settle again. Bytes still arriving at the
        // time-out are waited for up to ModbusMaster::kLateInputCap more,
        // and then end as a time-out. The port scan's probe.
        AnyInput,
    };

    static constexpr quint8 kReadHolding = 0x03;
    static constexpr quint8 kReadInput = 0x04;
    static constexpr quint8 kWriteSingle = 0x06;
    static constexpr quint8 kWriteMultiple = 0x10;

    quint8 station = 0;
    quint8 function = 0;
    // 03, 04: the registers read; 06: the register written, count 1 and its
    // value in values; 10: the first register, their count and values.
    quint16 first = 0;
    quint16 count = 0;
    QVector<quint16> values;
    // Any other function: the bytes after the function code, sent as given.
    QByteArray data;

    Completion completion = Completion::AfterIdleGap;
    // Requests with the same non-empty key are one: asked again while the
    // first still waits its turn, it adds nothing.
    QString key;
    // For the monitor: a good exchange is not logged, a failed one is, with
    // its request (continuous reading).
    bool logOnlyFailures = false;
    // For the monitor: nothing of this exchange is logged (the bus scan logs
    // what it finds instead).
    bool unlogged = false;
    // How long the whole reply may take from the end of sending; zero: the
    // master's response time-out.
    std::chrono::milliseconds timeout{0};
    // After a time-out, how long the line is left to a late reply before the
    // next request goes; negative: the master's grace (one more time-out, the
    // idle gap and the reply's own line time). A scan that walks
    // many silent stations waits no grace: a late reply then meets the next
    // request and is rejected as another station's.
    std::chrono::milliseconds grace{-1};
    // AnyInput: how long after the line's silence further input still joins
    // the reply.
    std::chrono::milliseconds settle{0};

    quint8 address() const { return station; }
    bool isRead() const { return function == kReadHolding || function == kReadInput; }
    bool isWrite() const { return function == kWriteSingle || function == kWriteMultiple; }
    // The register values of a normal reply: a read's count; a write's echo
    // carries none.
    int registersOfReply() const { return isRead() ? count : 0; }

    // Reads count holding registers from first at station.
    static ModbusRequest readRegisters(quint8 station, quint16 first, quint16 count);
    // Writes value to one holding register.
    static ModbusRequest writeRegister(quint8 station, quint16 reg, quint16 value);
    // Writes values to the holding registers from first on.
    static ModbusRequest writeRegisters(quint8 station, quint16 first, const QVector<quint16> &values);
    // Any other function with its data as given.
    static ModbusRequest other(quint8 station, quint8 function, const QByteArray &data);
    // The request an RTU frame (CRC last, not examined) carries: the four
    // register functions in their form, anything else as other(). Nothing
    // for fewer than four bytes.
    static std::optional<ModbusRequest> fromRtuFrame(const QByteArray &frame);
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
    // A read's registers, first to last; for a single write, the value its
    // echo gives back. Empty otherwise.
    QVector<quint16> registers;
    quint8 exceptionCode = 0; // for Exception
    // The station a frame came from (WrongStation), or the one asked.
    quint8 replyStation = 0;
    // The bytes as they went on the line, and the frame taken: the reply or
    // the bytes of a rejected one. For the monitor.
    QByteArray sent;
    QByteArray reply;
    // The reply's function code and data, whatever framed them.
    QByteArray replyPdu;
    // From the end of sending to the last byte of the reply; -1 without one.
    qint64 responseMs = -1;

    bool ok() const { return outcome == ModbusOutcome::Reply; }
    // Register index of a read reply, signed (two's complement) or not; 0
    // when the reply has none there.
    int value(int index, bool isSigned = false) const;
};

Q_DECLARE_METATYPE(ModbusRequest)
Q_DECLARE_METATYPE(ModbusResult)

// The outcome's short name as the recorder and the command line write it:
// "ok", "timeout", "crc", "exception", "station", "reply", "lost",
// "cancelled", "busy".
QString outcomeName(ModbusOutcome outcome);
// The meaning of an exception code in the tool's language.
QString exceptionMeaning(quint8 code);
