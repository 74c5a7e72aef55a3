/*
 * Adapts the shared SQL record store to a PostgreSQL server. make() parses the address, checks for
 * the driver and reads the password file before it builds a store, whose constructor only sets
 * connection parameters. connect(), add() and find() each clear m_unreachable, run the base
 * class's work and pass the result to settle(). In between, failed() judges an SQL error as a
 * server out of reach or a refusal, and settle() closes the connection in the first case.
 */
#include "postgresrecordstore.h"

#include "userfile.h"

#include <QSqlDriver>
#include <QUrl>

#include <libpq-fe.h>

namespace {

// The advisory lock is the transaction-scoped kind: the server releases it at commit or rollback,
// so it protects a migration only when taken inside the migration's own transaction.
SqlRecordStore::Dialect postgresDialect()
{
    SqlRecordStore::Dialect d;
    // The server's notices ("already exists, skipping") are no news to the user.
    d.setup = {QStringLiteral("SET client_min_messages = warning")};
    // Any constant key: every rig of the line takes the same lock.
    d.migrationLock = QStringLiteral("SELECT pg_advisory_xact_lock(604231)");
    d.duplicateRefused = false;
    return d;
}

// The states in which the same statement may well go through later: the
// connection (08), a transaction that lost a race (40), the server short of
// room (53), shutting down or starting (57P), a lock or time-out (55P03, 57014).
bool transientState(const QString &state)
{
    // The first two characters of a state are its class, so whole classes match by prefix. An
    // empty state matches nothing here and is left to the later checks in failed().
    return state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("40"))
           || state.startsWith(QLatin1String("53")) || state.startsWith(QLatin1String("57P"))
           || state == QLatin1String("55P03") || state == QLatin1String("57014");
}

// A value of a libpq connection string, quoted.
QByteArray conninfoValue(const QString &value)
{
    QByteArray v = value.toUtf8();
    // Backslashes go first; in the other order, the backslash put before a quote would itself be
    // doubled. The name o'k becomes 'o\'k'.
    v.replace('\\', "\\\\");
    v.replace('\'', "\\'");
    return '\'' + v + '\'';
}

} // namespace

QString PostgresRecordStore::Address::url() const
{
    const QString who = user.isEmpty() ? QString() : QString::fromUtf8(QUrl::toPercentEncoding(user)) + u'@';
    // An IPv6 host has colons of its own, so ::1 is written [::1] to keep it apart from the port.
    const QString where = host.contains(u':') ? u'[' + host + u']' : host;
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(who, where).arg(port).arg(database);
}

std::optional<PostgresRecordStore::Address> PostgresRecordStore::parseUrl(const QString &text, QString *why)
{
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    // Without a separator, left(-1) gives the whole text; the schemeEnd test below then rejects
    // it.
    const QString scheme = text.left(schemeEnd).toLower();
    if (schemeEnd < 0 || (scheme != QLatin1String("postgresql") && scheme != QLatin1String("postgres"))) {
        *why = QStringLiteral("%1: not a postgresql:// address").arg(text);
        return std::nullopt;
    }
    // Looked at before anything else, and the address not repeated: it
    // holds the password.
    const QString rest = text.mid(schemeEnd + 3);
    const QString authority = rest.left(rest.indexOf(u'/'));
    // The last '@' ends the user part, so a password with an '@' in it is still noticed: in
    // u:p@q@host the part before it is u:p@q, and its colon refuses the address.
    const int at = authority.lastIndexOf(u'@');
    if (at >= 0 && authority.left(at).contains(u':')) {
        *why = QStringLiteral("a password does not belong in the database's address; give it in a file "
                              "(--password-file), PGPASSWORD or ~/.pgpass");
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        *why = QStringLiteral("%1: %2").arg(text, url.errorString());
        return std::nullopt;
    }
    if (url.hasQuery() || url.hasFragment()) {
        *why = QStringLiteral("%1: the address takes no ?options or #fragment").arg(text);
        return std::nullopt;
    }
    Address a;
    a.user = url.userName();
    a.host = url.host();
    a.port = url.port(5432);
    // Drops the leading slash: /records gives records, while /a/b gives a/b, which the slash test
    // below refuses.
    a.database = url.path().mid(1);
    if (a.host.isEmpty()) {
        *why = QStringLiteral("%1: no host (postgresql://user@host[:port]/database)").arg(text);
        return std::nullopt;
    }
    if (a.database.isEmpty() || a.database.contains(u'/')) {
        *why = QStringLiteral("%1: no database named (postgresql://user@host[:port]/database)").arg(text);
        return std::nullopt;
    }
    // The user name is empty both for host and for @host; only at tells them apart. Without this
    // test the second would quietly mean libpq's default user.
    if (at >= 0 && a.user.isEmpty()) {
        *why = QStringLiteral("%1: an empty user name before '@'").arg(text);
        return std::nullopt;
    }
    return a;
}

