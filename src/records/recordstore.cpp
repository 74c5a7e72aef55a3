/*
 * Chooses and opens a record store by its URL, and supplies default file places and the parsing of
 * time bounds. open() hands a postgres scheme to openPostgres(), which wraps the PostgreSQL store
 * in a HeldRecordStore, and gives an sqlite URL or a plain path to SqliteRecordStore. The default
 * store and the default holds share the folder from dataFolder().
 */
#include "recordstore.h"

#include "heldrecordstore.h"
#include "postgresrecordstore.h"
#include "sqliterecordstore.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString dataFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kt60tool"));
}

std::unique_ptr<RecordStore> openPostgres(const QString &url, const RecordStoreOptions &options, QString *why)
{
    std::unique_ptr<PostgresRecordStore> remote = PostgresRecordStore::make(url, options.passwordFile, why);
    if (!remote)
        return nullptr;
    QString reason;
    if (!remote->connect(&reason)) {
        // A server that answers and refuses (a password, no such database, a
        // later schema) is a fault to fix; one that is away is waited for:
        // each record tries it again.
        if (!remote->unreachable()) {
            *why = QStringLiteral("%1: %2").arg(remote->url(), reason);
            return nullptr;
        }
    }
    // The hold's path is worked out while remote still owns the store; after the std::move below,
    // remote is null.
    const PostgresRecordStore::Address &a = remote->address();
    const QString hold =
        options.holdPath.isEmpty() ? RecordStore::defaultHoldPath(a.host, a.port, a.database) : options.holdPath;
    auto store = std::make_unique<HeldRecordStore>(std::move(remote), hold, options.notice);
    // What an earlier run held goes first.
    if (!store->unreachable())
        store->sendHeld(&reason);
    // A failed sendHeld() does not fail the opening: what is still held stays there, and the next
    // add() offers it again.
    return store;
}

} // namespace

std::unique_ptr<RecordStore> RecordStore::open(const QString &url, QString *why)
{
    return open(url, RecordStoreOptions(), why);
}

std::unique_ptr<RecordStore> RecordStore::open(const QString &url, const RecordStoreOptions &options, QString *why)
{
    static const QRegularExpression kScheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://"));
    // A text without a scheme and :// is used whole as a path.
    QString path = url;
    const QRegularExpressionMatch m = kScheme.match(url);
    if (m.hasMatch()) {
        const QString scheme = m.captured(1).toLower();
        if (scheme == QLatin1String("postgres") || scheme == QLatin1String("postgresql"))
            return openPostgres(url, options, why);
        if (scheme != QLatin1String("sqlite")) {
            *why = QStringLiteral("%1: no store of records has the scheme %2: (sqlite:///PATH, a path or "
                                  "postgresql://user@host/database)")
                       .arg(url, scheme);
            return nullptr;
        }
        path = url.mid(m.capturedLength());
    }
    if (path.isEmpty()) {
        *why = QStringLiteral("%1: no file named").arg(url);
        return nullptr;
    }
    return SqliteRecordStore::open(QDir::cleanPath(path), why);
}

QString RecordStore::defaultUrl()
{
    return QStringLiteral("sqlite://") + QDir(dataFolder()).filePath(QStringLiteral("records.sqlite"));
}

QString RecordStore::defaultHoldPath(const QString &host, int port, const QString &database)
{
    // Whatever the names hold, one plain file name.
    static const QRegularExpression kUnsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = QStringLiteral("held-records-%1-%2-%3.sqlite").arg(host).arg(port).arg(database);
    // Host ::1, port 5432 and database my/db give held-records-__1-5432-my_db.sqlite; without the
    // replacement the slash would name a folder.
    name.replace(kUnsafe, QStringLiteral("_"));
    return QDir(dataFolder()).filePath(name);
}

QDateTime RecordFilter::parseTime(const QString &text)
{
    const QString t = text.trimmed();
    QDateTime time = QDateTime::fromString(t, Qt::ISODateWithMs);
    // Only a text refused as a date and time is tried as a date. When both fail, the invalid time
    // is returned for the caller to test.
    if (!time.isValid()) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (date.isValid())
            time = date.startOfDay();
    }
    return time;
}
