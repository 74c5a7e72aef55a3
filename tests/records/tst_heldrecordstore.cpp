// The hold in front of a remote store: in front of one whose faults the test
// chooses (away, an answer lost after the commit, a record refused), and in
// front of a real PostgreSQL server that is stopped and started again.
#include "heldrecordstore.h"
#include "postgrescluster.h"
#include "postgresrecordstore.h"
#include "sqliterecordstore.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A remote store that keeps its records in an SQLite file and fails as told.
class ScriptedRemote : public RecordStore
{
public:
    enum class Fault { None, Away, AnswerLost };

    explicit ScriptedRemote(const QString &path) { m_store = SqliteRecordStore::open(path, &m_why); }

    QString url() const override { return QStringLiteral("scripted://line"); }
    bool add(const TestRecord &record, QString *why) override
    {
        m_unreachable = false;
        if (refused.contains(record.id)) {
            *why = QStringLiteral("violates a check");
            return false;
        }
        if (fault == Fault::Away) {
            m_unreachable = true;
            *why = QStringLiteral("connection refused");
            return false;
        }
        // There already is no error here, as in a shared database.
        QVector<TestRecord> all;
        m_store->find({}, &all, why);
        const bool there = std::any_of(all.cbegin(), all.cend(), [&](const TestRecord &r) { return r.id == record.id; });
        if (!there && !m_store->add(record, why))
            return false;
        if (!there)
            arrived.append(record.id);
        if (fault == Fault::AnswerLost) {
            m_unreachable = true;
            *why = QStringLiteral("server closed the connection unexpectedly");
            return false;
        }
        return true;
    }
    bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) override
    {
        return m_store->find(filter, records, why);
    }
    bool unreachable() const override { return m_unreachable; }

    Fault fault = Fault::None;
    QSet<QUuid> refused;
    QVector<QUuid> arrived; // each record the first time it came

private:
    std::unique_ptr<SqliteRecordStore> m_store;
    QString m_why;
    bool m_unreachable = false;
};

TestRecord recordAt(int n)
{
    TestRecord r;
    r.id = QUuid::createUuid();
    r.moduleId = 100 + n;
    r.plan = QStringLiteral("line 2");
    r.planHash = QStringLiteral("ab12");
    r.rig = QStringLiteral("rig 1");
    r.port = QStringLiteral("COM1");
    r.line = QStringLiteral("9600 8N1");
    r.start = QDateTime::fromString(QStringLiteral("2026-12-31T12:00:00.000+01:00"), Qt::ISODateWithMs).addSecs(n);
    r.end = r.start.addSecs(3);
    r.verdict = QStringLiteral("pass");
    r.toolVersion = QStringLiteral("1.0");
    r.steps.append({QStringLiteral("id"), QStringLiteral("pass"), {{QStringLiteral("id"), 100 + n}}, {}, QString()});
    return r;
}

} // namespace

class TestHeldRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void heldInOrderAndSentOnce_data();
    void heldInOrderAndSentOnce();
    void refusedHeldRecordPutAside();
    void keptAcrossRuns();
    void postgresOutage();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_notices;
};

void TestHeldRecordStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_notices.clear();
}

void TestHeldRecordStore::heldInOrderAndSentOnce_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("database away") << int(ScriptedRemote::Fault::Away);
    QTest::newRow("commit answers lost") << int(ScriptedRemote::Fault::AnswerLost);
}

void TestHeldRecordStore::heldInOrderAndSentOnce()
{
    QFETCH(int, fault);
    auto owned = std::make_unique<ScriptedRemote>(path(QStringLiteral("remote.sqlite")));
    ScriptedRemote &remote = *owned;
    HeldRecordStore store(std::move(owned), path(QStringLiteral("held.sqlite")),
                          [this](const QString &line) { m_notices << line; });
    QVector<QUuid> made;
    QString why;
    const auto add = [&](int n) {
        const TestRecord r = recordAt(n);
        made.append(r.id);
        return store.add(r, &why);
    };
    QVERIFY2(add(0), qPrintable(why));
    QCOMPARE(store.waiting(), 0);
    remote.fault = ScriptedRemote::Fault(fault);
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(add(n), qPrintable(why));
    QCOMPARE(store.waiting(), 3);
    QVERIFY2(m_notices.last().contains(QLatin1String("held locally, 3 waiting")), qPrintable(m_notices.join(u'\n')));
    QVERIFY(m_notices.last().startsWith(QLatin1String("records: database unreachable (")));

    remote.fault = ScriptedRemote::Fault::None;
    QVERIFY2(add(4), qPrintable(why));
    QCOMPARE(store.waiting(), 0);
    QVERIFY2(m_notices.last().contains(QLatin1String("3 held records sent")), qPrintable(m_notices.join(u'\n')));
    // In the order they were made, each once.
    QCOMPARE(remote.arrived, made);
    QVector<TestRecord> found;
    QVERIFY(store.find({}, &found, &why));
    QCOMPARE(found.size(), 5);
}

