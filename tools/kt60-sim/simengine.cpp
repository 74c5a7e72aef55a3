/*
 * Answers Modbus RTU requests for reads and writes from a small register bank. A request passes
 * through answer(), which checks CRC and station and picks a handler by function code, and then
 * through disguise(), which alters the formed reply if the settings ask for it. Registers live in
 * m_config, while the m_active values hold the address and line settings in force. A write to
 * those changes m_config at once and the active copies only in applyPending(), so the caller must
 * send the reply first.
 */
#include "simengine.h"

#include "frame.h"
#include "moduleratetable.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// rateForIndex() checks an index against kRateCount alone, so the table must have just that many
// entries.
static_assert(kModuleRates.size() == size_t(SimEngine::kRateCount));

// The module answers at most 125 registers per read and 123 per write, as
// Modbus allows.
constexpr int kMaxRead = 125;
constexpr int kMaxWrite = 123;

// A register added here stays unmapped until isMapped() lists it, and needs a case in
// readRegister() to read as anything but 0.
enum Reg : quint16 {
    kRegZero0 = 0x0000,
    kRegAddress = 0x0001,
    kRegZero2 = 0x0002,
    kRegRate = 0x0003,
    kRegZero4 = 0x0004,
    kRegBoard = 0x0005,
    kRegStop = 0x0008,
    kRegParity = 0x0009,
    kRegId = 0x0021,
    kRegCh1 = 0x0028,
    kRegCh2 = 0x0029,
    kRegOffset1 = 0x01F4,
    kRegOffset2 = 0x01F5,
    kRegType1 = 0x0258,
    kRegType2 = 0x0259,
};

quint16 word(const QByteArray &b, int at)
{
    // The quint8 casts keep bytes from 0x80 up from being sign-extended into the other half. Bytes
    // 0x01 0xF4 give 500.
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

void appendWord(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

qint16 clampTenths(int v)
{
    // A sum that leaves 16 bits would wrap into a wrong sign; the module pins it.
    return qint16(std::clamp(v, -32768, 32767));
}

} // namespace

int SimEngine::rateForIndex(int index)
{
    return index >= 0 && index < kRateCount ? kModuleRates[size_t(index)] : 0;
}

int SimEngine::indexForRate(int rate)
{
    return ::rateIndex(rate);
}

SimEngine::SimEngine() : SimEngine(Config{}) {}

// The noise stream takes the configured address as its module number, so modules sharing a seed
// but not an address wander differently. A later address write does not reseed it.
SimEngine::SimEngine(const Config &config)
    : m_config(config),
      m_activeAddress(config.address),
      m_activeRateIndex(config.rateIndex),
      m_activeStopIndex(config.stopIndex),
      m_activeParityIndex(config.parityIndex),
      m_noise(config.seed, SimDice::kTemperatureNoise, unsigned(config.address))
{
    const auto started = std::chrono::steady_clock::now();
    m_clock = [started] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    };
}

bool SimEngine::isMapped(quint16 reg, Access *access)
{
    Access a = Access::ReadOnly;
    bool mapped = true;
    switch (reg) {
    // 0000, 0002 and 0004 read as zero so that the scan probe, a read of
    // 0000..0004, gets a normal reply.
    case kRegZero0: case kRegZero2: case kRegZero4:
    case kRegBoard: case kRegId: case kRegCh1: case kRegCh2:
        break;
    case kRegAddress: case kRegRate: case kRegStop: case kRegParity:
    case kRegOffset1: case kRegOffset2: case kRegType1: case kRegType2:
        a = Access::Writable;
        break;
    default:
        mapped = false;
    }
    // An unmapped register reports ReadOnly too, so only the return value tells whether it exists.
    if (access)
        *access = a;
    return mapped;
}

quint16 SimEngine::channelRegister(int ch)
{
    // A channel in fault returns before the dice are thrown, and neither its offset nor the noise
    // touches the fault value.
    if (ch == 1 ? m_config.ch1Fault : m_config.ch2Fault)
        return kSensorFault;
    const SimWave &wave = ch == 1 ? m_config.wave1 : m_config.wave2;
    double tenths = wave.isMoving() ? wave.tenthsAt(m_clock()) : channelBase(ch);
    if (m_config.noiseTenths > 0)
        tenths += m_config.noiseTenths * m_noise.gaussian();
    // To the register's tenths first, so that the offset adds to what the
    // sensor gave as the module does.
    const int reading = int(std::lround(std::clamp(tenths, -32768.0, 32767.0)));
    // With a reading of 3 and an offset of -8 the sum is -5, which goes out as 0xFFFB in two's
    // complement.
    return quint16(clampTenths(reading + (ch == 1 ? m_config.offset1 : m_config.offset2)));
}

