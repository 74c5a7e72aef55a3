// Test plans and their records:
// - the time kt60ctl test takes per module against kt60-sim, set against the
//   plan's own waits (its holds, and for the address step the silence that
//   shows no module answers at the new address: the time-out and its grace);
//   the target is 1.1 x. Measured on the example plan and on a plan of every
//   step kind with a short time-out.
// - 10,000 records in the SQLite file: kt60ctl records with a filter, the
//   process start to its end; the target is 200 ms.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "benchsupport.h"
#include "recordstore.h"
#include "simprocess.h"
#include "testplan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// An odd count, so the median is one real run and a single slow run cannot shift it much. The same
// holds for kRecordRuns.
constexpr int kModuleRuns = 3;
constexpr int kRecordRuns = 11;
constexpr int kRecords = 10000;
// Highest allowed ratio of measured module time to the plan's own waits; a ratio above it makes
// the program exit with 1.
constexpr double kModuleTarget = 1.1;
constexpr double kRecordsTargetMs = 200;
// The master's silence for a station that does not answer: the time-out,
// then its grace of one more, the idle gap and a reply's line time.
constexpr int kIdleGapMs = 100;
// At 8N1 a byte takes 10 bits on the line, so 7 bytes are 70 bits, about 7.3 ms, rounded up.
constexpr int kReplyLineMs = 8; // 7 bytes at 9600 bit/s

// main writes this text unchanged to every.json, and moduleTime reads it back from there. The
// address step comes last because the plan starts by finding the module at station 1.
const QByteArray kEveryStep = R"({"format": "kt60-plan", "version": 1, "name": "every step", "steps": [
    {"step": "find", "station": 1},
    {"step": "id", "low": 1, "high": 65535},
    {"step": "profile", "settings": {"offset1": 0.5, "offset2": -0.5}},
    {"step": "readback"},
    {"step": "sensors", "type1": "PT100", "type2": "PT100"},
    {"step": "hold", "ch1": {"reference": 24.0, "tolerance": 1.0}, "ch2": {"low": 18, "high": 22},
     "seconds": 5, "interval": 0.5},
    {"step": "board", "low": 5, "high": 60},
    {"step": "address", "first": 10}]})";

// Once true it stays true: each later result is or-ed into it, and main turns it into the exit
// status.
bool failed = false;

// Prints a row with dashes for the target and the ratio, so that a figure that could not be
// measured still shows up in the results. It does not stop anything; the callers return after it.
void failure(const QString &figure, const QString &why)
{
    bench::printRow(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
    failed = true;
}

struct Run
{
    // -1 stands for a process that did not end normally, so a plain test against 0 covers crashes
    // as well as error codes.
    int status = -1;
    QByteArray out;
    QByteArray err;
    double wallMs = 0;
};

// Runs kt60ctl once and blocks until it ends. The clock starts before the process does, so wallMs
// includes the process start.
Run run(const QStringList &args)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(KT60CTL_PATH), args);
    p.waitForFinished(600000);
    Run r;
    // Read before the output is fetched, so that copying the output is not counted.
    r.wallMs = double(t.nsecsElapsed()) / 1e6;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Times the plan kModuleRuns times and compares the median with the plan's waits. Any run that
