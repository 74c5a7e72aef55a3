#include "modulesession.h"
#include "planrunner.h"
#include "simprocess.h"
#include "testplan.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kTimeout{1000};

TestPlan planOf(const QByteArray &steps)
{
    const QByteArray json = R"({"format": "kt60-plan", "version": 1, "name": "runner", "steps": [)" + steps + "]}";
    const PlanReading r = readTestPlan(json, QString());
    if (!r.ok)
        qWarning("plan refused: %s", qPrintable(r.error));
    return r.plan;
}

class Line
{
public:
    bool open(SimProcess &sim, int baud = 9600)
    {
        m_session.start();
        m_session.setTimeout(kTimeout);
        ModuleSession::Settings s;
        s.baud = baud;
        return m_session.openNamed(sim.linkPath(), s) == ModuleSession::OpenResult::Opened;
    }
    ModuleSession &session() { return m_session; }

private:
    ModuleSession m_session;
};

} // namespace

class TestPlanRunner : public QObject
{
    Q_OBJECT

private slots:
    void holdOnAClockOfItsOwn();
    void holdEndsAtTheFirstReadingOutside();
    void addressesOneAfterAnother();
    void autoDetect();
    void pulledLine();
};

// An hour's hold at its interval, on a clock that the waits move: every
// sample taken on its schedule, none more, in no time.
void TestPlanRunner::holdOnAClockOfItsOwn()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const TestPlan plan = planOf(R"({"step": "hold", "ch1": {"reference": 23.5, "tolerance": 0.5},
                                     "ch2": {"low": 19, "high": 20}, "seconds": 3600, "interval": 60})");
    QCOMPARE(plan.steps.size(), 1);
    PlanRunner runner(line.session());
    std::chrono::milliseconds now{1000000};
    QVector<std::chrono::milliseconds> waits;
    runner.setClock([&now] { return now; });
    runner.setWait([&](std::chrono::milliseconds time) {
        waits << time;
        now += time;
        return true;
    });
    const PlanOutcome o = runner.run(plan);
    QCOMPARE(planVerdictName(o.verdict), QStringLiteral("pass"));
    const QJsonObject m = o.steps.at(0).measured;
    QCOMPARE(m.value(QStringLiteral("samples")).toInt(), 61);
    QCOMPARE(m.value(QStringLiteral("seconds")).toDouble(), 3600.0);
    QCOMPARE(waits.size(), 60);
    QCOMPARE(waits.first(), 60000ms);
    QCOMPARE(m.value(QStringLiteral("ch1")).toObject().value(QStringLiteral("min")).toDouble(), 23.5);
    QCOMPARE(m.value(QStringLiteral("ch2")).toObject().value(QStringLiteral("max")).toDouble(), 19.8);
}

// A channel rising through its band: the hold fails at the first reading
// above it, saying what and when, and the steps after it are not run.
void TestPlanRunner::holdEndsAtTheFirstReadingOutside()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--ch1-wave"), QStringLiteral("ramp:20:30:4")}), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const TestPlan plan = planOf(R"({"step": "hold", "ch1": {"low": 15, "high": 25}, "seconds": 30, "interval": 0.05},
                                    {"step": "board", "low": 0, "high": 60})");
    PlanRunner runner(line.session());
    QElapsedTimer timer;
    timer.start();
    const PlanOutcome o = runner.run(plan);
    QCOMPARE(planVerdictName(o.verdict), QStringLiteral("fail"));
    QVERIFY(timer.elapsed() < 20000);
    const QJsonObject outside = o.steps.at(0).measured.value(QStringLiteral("outside")).toObject();
    QCOMPARE(outside.value(QStringLiteral("channel")).toInt(), 1);
    QVERIFY(outside.value(QStringLiteral("value")).toDouble() > 25.0);
    QVERIFY2(o.message.startsWith(QStringLiteral("hold: ch1 ")), qPrintable(o.message));
    QCOMPARE(o.outcome, ModbusOutcome::Reply);
    QCOMPARE(o.steps.at(1).verdict, PlanVerdict::NotRun);
}

// Each module takes the address after the last one's; past the last of the
// plan none is written.
void TestPlanRunner::addressesOneAfterAnother()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const TestPlan plan = planOf(R"({"step": "find", "station": 1}, {"step": "address", "first": 10, "last": 12},
                                    {"step": "id", "expect": 14972})");
    PlanRunner runner(line.session());
    runner.setAddressesGiven(2);
    PlanOutcome o = runner.run(plan);
    QCOMPARE(planVerdictName(o.verdict), QStringLiteral("pass"));
    QCOMPARE(o.station, 12);
    QCOMPARE(o.steps.at(1).measured.value(QStringLiteral("address")).toInt(), 12);
    // The id was read where the module went.
    QCOMPARE(o.moduleId, std::optional<int>(14972));

    const TestPlan again = planOf(R"({"step": "find", "station": 12}, {"step": "address", "first": 10, "last": 12})");
    runner.setAddressesGiven(3);
    o = runner.run(again);
    QCOMPARE(planVerdictName(o.verdict), QStringLiteral("fail"));
    QVERIFY2(o.message.contains(QStringLiteral("no address left")), qPrintable(o.message));
    QCOMPARE(o.station, 12);
}

// A module at another rate than the line's is found by its probe's answer,
// and the steps after go to it there.
void TestPlanRunner::autoDetect()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--address"),
                        QStringLiteral("7")}),
             qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const TestPlan plan = planOf(R"({"step": "find", "auto": true, "rates": [9600, 19200]}, {"step": "id", "expect": 14972})");
    PlanRunner runner(line.session());
    const PlanOutcome o = runner.run(plan);
    QVERIFY2(o.verdict == PlanVerdict::Pass, qPrintable(o.message));
    QCOMPARE(o.station, 7);
    QCOMPARE(o.steps.at(0).measured.value(QStringLiteral("line")).toString(), QStringLiteral("19200 8N1"));
    QCOMPARE(line.session().settings().baud, 19200);
}

// The simulator gone in the middle of a hold, as a pulled adapter: the run
// is aborted, never passed, and says so.
void TestPlanRunner::pulledLine()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const TestPlan plan = planOf(R"({"step": "id", "low": 0, "high": 65535},
                                    {"step": "hold", "ch1": {"low": 15, "high": 25}, "seconds": 60, "interval": 0.1},
                                    {"step": "board", "low": 0, "high": 60})");
    PlanRunner runner(line.session());
    bool killed = false;
    runner.setStepDone([&](int index, const PlanStepOutcome &) {
        if (index == 0)
            QTimer::singleShot(300ms, [&] {
                sim.kill();
                killed = true;
            });
    });
    const PlanOutcome o = runner.run(plan);
    QVERIFY(killed);
    QCOMPARE(planVerdictName(o.verdict), QStringLiteral("aborted"));
    QCOMPARE(o.steps.at(0).verdict, PlanVerdict::Pass);
    QCOMPARE(o.steps.at(1).verdict, PlanVerdict::Aborted);
    QVERIFY(o.steps.at(1).measured.value(QStringLiteral("samples")).toInt() >= 1);
    QCOMPARE(o.steps.at(2).verdict, PlanVerdict::NotRun);
    // The device's loss, or the port closed under the request, as it comes.
    QVERIFY(o.outcome == ModbusOutcome::LineLost || o.outcome == ModbusOutcome::Cancelled
            || o.outcome == ModbusOutcome::Timeout);
}

QTEST_GUILESS_MAIN(TestPlanRunner)
#include "tst_planrunner.moc"