QString PostgresRecordStore::readPasswordFile(const QString &path, QString *why)
{
    QByteArray data;
    if (const UserFileError e = UserFile::read(path, &data, kPasswordFileLimit); e.failed()) {
        *why = QStringLiteral("the password file %1: %2").arg(path, e.englishReason());
        return {};
    }
    QByteArray line = data.left(data.indexOf('\n'));
    // With CR LF line ends the CR is still there and would become part of the password. Blanks are
    // kept, as they may belong to it.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        *why = QStringLiteral("the password file %1 is empty").arg(path);
    return QString::fromUtf8(line);
}

PostgresRecordStore::PostgresRecordStore(const Address &address, const QString &password)
    : SqlRecordStore(QStringLiteral("QPSQL"), postgresDialect()), m_address(address)
{
    // QSqlDatabase is a shared handle, so what is set on this copy reaches the base class's
    // connection. The settings count from the next open, which is why they are made before any
    // connection.
    QSqlDatabase db = database();
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    // Empty: libpq takes PGPASSWORD or ~/.pgpass itself.
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=kt60tool").arg(kConnectTimeout.count()));
}

std::unique_ptr<PostgresRecordStore> PostgresRecordStore::make(const QString &url, const QString &passwordFile,
                                                               QString *why)
{
    const std::optional<Address> address = parseUrl(url, why);
    if (!address)
        return nullptr;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        *why = QStringLiteral("Qt's PostgreSQL driver is not installed (the package libqt6sql6-psql)");
        return nullptr;
    }
    QString password;
    if (!passwordFile.isEmpty()) {
        // readPasswordFile() reports failure through why alone, so text left from before would be
        // taken for a failure.
        why->clear();
        password = readPasswordFile(passwordFile, why);
        if (!why->isEmpty())
            return nullptr;
    }
    // The constructor is private, so std::make_unique cannot call it.
    return std::unique_ptr<PostgresRecordStore>(new PostgresRecordStore(*address, password));
}

bool PostgresRecordStore::settle(bool ok)
{
    // After a refusal the connection stays open for the next call; only one judged out of reach is
    // closed.
    if (!ok && m_unreachable)
        closeConnection();
    return ok;
}

bool PostgresRecordStore::connect(QString *why)
{
    // Cleared first so that unreachable() speaks of this call alone. A flag left true by an
    // earlier call could make settle() close the connection after a mere refusal.
    m_unreachable = false;
    return settle(ready(why));
}

bool PostgresRecordStore::add(const TestRecord &record, QString *why)
{
    m_unreachable = false;
    return settle(SqlRecordStore::add(record, why));
}

bool PostgresRecordStore::find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why)
{
    m_unreachable = false;
    return settle(SqlRecordStore::find(filter, records, why));
}

// Judges by the error's state first, then, on an open connection, by libpq's own status, and with
// no connection by the time the attempt took and a ping. A path that does not set the flag leaves
// it false from the start of the call, which means refused.
void PostgresRecordStore::failed(const QSqlError &error)
{
    if (transientState(error.nativeErrorCode())) {
        m_unreachable = true;
        return;
    }
    QSqlDatabase db = database();
    if (db.isOpen()) {
        // A connection the server dropped answers with no state at all.
        const QVariant handle = db.driver()->handle();
        // The cast below is valid only when the driver's handle really holds a PGconn pointer, so
        // the type name is compared first; with any other handle the error counts as a refusal.
        if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0) {
            PGconn *connection = *static_cast<PGconn *const *>(handle.data());
            m_unreachable = connection == nullptr || PQstatus(connection) == CONNECTION_BAD;
        }
        return;
    }
    // No connection made: a server that answers refused it (a password, a
    // database not there); otherwise it is away. One that kept the attempt
    // waiting to the time-out is away without asking again.
    if (lastOpenTime() >= kConnectTimeout - std::chrono::milliseconds(500)) {
        // With the limit of 5 s the threshold is 4500 ms: an attempt that failed after 4.6 s ends
        // here, one that failed after 0.2 s goes on to the ping.
        m_unreachable = true;
        return;
    }
    // The password is left out because PQping needs no valid login to learn whether the server
    // accepts connections.
    const QByteArray conninfo = "host=" + conninfoValue(m_address.host) + " port=" + QByteArray::number(m_address.port)
                                + " dbname=" + conninfoValue(m_address.database)
                                + (m_address.user.isEmpty() ? QByteArray() : " user=" + conninfoValue(m_address.user))
                                + " connect_timeout=" + QByteArray::number(qint64(kConnectTimeout.count()));
    // PQPING_OK means that the server accepts connections, so the failed open was a refusal. A
    // server that does not answer, or answers that it is still starting, counts as away.
    m_unreachable = PQping(conninfo.constData()) != PQPING_OK;
}
