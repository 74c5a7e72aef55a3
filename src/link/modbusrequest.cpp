/*
 * Builds requests in register terms, recovers them from raw RTU frames, and turns results into
 * values and text. The factories share one helper and fill in only what their function needs. The
 * frame parser goes through the same factories, so a parsed request has the same form as one built
 * directly. Nothing here keeps state or checks a station, address or count against protocol
 * limits.
 */
#include "modbusrequest.h"

#include "frame.h"
#include "registerwords.h"

#include <QCoreApplication>

namespace {
// Whatever is not set here keeps the struct's defaults: completion after the idle gap, and the
// master's own time-out and grace.
ModbusRequest base(quint8 station, quint8 function)
{
    ModbusRequest r;
    r.station = station;
    r.function = function;
    return r;
}
} // namespace

ModbusRequest ModbusRequest::readRegisters(quint8 station, quint16 first, quint16 count)
{
    ModbusRequest r = base(station, kReadHolding);
    r.first = first;
    r.count = count;
    return r;
}

ModbusRequest ModbusRequest::writeRegister(quint8 station, quint16 reg, quint16 value)
{
    ModbusRequest r = base(station, kWriteSingle);
    r.first = reg;
    r.count = 1;
    r.values = {value};
    return r;
}

ModbusRequest ModbusRequest::writeRegisters(quint8 station, quint16 first, const QVector<quint16> &values)
{
    ModbusRequest r = base(station, kWriteMultiple);
    r.first = first;
    r.count = quint16(values.size());
    r.values = values;
    return r;
}

ModbusRequest ModbusRequest::other(quint8 station, quint8 function, const QByteArray &data)
{
    ModbusRequest r = base(station, function);
    r.data = data;
    return r;
}

std::optional<ModbusRequest> ModbusRequest::fromRtuFrame(const QByteArray &frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    const quint8 station = quint8(frame.at(0));
    const quint8 function = quint8(frame.at(1));
    // Four bytes are station, function and CRC, so an 8-byte frame leaves 4 bytes of data and a
    // 4-byte one leaves none.
    const QByteArray data = frame.mid(2, frame.size() - 4);
    switch (function) {
    case kReadHolding:
    case kReadInput:
        if (data.size() == 4) {
            ModbusRequest r = readRegisters(station, wordAt(data, 0), wordAt(data, 2));
            // readRegisters sets function 03; putting the frame's own code back keeps a 04 request
            // a 04.
            r.function = function;
            return r;
        }
        break;
    case kWriteSingle:
        if (data.size() == 4)
            return writeRegister(station, wordAt(data, 0), wordAt(data, 2));
        break;
    // Two registers, for example, need a byte count of 4 and 9 bytes of data.
    case kWriteMultiple:
        // First, count, byte count, the values: all of them agreeing.
        if (data.size() >= 5 && wordAt(data, 2) * 2 == quint8(data.at(4)) && data.size() == 5 + quint8(data.at(4))) {
            QVector<quint16> values;
            for (int i = 5; i + 1 < data.size(); i += 2)
                values.append(wordAt(data, i));
            return writeRegisters(station, wordAt(data, 0), values);
        }
        break;
    default:
        break;
    }
    // A register function whose data does not fit its form also ends here, its bytes kept as they
    // came.
    return other(station, function, data);
}

int ModbusResult::value(int index, bool isSigned) const
{
    // This 0 looks the same as a register holding 0.
    if (index < 0 || index >= registers.size())
        return 0;
    const quint16 w = registers.at(index);
    // 0xFFFF gives -1 signed and 65535 unsigned.
    return isSigned ? int(qint16(w)) : int(w);
}

QString outcomeName(ModbusOutcome outcome)
{
    switch (outcome) {
    case ModbusOutcome::Reply: return QStringLiteral("ok");
    case ModbusOutcome::Timeout: return QStringLiteral("timeout");
    case ModbusOutcome::CrcError: return QStringLiteral("crc");
    case ModbusOutcome::Exception: return QStringLiteral("exception");
    case ModbusOutcome::WrongStation: return QStringLiteral("station");
    case ModbusOutcome::WrongReply: return QStringLiteral("reply");
    case ModbusOutcome::LineLost: return QStringLiteral("lost");
    case ModbusOutcome::Cancelled: return QStringLiteral("cancelled");
    case ModbusOutcome::QueueFull: return QStringLiteral("busy");
    }
    return QString();
}

QString exceptionMeaning(quint8 code)
{
    // The Chinese texts are also the lookup keys for translations, under the context ModbusMaster;
    // changing one here detaches its existing translations.
    switch (code) {
    case 0x01: return QCoreApplication::translate("ModbusMaster", "非法功能码");
    case 0x02: return QCoreApplication::translate("ModbusMaster", "非法数据地址");
    case 0x03: return QCoreApplication::translate("ModbusMaster", "非法数据值");
    case 0x04: return QCoreApplication::translate("ModbusMaster", "从站设备故障");
    case 0x0B: return QCoreApplication::translate("ModbusMaster", "网关目标设备无响应");
    default: return QCoreApplication::translate("ModbusMaster", "未知异常");
    }
}
