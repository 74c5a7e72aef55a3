#pragma once

#include "modbusrequest.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One value put into one of the module's settings, and what it takes to know
// the module holds it: the setting read first (nothing written when it holds
// the value already), a new station address read at for another module, the
// write, the line or the station moved to where the setting took the module,
// the setting read back there and, when the module acknowledged a move but
// does not answer where it said, looked for once where it was.
//
// The run decides the order and what came of it; its user gives it the way
// to the line and what following the module means to it (the window moves
// its boxes and opens its port again; kt60ctl opens its line again). Each hook
// hands its outcome to its done, at once or later from the event loop.
class SettingWrite : public QObject
{
    Q_OBJECT

public:
    using ResultDone = std::function<void(const ModbusResult &result)>;
    struct Hooks
    {
        // Asks request; done gets its one outcome.
        std::function<void(const ModbusRequest &request, ResultDone done)> submit;
        // Before a module takes address: done(true) when the write may go,
        // done(false, why) when not. None: the write goes.
        std::function<void(quint8 address, std::function<void(bool free, const QString &why)> done)> checkAddress;
        // The module at station took value into reg, a setting that moves
        // it: done gets the station to speak to it at from now on, or none
        // and why when the line cannot follow it.
        std::function<void(quint16 reg, quint16 value, quint8 station,
                           std::function<void(std::optional<quint8> station, const QString &why)> done)>
            follow;
        // The module acknowledged the move but does not answer where it
        // said: the line goes back to where it was and reg is asked once
        // there; done gets that outcome.
        std::function<void(quint16 reg, ResultDone done)> lookBack;
    };

    struct Setting
    {
        quint8 station = 1;
        quint16 reg = 0;
        quint16 value = 0;
        // A setting that holds the value already is not written.
        bool skipWhenEqual = true;
        // A write whose echo differs from the request fails.
        bool checkEcho = false;
        // False: written at once, neither the setting read first nor a new
        // address checked (the caller has asked what it asks first).
        bool readFirst = true;
        // The write as asked, of reg and maybe more registers (a write
        // button's); without, the single write of value into reg.
        std::optional<ModbusRequest> write;
    };

    enum class Kind {
        Written, // written, and read back the same
        Equal,   // it held the value already; nothing was written
        Failed,  // at stage
    };
    enum class Stage {
        None,
        ReadBefore,   // the first read did not come to a reply
        AddressTaken, // checkAddress said no; why says why
        Write,        // the write did not come to a reply
        Echo,         // the write's echo differs from the request
        Follow,       // the line cannot follow; why says why
        NotThere,     // acknowledged, not answering where it said; atBefore is the look back's
        ReadBack,     // the read-back did not come to a reply
        Mismatch,     // the read-back holds another value
    };
    struct Outcome
    {
        Kind kind = Kind::Failed;
        Stage stage = Stage::None;
        std::optional<quint16> before;
        std::optional<quint16> readBack;
        ModbusResult result;   // of the request the run failed at
        ModbusResult atBefore; // NotThere: what came of the look back
        QString why;           // AddressTaken, Follow
        quint8 station = 1;    // where the module is spoken to after the run
    };
    using Done = std::function<void(const Outcome &outcome)>;

    explicit SettingWrite(Hooks hooks, QObject *parent = nullptr);

    // Runs the steps for setting; done gets what came of them, once.
    void start(const Setting &setting, Done done);
    bool isRunning() const { return m_running; }

    // The first register of a reply, none when it is no reply.
    static std::optional<quint16> registerValue(const ModbusResult &result);

private:
    void read(const ModbusResult &result);
    void write();
    void written(const ModbusResult &result);
    void followed(std::optional<quint8> station, const QString &why);
    void readBack(const ModbusResult &result);
    void fail(Stage stage, const ModbusResult &result, const QString &why = QString());
    void finish(Kind kind);

    Hooks m_hooks;
    Setting m_setting;
    Outcome m_outcome;
    Done m_done;
    bool m_running = false;
    bool m_moved = false;
};

// The same, waited for: the event loop runs until done. For callers that
// wait for each step of theirs (kt60ctl).
SettingWrite::Outcome runSettingWrite(const SettingWrite::Hooks &hooks, const SettingWrite::Setting &setting);
