#pragma once

#include "modbusrequest.h"

// The exit status of kt60ctl, as --help and the manual page give it.
enum CtlExit {
    kExitDone = 0,
    kExitUsage = 1,
    kExitPort = 2,
    kExitNoAnswer = 3,
    kExitRejected = 4,
    kExitValue = 5,
    // A write of the rate, parity or stop bits went to a module behind raw
    // TCP or a Modbus TCP gateway: written, but the line is the server's,
    // which must be changed by hand to reach the module again.
    kExitFollowByHand = 6,
    // test: the module failed the plan (a limit, or a reply amiss).
    kExitPlanFailed = 7,
    // watch with limits: some value went beyond its limit during the run
    // (also when a stop signal ended it).
    kExitAlarm = 7,
    // test, records: the records cannot be opened or written.
    kExitRecords = 8,
    // Ended by a stop signal before it was done: 128 and the signal's number
    // (130 for Ctrl-C). watch ends so by design, with kExitDone.
    kExitSignalBase = 128,
};

// The status of a request that came to outcome; kExitDone for a reply.
inline int exitCodeFor(ModbusOutcome outcome)
{
    switch (outcome) {
    case ModbusOutcome::Reply:
        return kExitDone;
    case ModbusOutcome::Exception:
    case ModbusOutcome::CrcError:
    case ModbusOutcome::WrongStation:
    case ModbusOutcome::WrongReply:
        return kExitRejected;
    case ModbusOutcome::Timeout:
    case ModbusOutcome::LineLost:
    case ModbusOutcome::Cancelled:
    case ModbusOutcome::QueueFull:
        break;
    }
    return kExitNoAnswer;
}