quint16 SimEngine::readRegister(quint16 reg, bool *ok)
{
    const bool mapped = isMapped(reg);
    if (ok)
        *ok = mapped;
    // Registers that read as zero and unmapped ones both end in the default; only *ok tells them
    // apart. Address and line settings come from m_config, so a written value reads back even
    // before it is in force.
    switch (reg) {
    case kRegAddress: return quint16(m_config.address);
    case kRegRate: return quint16(m_config.rateIndex);
    case kRegBoard: return quint16(m_config.boardTenths);
    case kRegStop: return quint16(m_config.stopIndex);
    case kRegParity: return quint16(m_config.parityIndex);
    case kRegId: return m_config.hardwareId;
    case kRegCh1: return channelRegister(1);
    case kRegCh2: return channelRegister(2);
    case kRegOffset1: return quint16(m_config.offset1);
    case kRegOffset2: return quint16(m_config.offset2);
    case kRegType1: return quint16(m_config.type1);
    case kRegType2: return quint16(m_config.type2);
    default: return 0;
    }
}

void SimEngine::setChannelBase(int ch, qint16 tenths)
{
    (ch == 1 ? m_config.ch1Tenths : m_config.ch2Tenths) = tenths;
}

qint16 SimEngine::channelBase(int ch) const
{
    return ch == 1 ? m_config.ch1Tenths : m_config.ch2Tenths;
}

quint8 SimEngine::checkWrite(quint16 reg, quint16 value) const
{
    // Read-only registers are refused with the same code as unmapped ones.
    Access access = Access::ReadOnly;
    if (!isMapped(reg, &access) || access != Access::Writable)
        return kIllegalAddress;
    switch (reg) {
    case kRegAddress: return value >= 1 && value <= 247 ? 0 : kIllegalValue;
    case kRegRate: return value < kRateCount ? 0 : kIllegalValue;
    case kRegStop:
    case kRegParity: return value <= 2 ? 0 : kIllegalValue;
    case kRegType1:
    case kRegType2: return value <= 1 ? 0 : kIllegalValue;
    default: return 0; // offsets take any signed value
    }
}

void SimEngine::writeRegister(quint16 reg, quint16 value)
{
    // The echo has gone out as for any write; the module goes on as it was.
    if (m_config.keepLine
        && (reg == kRegAddress || reg == kRegRate || reg == kRegStop || reg == kRegParity))
        return;
    if (m_config.keepOffsets && (reg == kRegOffset1 || reg == kRegOffset2))
        return;
    switch (reg) {
    // Only m_config changes here. The active address stays, so the reply to this very request
    // still carries the old one.
    case kRegAddress: m_config.address = value; m_pending = true; break;
    case kRegRate: m_config.rateIndex = value; m_pending = true; break;
    case kRegStop: m_config.stopIndex = value; m_pending = true; break;
    case kRegParity: m_config.parityIndex = value; m_pending = true; break;
    case kRegOffset1: m_config.offset1 = qint16(value); break;
    case kRegOffset2: m_config.offset2 = qint16(value); break;
    case kRegType1: m_config.type1 = value; break;
    case kRegType2: m_config.type2 = value; break;
    default: break;
    }
}

void SimEngine::applyPending()
{
    m_activeAddress = m_config.address;
    m_activeRateIndex = m_config.rateIndex;
    m_activeStopIndex = m_config.stopIndex;
    m_activeParityIndex = m_config.parityIndex;
    m_pending = false;
}

QByteArray SimEngine::exceptionReply(quint8 function, quint8 code) const
{
    QByteArray r;
    r.append(char(m_activeAddress));
    // The high bit marks an exception: a refused 0x03 comes back as 0x83.
    r.append(char(function | 0x80));
    r.append(char(code));
    return appendCrc(r);
}

QByteArray SimEngine::handleRequest(const QByteArray &request)
{
    return disguise(answer(request));
}

QByteArray SimEngine::disguise(QByteArray reply) const
{
    if (reply.isEmpty())
        return reply;
    // Kept for the comparison below, since a setting may leave the reply as it was, such as a
    // replyAddress equal to the active address.
    const QByteArray formed = reply;
    if (m_config.replyAddress >= 0)
        reply[0] = char(m_config.replyAddress);
    // The reply then seems to stop short of its data: a master that frames
    // by the count waits for two bytes that never come.
    if (m_config.badCount && quint8(reply.at(1)) == 0x03)
        reply[2] = char(quint8(reply.at(2)) + 2);
    if (reply == formed)
        return reply;
    // The old CRC no longer fits the changed bytes. A new one is put on, so that the receiver
    // meets the altered field and not a CRC error.
    reply.chop(2);
    return appendCrc(reply);
}

