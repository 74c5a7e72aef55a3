/*
 * Carries one setting through a chain of asynchronous steps: read() when the setting is to be read
 * first, then write(), written(), followed() and readBack(), each going on from the outcome of the
 * one before. A step that ends the run does so through finish(), directly or by way of fail(),
 * which hands over the m_outcome gathered so far. m_setting and m_outcome belong to the run under
 * way, so one object handles one run at a time.
 */
#include "settingwrite.h"

#include "modbusframer.h"
#include "moduleregisters.h"

#include <QEventLoop>

namespace {

constexpr quint16 kRegAddress = registerNumber(ModuleRegister::Address);
// The highest a station address can be in a frame.
constexpr quint16 kLastFrameStation = 0xFF;

ModbusRequest readRequest(quint8 station, quint16 reg)
{
    ModbusRequest r = ModbusRequest::readRegisters(station, reg, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

} // namespace

SettingWrite::SettingWrite(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks)) {}

std::optional<quint16> SettingWrite::registerValue(const ModbusResult &result)
{
    if (!result.ok() || result.registers.isEmpty())
        return std::nullopt;
    return result.registers.first();
}

void SettingWrite::start(const Setting &setting, Done done)
{
    m_setting = setting;
    m_outcome = Outcome();
    // Until a move has been followed, a failure reports the station the run began at.
    m_outcome.station = setting.station;
    m_done = std::move(done);
    m_running = true;
    m_moved = false;
    if (!setting.readFirst) {
        write();
        return;
    }
    m_hooks.submit(readRequest(setting.station, setting.reg), [this](const ModbusResult &r) { read(r); });
}

void SettingWrite::read(const ModbusResult &result)
{
    m_outcome.before = registerValue(result);
    if (!m_outcome.before) {
        fail(Stage::ReadBefore, result);
        return;
    }
    const quint16 value = m_setting.value;
    if (m_setting.skipWhenEqual && *m_outcome.before == value) {
        // The first read already showed the value, so it stands as the read-back with no second
        // request.
        m_outcome.readBack = value;
        finish(Kind::Equal);
        return;
    }
    // A new address where a module answers already would give two modules one.
    if (m_setting.reg == kRegAddress && value != *m_outcome.before && value != m_setting.station
        && value <= kLastFrameStation && m_hooks.checkAddress) {
        // The range test above keeps this cast exact; 261 would otherwise be asked about as 5.
        m_hooks.checkAddress(quint8(value), [this](bool free, const QString &why) {
            if (free)
                write();
            else
                fail(Stage::AddressTaken, ModbusResult(), why);
        });
        return;
    }
    write();
}

void SettingWrite::write()
{
    // A caller's own write replaces the single one, but the follow and the read-back still go by
    // reg and value.
    ModbusRequest w = m_setting.write.value_or(
        ModbusRequest::writeRegister(m_setting.station, m_setting.reg, m_setting.value));
    w.completion = ModbusRequest::Completion::Immediate;
    m_hooks.submit(w, [this](const ModbusResult &r) { written(r); });
}

void SettingWrite::written(const ModbusResult &result)
{
    if (!result.ok()) {
        fail(Stage::Write, result);
        return;
    }
    // The echo of a single write is the request itself.
    if (m_setting.checkEcho && result.replyPdu != requestPdu(result.request)) {
        fail(Stage::Echo, result);
        return;
    }
    // With no move to follow, the read-back goes to the same station, and m_moved stays false so
    // that a missing reply there ends as ReadBack, not NotThere.
    if (!movesModule(m_setting.reg) || !m_hooks.follow) {
        followed(m_setting.station, QString());
        return;
    }
    // Unread, the setting may have held anything: it is taken as moved.
    m_moved = !m_outcome.before || *m_outcome.before != m_setting.value;
    m_hooks.follow(m_setting.reg, m_setting.value, m_setting.station,
                   [this](std::optional<quint8> station, const QString &why) { followed(station, why); });
}

void SettingWrite::followed(std::optional<quint8> station, const QString &why)
{
    if (!station) {
        fail(Stage::Follow, ModbusResult(), why);
        return;
    }
    m_outcome.station = *station;
    m_hooks.submit(readRequest(*station, m_setting.reg), [this](const ModbusResult &r) { readBack(r); });
}

void SettingWrite::readBack(const ModbusResult &result)
{
    m_outcome.readBack = registerValue(result);
    if (!m_outcome.readBack && m_moved && m_hooks.lookBack) {
        // Acknowledged, but not where it said: once where it was, so that
        // what is said of the module is true.
        m_outcome.result = result;
        // The outcome's station is already the new one: after a move from 1 to 5 it is 5, and it
        // returns to 1 only if the module answers there. Either way the run ends as NotThere.
        m_hooks.lookBack(m_setting.reg, [this](const ModbusResult &atBefore) {
            m_outcome.atBefore = atBefore;
            if (atBefore.ok())
                m_outcome.station = m_setting.station;
            // Taken from m_outcome because the read-back's own result is a reference that need not
            // outlive its callback.
            fail(Stage::NotThere, m_outcome.result);
        });
        return;
    }
    if (!m_outcome.readBack) {
        fail(Stage::ReadBack, result);
        return;
    }
    if (*m_outcome.readBack != m_setting.value) {
        fail(Stage::Mismatch, result);
        return;
    }
    finish(Kind::Written);
}

void SettingWrite::fail(Stage stage, const ModbusResult &result, const QString &why)
{
    m_outcome.stage = stage;
    m_outcome.result = result;
    m_outcome.why = why;
    finish(Kind::Failed);
}

void SettingWrite::finish(Kind kind)
{
    m_outcome.kind = kind;
    m_running = false;
    // done may start the next run on this one.
    const Done done = std::move(m_done);
    // Copied because a start() from within done resets m_outcome while done may still be reading
    // its argument.
    const Outcome outcome = m_outcome;
    m_done = nullptr;
    done(outcome);
}

SettingWrite::Outcome runSettingWrite(const SettingWrite::Hooks &hooks, const SettingWrite::Setting &setting)
{
    SettingWrite run(hooks);
    QEventLoop loop;
    SettingWrite::Outcome outcome;
    bool ended = false;
    run.start(setting, [&](const SettingWrite::Outcome &o) {
        outcome = o;
        ended = true;
        loop.quit();
    });
    // The hooks may answer inside start(), and a quit() before exec() has no effect, so the loop
    // would then never end.
    if (!ended)
        loop.exec();
    return outcome;
}
