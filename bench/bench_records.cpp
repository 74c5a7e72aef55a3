// Test records shared by a line: two rigs at once, each a kt60-sim and
// kt60ctl test run after run (a process a module, as bench_plan does),
// writing 500 records each into one PostgreSQL database, with the database
// stopped for 5 s once half the records are made. The records in the
// database afterwards must be 1000 and none doubled; the time is the whole
// run's, from the first module to the last record in the database.
// Prints RESULT lines (see scripts/bench) on stdout; progress on stderr.
#include "benchsupport.h"
#include "postgrescluster.h"
#include "simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// The number is also written out in the text of figure and of the per-record result at the end, so
// change them together. It is the stopping point too: half of 2 x 500 records is 500.
constexpr int kRecordsEach = 500;
constexpr std::chrono::seconds kOutage{5};
constexpr std::chrono::minutes kWholeRunLimit{30};

// The id limits take in both rigs' ids, 1000 and 2000, which are set when the simulators start.
const QByteArray kPlan = R"({"format": "kt60-plan", "version": 1, "name": "line check", "steps": [
    {"step": "id", "low": 0, "high": 65535},
    {"step": "board", "low": 5, "high": 60}]})";

bool failed = false;

void failure(const QString &figure, const QString &why)
{
    bench::printRow(figure, QStringLiteral("FAILED: ") + why, QStringLiteral("-"), QStringLiteral("-"));
    failed = true;
}

// One rig: its simulator, its own data folder (so its own hold), and one
// kt60ctl test after the other.
struct Rig
{
    QString name;
    SimProcess sim;
    QTemporaryDir data;
    QProcess run;
    int done = 0;
    int held = 0;  // runs that said they held their record
    int sends = 0; // runs that said they sent held records
    // Empty while all is well. The first rig's also takes what concerns the whole run: a database
    // that did not restart, or the time limit.
    QString error;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString figure = QStringLiteral("records: 2 rigs x 500 into PostgreSQL, stopped 5 s midway");
    PostgresCluster cluster;
    if (!cluster.start() || !cluster.createDatabase(QStringLiteral("line"))) {
        failure(figure, cluster.error());
        return 1;
    }
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.json"));
    QFile f(plan);
    if (!f.open(QIODevice::WriteOnly) || f.write(kPlan) != kPlan.size()) {
        failure(figure, QStringLiteral("cannot write the plan"));
        return 1;
    }
    // Flushes the plan to disk before the first kt60ctl reads it; the QFile itself stays in scope
    // until main ends.
    f.close();

    Rig rigs[2];
    for (int i = 0; i < 2; ++i) {
        rigs[i].name = QStringLiteral("rig %1").arg(i + 1);
        if (!rigs[i].sim.start({QStringLiteral("--id"), QString::number(1000 * (i + 1))})) {
            failure(figure, rigs[i].sim.error());
            return 1;
        }
    }

