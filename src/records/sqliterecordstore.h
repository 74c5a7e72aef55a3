#pragma once

#include "recordstore.h"

#include <QString>

#include <memory>

// The records in an SQLite file, through Qt SQL's SQLite driver. The file is
// made where it is missing, and its schema brought to this tool's version
// (the schema_version table says which it has); a file of a later version is
// refused, never written.
class SqliteRecordStore : public RecordStore
{
public:
    static constexpr int kSchemaVersion = 1;

    // The file at path, which must be a regular file or nothing yet (its
    // folder is made).
    static std::unique_ptr<SqliteRecordStore> open(const QString &path, QString *why);
    ~SqliteRecordStore() override;

    QString url() const override { return QStringLiteral("sqlite://") + m_path; }
    bool add(const TestRecord &record, QString *why) override;
    bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) override;

private:
    SqliteRecordStore(const QString &path, const QString &connection) : m_path(path), m_connection(connection) {}
    bool migrate(QString *why);

    QString m_path;
    QString m_connection;
};