// fails ends the whole figure with a FAILED row instead of a median over fewer runs.
void moduleTime(const QString &figure, const QString &planPath, int timeoutMs, QTemporaryDir &dir)
{
    const PlanReading plan = readTestPlanFile(planPath);
    if (!plan.ok) {
        failure(figure, plan.error);
        return;
    }
    // The argument is the silence the address step has to sit through: 2 x 1000 + 100 + 8 = 2108
    // ms for a time-out of 1000 ms, 508 ms for one of 200 ms.
    const double waitsMs = double(plan.plan.waits(std::chrono::milliseconds(2 * timeoutMs + kIdleGapMs + kReplyLineMs)).count());
    QVector<double> seconds;
    for (int i = 0; i < kModuleRuns; ++i) {
        // A fresh module each time, as on the line.
        SimProcess sim;
        if (!sim.start()) {
            failure(figure, sim.error());
            return;
        }
        const Run r = run({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--timeout"),
                           QString::number(timeoutMs), QStringLiteral("--records"), dir.filePath(QStringLiteral("m.sqlite")),
                           QStringLiteral("--json"), QStringLiteral("test"), planPath});
        if (r.status != 0) {
            failure(figure, QStringLiteral("status %1: %2").arg(r.status).arg(QString::fromUtf8(r.err)));
            return;
        }
        // The tool's own figure from its JSON output is used here, not r.wallMs as in
        // recordsQuery.
        seconds << QJsonDocument::fromJson(r.out).object().value(QStringLiteral("seconds")).toDouble();
    }
    const double ms = bench::median(seconds) * 1000;
    std::fprintf(stderr, "%s: %.0f ms a module, the plan's waits %.0f ms\n", qPrintable(figure), ms, waitsMs);
    // The last column is the share of the target used up. With a median of 10,500 ms and waits of
    // 10,000 ms the row shows 1.050, and 1.050 / 1.1 = 0.955; above 1 the target is missed.
    bench::printRow(figure,
                    QStringLiteral("%1 (%2 ms / %3 ms)").arg(ms / waitsMs, 0, 'f', 3).arg(ms, 0, 'f', 0).arg(waitsMs, 0, 'f', 0),
                    QString::number(kModuleTarget), QString::number(ms / waitsMs / kModuleTarget, 'f', 3));
    failed = failed || ms / waitsMs > kModuleTarget;
}

// Takes three numbers from dice per record, in the order module, plan, verdict. Another order or
// an extra draw changes all the records that follow.
TestRecord someRecord(QRandomGenerator &dice, const QDateTime &start)
{
    static const QStringList kPlans = {QStringLiteral("line 1"), QStringLiteral("line 2"), QStringLiteral("repair")};
    // The repeated pass is a weight: three of five entries, so about 6,000 of 10,000 records pass
    // and about 2,000 fail.
    static const QStringList kVerdicts = {QStringLiteral("pass"), QStringLiteral("pass"), QStringLiteral("pass"),
                                          QStringLiteral("fail"), QStringLiteral("aborted")};
    TestRecord r;
    r.id = QUuid::createUuid();
    // The bound is exclusive, so the ids run from 0 to 65535.
    r.moduleId = int(dice.bounded(65536));
    r.plan = kPlans.at(int(dice.bounded(kPlans.size())));
    r.planHash = QStringLiteral("3d246f0446d4c8bb4b4315bd5ff546462804c038dc01036ca2b9c6e4f643c357");
    r.rig = QStringLiteral("rig 1");
    r.port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    r.line = QStringLiteral("9600 8N1");
    r.start = start;
    r.end = start.addSecs(14);
    r.verdict = kVerdicts.at(int(dice.bounded(kVerdicts.size())));
    r.toolVersion = QStringLiteral("1.0");
    for (const char *kind : {"find", "id", "profile", "readback", "sensors", "hold", "board", "address"}) {
        r.steps.append({QLatin1String(kind), QStringLiteral("pass"),
                        {{QStringLiteral("ch1"), QJsonObject{{QStringLiteral("min"), 23.4}, {QStringLiteral("max"), 23.6}}},
                         {QStringLiteral("samples"), 11}},
                        {{QStringLiteral("low"), 18}, {QStringLiteral("high"), 22}},
                        QString()});
    }
    return r;
}

