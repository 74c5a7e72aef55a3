#include "modbusrequest.h"

#include "frame.h"

#include <QCoreApplication>

ModbusRequest ModbusRequest::fromFrame(const QByteArray &frame)
{
    ModbusRequest r;
    r.frame = frame;
    switch (r.function()) {
    case 0x03:
    case 0x04:
        // Address, function, byte count, 2n data bytes, CRC.
        if (frame.size() >= 6) {
            const int count = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
            r.expectedLength = 5 + 2 * count;
        }
        break;
    case 0x05:
    case 0x06:
    case 0x0F:
    case 0x10:
        r.expectedLength = 8;
        break;
    default:
        r.expectedLength = -1;
        break;
    }
    return r;
}

namespace {
QByteArray frameOf(quint8 address, quint8 function, quint16 a, quint16 b)
{
    QByteArray frame;
    frame.append(char(address));
    frame.append(char(function));
    frame.append(char(a >> 8));
    frame.append(char(a & 0xFF));
    frame.append(char(b >> 8));
    frame.append(char(b & 0xFF));
    return appendCrc(frame);
}
} // namespace

ModbusRequest ModbusRequest::readRegisters(quint8 address, quint16 reg, quint16 count)
{
    return fromFrame(frameOf(address, 0x03, reg, count));
}

ModbusRequest ModbusRequest::writeRegister(quint8 address, quint16 reg, quint16 value)
{
    return fromFrame(frameOf(address, 0x06, reg, value));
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
    switch (code) {
    case 0x01: return QCoreApplication::translate("ModbusMaster", "非法功能码");
    case 0x02: return QCoreApplication::translate("ModbusMaster", "非法数据地址");
    case 0x03: return QCoreApplication::translate("ModbusMaster", "非法数据值");
    case 0x04: return QCoreApplication::translate("ModbusMaster", "从站设备故障");
    case 0x0B: return QCoreApplication::translate("ModbusMaster", "网关目标设备无响应");
    default: return QCoreApplication::translate("ModbusMaster", "未知异常");
    }
}
