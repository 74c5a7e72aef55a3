#pragma once

#include "modulesession.h"
#include "settingwrite.h"

#include <QString>

class CtlSession;
struct ModuleValue;

// What came of putting one value into one of the module's settings.
struct SettingResult
{
    enum class Kind {
        Written,      // written, and read back the same
        AlreadyEqual, // it held the value already; nothing was written
        NotFollowed,  // written; the line is the server's, and was not followed (error says so)
        Failed,       // see error; the module may hold the old or the new value
    };

    Kind kind = Kind::Failed;
    quint16 before = 0;
    quint16 readBack = 0;
    bool readBefore = false; // before holds the value read first
    int exitCode = 0;
    QString error; // one line naming what failed
};

// kt60ctl's way to the module for the module layer's setting runs: its line
// (each request waited for, with the retries), its station, --force, and the
// words of its failures.
class CtlSettingWrites
{
public:
    explicit CtlSettingWrites(CtlSession &session) : m_session(session) {}

    SettingWrite::Hooks hooks();
    // What came of writing raw into value, in kt60ctl's words.
    SettingResult resultOf(const ModuleValue &value, quint16 raw, const SettingWrite::Outcome &outcome) const;

private:
    CtlSession &m_session;
    // Where the line spoke to the module before the write that moved it.
    ModuleSession::Settings m_oldLine;
    int m_oldStation = 1;
    // The look back: where the module was not, and why the line did not
    // open again where it was.
    QString m_there;
    QString m_reopenFailure;
    int m_addressCode = 0;
    // The line is the server's and the write moved it: not followed.
    bool m_notFollowed = false;
};

// Reads the setting, writes raw into it (unless it holds raw already and
// skipWhenEqual), follows the module to the station, rate, parity or stop
// bits the setting moves it to, and reads the setting back there. A new
// station address is first read at: a module answering there refuses the
// write (kExitRejected) unless --force. A module that acknowledges a move
// but does not answer at the new settings is looked for once at the old
// ones, and the session is left where it answered. Where the line is the
// server's (raw TCP, a Modbus TCP gateway), a write that moves the line is
// NotFollowed (kExitFollowByHand): no read-back is tried.
SettingResult putSetting(CtlSession &session, const ModuleValue &value, quint16 raw, bool skipWhenEqual);

// Empty when the command may write to the session's station; else why not:
// address 0 reaches every module on the bus, and takes --broadcast.
QString refusedStation(CtlSession &session, const QString &command);

// When a new address, rate or parity moved the module, says on err which
// option reaches it from now on.
void noteModuleMoved(CtlSession &session, const ModuleValue &value, quint16 before, quint16 raw);

// "written", "already equal", "failed".
QString settingResultName(SettingResult::Kind kind);
