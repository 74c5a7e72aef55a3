#pragma once

#include "modbusrequest.h"

#include <QDateTime>
#include <QString>

// One channel of one poll: a reading in tenths of a degree, the module's
// sensor fault (register value F800), or nothing (the poll failed).
struct ChannelReading
{
    enum class State : quint8 { Missing, Value, Fault };

    State state = State::Missing;
    int tenths = 0; // for Value

    bool hasValue() const { return state == State::Value; }
    double celsius() const { return tenths / 10.0; }

    static ChannelReading fromRegister(quint16 value);
};

// What one poll of both channels came to.
struct PollRecord
{
    quint64 requestId = 0;
    quint8 station = 0;     // the station asked, whose reply this is
    QDateTime time;         // local wall-clock time when the poll went on the line
    qint64 steadyMs = 0;    // the same moment on a steady clock (ContinuousReader::clockMs)
    ModbusOutcome outcome = ModbusOutcome::Cancelled;
    ChannelReading channel[2];
    qint64 responseMs = -1; // from the end of sending to the reply; -1 without one
    // The alarms in force after this poll, as the recording writes them
    // ("ch1-high ch2-low"); empty without any.
    QString alarm;

    // A good reply in which a channel reads the sensor fault.
    bool fault() const;
    // The outcome as a recording names it: "ok", "fault", "timeout", "crc",
    // "exception", "station", "reply", "lost" (also for a poll cut off by the
    // port's closing) or "busy".
    QString outcomeText() const;

    // The record of a finished two-register read of the channels.
    static PollRecord fromResult(const ModbusResult &result, const QDateTime &time, qint64 steadyMs);
};
