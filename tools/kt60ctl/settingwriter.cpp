#include "settingwriter.h"

#include "ctlexit.h"
#include "ctlsession.h"
#include "modulevalues.h"

#include <chrono>

namespace {

// The module takes up new line settings once its reply has left; the line
// gives it this long before the read-back.
constexpr std::chrono::milliseconds kSettleTime{50};

// Moves the line or the station to where the written setting took the
// module; false with why when the port does not open there.
bool follow(CtlSession &session, const ModuleValue &value, quint16 raw, QString *why)
{
    CtlLine::Settings s = session.line().settings();
    switch (value.kind) {
    case ValueKind::Address:
        // Address 0 reaches the module whatever its own address.
        if (session.station() != 0)
            session.setStation(raw);
        return true;
    case ValueKind::Rate:
        s.baud = moduleRates().value(raw);
        break;
    case ValueKind::Parity:
        s.parity = raw; // the same order: none, odd, even
        break;
    case ValueKind::StopBits:
        // The port has one or two; one and a half is met with two.
        s.stop = raw == 0 ? 0 : 1;
        break;
    default:
        return true;
    }
    session.line().pause(kSettleTime);
    QString reason;
    if (!session.line().open(s, &reason)) {
        *why = QStringLiteral("%1 cannot be opened at %2 to follow the module: %3")
                   .arg(session.portName(), CtlSession::lineText(s), reason);
        return false;
    }
    return true;
}

} // namespace

void noteModuleMoved(CtlSession &session, const ModuleValue &value, quint16 before, quint16 raw)
{
    if (before == raw)
        return;
    const QString now = valueText(value.kind, raw);
    switch (value.kind) {
    case ValueKind::Address:
        session.note(QStringLiteral("the module answers at address %1 now (--address %1)").arg(now));
        break;
    case ValueKind::Rate:
        session.note(QStringLiteral("the module listens at %1 bit/s now (--baud %1)").arg(now));
        break;
    case ValueKind::Parity:
        session.note(QStringLiteral("the module's parity is %1 now (--parity %1)").arg(now));
        break;
    default:
        break;
    }
}

QString settingResultName(SettingResult::Kind kind)
{
    switch (kind) {
    case SettingResult::Kind::Written: return QStringLiteral("written");
    case SettingResult::Kind::AlreadyEqual: return QStringLiteral("already equal");
    case SettingResult::Kind::Failed: break;
    }
    return QStringLiteral("failed");
}

SettingResult putSetting(CtlSession &session, const ModuleValue &value, quint16 raw, bool skipWhenEqual)
{
    SettingResult result;
    const auto fail = [&result](int code, const QString &error) {
        result.kind = SettingResult::Kind::Failed;
        result.exitCode = code;
        result.error = error;
        return result;
    };
    QVector<quint16> values;
    ModbusResult r = session.readRegisters(value.reg, 1, values);
    if (!r.ok()) {
        return fail(exitCodeFor(r.outcome),
                    QStringLiteral("read %1 before writing: %2").arg(value.name, CtlSession::describe(r)));
    }
    result.before = values.first();
    result.readBefore = true;
    if (skipWhenEqual && result.before == raw) {
        result.kind = SettingResult::Kind::AlreadyEqual;
        result.readBack = raw;
        return result;
    }

    ModbusRequest write = ModbusRequest::writeRegister(quint8(session.station()), value.reg, raw);
    write.completion = ModbusRequest::Completion::Immediate;
    r = session.line().transact(write);
    const QString what = QStringLiteral("write %1 %2").arg(value.name, valueText(value.kind, raw));
    if (!r.ok()) {
        QString error = QStringLiteral("%1: %2").arg(what, CtlSession::describe(r));
        if (r.outcome != ModbusOutcome::Exception)
            error += QStringLiteral("; the module may hold the old value or the new one");
        return fail(exitCodeFor(r.outcome), error);
    }
    // The echo of a single write is the request itself, the station aside.
    if (r.reply.mid(1, 5) != write.frame.mid(1, 5)) {
        return fail(kExitRejected, QStringLiteral("%1: the module's echo differs from the request (%2)")
                                       .arg(what, ModbusMaster::runText(r.reply, r.reply.size())));
    }

    QString why;
    if (!follow(session, value, raw, &why))
        return fail(kExitPort, QStringLiteral("%1: written, but %2").arg(what, why));

    r = session.readRegisters(value.reg, 1, values);
    if (!r.ok()) {
        return fail(exitCodeFor(r.outcome),
                    QStringLiteral("%1: written, but the read-back came to %2").arg(what, CtlSession::describe(r)));
    }
    result.readBack = values.first();
    if (result.readBack != raw) {
        return fail(kExitRejected,
                    QStringLiteral("%1: the module reads back %2").arg(what, valueText(value.kind, result.readBack)));
    }
    result.kind = SettingResult::Kind::Written;
    return result;
}
