/*
 * Checks how JSON test plans are read: which ones are refused and with what message, and which
 * values an accepted one yields. Most plans are built in memory by planWith and handed to
 * readTestPlan together with a folder, against which the file name of a profile step is resolved.
 * The PlanReading that comes back carries either the plan or the refused field and an error text,
 * and the tests compare these. No serial line or simulator takes part, and the tests share no
 * state, so they can run alone or in any order.
 */
#include "testplan.h"

#include "moduleregisters.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Wraps the steps in a head that is valid by itself, so that a refusal comes from what the caller
// passed in. The text is pasted in unchecked, which lets a row pass a bare 3 as a step or nothing
// at all. Since "steps" follows directly, a non-empty "more" has to end with its own comma, as in
// "broadcast": true, with the comma included.
QByteArray planWith(const QByteArray &steps, const QByteArray &more = QByteArray())
{
    return R"({"format": "kt60-plan", "version": 1, "name": "line 2", )" + more + R"("steps": [)" + steps + "]}";
}

} // namespace

class TestTestPlan : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void everyStepKind();
    void hashFollowsTheProfileFile();
    void examplePlan();
};

// Qt Test calls this before refused() because of the _data suffix, then runs refused() once for
// each row. A row gives the plan, the exact path of the field to be blamed and a fragment of the
// message. Indexes in a path count from 0, so a fault in the second step is steps[1].
void TestTestPlan::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("why");

    // A null field stands for a fault of the document as a whole, where no single field can be
    // named.
    QTest::newRow("no JSON") << QByteArray("{\"format\": ") << QString() << "not valid JSON";
    QTest::newRow("an array") << QByteArray("[]") << QString() << "not an object";
    // Name and steps are missing here too, yet the version is what must be reported: a plan of
    // another version is not to be judged by the fields of this one.
    QTest::newRow("a later version") << QByteArray(R"({"format": "kt60-plan", "version": 2})") << "version" << "is 2";
    QTest::newRow("a profile") << QByteArray(R"({"format": "kt60-profile", "version": 1})") << "format"
                               << "\"kt60-profile\"";
    QTest::newRow("unknown field") << planWith(R"({"step": "board", "low": 0, "high": 1})", R"("colour": 1, )")
                                   << "colour" << "no field of a plan";
    // The list of steps is empty as well, so this row also fixes that the missing name is reported
    // ahead of it.
    QTest::newRow("no name") << QByteArray(R"({"format": "kt60-plan", "version": 1, "steps": []})") << "name"
                             << "missing";
    QTest::newRow("no step") << planWith("") << "steps" << "list of steps";
    QTest::newRow("broadcast not a bool") << planWith(R"({"step": "board", "low": 0, "high": 1})", R"("broadcast": 1, )")
                                          << "broadcast" << "true or false";
    QTest::newRow("a step that is a number") << planWith("3") << "steps[0]" << "must be a step";
    // The first step is good on purpose: it shows that the index in the path is that of the faulty
    // step, and that a good step before it does not save the plan.
    QTest::newRow("unknown step") << planWith(R"({"step": "board", "low": 0, "high": 1}, {"step": "paint"})")
                                  << "steps[1].step" << "\"paint\"";
    QTest::newRow("a field of another step") << planWith(R"({"step": "id", "expect": 3, "seconds": 1})")
                                             << "steps[0].seconds" << "no field of a id step";
    // Station 0 is the Modbus broadcast address, so a plan has to allow it explicitly;
    // everyStepKind() has the accepted counterpart with "broadcast": true.
    QTest::newRow("find at station 0 without broadcast") << planWith(R"({"step": "find", "station": 0})")
                                                         << "steps[0].station" << "\"broadcast\": true";
    QTest::newRow("find at station 248") << planWith(R"({"step": "find", "station": 248})") << "steps[0].station"
                                         << "0 to 247";
    QTest::newRow("find with no station") << planWith(R"({"step": "find"})") << "steps[0].station" << "missing";
    QTest::newRow("auto with a station") << planWith(R"({"step": "find", "auto": true, "station": 1})")
                                         << "steps[0].station" << "auto-detect";
    QTest::newRow("auto at a rate no port takes") << planWith(R"({"step": "find", "auto": true, "rates": [43000]})")
                                                  << "steps[0].rates" << "43000";
    QTest::newRow("rates without auto") << planWith(R"({"step": "find", "station": 1, "rates": [9600]})")
                                        << "steps[0].rates" << "only with";
    QTest::newRow("id without a limit") << planWith(R"({"step": "id"})") << "steps[0].expect" << "missing";
    QTest::newRow("id both ways") << planWith(R"({"step": "id", "expect": 1, "low": 0})") << "steps[0].expect"
                                  << "not both";
    // 65536 is the first value that no longer fits a 16-bit register; without the check it would
    // wrap to 0.
    QTest::newRow("id above 16 bits") << planWith(R"({"step": "id", "expect": 65536})") << "steps[0].expect"
                                      << "0 to 65535";
    QTest::newRow("id range upside down") << planWith(R"({"step": "id", "low": 9, "high": 3})") << "steps[0].high"
                                          << "below low";
    QTest::newRow("profile without settings") << planWith(R"({"step": "profile"})") << "steps[0].settings"
                                              << "missing";
    // Offsets are held in tenths of a degree, so the limits -12.8 and 12.7 are -128 and 127, the
    // range of a signed byte; 20 would be 200.
    QTest::newRow("profile offset out of range") << planWith(R"({"step": "profile", "settings": {"offset1": 20}})")
                                                 << "steps[0].settings.offset1" << "-12.8 to 12.7";
    QTest::newRow("profile unknown setting") << planWith(R"({"step": "profile", "settings": {"colour": 1}})")
                                             << "steps[0].settings.colour" << "no setting";
    // The name is looked up in the fresh temporary folder of refused(), which is empty, so the
    // file cannot exist.
    QTest::newRow("profile file not there") << planWith(R"({"step": "profile", "file": "nowhere.json"})")
                                            << "steps[0].file" << "No such file";
    QTest::newRow("readback with nothing to compare") << planWith(R"({"step": "readback"})") << "steps[0].settings"
                                                      << "a profile step before";
    QTest::newRow("sensors without a type") << planWith(R"({"step": "sensors"})") << "steps[0].type1" << "missing";
    // The first type is valid, so the blame has to move on to type2.
    QTest::newRow("an unknown sensor") << planWith(R"({"step": "sensors", "type1": "PT100", "type2": "PT500"})")
                                       << "steps[0].type2" << "PT100 or PT1000";
    QTest::newRow("hold without a channel") << planWith(R"({"step": "hold", "seconds": 1, "interval": 1})")
                                            << "steps[0].ch1" << "missing";
    QTest::newRow("hold without its tolerance")
        << planWith(R"({"step": "hold", "ch1": {"reference": 23.5}, "seconds": 1, "interval": 1})")
        << "steps[0].ch1.tolerance" << "missing";
    QTest::newRow("hold band both ways")
        << planWith(R"({"step": "hold", "ch2": {"reference": 23.5, "tolerance": 1, "low": 3}, "seconds": 1, "interval": 1})")
        << "steps[0].ch2.low" << "not both";
    QTest::newRow("hold band unknown field")
        << planWith(R"({"step": "hold", "ch2": {"low": 1, "high": 3, "mean": 2}, "seconds": 1, "interval": 1})")
        << "steps[0].ch2.mean" << "no field";
    QTest::newRow("hold band of text")
        << planWith(R"({"step": "hold", "ch1": {"low": "cold", "high": 3}, "seconds": 1, "interval": 1})")
        << "steps[0].ch1.low" << "degrees";
    QTest::newRow("hold without its seconds") << planWith(R"({"step": "hold", "ch1": {"low": 1, "high": 3}, "interval": 1})")
                                              << "steps[0].seconds" << "missing";
    // The lower limit of 0.001 s is one millisecond, the smallest step of the
    // std::chrono::milliseconds that a hold's duration is compared with in everyStepKind().
    QTest::newRow("hold of no time")
        << planWith(R"({"step": "hold", "ch1": {"low": 1, "high": 3}, "seconds": 0, "interval": 1})")
        << "steps[0].seconds" << "0.001 to 3600";
    QTest::newRow("hold's interval longer than it")
        << planWith(R"({"step": "hold", "ch1": {"low": 1, "high": 3}, "seconds": 1, "interval": 2})")
        << "steps[0].interval" << "longer than the hold";
    QTest::newRow("board upside down") << planWith(R"({"step": "board", "low": 60, "high": 5})") << "steps[0].high"
                                       << "below low";
    QTest::newRow("board negative tolerance") << planWith(R"({"step": "board", "reference": 25, "tolerance": -1})")
                                              << "steps[0].tolerance" << "degrees from 0";
    QTest::newRow("address without first") << planWith(R"({"step": "address"})") << "steps[0].first" << "missing";
    QTest::newRow("address 0") << planWith(R"({"step": "address", "first": 0})") << "steps[0].first" << "1 to 247";
    QTest::newRow("address last below first") << planWith(R"({"step": "address", "first": 10, "last": 9})")
                                              << "steps[0].last" << "below first";
}

