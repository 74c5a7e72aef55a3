#include "settingwriter.h"

#include "modbusframer.h"

#include "ctlexit.h"
#include "ctlsession.h"
#include "moduleregisters.h"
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
    ModuleSession::Settings s = session.line().settings();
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
    case SettingResult::Kind::NotFollowed: return QStringLiteral("written, not followed");
    case SettingResult::Kind::Failed: break;
    }
    return QStringLiteral("failed");
}

QString refusedStation(CtlSession &session, const QString &command)
{
    if (session.station() != 0 || session.options().broadcast)
        return QString();
    return QStringLiteral("%1: address 0 reaches every module on the bus, and each takes the write; "
                          "--broadcast writes to all of them")
        .arg(command);
}

namespace {

// "station 7 at 19200 8N1"
QString whereText(CtlSession &session)
{
    return QStringLiteral("station %1 at %2").arg(session.station()).arg(CtlSession::lineText(session.line().settings()));
}

// Before a module takes the new address: anything that answers there is
// another module, and the two would then share it. Empty when the address is
// free; otherwise why the write does not go, with its exit status.
QString addressTaken(CtlSession &session, const QString &what, quint16 address, int *exitCode)
{
    ModbusRequest probe = ModbusRequest::readRegisters(quint8(address), registerNumber(ModuleRegister::Address), 1);
    probe.completion = ModbusRequest::Completion::Immediate;
    const ModbusResult r = session.line().transact(probe);
    switch (r.outcome) {
    case ModbusOutcome::Timeout:
        return QString();
    case ModbusOutcome::Reply:
    case ModbusOutcome::Exception:
    case ModbusOutcome::CrcError:
    case ModbusOutcome::WrongStation:
    case ModbusOutcome::WrongReply:
        *exitCode = kExitRejected;
        return QStringLiteral("%1: station %2 answers already (%3); two modules would share the address. "
                              "--force writes it all the same")
            .arg(what)
            .arg(address)
            .arg(CtlSession::describe(r));
    case ModbusOutcome::LineLost:
    case ModbusOutcome::Cancelled:
    case ModbusOutcome::QueueFull:
        break;
    }
    *exitCode = exitCodeFor(r.outcome);
    return QStringLiteral("%1: station %2 could not be checked for another module: %3")
        .arg(what)
        .arg(address)
        .arg(CtlSession::describe(r));
}

} // namespace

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

    const QString what = QStringLiteral("write %1 %2").arg(value.name, valueText(value.kind, raw));
    if (value.kind == ValueKind::Address && raw != result.before && int(raw) != session.station()
        && !session.options().force) {
        int code = kExitDone;
        const QString taken = addressTaken(session, what, raw, &code);
        if (!taken.isEmpty())
            return fail(code, taken);
    }

    ModbusRequest write = ModbusRequest::writeRegister(quint8(session.station()), value.reg, raw);
    write.completion = ModbusRequest::Completion::Immediate;
    r = session.line().transact(write);
    if (!r.ok()) {
        QString error = QStringLiteral("%1: %2").arg(what, CtlSession::describe(r));
        if (r.outcome != ModbusOutcome::Exception)
            error += QStringLiteral("; the module may hold the old value or the new one");
        return fail(exitCodeFor(r.outcome), error);
    }
    // The echo of a single write is the request itself.
    if (r.replyPdu != requestPdu(write)) {
        return fail(kExitRejected, QStringLiteral("%1: the module's echo differs from the request (%2)")
                                       .arg(what, ModbusMaster::runText(r.reply, r.reply.size())));
    }

    const bool movesLine =
        value.kind == ValueKind::Rate || value.kind == ValueKind::Parity || value.kind == ValueKind::StopBits;
    if (movesLine && raw != result.before && !session.line().canSetLine()) {
        result.kind = SettingResult::Kind::NotFollowed;
        result.exitCode = kExitFollowByHand;
        result.error = QStringLiteral("%1: written, but the line settings of %2 are the server's: change its side "
                                      "by hand to follow the module (the read-back was not tried)")
                           .arg(what, session.portName());
        return result;
    }

    const ModuleSession::Settings oldLine = session.line().settings();
    const int oldStation = session.station();
    QString why;
    if (!follow(session, value, raw, &why))
        return fail(kExitPort, QStringLiteral("%1: written, but %2").arg(what, why));

    r = session.readRegisters(value.reg, 1, values);
    if (!r.ok() && movesModule(value.reg) && result.before != raw) {
        // The module took the write but is not where it said it would be:
        // once at its old settings, so that what is said of it is true.
        const QString there = whereText(session);
        session.setStation(oldStation);
        if (session.line().settings().baud != oldLine.baud || session.line().settings().parity != oldLine.parity
            || session.line().settings().stop != oldLine.stop) {
            session.line().pause(kSettleTime);
            if (!session.line().open(oldLine, &why))
                return fail(kExitPort, QStringLiteral("%1: acknowledged, but no answer at %2, and the port does not "
                                                      "open again at %3: %4")
                                           .arg(what, there, CtlSession::lineText(oldLine), why));
        }
        const ModbusResult old = session.readRegisters(value.reg, 1, values);
        if (old.ok()) {
            result.readBack = values.first();
            return fail(kExitRejected, QStringLiteral("%1: acknowledged, but the module does not answer at %2 (%3); "
                                                      "it answers at its old %4, where %5 reads %6")
                                           .arg(what, there, CtlSession::describe(r), whereText(session), value.name,
                                                valueText(value.kind, result.readBack)));
        }
        return fail(exitCodeFor(r.outcome), QStringLiteral("%1: acknowledged, but the module answers neither at %2 "
                                                           "(%3) nor at its old %4")
                                                .arg(what, there, CtlSession::describe(r), whereText(session)));
    }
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
