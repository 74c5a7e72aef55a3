/*
 * Runs one plan on module after module. runOne() drives a fresh PlanRunner and turns its outcome
 * into a test record; count() tallies it; waitForNext() then polls the line until another module
 * is there. They are tied together by m_lastId, which tells a new module from the one just tested,
 * by the count of addresses given, and by the flags for a port that went away and came back.
 */
#include "planseries.h"

#include "moduleregisters.h"
#include "modulesession.h"

#include <QSysInfo>

PlanSeries::PlanSeries(ModuleSession &line, const TestPlan &plan, const QString &planPath)
    : m_line(line), m_plan(plan), m_planPath(planPath), m_rig(QSysInfo::machineHostName())
{
    m_increment.setOn(true);
    if (ModbusMaster *master = line.master()) {
        QObject::connect(master, &ModbusMaster::lineLost, &m_context, [this] { m_lost = true; });
        // Only a return that follows a loss counts.
        QObject::connect(master, &ModbusMaster::lineReopened, &m_context, [this] { m_back = m_lost; });
    }
    // The first find with a fixed station decides where waitForNext() will knock.
    for (const PlanStep &s : plan.steps) {
        if (s.kind == PlanStepKind::Find && !s.autoDetect) {
            m_findStation = s.station;
            break;
        }
    }
}

void PlanSeries::setRig(const QString &rig)
{
    m_rig = rig.isEmpty() ? QSysInfo::machineHostName() : rig;
}

PlanSeries::Run PlanSeries::runOne()
{
    ++m_modules;
    Run run;
    TestRecord &record = run.record;
    record.id = QUuid::createUuid();
    record.plan = m_plan.name;
    record.planHash = m_plan.hash;
    record.rig = m_rig;
    record.port = m_port;
    record.toolVersion = m_toolVersion;
    record.start = TestRecord::now();
    const auto started = std::chrono::steady_clock::now();

    PlanRunner runner(m_line);
    runner.setStartStation(m_startStation);
    // The addresses given so far place this module in the range of the plan's address step.
    runner.setAddressesGiven(m_increment.done());
    runner.setStopCheck([this] { return stopped(); });
    if (m_stepDone)
        runner.setStepDone(m_stepDone);
    m_increment.starting(m_planPath);
    run.outcome = runner.run(m_plan);
    record.end = TestRecord::now();
    // Where the module was left: a find by auto-detect or a profile may move the line.
    record.line = ModuleSession::lineText(m_line.settings());
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // An address step that passed uses up its address even if a later step fails, since the module
    // now has it.
    bool addressGiven = false;
    for (const PlanStepOutcome &o : std::as_const(run.outcome.steps)) {
        record.steps.append({planStepName(o.kind), planVerdictName(o.verdict), o.measured, o.limits, o.message});
        addressGiven = addressGiven || (o.kind == PlanStepKind::Address && o.verdict == PlanVerdict::Pass);
    }
    m_increment.finished(m_planPath, addressGiven);
    record.moduleId = run.outcome.moduleId;
    record.verdict = planVerdictName(run.outcome.verdict);
    record.message = run.outcome.message;
    run.stopped = stopped();
    // A pass or fail reached before the stop stands; only a run without a finding is marked as
    // stopped.
    if (run.stopped && run.outcome.verdict != PlanVerdict::Pass && run.outcome.verdict != PlanVerdict::Fail) {
        // Stopped before its end: aborted, whatever the last step saw.
        run.outcome.verdict = PlanVerdict::Aborted;
        record.verdict = planVerdictName(PlanVerdict::Aborted);
        record.message = QStringLiteral("%1 (stopped)").arg(run.outcome.message);
    }
    // Empty if no id was read; the next module to answer is then taken as new.
    m_lastId = run.outcome.moduleId;
    return run;
}

void PlanCounts::count(PlanVerdict verdict)
{
    switch (verdict) {
    case PlanVerdict::Pass:
        ++passed;
        return;
    case PlanVerdict::Fail:
        ++failed;
        return;
    case PlanVerdict::Aborted:
    case PlanVerdict::NotRun:
        break;
    }
    // A run that never started counts as aborted, so the three counts add up to the runs counted.
    ++aborted;
}

void PlanSeries::count(const Run &run)
{
    m_counts.count(run.outcome.verdict);
}

int PlanSeries::waitStation() const
{
    return m_findStation >= 0 ? m_findStation : m_startStation;
}

// True when next says so or another module answers, false when stopped.
bool PlanSeries::waitForNext(const std::function<bool()> &next)
{
    const int station = waitStation();
    // Clears the port flags, so one replugging does not announce two modules.
    const auto going = [this] {
        m_lost = m_back = false;
        return true;
    };
    while (!stopped()) {
        if (next && next())
            return going();
        // No probing while the port is away.
        if (!m_lost || m_back) {
            ModbusRequest probe = ModbusRequest::readRegisters(quint8(station), registerNumber(ModuleRegister::Id), 1);
            probe.completion = ModbusRequest::Completion::Immediate;
            const ModbusResult r = m_line.transact(probe);
            // After module 1001 a reply of 1001 is the same one still connected and 1002 is the
            // next. Once the port has been away and back, even the same id is accepted.
            if (r.ok() && (m_back || !m_lastId || r.value(0) != *m_lastId))
                return going();
        }
        // Asked again because the probe may have taken a while.
        if (next && next())
            return going();
        if (!m_line.pause(kNextModulePoll))
            break;
    }
    return false;
}
