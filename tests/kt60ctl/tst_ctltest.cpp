// kt60ctl test and records against the simulator: a plan with every step
// kind passes, each step fails against the fault it checks for, and every
// run leaves one whole record (an aborted one as such), never half of one.
#include "ctlrun.h"
#include "simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Far beyond what a loaded machine needs.
constexpr int kStepWaitMs = 30000;

#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))

// Every step kind; the hold is short, the test's time is the line's.
const QByteArray kEveryStep = R"({"format": "kt60-plan", "version": 1, "name": "every step", "steps": [
    {"step": "find", "station": 1},
    {"step": "id", "expect": 14972},
    {"step": "profile", "settings": {"offset1": 0.5, "offset2": 0}},
    {"step": "readback", "settings": {"offset1": 0.5, "rate": 9600}},
    {"step": "sensors", "type1": "PT100", "type2": "PT100"},
    {"step": "hold", "ch1": {"reference": 24.0, "tolerance": 1.0}, "ch2": {"low": 18, "high": 22},
     "seconds": 0.5, "interval": 0.1},
    {"step": "board", "low": 5, "high": 60},
    {"step": "address", "first": 10}]})";

// A plan that holds for long enough to pull the cable in the middle of it.
const QByteArray kLongHold = R"({"format": "kt60-plan", "version": 1, "name": "long hold", "steps": [
    {"step": "id", "low": 0, "high": 65535},
    {"step": "hold", "ch1": {"low": 15, "high": 30}, "seconds": 120, "interval": 0.1},
    {"step": "board", "low": 5, "high": 60}]})";

// kt60ctl started in the background, its output gathered as it comes.
class CtlChild
{
public:
    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KT60_PORTS"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(KT60CTL_PATH), args);
    }
    bool started() { return m_process.waitForStarted(kStepWaitMs); }
    int count(const QString &text)
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return int(m_out.count(text) + m_err.count(text));
    }
    void write(const QByteArray &bytes) { m_process.write(bytes); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    int finish()
    {
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
        count(QString());
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    QString report() const { return QStringLiteral("stdout:\n%1stderr:\n%2").arg(m_out, m_err); }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

} // namespace

class tst_CtlTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void everyStepPasses();
    void examplePlanPasses();
    void eachStepFails_data();
    void eachStepFails();
    void refusedBeforeAnyFrame();
    void cutMidModule_data();
    void cutMidModule();
    void repeatsModuleAfterModule();
    void repeatsTheModuleTheLineLost();
    void recordsFilteredAsCsv();

private:
    QString writePlan(const QByteArray &json);
    // The records of the test's database, as kt60ctl records --json gives them.
    QJsonArray records(const QStringList &filter = {});
    CtlRun ctl(const QStringList &args) { return runProgram(QStringLiteral(KT60CTL_PATH), args); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_records;
};

void tst_CtlTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_records = QStringLiteral("sqlite://") + m_dir->filePath(QStringLiteral("records.sqlite"));
}

QString tst_CtlTest::writePlan(const QByteArray &json)
{
    const QString path = m_dir->filePath(QStringLiteral("plan.json"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(json);
    return path;
}

QJsonArray tst_CtlTest::records(const QStringList &filter)
{
    const CtlRun r = ctl(QStringList{QStringLiteral("--records"), m_records, QStringLiteral("records"),
                                     QStringLiteral("--json")} + filter);
    if (r.status != 0)
        qWarning("records: %s", qPrintable(r.err));
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

void tst_CtlTest::everyStepPasses()
{
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("-v")});
    const CtlRun r = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                          QStringLiteral("test"), writePlan(kEveryStep)});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    // One line for the module; each step on stderr.
    QCOMPARE(r.out.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.out.startsWith(QStringLiteral("pass module 14972 ")), qPrintable(r.out));
    QCOMPARE(r.err.count(QStringLiteral(": pass ")), 8);
    const QJsonArray list = records();
    QCOMPARE(list.size(), 1);
    const QJsonObject rec = list.at(0).toObject();
    QCOMPARE(rec.value(QStringLiteral("verdict")).toString(), QStringLiteral("pass"));
    QCOMPARE(rec.value(QStringLiteral("module_id")).toInt(), 14972);
    QCOMPARE(rec.value(QStringLiteral("plan")).toString(), QStringLiteral("every step"));
    QVERIFY(QDateTime::fromString(rec.value(QStringLiteral("start")).toString(), Qt::ISODateWithMs).isValid());
    const QJsonArray steps = rec.value(QStringLiteral("steps")).toArray();
    QCOMPARE(steps.size(), 8);
    for (const QJsonValue &s : steps)
        QCOMPARE(s.toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("pass"));
    const QJsonObject hold = steps.at(5).toObject();
    QCOMPARE(hold.value(QStringLiteral("measured")).toObject().value(QStringLiteral("samples")).toInt(), 6);
    QCOMPARE(hold.value(QStringLiteral("limits")).toObject().value(QStringLiteral("seconds")).toDouble(), 0.5);
    // The module went where the plan put it.
    const CtlRun read = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--address"),
                             QStringLiteral("10"), QStringLiteral("read"), QStringLiteral("address"),
                             QStringLiteral("offset1")});
    QCOMPARE(read.out, QStringLiteral("address 10\noffset1 0.5\n"));
}

