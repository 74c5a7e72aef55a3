/*
 * Runs a test plan on one module, or on one module after another. runTest() reads the plan, opens
 * the record store and then the line, and leaves at the first of these that fails with its own
 * exit status. TestCommand drives a PlanSeries: runOne() has it run the plan, stores and prints
 * the record, writes a report if one is asked for and turns the verdict into the exit status.
 * repeat() does this until it is stopped or a record or report cannot be kept, and between modules
 * it waits, with EnterKey as one of the ways to go on.
 */
#include "ctlexit.h"
#include "ctlrecords.h"
#include "ctlsession.h"
#include "planreport.h"
#include "planseries.h"
#include "recordstore.h"
#include "testplan.h"

#include <QDir>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <poll.h>
#include <unistd.h>

#include <memory>

namespace {

QString moduleText(const TestRecord &record)
{
    return record.moduleId ? QString::number(*record.moduleId) : QStringLiteral("-");
}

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
        // The notifier is its own context, so the connection ends with it; the lambda holds this,
        // so the key must not move. It fires only while the event loop runs.
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { take(); });
    }
    void drop()
    {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // A poll with timeout 0 never waits, so this takes what is there and stops. m_open ends it
        // at the end of the input, which poll() would go on reporting as readable.
        while (m_open && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)))
            take();
        // Cleared last, since take() sets it for each newline among what is dropped.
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
            // At the end of the input the descriptor stays readable, and the notifier would fire
            // without pause.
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
        : m_session(session), m_series(session.line(), plan, session.options().arguments.at(0)), m_store(store)
    {
        m_series.setRig(session.options().rig);
        m_series.setPort(session.portName());
        m_series.setToolVersion(QStringLiteral(KT60_VERSION));
        m_series.setStartStation(session.station());
        m_series.setStopCheck([this] { return m_session.interrupted(); });
        m_series.setStepDone([this](int index, const PlanStepOutcome &o) {
            // index counts from 0 and is shown from 1. The three texts go in with one arg() call,
            // so a %1 inside the measured JSON is not taken for a place to fill.
            QString text = QStringLiteral("test: %1 %2: %3 %4")
                               .arg(index + 1)
                               .arg(planStepName(o.kind), planVerdictName(o.verdict), compact(o.measured));
            if (!o.message.isEmpty())
                text += QStringLiteral(" (%1)").arg(o.message);
            m_session.progress(text);
        });
    }

    int runOne();
    int repeat();

private:
    // Waits for another module: false when stopped.
    bool waitForNext();
    void print(const TestRecord &record, double seconds);

    CtlSession &m_session;
    PlanSeries m_series;
    RecordStore &m_store;
};

void TestCommand::print(const TestRecord &record, double seconds)
{
    if (m_session.options().json) {
        QJsonObject o = record.toJson();
        o.insert(QStringLiteral("seconds"), seconds);
        m_session.printJson(o);
        return;
    }
    QString line = QStringLiteral("%1 module %2 %3 s record %4")
                       .arg(record.verdict, moduleText(record))
                       .arg(seconds, 0, 'f', 1)
                       .arg(record.id.toString(QUuid::WithoutBraces));
    if (!record.message.isEmpty())
        line += QStringLiteral(": ") + record.message;
    m_session.out() << line << Qt::endl;
}

int TestCommand::runOne()
{
    m_session.progress(QStringLiteral("test: module %1: %2 on %3 at %4")
                           .arg(m_series.modules() + 1)
                           .arg(m_series.plan().name, m_session.portName(),
                                CtlSession::lineText(m_session.line().settings())));
    const PlanSeries::Run run = m_series.runOne();
    const TestRecord &record = run.record;
    const PlanOutcome &outcome = run.outcome;

    QString why;
    // The record is stored before it counts. When that fails the result is still printed, but the
    // module is not counted and gets no report.
    if (!m_store.add(record, &why)) {
        print(record, run.seconds);
        return m_session.fail(kExitRecords, QStringLiteral("test: the record of module %1 was not kept in %2: %3")
                                                .arg(moduleText(record), m_store.url(), why));
    }
    print(record, run.seconds);
    m_series.count(run);
    if (!m_session.options().pdfDir.isEmpty()) {
        const PlanReport report(record);
        const QString path = QDir(m_session.options().pdfDir).filePath(report.fileName());
        const UserFileError e = report.write(path);
        // By now the record is kept and counted; a report that fails still returns kExitRecords,
        // whatever the verdict was.
        if (e.failed())
            return m_session.fail(kExitRecords, QStringLiteral("test: the report of module %1 was not written to %2: %3")
                                                    .arg(moduleText(record), path, e.englishReason()));
        m_session.progress(QStringLiteral("test: report %1").arg(path));
    }
    switch (outcome.verdict) {
    case PlanVerdict::Pass:
        return kExitDone;
    case PlanVerdict::Fail:
        return m_session.fail(kExitPlanFailed, QStringLiteral("test: %1").arg(outcome.message));
    case PlanVerdict::Aborted:
    case PlanVerdict::NotRun:
        break;
    }
    // Asked first, so that a run the user stopped is told as stopped and not by the outcome it
    // broke off with.
    if (m_session.interrupted())
        return m_session.failStopped(QStringLiteral("test"));
    return m_session.fail(exitCodeFor(outcome.outcome), QStringLiteral("test: aborted at %1").arg(outcome.message));
}

bool TestCommand::waitForNext()
{
    m_session.progress(QStringLiteral("test: waiting for the next module: another id at station %1, the line back, "
                                      "or Enter")
                           .arg(m_series.waitStation()));
    // Made for this wait alone: drop() clears what was typed during the run, and the notifier goes
    // when the wait ends.
    EnterKey enter;
    enter.drop();
    return m_series.waitForNext([&enter] { return enter.pressed(); });
}

int TestCommand::repeat()
{
    m_session.line().master()->setAutoReopen(true);
    int status = kExitDone;
    while (!m_session.interrupted()) {
        status = runOne();
        if (status == kExitRecords || m_session.interrupted())
            break;
        if (!waitForNext())
            break;
    }
    m_session.progress(QStringLiteral("test: %1 modules: %2 passed, %3 failed, %4 aborted")
                           .arg(m_series.modules())
                           .arg(m_series.counts().passed)
                           .arg(m_series.counts().failed)
                           .arg(m_series.counts().aborted));
    if (status == kExitRecords)
        return status;
    // The series has its own status, not the last module's: 5 passed, 1 failed and 2 aborted give
    // kExitPlanFailed, 5 passed and 2 aborted give kExitDone.
    return m_series.counts().failed > 0 ? kExitPlanFailed : kExitDone;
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
    // Opened before the line, so that no module is tested when its record has nowhere to go.
    const std::unique_ptr<RecordStore> store = openCtlRecords(session, &why);
    if (!store)
        return session.fail(kExitRecords, QStringLiteral("test: the records cannot be opened: %1").arg(why));
    if (session.station() == 0 && !reading.plan.broadcast)
        return session.fail(kExitUsage, QStringLiteral("test: address 0 reaches every module on the bus; only a plan "
                                                       "with \"broadcast\": true runs there"));
    if (!session.openLine())
        return kExitPort;
    // Holds references to the session and the store; store is declared earlier and so is destroyed
    // after it.
    TestCommand command(session, reading.plan, *store);
    return session.options().repeat ? command.repeat() : command.runOne();
}
