/*
 * Writes test records and their steps to two tables through a Qt SQL connection, and reads them
 * back whole. Adding and reading first call ready(), which opens the connection if it is closed
 * and migrates the schema once per store object. Each add, read or migration then runs in a
 * transaction of its own, rolled back when a statement fails. Statement errors pass through
 * fail(), which words the reason and tells the failed() hook. The Dialect supplies the setup
 * statements, the migration lock and the answer to a duplicate id.
 */
#include "sqlrecordstore.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// Each version's statements, applied in order from the database's version
// up. The types are those both dialects know; BIGINT holds a time in ms.
const QVector<QStringList> &migrations()
{
    // The entry at index v takes a database from version v to v + 1, so there must be at least
    // kSchemaVersion entries. A database already at version 1 never runs entry 0 again: a change
    // to the schema needs a new entry and a higher kSchemaVersion, not an edit here.
    static const QVector<QStringList> kMigrations = {
        // 1: the records and their steps.
        {
            QStringLiteral("CREATE TABLE records ("
                           " record_id TEXT PRIMARY KEY,"
                           " module_id INTEGER,"
                           " plan TEXT NOT NULL,"
                           " plan_hash TEXT NOT NULL,"
                           " rig TEXT NOT NULL,"
                           " port TEXT NOT NULL,"
                           " line TEXT NOT NULL,"
                           " start_time TEXT NOT NULL,"
                           " start_utc_ms BIGINT NOT NULL,"
                           " end_time TEXT NOT NULL,"
                           " verdict TEXT NOT NULL,"
                           " message TEXT NOT NULL,"
                           " tool_version TEXT NOT NULL)"),
            QStringLiteral("CREATE INDEX records_module ON records (module_id, start_utc_ms)"),
            QStringLiteral("CREATE INDEX records_plan ON records (plan, start_utc_ms)"),
            QStringLiteral("CREATE INDEX records_start ON records (start_utc_ms)"),
            QStringLiteral("CREATE TABLE steps ("
                           " record_id TEXT NOT NULL REFERENCES records (record_id),"
                           " position INTEGER NOT NULL,"
                           " kind TEXT NOT NULL,"
                           " verdict TEXT NOT NULL,"
                           " measured TEXT NOT NULL,"
                           " limits TEXT NOT NULL,"
                           " message TEXT NOT NULL,"
                           " PRIMARY KEY (record_id, position))"),
        },
    };
    return kMigrations;
}

