#include "ctlexit.h"
#include "ctlrecords.h"
#include "ctlsession.h"
#include "moduleregisters.h"
#include "planrunner.h"
#include "recordstore.h"
#include "stationincrement.h"
#include "testplan.h"

#include <QJsonDocument>
#include <QSocketNotifier>
#include <QSysInfo>

#include <poll.h>
#include <unistd.h>

#include <memory>

namespace {

// How often a waiting --repeat asks for the next module.
constexpr std::chrono::milliseconds kNextModulePoll{500};

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Enter on the terminal: a line read from standard input. What was typed
// while a module ran is dropped, so that one Enter starts one module.
class EnterKey
{
public:
    EnterKey()
    {
        m_notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { take(); });
    }
    void drop()
    {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        while (m_open && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)))
            take();
        m_pressed = false;
    }
    bool pressed() const { return m_pressed; }

private:
    void take()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // The end of the input (or no input at all): no Enter will come.
            m_open = false;
            m_notifier->setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains('\n'))
            m_pressed = true;
    }

    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_open = true;
    bool m_pressed = false;
};

class TestCommand
{
public:
    TestCommand(CtlSession &session, const TestPlan &plan, RecordStore &store)
        : m_session(session), m_plan(plan), m_store(store)
    {
        m_increment.setOn(true);
        // A line lost in the middle of a module counts as much as one lost
        // while waiting: back, it brings the next run.
        ModbusMaster *master = session.line().master();
        QObject::connect(master, &ModbusMaster::lineLost, &m_context, [this] { m_lost = true; });
        QObject::connect(master, &ModbusMaster::lineReopened, &m_context, [this] { m_back = m_lost; });
        for (const PlanStep &s : plan.steps) {
            if (s.kind == PlanStepKind::Find && !s.autoDetect) {
                m_findStation = s.station;
                break;
            }
        }
    }

    int runOne();
    int repeat();

private:
    // Waits for another module: false when stopped.
    bool waitForNext(std::optional<int> lastId);
    void print(const TestRecord &record, double seconds);

    CtlSession &m_session;
    const TestPlan &m_plan;
    RecordStore &m_store;
    StationIncrement m_increment;
    int m_findStation = -1; // -1: the plan's module is found otherwise
    int m_passed = 0;
    int m_failed = 0;
    int m_aborted = 0;
    std::optional<int> m_lastId;
    int m_modules = 0;
    QObject m_context;
    bool m_lost = false;
    bool m_back = false;
};

void TestCommand::print(const TestRecord &record, double seconds)
{
    if (m_session.options().json) {
        QJsonObject o = record.toJson();
        o.insert(QStringLiteral("seconds"), seconds);
        m_session.printJson(o);
        return;
    }
    const QString module = record.moduleId ? QString::number(*record.moduleId) : QStringLiteral("-");
    QString line = QStringLiteral("%1 module %2 %3 s record %4")
                       .arg(record.verdict, module)
                       .arg(seconds, 0, 'f', 1)
                       .arg(record.id.toString(QUuid::WithoutBraces));
    if (!record.message.isEmpty())
        line += QStringLiteral(": ") + record.message;
    m_session.out() << line << Qt::endl;
}

