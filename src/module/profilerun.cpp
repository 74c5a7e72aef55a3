/*
 * Puts a list of profile settings into a module one at a time through a single SettingWrite, and
 * tells which registers and values a profile can hold. start() resolves each name to a register,
 * then next() writes the step at m_index and is called again from that write's outcome, until the
 * steps run out or one fails.
 */
#include "profilerun.h"

#include "moduleregisters.h"
#include "modulevalues.h"

#include <QEventLoop>
#include <QJsonValue>

ProfileRun::ProfileRun(SettingWrite::Hooks hooks, QObject *parent)
    : QObject(parent), m_write(std::move(hooks), this)
{
}

void ProfileRun::start(quint8 station, const QVector<ProfileSetting> &settings, bool checkEcho,
                       std::function<void(int index)> stepDone, std::function<void(bool ok)> done)
{
    m_steps.clear();
    for (const ProfileSetting &s : settings) {
        const ModuleValue *v = findModuleValue(s.name);
        Step step;
        step.setting = s;
        step.reg = v ? v->reg : 0;
        m_steps.append(step);
    }
    m_index = 0;
    m_station = station;
    m_checkEcho = checkEcho;
    m_stepDone = std::move(stepDone);
    m_done = std::move(done);
    m_running = true;
    m_ok = false;
    next();
}

void ProfileRun::next()
{
    if (m_index >= m_steps.size()) {
        m_running = false;
        m_ok = true;
        m_done(true);
        return;
    }
    const Step &step = m_steps.at(m_index);
    SettingWrite::Setting s;
    s.station = m_station;
    s.reg = step.reg;
    s.value = step.setting.raw;
    s.checkEcho = m_checkEcho;
    m_write.start(s, [this](const SettingWrite::Outcome &outcome) {
        Step &done = m_steps[m_index];
        done.tried = true;
        done.outcome = outcome;
        // A step that moves the module changes where the rest go: if it takes station 1 to 5, the
        // next write is addressed to 5.
        m_station = outcome.station;
        if (m_stepDone)
            m_stepDone(m_index);
        if (outcome.kind == SettingWrite::Kind::Failed) {
            m_running = false;
            m_ok = false;
            m_done(false);
            return;
        }
        ++m_index;
        next();
    });
}

bool ProfileRun::wait()
{
    // A run that ended inside start(), as one with no settings does, is answered from m_ok without
    // a loop.
    if (m_running) {
        QEventLoop loop;
        const auto done = m_done;
        m_done = [&loop, done](bool ok) {
            done(ok);
            loop.quit();
        };
        loop.exec();
        // The wrapper refers to loop, which dies with this scope.
        m_done = nullptr;
    }
    return m_ok;
}

QVector<quint16> profileRegisters()
{
    QVector<quint16> regs;
    for (const QString &name : Profile::settingNames()) {
        if (const ModuleValue *v = findModuleValue(name))
            regs << v->reg;
    }
    regs << registerNumber(ModuleRegister::Id);
    return regs;
}

bool profileHolds(const ModuleValue &value, quint16 raw)
{
    // The value must survive the trip to JSON and back as the same number; a parse that gives
    // another one does not count.
    quint16 again = 0;
    return parseValueJson(value, valueJson(value.kind, raw), again, nullptr) && again == raw;
}