QString jsonText(const QJsonObject &o)
{
    // An empty object becomes "{}", which satisfies the NOT NULL columns for measured and limits.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject jsonObject(const QString &text)
{
    // Text that is not a JSON object gives an empty object, not an error.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A null string would go in as NULL; the columns hold text.
QString text(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

} // namespace

QString SqlRecordStore::reason(const QSqlError &error)
{
    // The server's first line: what follows is a hint ("Is the server
    // running ...") and the driver's "Unable to connect".
    const QString server = error.databaseText().section(u'\n', 0, 0).trimmed();
    return server.isEmpty() ? error.driverText() : server;
}

SqlRecordStore::SqlRecordStore(const QString &driver, const Dialect &dialect)
    : m_connection(QStringLiteral("kt60-records-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_dialect(dialect)
{
    // This only registers the connection under its name; ready() opens it.
    QSqlDatabase::addDatabase(driver, m_connection);
}

SqlRecordStore::~SqlRecordStore()
{
    // Qt wants no QSqlDatabase handle left when a connection is removed. The handle used for
    // closing is local to closeConnection(), so it is gone by the next line.
    closeConnection();
    QSqlDatabase::removeDatabase(m_connection);
}

void SqlRecordStore::closeConnection()
{
    // m_migrated stays as it is: a reopened connection gets the dialect's setup again but not the
    // migration.
    QSqlDatabase db = database();
    if (db.isValid() && db.isOpen())
        db.close();
}

bool SqlRecordStore::fail(const QSqlError &error, QString *why)
{
    *why = reason(error);
    // The hook runs after why is set and before the caller rolls back, so an override may find a
    // transaction still open.
    failed(error);
    return false;
}

bool SqlRecordStore::exec(QSqlQuery &q, QString *why)
{
    if (q.exec())
        return true;
    return fail(q.lastError(), why);
}

bool SqlRecordStore::exec(const QString &statement, QString *why)
{
    QSqlQuery q(database());
    if (q.exec(statement))
        return true;
    return fail(q.lastError(), why);
}

bool SqlRecordStore::begin(QString *why)
{
    QSqlDatabase db = database();
    if (db.transaction())
        return true;
    return fail(db.lastError(), why);
}

bool SqlRecordStore::commit(QString *why)
{
    QSqlDatabase db = database();
    if (db.commit())
        return true;
    // The error is taken before the rollback, which could replace the connection's last error.
    fail(db.lastError(), why);
    db.rollback();
    return false;
}

bool SqlRecordStore::ready(QString *why)
{
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        QElapsedTimer timer;
        timer.start();
        const bool opened = db.open();
        // Taken before the result is looked at, so a failed attempt has its time recorded too.
        m_lastOpenTime = std::chrono::milliseconds(timer.elapsed());
        if (!opened)
            return fail(db.lastError(), why);
        for (const QString &statement : std::as_const(m_dialect.setup)) {
            if (!exec(statement, why)) {
                // Closed again so that the next ready() repeats the setup; left open, the
                // connection would pass the isOpen() test without it.
                closeConnection();
                return false;
            }
        }
    }
    if (m_migrated)
        return true;
    // Stays false after a failure, so the next request tries the migration again.
    m_migrated = migrate(why);
    return m_migrated;
}

// Brings the schema up in one transaction, so a failure part way leaves the old version and its
// tables. A new database has no version row and counts as version 0: entry 0 runs and a row with 1
// is inserted. At version 1 the loop and the version write are both skipped.
bool SqlRecordStore::migrate(QString *why)
{
    QSqlDatabase db = database();
    if (!begin(why))
        return false;
    const auto rollback = [&db] {
        db.rollback();
        return false;
    };
    // The lock comes before the version is read. A second rig that waited for it then reads the
    // version the first one wrote and has nothing left to apply.
    if (!m_dialect.migrationLock.isEmpty() && !exec(m_dialect.migrationLock, why))
        return rollback();
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"), why))
        return rollback();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT version FROM schema_version"));
    if (!exec(q, why))
        return rollback();
    int version = 0;
    const bool hasRow = q.next();
    if (hasRow)
        version = q.value(0).toInt();
    // Ends the read before the statements that change the schema run on the same connection.
    q.finish();
    if (version > kSchemaVersion) {
        *why = QStringLiteral("the records are of schema version %1, made by a later tool; this one keeps %2")
                   .arg(version)
                   .arg(kSchemaVersion);
        return rollback();
    }
    for (int v = version; v < kSchemaVersion; ++v) {
        for (const QString &statement : migrations().at(v)) {
            if (!exec(statement, why))
                return rollback();
        }
    }
    if (version != kSchemaVersion) {
        // The table keeps a single row: it is inserted the first time and updated after that.
        const QString set = hasRow ? QStringLiteral("UPDATE schema_version SET version = %1")
                                   : QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)");
        if (!exec(set.arg(kSchemaVersion), why))
            return rollback();
    }
    return commit(why);
}

bool SqlRecordStore::add(const TestRecord &r, QString *why)
{
    // The transaction begins after ready(), because migrate() begins and ends one of its own.
    if (!ready(why) || !begin(why))
        return false;
    QSqlDatabase db = database();
    const auto rollback = [&db] {
        db.rollback();
        return false;
    };
    QSqlQuery q(db);
    // ON CONFLICT turns a duplicate id into zero affected rows instead of a failed statement, so
    // it does not reach failed() and can be told apart below.
    q.prepare(QStringLiteral("INSERT INTO records (record_id, module_id, plan, plan_hash, rig, port, line, start_time, "
                             "start_utc_ms, end_time, verdict, message, tool_version) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_id) DO NOTHING"));
    const QString id = r.id.toString(QUuid::WithoutBraces);
    q.addBindValue(id);
    // A missing module id is bound as a typed null and stored as NULL; readRecords() turns that
    // back into an empty optional.
    q.addBindValue(r.moduleId ? QVariant(*r.moduleId) : QVariant(QMetaType(QMetaType::Int)));
    for (const QString &field : {r.plan, r.planHash, r.rig, r.port, r.line, TestRecord::timeText(r.start)})
        q.addBindValue(text(field));
    // The same instant as start_time, as a number. Texts with different UTC offsets do not sort by
    // time, so filters and ordering use this column.
    q.addBindValue(r.start.toMSecsSinceEpoch());
    for (const QString &field : {TestRecord::timeText(r.end), r.verdict, r.message, r.toolVersion})
        q.addBindValue(text(field));
    if (!exec(q, why))
        return rollback();
    if (q.numRowsAffected() == 0) {
        // There already, whole: a record goes in in one transaction.
        rollback();
        if (!m_dialect.duplicateRefused)
            return true;
        *why = QStringLiteral("the record %1 is there already").arg(id);
        return false;
    }
    QSqlQuery s(db);
    s.prepare(QStringLiteral("INSERT INTO steps (record_id, position, kind, verdict, measured, limits, message) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 0; i < r.steps.size(); ++i) {
        const StepRecord &step = r.steps.at(i);
        s.addBindValue(id);
        // The position, counted from 0, keeps the order of the steps and is part of the table's
        // key.
        s.addBindValue(i);
        s.addBindValue(text(step.kind));
        s.addBindValue(text(step.verdict));
        s.addBindValue(jsonText(step.measured));
        s.addBindValue(jsonText(step.limits));
        s.addBindValue(text(step.message));
        if (!exec(s, why))
            return rollback();
    }
    return commit(why);
}

bool SqlRecordStore::find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why)
{
    // Each filter field that is set adds one condition and one value, in the same order, because
    // the placeholders are matched by position. An empty filter gives no WHERE and finds all
    // records.
    records->clear();
    QStringList where;
    QVariantList values;
    if (filter.moduleId) {
        where << QStringLiteral("module_id = ?");
        values << *filter.moduleId;
    }
    if (!filter.plan.isEmpty()) {
        where << QStringLiteral("plan = ?");
        values << filter.plan;
    }
    if (!filter.verdict.isEmpty()) {
        where << QStringLiteral("verdict = ?");
        values << filter.verdict;
    }
    if (filter.since.isValid()) {
        where << QStringLiteral("start_utc_ms >= ?");
        values << filter.since.toMSecsSinceEpoch();
    }
    // The start is included and the end is not: since 1000 and until 2000 take 1000 to 1999, so
    // ranges laid end to end share no record.
    if (filter.until.isValid()) {
        where << QStringLiteral("start_utc_ms < ?");
        values << filter.until.toMSecsSinceEpoch();
    }
    const QString condition = where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    // The id settles the order of records that started in the same millisecond.
    return readRecords(condition, values, QStringLiteral("start_utc_ms, record_id"), filter.stepValues, records, why);
}

// The condition is empty or starts with " WHERE ", and like the order it is pasted into the SQL as
// it stands. Anything from outside must go through values, one for each placeholder.
bool SqlRecordStore::readRecords(const QString &condition, const QVariantList &values, const QString &order,
                                 bool stepValues, QVector<TestRecord> *records, QString *why)
{
    records->clear();
    if (!ready(why))
        return false;
    QSqlDatabase db = database();
    // One read for the records and one for their steps, in one snapshot.
    if (!begin(why))
        return false;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT record_id, module_id, plan, plan_hash, rig, port, line, start_time, end_time, "
                             "verdict, message, tool_version FROM records")
              + condition + QStringLiteral(" ORDER BY ") + order);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!exec(q, why)) {
        db.rollback();
        return false;
    }
    // From the id's text to the record's place in the result. The steps arrive sorted by record
    // id, not in the order of the records, so each one looks up its owner here.
    QHash<QString, int> index;
    while (q.next()) {
        TestRecord r;
        r.id = QUuid::fromString(q.value(0).toString());
        if (!q.value(1).isNull())
            r.moduleId = q.value(1).toInt();
        r.plan = q.value(2).toString();
        r.planHash = q.value(3).toString();
        r.rig = q.value(4).toString();
        r.port = q.value(5).toString();
        r.line = q.value(6).toString();
        r.start = QDateTime::fromString(q.value(7).toString(), Qt::ISODateWithMs);
        r.end = QDateTime::fromString(q.value(8).toString(), Qt::ISODateWithMs);
        r.verdict = q.value(9).toString();
        r.message = q.value(10).toString();
        r.toolVersion = q.value(11).toString();
        index.insert(q.value(0).toString(), int(records->size()));
        records->append(r);
    }
    q.finish();
    QSqlQuery s(db);
    s.setForwardOnly(true);
    const QString stepColumns = stepValues ? QStringLiteral("record_id, kind, verdict, measured, limits, message")
                                           : QStringLiteral("record_id, kind, verdict");
    s.prepare(QStringLiteral("SELECT ") + stepColumns
              + QStringLiteral(" FROM steps WHERE record_id IN (SELECT record_id FROM records") + condition
              + QStringLiteral(") ORDER BY record_id, position"));
    // The condition stands in the subquery too, so the same values are bound a second time.
    for (const QVariant &v : values)
        s.addBindValue(v);
    if (!exec(s, why)) {
        db.rollback();
        // Records without their steps are not handed out as a result.
        records->clear();
        return false;
    }
    while (s.next()) {
        const auto it = index.constFind(s.value(0).toString());
        if (it == index.constEnd())
            continue;
        // Without stepValues the step has only its kind and verdict, and the JSON is neither
        // fetched nor parsed.
        StepRecord step{s.value(1).toString(), s.value(2).toString(), {}, {}, QString()};
        if (stepValues) {
            step.measured = jsonObject(s.value(3).toString());
            step.limits = jsonObject(s.value(4).toString());
            step.message = s.value(5).toString();
        }
        (*records)[*it].steps.append(step);
    }
    s.finish();
    db.commit();
    return true;
}