int TestCommand::runOne()
{
    ++m_modules;
    const QString planPath = m_session.options().arguments.at(0);
    TestRecord record;
    record.id = QUuid::createUuid();
    record.plan = m_plan.name;
    record.planHash = m_plan.hash;
    record.rig = m_session.options().rig.isEmpty() ? QSysInfo::machineHostName() : m_session.options().rig;
    record.port = m_session.portName();
    record.toolVersion = QStringLiteral(KT60_VERSION);
    record.start = TestRecord::now();
    const auto started = std::chrono::steady_clock::now();
    m_session.progress(QStringLiteral("test: module %1: %2 on %3 at %4")
                           .arg(m_modules)
                           .arg(m_plan.name, record.port, CtlSession::lineText(m_session.line().settings())));

    PlanRunner runner(m_session.line());
    runner.setStartStation(m_session.station());
    runner.setAddressesGiven(m_increment.done());
    runner.setStopCheck([this] { return m_session.interrupted(); });
    runner.setStepDone([this](int index, const PlanStepOutcome &o) {
        QString text = QStringLiteral("test: %1 %2: %3 %4")
                           .arg(index + 1)
                           .arg(planStepName(o.kind), planVerdictName(o.verdict), compact(o.measured));
        if (!o.message.isEmpty())
            text += QStringLiteral(" (%1)").arg(o.message);
        m_session.progress(text);
    });
    m_increment.starting(planPath);
    const PlanOutcome outcome = runner.run(m_plan);
    record.end = TestRecord::now();
    // Where the module was left: a find by auto-detect or a profile may move the line.
    record.line = CtlSession::lineText(m_session.line().settings());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    bool addressGiven = false;
    for (const PlanStepOutcome &o : outcome.steps) {
        record.steps.append({planStepName(o.kind), planVerdictName(o.verdict), o.measured, o.limits, o.message});
        addressGiven = addressGiven || (o.kind == PlanStepKind::Address && o.verdict == PlanVerdict::Pass);
    }
    m_increment.finished(planPath, addressGiven);
    record.moduleId = outcome.moduleId;
    record.verdict = planVerdictName(outcome.verdict);
    record.message = outcome.message;
    if (outcome.verdict == PlanVerdict::Aborted && m_session.interrupted())
        record.message = QStringLiteral("%1 (stopped)").arg(outcome.message);
    m_lastId = outcome.moduleId;

    QString why;
    if (!m_store.add(record, &why)) {
        print(record, seconds);
        return m_session.fail(kExitRecords, QStringLiteral("test: the record of module %1 was not kept in %2: %3")
                                                .arg(record.moduleId ? QString::number(*record.moduleId) : QStringLiteral("-"),
                                                     m_store.url(), why));
    }
    print(record, seconds);
    switch (outcome.verdict) {
    case PlanVerdict::Pass:
        ++m_passed;
        return kExitDone;
    case PlanVerdict::Fail:
        ++m_failed;
        return m_session.fail(kExitPlanFailed, QStringLiteral("test: %1").arg(outcome.message));
    case PlanVerdict::Aborted:
    case PlanVerdict::NotRun:
        break;
    }
    ++m_aborted;
    if (m_session.interrupted())
        return m_session.failStopped(QStringLiteral("test"));
    return m_session.fail(exitCodeFor(outcome.outcome), QStringLiteral("test: aborted at %1").arg(outcome.message));
}

bool TestCommand::waitForNext(std::optional<int> lastId)
{
    ModuleSession &line = m_session.line();
    const int station = m_findStation >= 0 ? m_findStation : m_session.station();
    m_session.progress(QStringLiteral("test: waiting for the next module: another id at station %1, the line back, "
                                      "or Enter")
                           .arg(station));
    EnterKey enter;
    enter.drop();
    const auto next = [this] {
        m_lost = m_back = false;
        return true;
    };
    while (!m_session.interrupted()) {
        if (enter.pressed())
            return next();
        if (!m_lost || m_back) {
            ModbusRequest probe =
                ModbusRequest::readRegisters(quint8(station), registerNumber(ModuleRegister::Id), 1);
            probe.completion = ModbusRequest::Completion::Immediate;
            const ModbusResult r = line.transact(probe);
            if (r.ok() && (m_back || !lastId || r.value(0) != *lastId))
                return next();
        }
        if (enter.pressed())
            return next();
        if (!line.pause(kNextModulePoll))
            break;
    }
    return false;
}

int TestCommand::repeat()
{
    m_session.line().master()->setAutoReopen(true);
    int status = kExitDone;
    while (!m_session.interrupted()) {
        status = runOne();
        if (status == kExitRecords || m_session.interrupted())
            break;
        if (!waitForNext(m_lastId))
            break;
    }
    m_session.progress(QStringLiteral("test: %1 modules: %2 passed, %3 failed, %4 aborted")
                           .arg(m_modules)
                           .arg(m_passed)
                           .arg(m_failed)
                           .arg(m_aborted));
    if (status == kExitRecords)
        return status;
    return m_failed > 0 ? kExitPlanFailed : kExitDone;
}

} // namespace

int runTest(CtlSession &session)
{
    const QString path = session.options().arguments.at(0);
    // The whole plan is checked before the port is opened: a refused one
    // sends nothing.
    const PlanReading reading = readTestPlanFile(path);
    if (reading.unreadable)
        return session.fail(kExitUsage, QStringLiteral("test: %1").arg(reading.error));
    if (!reading.ok)
        return session.fail(kExitValue, QStringLiteral("test: %1 refused: %2").arg(path, reading.error));
    QString why;
    const std::unique_ptr<RecordStore> store = openCtlRecords(session, &why);
    if (!store)
        return session.fail(kExitRecords, QStringLiteral("test: the records cannot be opened: %1").arg(why));
    if (session.station() == 0 && !reading.plan.broadcast)
        return session.fail(kExitUsage, QStringLiteral("test: address 0 reaches every module on the bus; only a plan "
                                                       "with \"broadcast\": true runs there"));
    if (!session.openLine())
        return kExitPort;
    TestCommand command(session, reading.plan, *store);
    return session.options().repeat ? command.repeat() : command.runOne();
}
