#include "postgrescluster.h"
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
    void keepsWhatItIsGiven_data() { stores(); }
    void keepsWhatItIsGiven();
    void filters_data() { stores(); }
    void filters();
    void schemaOfALaterTool_data() { stores(); }
    void schemaOfALaterTool();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The same cases in an SQLite file and in a PostgreSQL database.
    void stores();
    // A new store of the row's kind, named name; empty with the reason in
    // *why when there is none.
    QString newStore(const QString &name, QString *why);
    std::unique_ptr<RecordStore> open(const QString &url, QString *why);
    QTemporaryDir m_dir;
    // Started when a PostgreSQL row first needs it.
    std::unique_ptr<PostgresCluster> m_cluster;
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

void TestRecordStore::stores()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

QString TestRecordStore::newStore(const QString &name, QString *why)
{
    QFETCH(bool, postgres);
    if (!postgres)
        return path(name + QStringLiteral(".sqlite"));
    if (!m_cluster) {
        m_cluster = std::make_unique<PostgresCluster>();
        if (!m_cluster->start()) {
            *why = QStringLiteral("no PostgreSQL server: ") + m_cluster->error();
            m_cluster.reset();
            return QString();
        }
    }
    if (!m_cluster->createDatabase(name)) {
        *why = m_cluster->error();
        return QString();
    }
    return m_cluster->url(name);
}

std::unique_ptr<RecordStore> TestRecordStore::open(const QString &url, QString *why)
{
    RecordStoreOptions options;
    if (m_cluster)
        options.passwordFile = m_cluster->passwordFile();
    options.holdPath = path(QStringLiteral("held.sqlite"));
    return RecordStore::open(url, options, why);
}

void TestRecordStore::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("why");
    QTest::newRow("sqlite URL") << QStringLiteral("sqlite://") + path(QStringLiteral("a/b.sqlite")) << true << QString();
    QTest::newRow("plain path, folder made") << path(QStringLiteral("c/d/e.sqlite")) << true << QString();
    QTest::newRow("PostgreSQL, a password in the address")
        << QStringLiteral("postgresql://rig:s3cret@127.0.0.1/records") << false << "password does not belong";
    QTest::newRow("postgres://, no database") << QStringLiteral("postgres://rig@127.0.0.1:5432/") << false
                                              << "no database";
    QTest::newRow("PostgreSQL, options") << QStringLiteral("postgresql://rig@127.0.0.1/records?sslmode=disable")
                                         << false << "no ?options";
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
    QVERIFY2(!reason.contains(QLatin1String("s3cret")), qPrintable(reason));
}

void TestRecordStore::keepsWhatItIsGiven()
{
    QFETCH(bool, postgres);
    QString why;
    const QString url = newStore(QStringLiteral("kept"), &why);
    if (url.isEmpty())
        QFAIL(qPrintable(why));
    TestRecord r = recordOf(14972, QStringLiteral("line 2"), QStringLiteral("fail"), kNoon);
    r.message = QStringLiteral("hold: ch1 30.0 outside 22.5 to 24.5, \"hot\"");
    TestRecord noModule = recordOf(0, QStringLiteral("line 2"), QStringLiteral("aborted"), kNoon.addSecs(60));
    noModule.moduleId.reset();
    {
        const std::unique_ptr<RecordStore> store = open(url, &why);
        QVERIFY2(store, qPrintable(why));
        QVERIFY2(store->add(r, &why), qPrintable(why));
        QVERIFY2(store->add(noModule, &why), qPrintable(why));
        // The record id is the key: the same record twice is refused whole
        // from a file; a database shared by rigs that send again after a lost
        // answer takes it as there already.
        QCOMPARE(store->add(r, &why), postgres);
    }
    // Opened again, as the next run of the tool does.
    const std::unique_ptr<RecordStore> store = open(url, &why);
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
    const QString url = newStore(QStringLiteral("filtered"), &why);
    if (url.isEmpty())
        QFAIL(qPrintable(why));
    const std::unique_ptr<RecordStore> store = open(url, &why);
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
    QFETCH(bool, postgres);
    QString why;
    const QString file = newStore(QStringLiteral("later"), &why);
    if (file.isEmpty())
        QFAIL(qPrintable(why));
    QVERIFY2(open(file, &why), qPrintable(why));
    if (postgres) {
        bool ok = false;
        QCOMPARE(m_cluster->query(QStringLiteral("later"), QStringLiteral("SELECT version FROM schema_version"), &ok),
                 QString::number(SqlRecordStore::kSchemaVersion));
        QVERIFY(ok);
        m_cluster->query(QStringLiteral("later"), QStringLiteral("UPDATE schema_version SET version = 99"), &ok);
        QVERIFY2(ok, qPrintable(m_cluster->error()));
    } else {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next());
        QCOMPARE(q.value(0).toInt(), SqliteRecordStore::kSchemaVersion);
        QVERIFY(q.exec(QStringLiteral("UPDATE schema_version SET version = 99")));
        q = QSqlQuery();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
    }
    QVERIFY(!open(file, &why));
    QVERIFY2(why.contains(QStringLiteral("later tool")), qPrintable(why));
}

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
