#pragma once

#include "profile.h"
#include "settingwrite.h"

#include <QObject>
#include <QVector>

#include <functional>

struct ModuleValue;

// A settings profile put into the module setting by setting, in the order of
// the profile: each read, written only when it differs, read back (see
// SettingWrite). A setting that moves the module is followed, and the next
// goes to where it answers. The first failure ends the run: what follows
// would go to a module in an unknown state.
class ProfileRun : public QObject
{
    Q_OBJECT

public:
    struct Step
    {
        ProfileSetting setting;
        quint16 reg = 0;
        bool tried = false;
        SettingWrite::Outcome outcome;
    };

    explicit ProfileRun(SettingWrite::Hooks hooks, QObject *parent = nullptr);

    // stepDone(i) after each setting tried, done(ok) at the end, once.
    void start(quint8 station, const QVector<ProfileSetting> &settings, bool checkEcho,
               std::function<void(int index)> stepDone, std::function<void(bool ok)> done);
    bool isRunning() const { return m_write.isRunning() || m_running; }
    const QVector<Step> &steps() const { return m_steps; }
    // Where the module is spoken to now.
    quint8 station() const { return m_station; }

    // Waits for start()'s run: the event loop runs until it ends.
    bool wait();

private:
    void next();

    SettingWrite m_write;
    QVector<Step> m_steps;
    int m_index = 0;
    quint8 m_station = 1;
    bool m_checkEcho = false;
    bool m_running = false;
    bool m_ok = false;
    std::function<void(int)> m_stepDone;
    std::function<void(bool)> m_done;
};

// What a profile keeps of a module: its settings, then its id.
QVector<quint16> profileRegisters();
// Whether a profile can hold raw for value, and a module can take it again.
bool profileHolds(const ModuleValue &value, quint16 raw);
