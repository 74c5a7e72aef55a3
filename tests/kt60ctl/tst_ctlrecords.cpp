// kt60ctl test and records with a PostgreSQL database that the rigs of a
// line share: two rigs at once, the database away and back, and what is
// refused before anything is sent.
#include "ctlrun.h"
#include "postgrescluster.h"
#include "simprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kRunWaitMs = 120000;

#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))

const QByteArray kPlan = R"({"format": "kt60-plan", "version": 1, "name": "line check", "steps": [
    {"step": "id", "low": 0, "high": 65535},
    {"step": "board", "low": 5, "high": 60}]})";

} // namespace

class tst_CtlRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void twoRigsAtOnce();
    void heldWhileTheDatabaseIsAway();
    void refused_data();
    void refused();

private:
    CtlRun ctl(const QStringList &args) const;
    QStringList testArgs(const SimProcess &sim, const QString &database) const;
    QString rows(const QString &database);

    PostgresCluster m_cluster;
    QString m_startError;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_plan;
    int m_databases = 0;
};

void tst_CtlRecords::initTestCase()
{
    if (!m_cluster.start())
        m_startError = QStringLiteral("no PostgreSQL server: ") + m_cluster.error();
}

void tst_CtlRecords::init()
{
    if (!m_startError.isEmpty())
        QFAIL(qPrintable(m_startError));
    if (!m_cluster.isRunning())
        QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_plan = m_dir->filePath(QStringLiteral("plan.json"));
    QFile f(m_plan);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kPlan) == kPlan.size());
}

CtlRun tst_CtlRecords::ctl(const QStringList &args) const
{
    // The hold in a data folder of the test's own.
    return runProgram(QStringLiteral(KT60CTL_PATH), args, kRunWaitMs,
                      {QStringLiteral("XDG_DATA_HOME=") + m_dir->filePath(QStringLiteral("data"))});
}

QStringList tst_CtlRecords::testArgs(const SimProcess &sim, const QString &database) const
{
    return {QStringLiteral("--port"),          sim.linkPath(),
            QStringLiteral("--records"),       m_cluster.url(database),
            QStringLiteral("--password-file"), m_cluster.passwordFile(),
            QStringLiteral("test"),            m_plan};
}

// "rows|distinct ids" of the database's records.
QString tst_CtlRecords::rows(const QString &database)
{
    bool ok = false;
    const QString r =
        m_cluster.query(database, QStringLiteral("SELECT count(*), count(DISTINCT record_id) FROM records"), &ok);
    return ok ? r : m_cluster.error();
}

void tst_CtlRecords::twoRigsAtOnce()
{
    const QString database = QStringLiteral("line%1").arg(++m_databases);
    QVERIFY2(m_cluster.createDatabase(database), qPrintable(m_cluster.error()));
    SimProcess rig1;
    SimProcess rig2;
    START_SIM(rig1, {QStringLiteral("--id"), QStringLiteral("101")});
    START_SIM(rig2, {QStringLiteral("--id"), QStringLiteral("202")});
    // The first pair meets a database with no tables yet.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        QProcess a;
        QProcess b;
        a.start(QStringLiteral(KT60CTL_PATH), testArgs(rig1, database) + QStringList{"--rig", "rig 1"});
        b.start(QStringLiteral(KT60CTL_PATH), testArgs(rig2, database) + QStringList{"--rig", "rig 2"});
        for (QProcess *p : {&a, &b}) {
            QVERIFY(p->waitForFinished(kRunWaitMs));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, p->readAllStandardError().constData());
        }
    }
    QCOMPARE(rows(database), QStringLiteral("6|6"));
    const CtlRun list = ctl({QStringLiteral("--records"), m_cluster.url(database), QStringLiteral("--password-file"),
                             m_cluster.passwordFile(), QStringLiteral("records"), QStringLiteral("--json"),
                             QStringLiteral("--module"), QStringLiteral("202")});
    QCOMPARE(list.status, 0);
    const QJsonArray records = QJsonDocument::fromJson(list.out.toUtf8()).array();
    QCOMPARE(records.size(), kRounds);
    QCOMPARE(records.at(0).toObject().value(QStringLiteral("rig")).toString(), QStringLiteral("rig 2"));
}

