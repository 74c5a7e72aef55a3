#pragma once

#include "sqlrecordstore.h"

#include <QString>

#include <memory>

// The records in an SQLite file, through Qt SQL's SQLite driver. The file is
// made where it is missing, and its schema brought to this tool's version
// (the schema_version table says which it has); a file of a later version is
// refused, never written. The same record id twice is refused.
class SqliteRecordStore : public SqlRecordStore
{
public:
    // The file at path, which must be a regular file or nothing yet (its
    // folder is made).
    static std::unique_ptr<SqliteRecordStore> open(const QString &path, QString *why);

    QString url() const override { return QStringLiteral("sqlite://") + m_path; }
    QString path() const { return m_path; }

    // As a file of records waiting to go elsewhere: every record in the
    // order they were added, and one taken out again.
    bool inOrderAdded(QVector<TestRecord> *records, QString *why);
    bool remove(const QUuid &id, QString *why);
    // How many records there are; -1 with why when that cannot be read.
    int count(QString *why);

private:
    explicit SqliteRecordStore(const QString &path);

    QString m_path;
};