// The plan the package ships, against the simulator as it starts.
void tst_CtlTest::examplePlanPasses()
{
    SimProcess sim;
    START_SIM(sim, {});
    const CtlRun r = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                          QStringLiteral("--json"), QStringLiteral("test"), QStringLiteral(KT60_EXAMPLE_PLAN)});
    QVERIFY2(r.status == 0, qPrintable(r.err));
    const QJsonObject rec = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(rec.value(QStringLiteral("verdict")).toString(), QStringLiteral("pass"));
    QCOMPARE(rec.value(QStringLiteral("plan")).toString(), QStringLiteral("KT60 final test"));
    QCOMPARE(records().size(), 1);
}

void tst_CtlTest::eachStepFails_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("ctlOptions");
    QTest::addColumn<int>("failing"); // the step's index
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QStringList none;
    QTest::newRow("find: no module at the station") << QStringList{"--address", "5"} << none << 0 << "aborted" << 3
                                                    << "no answer from station 1";
    QTest::newRow("find: a module that answers amiss") << QStringList{"--exception", "4"} << none << 0 << "fail" << 7
                                                       << "exception 04";
    QTest::newRow("id: another module") << QStringList{"--id", "1234"} << none << 1 << "fail" << 7
                                        << "module 1234, not 14972";
    QTest::newRow("profile: an offset that does not read back") << QStringList{"--keep-offsets"} << none << 2
                                                                << "fail" << 7 << "offset1 0.5 written, reads back 0";
    QTest::newRow("readback: another rate") << QStringList{"--baud", "19200"} << QStringList{"--baud", "19200"} << 3
                                            << "fail" << 7 << "rate reads 19200, not 9600";
    QTest::newRow("sensors: another sensor") << QStringList{"--type2", "PT1000"} << none << 4 << "fail" << 7
                                             << "type2 is PT1000, not PT100";
    QTest::newRow("hold: a channel outside its band") << QStringList{"--ch1", "30"} << none << 5 << "fail" << 7
                                                      << "ch1 30.5 outside 24.0 ± 1.0";
    QTest::newRow("hold: a sensor fault") << QStringList{"--ch2", "fault"} << none << 5 << "fail" << 7
                                          << "ch2 fault outside 18.0 to 22.0";
    QTest::newRow("board: too hot") << QStringList{"--board", "80"} << none << 6 << "fail" << 7
                                    << "80.0 outside 5.0 to 60.0";
    QTest::newRow("address: a module answers there") << QStringList{"--modules", "1,10"} << none << 7 << "fail"
                                                     << 7 << "station 10 answers already";
}

void tst_CtlTest::eachStepFails()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, ctlOptions);
    QFETCH(int, failing);
    QFETCH(QString, verdict);
    QFETCH(int, status);
    QFETCH(QString, message);
    SimProcess sim;
    START_SIM(sim, simOptions);
    const CtlRun r = ctl(QStringList{QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records}
                         + ctlOptions + QStringList{QStringLiteral("test"), writePlan(kEveryStep)});
    QVERIFY2(r.status == status, qPrintable(QStringLiteral("status %1\n%2%3").arg(r.status).arg(r.out, r.err)));
    QVERIFY2(r.out.startsWith(verdict + QLatin1Char(' ')), qPrintable(r.out));
    QVERIFY2(r.out.contains(message), qPrintable(r.out));
    const QJsonArray list = records();
    QCOMPARE(list.size(), 1);
    const QJsonObject rec = list.at(0).toObject();
    QCOMPARE(rec.value(QStringLiteral("verdict")).toString(), verdict);
    const QJsonArray steps = rec.value(QStringLiteral("steps")).toArray();
    QCOMPARE(steps.size(), 8);
    for (int i = 0; i < steps.size(); ++i) {
        const QString expected = i < failing ? QStringLiteral("pass") : i == failing ? verdict : QStringLiteral("not run");
        QCOMPARE(steps.at(i).toObject().value(QStringLiteral("verdict")).toString(), expected);
    }
    QVERIFY(steps.at(failing).toObject().value(QStringLiteral("message")).toString().contains(message));
}