void TestHeldRecordStore::refusedHeldRecordPutAside()
{
    auto owned = std::make_unique<ScriptedRemote>(path(QStringLiteral("remote.sqlite")));
    ScriptedRemote &remote = *owned;
    HeldRecordStore store(std::move(owned), path(QStringLiteral("held.sqlite")),
                          [this](const QString &line) { m_notices << line; });
    QString why;
    remote.fault = ScriptedRemote::Fault::Away;
    const TestRecord bad = recordAt(1);
    QVERIFY(store.add(bad, &why));
    QVERIFY(store.add(recordAt(2), &why));
    remote.fault = ScriptedRemote::Fault::None;
    remote.refused.insert(bad.id);
    QVERIFY(store.sendHeld(&why));
    QCOMPARE(store.waiting(), 0);
    QCOMPARE(remote.arrived.size(), 1);
    const QString refusal = m_notices.filter(QStringLiteral("refused the held record")).value(0);
    QVERIFY2(refusal.contains(bad.id.toString(QUuid::WithoutBraces)) && refusal.contains(QLatin1String("violates a check")),
             qPrintable(m_notices.join(u'\n')));
    // Not offered again, and kept where the user can read it.
    QVERIFY(store.sendHeld(&why));
    QCOMPARE(m_notices.filter(QStringLiteral("refused the held record")).size(), 1);
    const std::unique_ptr<SqliteRecordStore> aside = SqliteRecordStore::open(store.refusedPath(), &why);
    QVERIFY2(aside, qPrintable(why));
    QCOMPARE(aside->count(&why), 1);
    // A new record that is refused is the caller's to report.
    const TestRecord refusedNow = recordAt(3);
    remote.refused.insert(refusedNow.id);
    QVERIFY(!store.add(refusedNow, &why));
    QCOMPARE(why, QStringLiteral("violates a check"));
    QCOMPARE(store.waiting(), 0);
}

void TestHeldRecordStore::keptAcrossRuns()
{
    QString why;
    QVector<QUuid> made;
    {
        auto remote = std::make_unique<ScriptedRemote>(path(QStringLiteral("remote.sqlite")));
        remote->fault = ScriptedRemote::Fault::Away;
        HeldRecordStore store(std::move(remote), path(QStringLiteral("held.sqlite")), {});
        for (int n = 0; n < 2; ++n) {
            const TestRecord r = recordAt(n);
            made.append(r.id);
            QVERIFY(store.add(r, &why));
        }
    }
    // The next run sends them before anything else.
    auto owned = std::make_unique<ScriptedRemote>(path(QStringLiteral("remote.sqlite")));
    ScriptedRemote &remote = *owned;
    HeldRecordStore store(std::move(owned), path(QStringLiteral("held.sqlite")), {});
    QCOMPARE(store.waiting(), 2);
    QVERIFY2(store.sendHeld(&why), qPrintable(why));
    QCOMPARE(remote.arrived, made);
}

void TestHeldRecordStore::postgresOutage()
{
    PostgresCluster cluster;
    if (!cluster.start())
        QFAIL(qPrintable(QStringLiteral("no PostgreSQL server: ") + cluster.error()));
    QVERIFY2(cluster.createDatabase(QStringLiteral("line")), qPrintable(cluster.error()));
    QString why;
    RecordStoreOptions options;
    options.passwordFile = cluster.passwordFile();
    options.holdPath = path(QStringLiteral("held.sqlite"));
    options.notice = [this](const QString &line) { m_notices << line; };
    const std::unique_ptr<RecordStore> store = RecordStore::open(cluster.url(QStringLiteral("line")), options, &why);
    QVERIFY2(store, qPrintable(why));
    auto *held = dynamic_cast<HeldRecordStore *>(store.get());
    QVERIFY(held);
    QVERIFY2(store->add(recordAt(0), &why), qPrintable(why));
    QCOMPARE(held->waiting(), 0);

    // The connection the store has is ended by the server going away.
    cluster.stop();
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(store->add(recordAt(n), &why), qPrintable(why));
    QCOMPARE(held->waiting(), 3);
    QVERIFY2(m_notices.last().contains(QLatin1String("held locally, 3 waiting")), qPrintable(m_notices.join(u'\n')));
    // Reading is the database's: it fails while the database is away.
    QVector<TestRecord> none;
    QVERIFY(!store->find({}, &none, &why));
    QVERIFY(store->unreachable());

    QVERIFY2(cluster.start(), qPrintable(cluster.error()));
    QVERIFY2(store->add(recordAt(4), &why), qPrintable(why));
    QCOMPARE(held->waiting(), 0);
    bool ok = false;
    QCOMPARE(cluster.query(QStringLiteral("line"), QStringLiteral("SELECT count(*), count(DISTINCT record_id) FROM records"), &ok),
             QStringLiteral("5|5"));
    QCOMPARE(cluster.query(QStringLiteral("line"), QStringLiteral("SELECT count(*) FROM steps"), &ok), QStringLiteral("5"));
    QVector<TestRecord> found;
    QVERIFY2(store->find({}, &found, &why), qPrintable(why));
    QCOMPARE(found.size(), 5);
    for (int n = 0; n < 5; ++n)
        QCOMPARE(found.at(n).moduleId, std::optional<int>(100 + n));
}

QTEST_GUILESS_MAIN(TestHeldRecordStore)
#include "tst_heldrecordstore.moc"
