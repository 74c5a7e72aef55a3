#pragma once

#include "commissioning.h"
#include "profile.h"
#include "profilerun.h"
#include "readallrun.h"
#include "stationincrement.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class QAction;

// The settings profiles of the window's tools menu: "保存配置..." writes the
// module's settings, as last read, to a profile file (reading first what is
// not known yet); "写入配置..." puts a profile into the connected module
// register by register, reading each back, and reports what was written,
// what was already equal and what failed. With "站地址递增" each module
// written gets the next station address, and the window goes back to the
// line it started on, where the next new module answers.
class ProfileSession : public QObject
{
    Q_OBJECT

public:
    explicit ProfileSession(Commissioning *commissioning);

    void saveTo(const QString &path);
    void applyFrom(const QString &path);
    bool isBusy() const { return m_busy; }

    void setIncrement(bool on);
    bool increment() const { return m_increment.isOn(); }
    // Modules written in full with the current profile file since it was
    // first written or the increment was switched on.
    int modulesDone() const { return m_increment.done(); }
    // The last report shown.
    QString report() const { return m_report; }

    QAction *saveAction() const { return m_saveAction; }
    QAction *applyAction() const { return m_applyAction; }
    QAction *incrementAction() const { return m_incrementAction; }

signals:
    void saved(bool ok);
    void applied(bool ok);

private:
    void refuse(const QString &text);
    void readMissingThenSave(const QString &path);
    void saveKnown(const QString &path);
    SettingWrite::Hooks writeHooks();
    QString failure(const ProfileRun::Step &step) const;
    void finishApply(bool ok);
    QString stepLine(const ProfileRun::Step &step) const;

    Commissioning *m_commissioning;
    QAction *m_saveAction = nullptr;
    QAction *m_applyAction = nullptr;
    QAction *m_incrementAction = nullptr;
    bool m_busy = false;
    StationIncrement m_increment;
    QString m_report;

    // The profile being written.
    QString m_path;
    int m_profileId = 0;
    ProfileRun *m_run = nullptr;
    // The reads of what a save does not know yet.
    ReadAllRun *m_reads = nullptr;
    // Why each setting tried failed, in the words of the moment it failed.
    QStringList m_failures;
    // Where the window started, to go back to for the next module.
    Commissioning::Place m_start;
    // Where the window spoke to the module before the step that moves it.
    std::optional<Commissioning::Place> m_beforeMove;
    quint8 m_stationBeforeMove = 0;
    // The line the look back went to.
    QString m_beforeText;
};
