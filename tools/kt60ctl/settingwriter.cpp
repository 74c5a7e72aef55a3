/*
 * Writes one setting of the module and puts what came of it into words and an exit status.
 * putSetting() hands the hooks of a CtlSettingWrites to runSettingWrite(), and resultOf() turns
 * the outcome of that run into a SettingResult. The hooks carry requests over the session's line,
 * probe a new address, move the line or the station after the write, and look for the module at
 * its old place. What they learn on the way stays in members that resultOf() reads, so the same
 * object has to serve the run and its result. refusedStation() is for before such a write,
 * noteModuleMoved() for after it.
 */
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

const ModuleValue &valueOfRegister(quint16 reg)
{
    for (const ModuleValue &v : moduleValues()) {
        if (v.reg == reg)
            return v;
    }
    static const ModuleValue kNone;
    return kNone;
}

// Whether the written setting moves the line from where it is (the rate,
// parity or stop bits).
bool movesLine(const ModuleValue &value, quint16 raw, const ModuleSession::Settings &line)
{
    switch (value.kind) {
    case ValueKind::Rate:
        return moduleRates().value(raw) != line.baud;
    case ValueKind::Parity:
        return int(raw) != line.parity;
    case ValueKind::StopBits:
        // Codes other than 0 all stand for the port's 1, as in follow(). With stop at 1 a raw of 2
        // gives 1 != 1, so the line need not move.
        return (raw == 0 ? 0 : 1) != line.stop;
    default:
        // An address lands here too: it changes the station and leaves the line as it is, so it
        // can be followed even where the line cannot be set.
        return false;
    }
}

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
    // %1 stands twice in each text below and one arg() fills both: a now of 7 gives "at address 7
    // now (--address 7)".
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
    // putSetting() does not ask this itself, so a command has to do so before it writes. A station
    // other than 0 passes with or without --broadcast.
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
    // One register is read at the new address, not the present one; the value read does not
    // matter, only whether something answers.
    ModbusRequest probe = ModbusRequest::readRegisters(quint8(address), registerNumber(ModuleRegister::Address), 1);
    probe.completion = ModbusRequest::Completion::Immediate;
    const ModbusResult r = session.line().transact(probe);
    switch (r.outcome) {
    case ModbusOutcome::Timeout:
        return QString();
    // A damaged or wrong reply counts like a good one: something sent it, so the address is not
    // free.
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
        // These say nothing about the address, so the write is held back, with the status of the
        // outcome and not kExitRejected.
        break;
    }
    *exitCode = exitCodeFor(r.outcome);
    return QStringLiteral("%1: station %2 could not be checked for another module: %3")
        .arg(what)
        .arg(address)
        .arg(CtlSession::describe(r));
}

} // namespace

// The hooks hold this, so the object has to outlive them and stay in place. Each calls done before
// it returns, as the line waits for every request; whatever done starts runs inside the hook's own
// call.
SettingWrite::Hooks CtlSettingWrites::hooks()
{
    SettingWrite::Hooks hooks;
    hooks.submit = [this](const ModbusRequest &request, SettingWrite::ResultDone done) {
        done(m_session.line().transact(request));
    };
    if (!m_session.options().force) {
        hooks.checkAddress = [this](quint8 address, std::function<void(bool, const QString &)> done) {
            const ModuleValue *value = findModuleValue(QStringLiteral("address"));
            const QString what = QStringLiteral("write %1 %2").arg(value->name, valueText(value->kind, address));
            // done takes only a flag and a text, so the exit status waits in m_addressCode until
            // resultOf() meets Stage::AddressTaken.
            m_addressCode = kExitDone;
            const QString taken = addressTaken(m_session, what, address, &m_addressCode);
            done(taken.isEmpty(), taken);
        };
    }
    hooks.follow = [this](quint16 reg, quint16 raw, quint8, std::function<void(std::optional<quint8>, const QString &)> done) {
        // Kept before follow() changes them: lookBack needs the old line and station to return to.
        m_oldLine = m_session.line().settings();
        m_oldStation = m_session.station();
        m_reopenFailure.clear();
        m_notFollowed = false;
        QString why;
        if (!m_session.line().canSetLine() && movesLine(valueOfRegister(reg), raw, m_oldLine)) {
            // A failed reopening also ends in a done without a station; the flag lets resultOf()
            // tell the two apart.
            m_notFollowed = true;
            done(std::nullopt, QString());
            return;
        }
        if (!follow(m_session, valueOfRegister(reg), raw, &why)) {
            done(std::nullopt, why);
            return;
        }
        // The station for the read-back, as the session has it after follow(): going from 7 to 12
        // gives 12, while a session at 0 stays at 0.
        done(quint8(m_session.station()), QString());
    };
    hooks.lookBack = [this](quint16 reg, SettingWrite::ResultDone done) {
        // Has to come before the station and the line go back, or the text would name the old
        // place as the new one.
        m_there = whereText(m_session);
        m_session.setStation(m_oldStation);
        const ModuleSession::Settings now = m_session.line().settings();
        // After a change of address only, the line never moved and need not be opened again;
        // setting the station back is enough.
        if (now.baud != m_oldLine.baud || now.parity != m_oldLine.parity || now.stop != m_oldLine.stop) {
            m_session.line().pause(kSettleTime);
            QString why;
            if (!m_session.line().open(m_oldLine, &why)) {
                m_reopenFailure = why;
                // No request went out, so there is no result to pass on; a made-up Cancelled ends
                // the look, and m_reopenFailure keeps the real reason.
                ModbusResult closed;
                closed.outcome = ModbusOutcome::Cancelled;
                done(closed);
                return;
            }
        }
        ModbusRequest read = ModbusRequest::readRegisters(quint8(m_oldStation), reg, 1);
        read.completion = ModbusRequest::Completion::Immediate;
        // Line and station are left at the old place whether or not the module answers here;
        // resultOf() relies on that when it calls whereText().
        done(m_session.line().transact(read));
    };
    return hooks;
}