// Runs one row of the table. The field is compared exactly but the message only by a fragment, so
// its wording can change around that fragment.
void TestTestPlan::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const PlanReading r = readTestPlan(json, dir.path());
    QVERIFY(!r.ok);
    QCOMPARE(r.field, field);
    // In the rows without a field the next check holds by itself, since every string starts with
    // an empty one; this fragment is then what tells one refusal from another.
    QVERIFY2(r.error.contains(why), qPrintable(r.error));
    // The message names the field it refuses.
    QVERIFY2(r.error.startsWith(field), qPrintable(r.error));
    // A refused plan must not hand out the steps read before the fault, or a caller that overlooks
    // ok could run half of it.
    QVERIFY(r.plan.steps.isEmpty());
}

// Reads one plan that has all eight kinds of step and checks the values they become, including
// defaults and units. The order matters: readback has no settings of its own and takes those of
// the profile step before it.
void TestTestPlan::everyStepKind()
{
    QTemporaryDir dir;
    const PlanReading r = readTestPlan(planWith(R"(
        {"step": "find", "station": 0},
        {"step": "id", "expect": 14972},
        {"step": "profile", "settings": {"address": 3, "offset1": -1.5}},
        {"step": "readback"},
        {"step": "sensors", "type2": "pt1000"},
        {"step": "hold", "ch1": {"reference": 23.5, "tolerance": 0.5}, "seconds": 2.5, "interval": 0.25},
        {"step": "board", "low": -10, "high": 60},
        {"step": "address", "first": 10}
    )", R"("broadcast": true, )"), dir.path());
    // This check and the one of the step count below end the test early, before at() could be
    // called with an index past the end.
    QVERIFY2(r.ok, qPrintable(r.error));
    const TestPlan &p = r.plan;
    QCOMPARE(p.name, QStringLiteral("line 2"));
    QVERIFY(p.broadcast);
    QCOMPARE(p.steps.size(), 8);
    QCOMPARE(p.steps.at(0).station, 0);
    QCOMPARE(p.steps.at(1).expectId, std::optional<int>(14972));
    // Offsets first, the address last, as a profile puts them in.
    QCOMPARE(p.steps.at(2).settings.size(), 2);
    // The JSON names the address first, but the offset must come out ahead of it.
    QCOMPARE(p.steps.at(2).settings.at(0).name, QStringLiteral("offset1"));
    // -1.5 degrees is -15 tenths, kept as a 16-bit two's complement word: 65521.
    QCOMPARE(p.steps.at(2).settings.at(0).raw, quint16(qint16(-15)));
    QCOMPARE(p.steps.at(3).settings, p.steps.at(2).settings);
    QVERIFY(!p.steps.at(4).type1);
    // The name was given in lower case, so case does not matter; PT1000 is read as 1.
    QCOMPARE(p.steps.at(4).type2, std::optional<int>(1));
    const PlanStep &hold = p.steps.at(5);
    QVERIFY(hold.ch1 && !hold.ch2);
    QCOMPARE(hold.ch1->low, 23.0);
    QCOMPARE(hold.ch1->high, 24.0);
    // Readings are in tenths of a degree and both ends belong to the band: 23.5 with a tolerance
    // of 0.5 holds 230 to 240. A true second argument rejects even 235, in the middle of it.
    QVERIFY(hold.ch1->holds(230, false) && hold.ch1->holds(240, false));
    QVERIFY(!hold.ch1->holds(229, false) && !hold.ch1->holds(241, false) && !hold.ch1->holds(235, true));
    QCOMPARE(hold.duration, std::chrono::milliseconds(2500));
    QCOMPARE(hold.interval, std::chrono::milliseconds(250));
    QCOMPARE(p.steps.at(7).first, 10);
    // Without a "last", the range runs up to 247, the highest station address of Modbus.
    QCOMPARE(p.steps.at(7).last, 247);
    // The 2500 ms of the hold plus the 300 ms passed in, counted once for this plan.
    QCOMPARE(p.waits(std::chrono::milliseconds(300)), std::chrono::milliseconds(2800));
    QCOMPARE(p.hash.size(), 64);
}

// The plan's own bytes stay the same throughout, so a change of the hash can only come from the
// contents of the profile file it refers to.
void TestTestPlan::hashFollowsTheProfileFile()
{
    QTemporaryDir dir;
    const QByteArray plan = planWith(R"({"step": "profile", "file": "p.json"})");
    // Opening with WriteOnly truncates the old contents, and the file is flushed and closed as f
    // leaves the scope, before the plan is read. A failing QVERIFY in here returns from the lambda
    // only; the test is marked failed but goes on.
    const auto writeProfile = [&](const QByteArray &offset) {
        QFile f(dir.filePath(QStringLiteral("p.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"format": "kt60-profile", "version": 1, "id": 1, "settings": {"offset1": )" + offset + "}}");
    };
    writeProfile("0.5");
    const PlanReading first = readTestPlan(plan, dir.path());
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.plan.steps.at(0).settings.at(0).raw, quint16(5));
    // Reading the unchanged file again must give the same hash; otherwise the difference checked
    // further down would prove nothing.
    QCOMPARE(readTestPlan(plan, dir.path()).plan.hash, first.plan.hash);
    writeProfile("0.6");
    const PlanReading second = readTestPlan(plan, dir.path());
    QVERIFY(second.ok);
    QVERIFY(second.plan.hash != first.plan.hash);
    writeProfile("99");
    const PlanReading bad = readTestPlan(plan, dir.path());
    // A fault inside the profile is blamed on the plan's "file" field, and the message carries the
    // path within the profile.
    QCOMPARE(bad.field, QStringLiteral("steps[0].file"));
    QVERIFY2(bad.error.contains(QStringLiteral("settings.offset1")), qPrintable(bad.error));
}

// Keeps the example plan, whose path the build passes in as KT60_EXAMPLE_PLAN, readable by the
// current reader.
void TestTestPlan::examplePlan()
{
    const PlanReading r = readTestPlanFile(QStringLiteral(KT60_EXAMPLE_PLAN));
    QVERIFY2(r.ok, qPrintable(r.error));
    QStringList kinds;
    for (const PlanStep &s : r.plan.steps)
        kinds << planStepName(s.kind);
    // The kinds listed are a minimum; the example may hold others, and in any order. The missing
    // kind is printed on failure.
    for (const char *kind : {"id", "profile", "readback", "hold"})
        QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
    // A folder is no plan file.
    QTemporaryDir dir;
    const PlanReading folder = readTestPlanFile(dir.path());
    // The unreadable flag marks a path that could not be read, on top of ok being false.
    QVERIFY(!folder.ok && folder.unreadable);
}

QTEST_GUILESS_MAIN(TestTestPlan)
#include "tst_testplan.moc"
