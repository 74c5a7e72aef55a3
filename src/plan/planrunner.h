#pragma once

#include "modbusrequest.h"
#include "testplan.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <chrono>
#include <functional>
#include <optional>

class ModuleSession;

// What came of a step, and of a plan on one module. A limit not met fails;
// a module that answers amiss (an exception, a bad CRC, another station)
// fails too; a line that gives no answer, goes away or is stopped aborts:
// nothing is known of the module then, and an aborted run is never a pass.
enum class PlanVerdict { Pass, Fail, Aborted, NotRun };

// "pass", "fail", "aborted", "not run"
QString planVerdictName(PlanVerdict verdict);

struct PlanStepOutcome
{
    PlanStepKind kind = PlanStepKind::Find;
    PlanVerdict verdict = PlanVerdict::NotRun;
    QJsonObject measured;
    QJsonObject limits;
    QString message; // what failed, in one line; empty on a pass
};

struct PlanOutcome
{
    PlanVerdict verdict = PlanVerdict::NotRun;
    QVector<PlanStepOutcome> steps; // one for each of the plan's steps
    std::optional<int> moduleId;    // once a step has read it
    int station = 1;                // where the module answers after the run
    QString message;                // the first failure's
    // Of the request that aborted or failed the run; Reply when a limit did.
    ModbusOutcome outcome = ModbusOutcome::Reply;
};

// Runs a plan's steps in order on the module behind a session's open line,
// each request waited for with the event loop running. The first step that
// does not pass ends the run; the steps after it are not run.
class PlanRunner
{
public:
    // Monotonic time, and a wait for so long that gives false when stopped.
    using Clock = std::function<std::chrono::milliseconds()>;
    using Wait = std::function<bool(std::chrono::milliseconds)>;
    using StepDone = std::function<void(int index, const PlanStepOutcome &outcome)>;

    explicit PlanRunner(ModuleSession &line);

    // By default the steady clock and the session's pause.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setWait(Wait wait) { m_wait = std::move(wait); }
    // Asked while an auto-detect scans; true stops it. None: never stopped.
    void setStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }
    // Called as each step ends.
    void setStepDone(StepDone done) { m_stepDone = std::move(done); }
    // The modules that took an address from the plan's address step before
    // this one: this one takes first plus as many.
    void setAddressesGiven(int n) { m_addressesGiven = n; }
    // The station spoken to until a find step names one (default 1).
    void setStartStation(int station) { m_startStation = station; }

    PlanOutcome run(const TestPlan &plan);

private:
    PlanStepOutcome runStep(const PlanStep &step, PlanOutcome &outcome);
    void find(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void findAuto(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void readId(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void applyProfile(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void readBack(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void sensors(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void hold(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void board(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);
    void giveAddress(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome);

    // Reads count registers at the station; false after failing o.
    bool read(const QString &what, quint16 reg, int count, QVector<quint16> *values, PlanStepOutcome &o,
              PlanOutcome &outcome);
    // o fails (a limit) with message.
    static void fail(PlanStepOutcome &o, const QString &message);
    // o fails or aborts for a request that came to no reply.
    static void failRequest(PlanStepOutcome &o, PlanOutcome &outcome, const QString &what, const ModbusResult &result);

    ModuleSession &m_line;
    Clock m_clock;
    Wait m_wait;
    StepDone m_stepDone;
    std::function<bool()> m_stopped;
    int m_station = 1;
    int m_startStation = 1;
    int m_addressesGiven = 0;
    bool m_broadcast = false;
};