void tst_CtlTest::refusedBeforeAnyFrame()
{
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("-v")});
    QByteArray bad = kEveryStep;
    bad.replace(R"("tolerance": 1.0}, "ch2")", R"("tolerance": "a bit"}, "ch2")");
    const CtlRun r = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                          QStringLiteral("test"), writePlan(bad)});
    QCOMPARE(r.status, 5);
    QVERIFY2(r.err.contains(QStringLiteral("refused: steps[5].ch1.tolerance: must be degrees")), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(!sim.log().contains(QStringLiteral(" rx ")), qPrintable(sim.log()));
    QCOMPARE(records().size(), 0);

    // A plan that would write to every module on the line is refused.
    QByteArray everyModule = kEveryStep;
    everyModule.replace(R"("station": 1)", R"("station": 0)");
    const CtlRun broadcast = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                                  QStringLiteral("test"), writePlan(everyModule)});
    QCOMPARE(broadcast.status, 5);
    QVERIFY2(broadcast.err.contains(QStringLiteral("steps[0].station: 0 reaches every module")), qPrintable(broadcast.err));
    QVERIFY(!sim.log().contains(QStringLiteral(" rx ")));
}

void tst_CtlTest::cutMidModule_data()
{
    QTest::addColumn<QString>("cut");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The device's loss, or the port closed under the request, as it comes.
    QTest::newRow("the cable pulled: recorded as aborted") << "cable" << 3 << "hold: read channels: ";
    QTest::newRow("Ctrl-C: recorded as aborted") << "stop" << 130 << "stopped";
    QTest::newRow("the tool killed: no record at all") << "kill" << -1 << QString();
}

void tst_CtlTest::cutMidModule()
{
    QFETCH(QString, cut);
    QFETCH(int, status);
    QFETCH(QString, message);
    SimProcess sim;
    START_SIM(sim, {});
    CtlChild child;
    child.start({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                 QStringLiteral("test"), writePlan(kLongHold)});
    QVERIFY(child.started());
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("1 id: pass")) == 1, kStepWaitMs);
    if (cut == QLatin1String("cable"))
        sim.kill();
    else
        child.signal(cut == QLatin1String("stop") ? SIGINT : SIGKILL);
    QVERIFY2(child.finish() == status, qPrintable(child.report()));
    if (cut == QLatin1String("kill")) {
        // The database opens, whole, without the run that never ended, and
        // takes the next.
        QCOMPARE(records().size(), 0);
        const CtlRun again = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                                  QStringLiteral("test"), writePlan(kEveryStep)});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QCOMPARE(records().size(), 1);
        return;
    }
    QVERIFY2(child.count(QStringLiteral("aborted module 14972")) == 1, qPrintable(child.report()));
    const QJsonArray list = records();
    QCOMPARE(list.size(), 1);
    const QJsonObject rec = list.at(0).toObject();
    QCOMPARE(rec.value(QStringLiteral("verdict")).toString(), QStringLiteral("aborted"));
    QVERIFY2(rec.value(QStringLiteral("message")).toString().contains(message), qPrintable(rec.value("message").toString()));
    const QJsonArray steps = rec.value(QStringLiteral("steps")).toArray();
    QCOMPARE(steps.at(1).toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("aborted"));
    QCOMPARE(steps.at(2).toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("not run"));
}

