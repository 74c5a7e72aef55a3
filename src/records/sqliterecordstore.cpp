/*
 * Keeps records in an SQLite file, adding to the shared SQL store the file checks, the connection
 * settings and the calls for a file of waiting records. The static open() checks the driver, the
 * path and the folder in turn, then has ready() open the file and bring its schema up, so a caller
 * gets a working store or a reason. Reading in order, removing and counting go through ready() as
 * well.
 */
#include "sqliterecordstore.h"

#include "userfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

SqlRecordStore::Dialect sqliteDialect()
{
    SqlRecordStore::Dialect d;
    d.setup = {QStringLiteral("PRAGMA foreign_keys = ON")};
    // SQLite's own write lock keeps a second migration out.
    d.duplicateRefused = true;
    return d;
}

} // namespace

SqliteRecordStore::SqliteRecordStore(const QString &path)
    : SqlRecordStore(QStringLiteral("QSQLITE"), sqliteDialect()), m_path(path)
{
    // Only settings are made here; they take effect when ready() opens the connection.
    QSqlDatabase db = database();
    db.setDatabaseName(m_path);
    // Another rig process writing at the same time is waited for.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

std::unique_ptr<SqliteRecordStore> SqliteRecordStore::open(const QString &path, QString *why)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        *why = QStringLiteral("Qt's SQLite driver is not installed (the package libqt6sql6-sqlite)");
        return nullptr;
    }
    if (const UserFileError e = UserFile::standing(path); e.failed()) {
        *why = QStringLiteral("%1: %2").arg(path, e.englishReason());
        return nullptr;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("%1: the folder %2 cannot be made").arg(path, folder);
        return nullptr;
    }
    // The absolute path keeps a later reopening on the same file if the working directory changes.
    std::unique_ptr<SqliteRecordStore> store(new SqliteRecordStore(QFileInfo(path).absoluteFilePath()));
    QString reason;
    if (!store->ready(&reason)) {
        *why = QStringLiteral("%1: %2").arg(path, reason);
        return nullptr;
    }
    return store;
}

bool SqliteRecordStore::inOrderAdded(QVector<TestRecord> *records, QString *why)
{
    // SQLite gives a new row a rowid above the largest present, so the order holds after removals:
    // with 1, 2, 3 and 3 removed, the next is 3 and still last.
    return readRecords(QString(), {}, QStringLiteral("rowid"), true, records, why);
}

bool SqliteRecordStore::remove(const QUuid &id, QString *why)
{
    if (!ready(why) || !begin(why))
        return false;
    QSqlDatabase db = database();
    const QString key = id.toString(QUuid::WithoutBraces);
    // The steps go first, because they refer to the record and foreign keys are enforced. An id
    // that is not there deletes nothing and still succeeds.
    for (const QString &statement : {QStringLiteral("DELETE FROM steps WHERE record_id = ?"),
                                     QStringLiteral("DELETE FROM records WHERE record_id = ?")}) {
        QSqlQuery q(db);
        q.prepare(statement);
        q.addBindValue(key);
        if (!exec(q, why)) {
            db.rollback();
            return false;
        }
    }
    return commit(why);
}

int SqliteRecordStore::count(QString *why)
{
    if (!ready(why))
        return -1;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT count(*) FROM records"));
    if (!exec(q, why) || !q.next())
        return -1;
    return q.value(0).toInt();
}
