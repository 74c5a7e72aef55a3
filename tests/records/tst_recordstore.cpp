#include "recordstore.h"
#include "sqliterecordstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void urls_data();
    void urls();
    void keepsWhatItIsGiven();
    void filters();
    void schemaOfALaterTool();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

TestRecord recordOf(int module, const QString &plan, const QString &verdict, const QDateTime &start)
{
    TestRecord r;
    r.id = QUuid::createUuid();
    r.moduleId = module;
    r.plan = plan;
    r.planHash = QStringLiteral("ab12");
    r.rig = QStringLiteral("rig 1");
    r.port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    r.line = QStringLiteral("9600 8N1");
    r.start = start;
    r.end = start.addSecs(12);
    r.verdict = verdict;
    r.toolVersion = QStringLiteral("1.0");
    r.steps.append({QStringLiteral("id"), QStringLiteral("pass"), {{QStringLiteral("id"), module}},
                    {{QStringLiteral("low"), 1}}, QString()});
    r.steps.append({QStringLiteral("hold"), verdict, {{QStringLiteral("samples"), 3}}, {}, QStringLiteral("ch1, \"hot\"")});
    return r;
}

const QDateTime kNoon = QDateTime::fromString(QStringLiteral("2026-12-31T12:00:00.000+01:00"), Qt::ISODateWithMs);

} // namespace

void TestRecordStore::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("why");
    QTest::newRow("sqlite URL") << QStringLiteral("sqlite://") + path(QStringLiteral("a/b.sqlite")) << true << QString();
    QTest::newRow("plain path, folder made") << path(QStringLiteral("c/d/e.sqlite")) << true << QString();
    QTest::newRow("PostgreSQL, not yet") << QStringLiteral("postgresql://rig@db/records") << false << "SQLite only";
    QTest::newRow("unknown scheme") << QStringLiteral("mysql://db/records") << false << "mysql";
    QTest::newRow("a folder") << m_dir.path() << false << "folder";
    QTest::newRow("no file") << QStringLiteral("sqlite://") << false << "no file";
}

void TestRecordStore::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, opens);
    QFETCH(QString, why);
    QString reason;
    const std::unique_ptr<RecordStore> store = RecordStore::open(url, &reason);
    QCOMPARE(store != nullptr, opens);
    if (!opens)
        QVERIFY2(reason.contains(why), qPrintable(reason));
}

void TestRecordStore::keepsWhatItIsGiven()
{
    QString why;
    TestRecord r = recordOf(14972, QStringLiteral("line 2"), QStringLiteral("fail"), kNoon);
    r.message = QStringLiteral("hold: ch1 30.0 outside 22.5 to 24.5, \"hot\"");
    TestRecord noModule = recordOf(0, QStringLiteral("line 2"), QStringLiteral("aborted"), kNoon.addSecs(60));
    noModule.moduleId.reset();
    {
        const std::unique_ptr<RecordStore> store = RecordStore::open(path(QStringLiteral("r.sqlite")), &why);
        QVERIFY2(store, qPrintable(why));
        QVERIFY2(store->add(r, &why), qPrintable(why));
        QVERIFY2(store->add(noModule, &why), qPrintable(why));
        // The record id is the key: the same record twice is refused whole.
        QVERIFY(!store->add(r, &why));
    }
    // Opened again, as the next run of the tool does.
    const std::unique_ptr<RecordStore> store = RecordStore::open(path(QStringLiteral("r.sqlite")), &why);
    QVERIFY2(store, qPrintable(why));
    QVector<TestRecord> found;
    QVERIFY2(store->find({}, &found, &why), qPrintable(why));
    QCOMPARE(found.size(), 2);
    const TestRecord &f = found.at(0);
    QCOMPARE(f.id, r.id);
    QCOMPARE(f.moduleId, r.moduleId);
    QCOMPARE(f.message, r.message);
    QCOMPARE(f.start, r.start);
    QCOMPARE(f.start.offsetFromUtc(), 3600);
    QCOMPARE(f.toJson(), r.toJson());
    QCOMPARE(found.at(1).moduleId, std::optional<int>());
    QCOMPARE(found.at(1).toJson().value(QStringLiteral("module_id")), QJsonValue(QJsonValue::Null));
    // The steps' count, as the first refused add left them.
    QCOMPARE(f.steps.size(), 2);
    QCOMPARE(f.csvLine().count('\n'), 1);
    QVERIFY(f.csvLine().endsWith(",\"hold: ch1 30.0 outside 22.5 to 24.5, \"\"hot\"\"\"\n"));
}

void TestRecordStore::filters()
{
    QString why;
    const std::unique_ptr<RecordStore> store = RecordStore::open(path(QStringLiteral("f.sqlite")), &why);
    QVERIFY2(store, qPrintable(why));
    // Two modules that share id 7, one plan and another.
    store->add(recordOf(7, QStringLiteral("A"), QStringLiteral("pass"), kNoon), &why);
    store->add(recordOf(7, QStringLiteral("B"), QStringLiteral("fail"), kNoon.addDays(1)), &why);
    store->add(recordOf(8, QStringLiteral("A"), QStringLiteral("aborted"), kNoon.addDays(2)), &why);
    const auto count = [&](const RecordFilter &filter) {
        QVector<TestRecord> found;
        return store->find(filter, &found, &why) ? int(found.size()) : -1;
    };
    RecordFilter f;
    QCOMPARE(count(f), 3);
    f.moduleId = 7;
    QCOMPARE(count(f), 2);
    f.plan = QStringLiteral("A");
    QCOMPARE(count(f), 1);
    RecordFilter verdict;
    verdict.verdict = QStringLiteral("aborted");
    QCOMPARE(count(verdict), 1);
    // Times compare as instants, whatever their offsets.
    RecordFilter time;
    time.since = kNoon.toUTC().addSecs(1);
    QCOMPARE(count(time), 2);
    time.until = kNoon.addDays(2).toOffsetFromUtc(-5 * 3600);
    QCOMPARE(count(time), 1);
}

void TestRecordStore::schemaOfALaterTool()
{
    const QString file = path(QStringLiteral("later.sqlite"));
    QString why;
    QVERIFY(RecordStore::open(file, &why));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), SqliteRecordStore::kSchemaVersion);
        QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("later"));
    QVERIFY(!RecordStore::open(file, &why));
    QVERIFY2(why.contains(QStringLiteral("later tool")), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