    QElapsedTimer whole;
    bool stopped = false;
    qint64 stoppedAtMs = 0;
    // -1 until the restart has been tried. A failed restart sets it as well and leaves its reason
    // in error.
    qint64 backAtMs = -1;
    // Rigs that start no more runs, whether done or failed; at 2 the event loop ends.
    int finished = 0;
    const auto total = [&] { return rigs[0].done + rigs[1].done; };
    // Starts one run and returns without waiting for its end; the finished handler below calls it
    // again. Each rig thus has one process at a time while the two rigs overlap. The same QProcess
    // serves every run of a rig, which works because it is no longer running when finished is
    // emitted.
    std::function<void(Rig &)> next = [&](Rig &rig) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), rig.data.path());
        rig.run.setProcessEnvironment(env);
        rig.run.start(QStringLiteral(KT60CTL_PATH),
                      {QStringLiteral("--port"), rig.sim.linkPath(), QStringLiteral("--records"),
                       cluster.url(QStringLiteral("line")), QStringLiteral("--password-file"), cluster.passwordFile(),
                       QStringLiteral("test"), QStringLiteral("--rig"), rig.name, plan});
    };
    for (Rig &rig : rigs) {
        QObject::connect(&rig.run, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
            const QString err = QString::fromUtf8(rig.run.readAllStandardError());
            // A failed run ends its own rig only; the other goes on, and the error is reported
            // after the event loop.
            if (status != QProcess::NormalExit || code != 0) {
                rig.error = QStringLiteral("%1, run %2: status %3: %4").arg(rig.name).arg(rig.done + 1).arg(code).arg(err);
                ++finished;
            } else {
                ++rig.done;
                // Recognised by kt60ctl's wording on stderr. The two counts are only printed: the
                // verdict rests on the rows in the database.
                rig.held += err.contains(QLatin1String("held locally")) ? 1 : 0;
                rig.sends += err.contains(QLatin1String("held records sent")) ? 1 : 0;
                // Whichever rig brings the two together to 500 records stops the database, and
                // stopped keeps that from happening twice. The rigs need not stand at 250 each.
                if (!stopped && total() >= kRecordsEach) {
                    stopped = true;
                    stoppedAtMs = whole.elapsed();
                    cluster.stop();
                    std::fprintf(stderr, "bench_records: database stopped at %.1f s, %d records made\n",
                                 stoppedAtMs / 1000.0, total());
                    // The 5 s count from the return of stop(), and the time start() takes comes on
                    // top. A timer instead of a sleep leaves the event loop free to launch further
                    // runs during the outage. The database is not created again, so start() must
                    // bring back the data the cluster had.
                    QTimer::singleShot(kOutage, &app, [&] {
                        if (!cluster.start())
                            rigs[0].error = QStringLiteral("the database did not start again: ") + cluster.error();
                        backAtMs = whole.elapsed();
                        std::fprintf(stderr, "bench_records: database back at %.1f s, %d records made\n",
                                     backAtMs / 1000.0, total());
                    });
                }
                if (rig.done < kRecordsEach) {
                    next(rig);
                    return;
                }
                ++finished;
            }
            if (finished == 2)
                app.quit();
        });
    }
    whole.start();
    for (Rig &rig : rigs)
        next(rig);
    QTimer::singleShot(kWholeRunLimit, &app, [&] {
        rigs[0].error = QStringLiteral("not done in %1 min").arg(kWholeRunLimit.count());
        app.quit();
    });
    app.exec();
    // Done within the outage: the database is counted once it is back.
    if (stopped && backAtMs < 0)
        bench::waitFor([&] { return backAtMs >= 0; }, std::chrono::minutes(1));
    for (Rig &rig : rigs) {
        if (!rig.error.isEmpty()) {
            failure(figure, rig.error);
            return 1;
        }
    }
    bool ok = false;
    // The answer is one line of three fields, such as 1000|1000|2 for rows, distinct ids and rigs.
    const QStringList counts = cluster
                                   .query(QStringLiteral("line"),
                                          QStringLiteral("SELECT count(*), count(DISTINCT record_id), "
                                                         "count(DISTINCT rig) FROM records"),
                                          &ok)
                                   .split(u'|');
    // Read after the query, so it also covers the wait for the database when the rigs finish
    // within the outage.
    const double seconds = whole.elapsed() / 1000.0;
    if (!ok || counts.size() != 3) {
        failure(figure, cluster.error());
        return 1;
    }
    const int rows = counts.at(0).toInt();
    const int distinct = counts.at(1).toInt();
    const int expected = 2 * kRecordsEach;
    std::fprintf(stderr, "bench_records: %d rows, %d ids, %s rigs; held by rig: %d and %d, sending runs %d and %d\n",
                 rows, distinct, qPrintable(counts.at(2)), rigs[0].held, rigs[1].held, rigs[0].sends, rigs[1].sends);
    // Lost and doubled records show differently: 999 rows with 999 ids are one short with no
    // duplicate, while 1001 rows with 1000 ids hold one duplicate. Either is MISSED.
    bench::printRow(figure + QStringLiteral(": records in the database"),
                    QStringLiteral("%1 (duplicates %2, held during the outage %3)")
                        .arg(rows)
                        .arg(rows - distinct)
                        .arg(rigs[0].held + rigs[1].held),
                    QString::number(expected), rows == expected && distinct == rows ? QStringLiteral("ok") : QStringLiteral("MISSED"));
    failed = failed || rows != expected || distinct != rows;
    bench::printResult(figure + QStringLiteral(": the whole run (s)"), seconds);
    // Divided by 500 and not 1000 because the rigs work side by side: a whole run of 100 s would
    // give 200 ms.
    bench::printResult(figure + QStringLiteral(": a record, per rig, the run's time over 500 (ms)"),
                       seconds * 1000 / kRecordsEach);
    std::printf("NOTE\tbench_records: each record is one kt60ctl test process (start, plan of id and board against "
                "kt60-sim, connect, record); the outage's %lld s are inside the whole run.\n",
                static_cast<long long>(kOutage.count()));
    return failed ? 1 : 0;
}