// Fills a new database through RecordStore, closes it, then times kt60ctl as a separate process
// reading the same file.
void recordsQuery(QTemporaryDir &dir)
{
    const QString file = dir.filePath(QStringLiteral("r.sqlite"));
    QString why;
    std::unique_ptr<RecordStore> store = RecordStore::open(file, &why);
    if (!store) {
        failure(QStringLiteral("records: 10,000 made"), why);
        return;
    }
    // The fixed seed gives the same modules, plans and verdicts on each run of the benchmark, so
    // the queries match the same number of records. Only the record ids differ, as they come from
    // createUuid.
    QRandomGenerator dice(7);
    const QDateTime first = QDateTime::fromString(QStringLiteral("2026-01-05T07:00:00+01:00"), Qt::ISODate);
    QElapsedTimer t;
    t.start();
    int sought = -1;
    for (int i = 0; i < kRecords; ++i) {
        const TestRecord r = someRecord(dice, first.addSecs(i * 40));
        // The module id is taken from a record in the middle, so the --module queries have at
        // least one match.
        if (i == kRecords / 2)
            sought = *r.moduleId;
        if (!store->add(r, &why)) {
            failure(QStringLiteral("records: 10,000 made"), why);
            return;
        }
    }
    const double addMs = double(t.nsecsElapsed()) / 1e6 / kRecords;
    // Lets go of the file before other processes open it. The time per record was taken before
    // this, so closing is not in it.
    store.reset();
    bench::printResult(QStringLiteral("records: one record written, its own transaction (ms)"), addMs);

    struct Query
    {
        QString figure;
        QStringList args;
    };
    const QVector<Query> queries = {
        {QStringLiteral("records: 10,000, --module, CSV (ms)"), {QStringLiteral("--module"), QString::number(sought)}},
        {QStringLiteral("records: 10,000, --module, --json (ms)"),
         {QStringLiteral("--module"), QString::number(sought), QStringLiteral("--json")}},
        {QStringLiteral("records: 10,000, --plan --verdict --since --until a day (ms)"),
         {QStringLiteral("--plan"), QStringLiteral("line 2"), QStringLiteral("--verdict"), QStringLiteral("fail"),
          QStringLiteral("--since"), QStringLiteral("2026-01-06"), QStringLiteral("--until"), QStringLiteral("2026-01-07")}},
    };
    // For the record: most of them out.
    const Query most = {QStringLiteral("records: 10,000, --verdict pass, about 6,000 out, CSV (ms)"),
                        {QStringLiteral("--verdict"), QStringLiteral("pass")}};
    // Each query must meet kRecordsTargetMs with its median; the first run that fails ends the
    // function.
    for (const Query &q : queries) {
        QVector<double> ms;
        int lines = 0;
        for (int i = 0; i < kRecordRuns; ++i) {
            const Run r = run(QStringList{QStringLiteral("--records"), file, QStringLiteral("records")} + q.args);
            if (r.status != 0) {
                failure(q.figure, QString::fromUtf8(r.err));
                return;
            }
            lines = int(r.out.count('\n'));
            ms << r.wallMs;
        }
        std::fprintf(stderr, "%s: %d lines out\n", qPrintable(q.figure), lines);
        // printResult stands on the left of the || on purpose: the other way round, a failure
        // already noted would skip the call and its row would be missing.
        failed = !bench::printResult(q.figure, bench::median(ms), kRecordsTargetMs) || failed;
    }
    QVector<double> ms;
    for (int i = 0; i < 3; ++i)
        ms << run(QStringList{QStringLiteral("--records"), file, QStringLiteral("records")} + most.args).wallMs;
    // No target is passed and the return value is not used, so this figure never affects the exit
    // status.
    bench::printResult(most.figure, bench::median(ms));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Holds the databases and the written plan, and removes them when main returns.
    QTemporaryDir dir;
    moduleTime(QStringLiteral("test: module time / the plan's waits, the example plan"),
               QStringLiteral(KT60_EXAMPLE_PLAN), 1000, dir);
    const QString every = dir.filePath(QStringLiteral("every.json"));
    QFile f(every);
    if (f.open(QIODevice::WriteOnly))
        f.write(kEveryStep);
    // Closing flushes the buffered text, so that moduleTime and kt60ctl read the whole plan.
    f.close();
    moduleTime(QStringLiteral("test: module time / the plan's waits, every step, time-out 200 ms"), every, 200, dir);
    recordsQuery(dir);
    // The figures do not depend on each other: one that fails does not keep the next from being
    // measured, and the status covers them all.
    return failed ? 1 : 0;
}