// One module passes; the same one still there starts nothing; Enter runs it
// again; the line lost and back with another module on it runs that one.
// Ctrl-C ends with the count.
void tst_CtlTest::repeatsModuleAfterModule()
{
    const QByteArray plan = R"({"format": "kt60-plan", "version": 1, "name": "repeat", "steps": [
        {"step": "find", "station": 1}, {"step": "id", "low": 0, "high": 65535},
        {"step": "board", "low": 5, "high": 60}]})";
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("--id"), QStringLiteral("100")});
    CtlChild child;
    child.start({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                 QStringLiteral("--timeout"), QStringLiteral("200"), QStringLiteral("test"), QStringLiteral("--repeat"),
                 writePlan(plan)});
    QVERIFY(child.started());
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("waiting for the next module")) == 1, kStepWaitMs);
    QCOMPARE(child.count(QStringLiteral("pass module 100 ")), 1);
    child.write("\n");
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("pass module 100 ")) == 2, kStepWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("waiting for the next module")) == 2, kStepWaitMs);
    sim.stop();
    START_SIM(sim, {QStringLiteral("--id"), QStringLiteral("200"), QStringLiteral("--board"), QStringLiteral("90")});
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("fail module 200 ")) == 1, kStepWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("waiting for the next module")) == 3, kStepWaitMs);
    child.signal(SIGINT);
    const int status = child.finish();
    QVERIFY2(status == 7, qPrintable(child.report()));
    QVERIFY2(child.count(QStringLiteral("3 modules: 2 passed, 1 failed, 0 aborted")) == 1, qPrintable(child.report()));
    QCOMPARE(records().size(), 3);
    QCOMPARE(records({QStringLiteral("--module"), QStringLiteral("200")}).size(), 1);
}

// The line lost in the middle of a module, and back with the same module:
// that one is run again, the cut run recorded as aborted.
void tst_CtlTest::repeatsTheModuleTheLineLost()
{
    SimProcess sim;
    START_SIM(sim, {});
    CtlChild child;
    child.start({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                 QStringLiteral("test"), QStringLiteral("--repeat"),
                 writePlan(QByteArray(kLongHold).replace("120", "2"))});
    QVERIFY(child.started());
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("1 id: pass")) == 1, kStepWaitMs);
    sim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("aborted module 14972 ")) == 1, kStepWaitMs);
    START_SIM(sim, {});
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("pass module 14972 ")) == 1, kStepWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(child.count(QStringLiteral("waiting for the next module")) == 2, kStepWaitMs);
    child.signal(SIGINT);
    QVERIFY2(child.finish() == 0, qPrintable(child.report()));
    QVERIFY2(child.count(QStringLiteral("2 modules: 1 passed, 0 failed, 1 aborted")) == 1, qPrintable(child.report()));
    QCOMPARE(records({QStringLiteral("--verdict"), QStringLiteral("aborted")}).size(), 1);
}

void tst_CtlTest::recordsFilteredAsCsv()
{
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("--id"), QStringLiteral("77")});
    const QStringList run = {QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                             QStringLiteral("test"), writePlan(QByteArray(kLongHold).replace("120", "0.2"))};
    QCOMPARE(ctl(run).status, 0);
    QCOMPARE(ctl(run + QStringList{QStringLiteral("--rig"), QStringLiteral("rig B")}).status, 0);
    const CtlRun csv = ctl({QStringLiteral("--records"), m_records, QStringLiteral("records"), QStringLiteral("--plan"),
                            QStringLiteral("long hold"), QStringLiteral("--verdict"), QStringLiteral("pass"),
                            QStringLiteral("--since"), QStringLiteral("2000-01-01")});
    QCOMPARE(csv.status, 0);
    const QStringList lines = csv.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(0).startsWith(QStringLiteral("record_id,module_id,verdict,plan,")));
    QVERIFY2(lines.at(2).contains(QStringLiteral(",77,pass,long hold,")), qPrintable(lines.at(2)));
    QVERIFY(lines.at(2).contains(QStringLiteral(",rig B,")));
    QCOMPARE(records({QStringLiteral("--verdict"), QStringLiteral("fail")}).size(), 0);
    QCOMPARE(records({QStringLiteral("--until"), QStringLiteral("2000-01-01T00:00:00Z")}).size(), 0);
    // The default database is the user's data folder's.
    const QString data = m_dir->filePath(QStringLiteral("data"));
    const CtlRun plain = runProgram(QStringLiteral(KT60CTL_PATH),
                                    {QStringLiteral("--port"), sim.linkPath(), QStringLiteral("test"), run.last()},
                                    120000, {QStringLiteral("XDG_DATA_HOME=") + data});
    QCOMPARE(plain.status, 0);
    QVERIFY(QFile::exists(data + QStringLiteral("/kt60tool/records.sqlite")));
    const CtlRun bad = ctl({QStringLiteral("--records"), QStringLiteral("postgresql://db/records"), QStringLiteral("records")});
    QCOMPARE(bad.status, 8);
}

QTEST_GUILESS_MAIN(tst_CtlTest)
#include "tst_ctltest.moc"