void tst_CtlRecords::heldWhileTheDatabaseIsAway()
{
    const QString database = QStringLiteral("line%1").arg(++m_databases);
    QVERIFY2(m_cluster.createDatabase(database), qPrintable(m_cluster.error()));
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("--id"), QStringLiteral("303")});
    const CtlRun first = ctl(testArgs(sim, database));
    QVERIFY2(first.status == 0, qPrintable(first.err));

    m_cluster.stop();
    for (int waiting = 1; waiting <= 2; ++waiting) {
        const CtlRun held = ctl(testArgs(sim, database));
        QVERIFY2(held.status == 0, qPrintable(held.err));
        QVERIFY2(held.err.contains(QStringLiteral("held locally, %1 waiting").arg(waiting)), qPrintable(held.err));
        QVERIFY2(held.err.contains(QLatin1String("records: database unreachable (")), qPrintable(held.err));
        QVERIFY(held.out.startsWith(QLatin1String("pass module 303")));
    }
    QVERIFY(QFile::exists(m_dir->filePath(
        QStringLiteral("data/kt60tool/held-records-127.0.0.1-%1-%2.sqlite").arg(m_cluster.port()).arg(database))));
    // Reading is the database's.
    const CtlRun away = ctl({QStringLiteral("--records"), m_cluster.url(database), QStringLiteral("--password-file"),
                             m_cluster.passwordFile(), QStringLiteral("records")});
    QCOMPARE(away.status, 8);

    QVERIFY2(m_cluster.start(), qPrintable(m_cluster.error()));
    const CtlRun back = ctl(testArgs(sim, database));
    QVERIFY2(back.status == 0, qPrintable(back.err));
    QVERIFY2(back.err.contains(QLatin1String("2 held records sent")), qPrintable(back.err));
    QCOMPARE(rows(database), QStringLiteral("4|4"));
    // Nothing waits, so nothing goes twice.
    const CtlRun after = ctl(testArgs(sim, database));
    QVERIFY2(after.status == 0 && !after.err.contains(QLatin1String("held")), qPrintable(after.err));
    QCOMPARE(rows(database), QStringLiteral("5|5"));
}

void tst_CtlRecords::refused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("passwordFile"); // "": none, "folder", or the file's content
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("why");
    QTest::newRow("a password in the address") << "postgresql://rig:Hunter-22@127.0.0.1:%1/line" << QString() << 8
                                               << "a password does not belong";
    QTest::newRow("postgres://, the password file a folder") << "postgres://rig@127.0.0.1:%1/line" << "folder" << 8
                                                             << "a folder";
    QTest::newRow("a wrong password") << "postgresql://rig@127.0.0.1:%1/line" << "Hunter-22\n" << 8
                                      << "password authentication failed";
    QTest::newRow("a password file for an SQLite file") << "sqlite:///tmp/none/records.sqlite" << "Hunter-22\n" << 1
                                                        << "--password-file needs --records postgresql://";
}

void tst_CtlRecords::refused()
{
    QFETCH(QString, url);
    QFETCH(QString, passwordFile);
    QFETCH(int, status);
    QFETCH(QString, why);
    QStringList args{QStringLiteral("--records"), url.contains(QLatin1String("%1")) ? url.arg(m_cluster.port()) : url};
    if (passwordFile == QLatin1String("folder")) {
        args << QStringLiteral("--password-file") << m_dir->path();
    } else if (!passwordFile.isEmpty()) {
        const QString path = m_dir->filePath(QStringLiteral("password"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(passwordFile.toUtf8()) > 0);
        args << QStringLiteral("--password-file") << path;
    }
    const CtlRun r = ctl(args << QStringLiteral("records"));
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(why), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("Hunter-22")) && !r.out.contains(QLatin1String("Hunter-22")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(tst_CtlRecords)
#include "tst_ctlrecords.moc"
