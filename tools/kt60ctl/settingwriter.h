#pragma once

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
