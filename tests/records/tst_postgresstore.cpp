// The PostgreSQL store against a server of the test's own: where the password
// comes from and what is refused, and a server that is not there or does not
// answer.
#include "childprocess.h"
#include "postgrescluster.h"
#include "postgresrecordstore.h"
#include "recordstore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/types.h>

class TestPostgresStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void passwords_data();
    void passwords();
    void unreachable_data();
    void unreachable();

private:
    QString write(const QString &name, const QByteArray &content);
    PostgresCluster m_cluster;
    QTemporaryDir m_dir;
    QString m_startError;
};

void TestPostgresStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (!m_cluster.start())
        m_startError = QStringLiteral("no PostgreSQL server: ") + m_cluster.error();
    else if (!m_cluster.createDatabase(QStringLiteral("line")))
        m_startError = m_cluster.error();
}

void TestPostgresStore::init()
{
    if (!m_startError.isEmpty())
        QFAIL(qPrintable(m_startError));
    qunsetenv("PGPASSWORD");
    qunsetenv("PGPASSFILE");
}

QString TestPostgresStore::write(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    f.close();
    // libpq reads a password file that only its owner can read.
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return path;
}

void TestPostgresStore::passwords_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("refusal"); // empty: it connects
    const QByteArray right = QByteArray(PostgresCluster::kPassword);
    QTest::newRow("first line of a file") << "file" << right + "\nsecond line\n" << QString();
    QTest::newRow("file with CRLF") << "file" << right + "\r\n" << QString();
    QTest::newRow("PGPASSWORD") << "environment" << right << QString();
    QTest::newRow("libpq's password file") << "pgpass" << QByteArray("127.0.0.1:*:*:rig:") + right + '\n' << QString();
    QTest::newRow("none") << "none" << QByteArray() << "password";
    QTest::newRow("wrong, from a file") << "file" << QByteArray("Wrong-Pw-9\n") << "password authentication failed";
    QTest::newRow("an empty file") << "file" << QByteArray() << "is empty";
    QTest::newRow("a file too large") << "file" << right + '\n' + QByteArray(8192, 'x') << "password file";
    QTest::newRow("a folder") << "folder" << QByteArray() << "folder";
}

void TestPostgresStore::passwords()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, content);
    QFETCH(QString, refusal);
    RecordStoreOptions options;
    options.holdPath = m_dir.filePath(QStringLiteral("held.sqlite"));
    QStringList notices;
    options.notice = [&](const QString &line) { notices << line; };
    if (source == QLatin1String("file"))
        options.passwordFile = write(QStringLiteral("password"), content);
    else if (source == QLatin1String("folder"))
        options.passwordFile = m_dir.path();
    else if (source == QLatin1String("environment"))
        qputenv("PGPASSWORD", content);
    else if (source == QLatin1String("pgpass"))
        qputenv("PGPASSFILE", QFile::encodeName(write(QStringLiteral("pgpass"), content)));
    QString why;
    const std::unique_ptr<RecordStore> store = RecordStore::open(m_cluster.url(QStringLiteral("line")), options, &why);
    // A server that answers and refuses is no outage: nothing is held.
    QCOMPARE(store != nullptr, refusal.isEmpty());
    if (!store) {
        QVERIFY2(why.contains(refusal), qPrintable(why));
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(u'\n')));
        QVERIFY2(!why.contains(QLatin1String("Wrong-Pw-9")), qPrintable(why));
        return;
    }
    QVector<TestRecord> found;
    QVERIFY2(store->find({}, &found, &why), qPrintable(why));
    QVERIFY(store->url().startsWith(QLatin1String("postgresql://rig@127.0.0.1:")));
}

void TestPostgresStore::unreachable_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("nothing on the port") << false;
    QTest::newRow("a server that never answers") << true;
}

void TestPostgresStore::unreachable()
{
    QFETCH(bool, silent);
    // The connection is taken by the system and never answered.
    QTcpServer server;
    quint16 port = 0;
    if (silent) {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    } else {
        port = freeLoopbackPort();
    }
    const QString url = QStringLiteral("postgresql://rig@127.0.0.1:%1/line").arg(port);
    QString why;
    const std::unique_ptr<PostgresRecordStore> remote = PostgresRecordStore::make(url, QString(), &why);
    QVERIFY2(remote, qPrintable(why));
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!remote->connect(&why));
    const qint64 ms = timer.elapsed();
    QVERIFY(remote->unreachable());
    if (silent) {
        QVERIFY2(why.contains(QLatin1String("timeout")), qPrintable(why));
        // The time-out, not the system's minutes; a loaded machine's margin.
        const qint64 bound = std::chrono::milliseconds(PostgresRecordStore::kConnectTimeout).count();
        QVERIFY2(ms >= bound - 1000 && ms < 3 * bound, qPrintable(QString::number(ms)));
    } else {
        QVERIFY2(why.contains(QLatin1String("refused")), qPrintable(why));
    }
    // Opened for a test run, the store holds what comes.
    RecordStoreOptions options;
    options.holdPath = m_dir.filePath(QStringLiteral("held-%1.sqlite").arg(port));
    QStringList notices;
    options.notice = [&](const QString &line) { notices << line; };
    const std::unique_ptr<RecordStore> store = RecordStore::open(url, options, &why);
    QVERIFY2(store, qPrintable(why));
    TestRecord r;
    r.id = QUuid::createUuid();
    r.start = r.end = TestRecord::now();
    QVERIFY2(store->add(r, &why), qPrintable(why));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).startsWith(QLatin1String("records: database unreachable (")), qPrintable(notices.at(0)));
    QVERIFY2(notices.at(0).endsWith(QLatin1String("); held locally, 1 waiting")), qPrintable(notices.at(0)));
    QVERIFY2(!notices.at(0).contains(u'\n'), qPrintable(notices.at(0)));
}

QTEST_GUILESS_MAIN(TestPostgresStore)
#include "tst_postgresstore.moc"
