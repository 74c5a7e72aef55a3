#pragma once

#include "planrunner.h"
#include "stationincrement.h"
#include "testplan.h"
#include "testrecord.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ModuleSession;

// The runs of a series by their verdict: a run that did not end in a pass
// or a fail counts as aborted.
struct PlanCounts
{
    int passed = 0;
    int failed = 0;
    int aborted = 0;

    void count(PlanVerdict verdict);
};

// Module after module through one plan on one line, as kt60ctl test
// --repeat and the window's test window run them: each run made into its
// record, the modules that took an address counted for the next one's, and
// the wait for the next module (another id at the plan's station, or the
// line back after it was lost).
class PlanSeries
{
public:
    // How often a wait asks for the next module.
    static constexpr std::chrono::milliseconds kNextModulePoll{500};

    struct Run
    {
        TestRecord record;
        PlanOutcome outcome;
        double seconds = 0;
        bool stopped = false; // the stop check said so: the run was stopped
    };

    // planPath names the plan for the address count: another file counts
    // from none.
    PlanSeries(ModuleSession &line, const TestPlan &plan, const QString &planPath);

    // The rig's name in the records (empty: the host name) and the port as
    // they name it.
    void setRig(const QString &rig);
    void setPort(const QString &port) { m_port = port; }
    void setToolVersion(const QString &version) { m_toolVersion = version; }
    // The station spoken to until a find step names one.
    void setStartStation(int station) { m_startStation = station; }
    // True stops the run (or the wait) at its next step; the line's own
    // interrupt check should say the same, so that a wait ends at once.
    void setStopCheck(std::function<bool()> stopped) { m_stopped = std::move(stopped); }
    void setStepDone(PlanRunner::StepDone done) { m_stepDone = std::move(done); }

    // Runs the plan once on the module on the line.
    Run runOne();
    // Counts a run's verdict; the counts are the caller's to keep, as a run
    // whose record was not kept may not count.
    void count(const Run &run);

    // Waits until another module is on the line (true), next() says to go
    // on (true), or the stop check stops it (false).
    bool waitForNext(const std::function<bool()> &next);
    // The station the wait asks for a module at.
    int waitStation() const;

    int modules() const { return m_modules; }
    const PlanCounts &counts() const { return m_counts; }
    const TestPlan &plan() const { return m_plan; }

private:
    bool stopped() const { return m_stopped && m_stopped(); }

    ModuleSession &m_line;
    const TestPlan m_plan;
    const QString m_planPath;
    QString m_rig;
    QString m_port;
    QString m_toolVersion;
    int m_startStation = 1;
    std::function<bool()> m_stopped;
    PlanRunner::StepDone m_stepDone;
    StationIncrement m_increment;
    int m_findStation = -1; // -1: the plan's module is found otherwise
    int m_modules = 0;
    PlanCounts m_counts;
    std::optional<int> m_lastId;
    // A line lost in the middle of a module counts as much as one lost
    // while waiting: back, it brings the next run.
    QObject m_context;
    bool m_lost = false;
    bool m_back = false;
};