SettingResult CtlSettingWrites::resultOf(const ModuleValue &value, quint16 raw, const SettingWrite::Outcome &o) const
{
    SettingResult result;
    // A before of 0 can be a value read or none at all; readBefore tells which.
    result.readBefore = o.before.has_value();
    result.before = o.before.value_or(0);
    result.readBack = o.readBack.value_or(0);
    const auto fail = [&result](int code, const QString &error) {
        result.kind = SettingResult::Kind::Failed;
        result.exitCode = code;
        result.error = error;
        return result;
    };
    const ModbusResult &r = o.result;
    const QString what = QStringLiteral("write %1 %2").arg(value.name, valueText(value.kind, raw));
    switch (o.kind) {
    case SettingWrite::Kind::Written:
        result.kind = SettingResult::Kind::Written;
        return result;
    case SettingWrite::Kind::Equal:
        result.kind = SettingResult::Kind::AlreadyEqual;
        return result;
    case SettingWrite::Kind::Failed:
        break;
    }
    // The stage is looked at only for a failed run: it tells how far the write got, and so whether
    // the module may have changed.
    switch (o.stage) {
    case SettingWrite::Stage::None:
    case SettingWrite::Stage::ReadBefore:
        return fail(exitCodeFor(r.outcome),
                    QStringLiteral("read %1 before writing: %2").arg(value.name, CtlSession::describe(r)));
    case SettingWrite::Stage::AddressTaken:
        return fail(m_addressCode, o.why);
    case SettingWrite::Stage::Write: {
        QString error = QStringLiteral("%1: %2").arg(what, CtlSession::describe(r));
        // An exception is the module's own refusal. After a timeout, say, the request may have
        // been carried out and only the reply lost, so the text leaves both values open.
        if (r.outcome != ModbusOutcome::Exception)
            error += QStringLiteral("; the module may hold the old value or the new one");
        return fail(exitCodeFor(r.outcome), error);
    }
    case SettingWrite::Stage::Echo:
        return fail(kExitRejected, QStringLiteral("%1: the module's echo differs from the request (%2)")
                                       .arg(what, ModbusMaster::runText(r.reply, r.reply.size())));
    case SettingWrite::Stage::Follow:
        if (m_notFollowed) {
            result.kind = SettingResult::Kind::NotFollowed;
            result.exitCode = kExitFollowByHand;
            result.error = QStringLiteral("%1: written, but the line settings of %2 are the server's: change its "
                                          "side by hand to follow the module (the read-back was not tried)")
                               .arg(what, m_session.portName());
            return result;
        }
        return fail(kExitPort, QStringLiteral("%1: written, but %2").arg(what, o.why));
    case SettingWrite::Stage::NotThere:
        // The module took the write but is not where it said it would be.
        if (!m_reopenFailure.isEmpty()) {
            // This case goes first: lookBack asked nothing at the old place, and the last message
            // below would claim that the module did not answer there.
            return fail(kExitPort, QStringLiteral("%1: acknowledged, but no answer at %2, and the port does not "
                                                  "open again at %3: %4")
                                       .arg(what, m_there, CtlSession::lineText(m_oldLine), m_reopenFailure));
        }
        if (const std::optional<quint16> old = SettingWrite::registerValue(o.atBefore)) {
            result.readBack = *old;
            return fail(kExitRejected, QStringLiteral("%1: acknowledged, but the module does not answer at %2 (%3); "
                                                      "it answers at its old %4, where %5 reads %6")
                                           .arg(what, m_there, CtlSession::describe(r), whereText(m_session),
                                                value.name, valueText(value.kind, result.readBack)));
        }
        return fail(exitCodeFor(r.outcome), QStringLiteral("%1: acknowledged, but the module answers neither at %2 "
                                                           "(%3) nor at its old %4")
                                                .arg(what, m_there, CtlSession::describe(r), whereText(m_session)));
    case SettingWrite::Stage::ReadBack:
        return fail(exitCodeFor(r.outcome),
                    QStringLiteral("%1: written, but the read-back came to %2").arg(what, CtlSession::describe(r)));
    case SettingWrite::Stage::Mismatch:
        break;
    }
    return fail(kExitRejected,
                QStringLiteral("%1: the module reads back %2").arg(what, valueText(value.kind, result.readBack)));
}

SettingResult putSetting(CtlSession &session, const ModuleValue &value, quint16 raw, bool skipWhenEqual)
{
    CtlSettingWrites writes(session);
    SettingWrite::Setting setting;
    setting.station = quint8(session.station());
    setting.reg = value.reg;
    setting.value = raw;
    setting.skipWhenEqual = skipWhenEqual;
    setting.checkEcho = true;
    // The run is an argument, so it has ended before resultOf() begins and reads the members that
    // the hooks set.
    return writes.resultOf(value, raw, runSettingWrite(writes.hooks(), setting));
}
