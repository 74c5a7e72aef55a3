#pragma once

#include "recordstore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <chrono>

// The records in a database of Qt SQL: one schema, one set of statements,
// for SQLite and PostgreSQL alike. What the two dialects do apart is said in
// a Dialect; the connection is this object's own, named uniquely, so that
// each store lives on the one thread that made it.
class SqlRecordStore : public RecordStore
{
public:
    static constexpr int kSchemaVersion = 1;

    struct Dialect
    {
        // Run on each new connection.
        QStringList setup;
        // First in the migration's transaction: makes two rigs that open a
        // new database at once migrate it one after the other.
        QString migrationLock;
        // The record id already there: an error (a local file, where that
        // is a fault), or nothing added and no error (a database that rigs
        // send to again after an answer was lost).
        bool duplicateRefused = true;
    };

    ~SqlRecordStore() override;
    SqlRecordStore(const SqlRecordStore &) = delete;
    SqlRecordStore &operator=(const SqlRecordStore &) = delete;

    bool add(const TestRecord &record, QString *why) override;
    bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) override;

    // One line of why a statement failed.
    static QString reason(const QSqlError &error);

protected:
    SqlRecordStore(const QString &driver, const Dialect &dialect);

    QSqlDatabase database() const { return QSqlDatabase::database(m_connection, false); }
    // Opens the connection when it is not open and brings the schema to this
    // tool's version; false, with why, when that fails.
    bool ready(QString *why);
    void closeConnection();
    // How long the last attempt to open the connection took.
    std::chrono::milliseconds lastOpenTime() const { return m_lastOpenTime; }
    // Called with the error of each failed statement, so that a store can
    // tell a lost server from a refusal.
    virtual void failed(const QSqlError &error) { (void)error; }

    // Records (whole, as find gives them) of a query whose columns are those
    // of the records table; the steps are read for them.
    bool readRecords(const QString &condition, const QVariantList &values, const QString &order, bool stepValues,
                     QVector<TestRecord> *records, QString *why);
    // Sets why and tells failed(); false.
    bool fail(const QSqlError &error, QString *why);
    bool exec(QSqlQuery &q, QString *why);
    bool exec(const QString &statement, QString *why);
    bool begin(QString *why);
    bool commit(QString *why);

private:
    bool migrate(QString *why);

    QString m_connection;
    Dialect m_dialect;
    bool m_migrated = false;
    std::chrono::milliseconds m_lastOpenTime{0};
};
