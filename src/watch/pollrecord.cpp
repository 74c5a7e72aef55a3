/*
 * Turns a finished read into a poll record: fromResult copies the request's details and decodes
 * the registers through fromRegister, and fault and outcomeText derive their answers from those
 * channel states, so a reply with a sensor fault keeps the outcome Reply.
 */
#include "pollrecord.h"

#include "valuecodec.h"

ChannelReading ChannelReading::fromRegister(quint16 value)
{
    ChannelReading r;
    // High byte first, as a signed number of tenths: 0x00EB is 235, so 23.5 degrees.
    const int v = signedValue(quint8(value >> 8), quint8(value & 0xFF));
    if (v == kTemperatureFault) {
        r.state = State::Fault;
    } else {
        r.state = State::Value;
        r.tenths = v;
    }
    return r;
}

bool PollRecord::fault() const
{
    return outcome == ModbusOutcome::Reply
           && (channel[0].state == ChannelReading::State::Fault
               || channel[1].state == ChannelReading::State::Fault);
}

QString PollRecord::outcomeText() const
{
    switch (outcome) {
    case ModbusOutcome::Reply:
        return fault() ? QStringLiteral("fault") : QStringLiteral("ok");
    case ModbusOutcome::LineLost:
    case ModbusOutcome::Cancelled:
        return QStringLiteral("lost");
    default:
        return outcomeName(outcome);
    }
}

PollRecord PollRecord::fromResult(const ModbusResult &result, const QDateTime &time, qint64 steadyMs)
{
    PollRecord r;
    r.requestId = result.id;
    r.station = result.request.station;
    r.time = time;
    r.steadyMs = steadyMs;
    r.outcome = result.outcome;
    r.responseMs = result.responseMs;
    if (result.ok()) {
        // A shorter reply leaves the channels it lacks Missing; registers past the second are
        // ignored.
        for (int i = 0; i < std::min(int(result.registers.size()), 2); ++i)
            r.channel[i] = ChannelReading::fromRegister(result.registers.at(i));
    }
    return r;
}