QByteArray SimEngine::answer(const QByteArray &request)
{
    // Address, function and CRC at least; anything shorter is line noise.
    if (request.size() < 4 || !CheckCRC(request, int(request.size())))
        return {};
    const int station = quint8(request.at(0));
    // Station 0 is accepted whatever the module's own address, and it gets a reply like any other
    // request.
    if (station != 0 && station != m_activeAddress)
        return {};
    const quint8 function = quint8(request.at(1));
    // This comes before the function is looked at, so a forced exception also keeps writes from
    // taking effect.
    if (m_config.forcedException)
        return exceptionReply(function & 0x7F, m_config.forcedException);
    switch (function) {
    case 0x03: return readHolding(request);
    case 0x06: return writeSingle(request);
    case 0x10: return writeMultiple(request);
    default: return exceptionReply(function & 0x7F, kIllegalFunction);
    }
}

QByteArray SimEngine::readHolding(const QByteArray &frame)
{
    // Address, function, two-byte start, two-byte count and CRC make exactly 8 bytes.
    if (frame.size() != 8)
        return exceptionReply(0x03, kIllegalValue);
    const quint16 start = word(frame, 2);
    const quint16 count = word(frame, 4);
    if (count == 0 || count > kMaxRead)
        return exceptionReply(0x03, kIllegalValue);
    QByteArray r;
    r.append(char(m_activeAddress));
    r.append(char(0x03));
    // At most 125 * 2 = 250, so the count fits its byte.
    r.append(char(count * 2));
    for (int i = 0; i < count; ++i) {
        // Held as an int so that it cannot wrap: start 0xFFFF with count 2 reaches 0x10000 and is
        // refused, where a quint16 would go on at register 0.
        const int reg = start + i;
        bool ok = false;
        const quint16 v = reg <= 0xFFFF ? readRegister(quint16(reg), &ok) : 0;
        // One unmapped register refuses the whole read, and the words gathered so far are thrown
        // away.
        if (!ok)
            return exceptionReply(0x03, kIllegalAddress);
        appendWord(r, v);
    }
    return appendCrc(r);
}

QByteArray SimEngine::writeSingle(const QByteArray &frame)
{
    if (frame.size() != 8)
        return exceptionReply(0x06, kIllegalValue);
    const quint16 reg = word(frame, 2);
    const quint16 value = word(frame, 4);
    if (const quint8 code = checkWrite(reg, value))
        return exceptionReply(0x06, code);
    // The echo goes out with the address the module answered under.
    QByteArray r = frame.left(6);
    // Matters for a request to station 0, whose copied first byte would be 0.
    r[0] = char(m_activeAddress);
    writeRegister(reg, value);
    return appendCrc(r);
}

QByteArray SimEngine::writeMultiple(const QByteArray &frame)
{
    // Nine bytes are the frame without data; the check must come before byte 6 is read.
    if (frame.size() < 9)
        return exceptionReply(0x10, kIllegalValue);
    const quint16 start = word(frame, 2);
    const quint16 count = word(frame, 4);
    const int bytes = quint8(frame.at(6));
    // The byte count must agree with both the register count and the frame: 2 registers need bytes
    // = 4 and a frame of 13.
    if (count == 0 || count > kMaxWrite || bytes != count * 2 || frame.size() != 9 + bytes)
        return exceptionReply(0x10, kIllegalValue);
    // All registers are checked before any is written, so that a refused
    // request changes nothing; a bad register outranks a bad value, as Modbus
    // orders its exceptions.
    if (start + count - 1 > 0xFFFF)
        return exceptionReply(0x10, kIllegalAddress);
    // A bad value is remembered while the search goes on, and an illegal address ends it. A bad
    // value in the first register and an unmapped second one thus give 0x02.
    quint8 worst = 0;
    for (int i = 0; i < count && worst != kIllegalAddress; ++i) {
        if (const quint8 code = checkWrite(quint16(start + i), word(frame, 7 + 2 * i)))
            worst = code;
    }
    if (worst)
        return exceptionReply(0x10, worst);
    for (int i = 0; i < count; ++i)
        writeRegister(quint16(start + i), word(frame, 7 + 2 * i));
    // The reply names the start and count only, not the values written.
    QByteArray r;
    r.append(char(m_activeAddress));
    r.append(char(0x10));
    appendWord(r, start);
    appendWord(r, count);
    return appendCrc(r);
}
