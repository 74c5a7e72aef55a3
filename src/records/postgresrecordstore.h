#pragma once

#include "sqlrecordstore.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// The records in a PostgreSQL database that several rigs share, through Qt
// SQL's PostgreSQL driver. The schema is the SQLite file's; the record id is
// the key, and a record that is there already is not added again and is no
// error, so that a rig may send again a record whose commit it heard no
// answer to. The connection is made when first needed and again after it was
// lost; each failure says whether the server was out of reach (unreachable())
// or refused.
class PostgresRecordStore : public SqlRecordStore
{
public:
    // How long a connection may take before the server counts as away. libpq
    // takes whole seconds, 2 at least.
    static constexpr std::chrono::seconds kConnectTimeout{5};
    // A password file holds one line; anything far longer is no password file.
    static constexpr qint64 kPasswordFileLimit = 4096;

    struct Address
    {
        QString user; // empty: libpq's default, the system user
        QString host;
        int port = 5432;
        QString database;
        // postgresql://user@host:port/database, never with a password.
        QString url() const;
    };

    // postgresql://[user@]host[:port]/database or postgres://...; a password
    // in it is refused, without repeating it.
    static std::optional<Address> parseUrl(const QString &url, QString *why);
    // The first line of a password file: a regular file of at most
    // kPasswordFileLimit bytes. Empty, with why, when it cannot be had.
    static QString readPasswordFile(const QString &path, QString *why);

    // The store at url, not yet connected (connect() or the first add or
    // find does that). passwordFile empty: PGPASSWORD or ~/.pgpass, as libpq
    // looks. None, with why, for a refused URL or password file.
    static std::unique_ptr<PostgresRecordStore> make(const QString &url, const QString &passwordFile, QString *why);

    // Connects and makes or migrates the schema.
    bool connect(QString *why);

    const Address &address() const { return m_address; }
    QString url() const override { return m_address.url(); }
    bool add(const TestRecord &record, QString *why) override;
    bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) override;
    bool unreachable() const override { return m_unreachable; }

protected:
    void failed(const QSqlError &error) override;

private:
    explicit PostgresRecordStore(const Address &address, const QString &password);
    // After a failure: a lost connection is closed, to be made again.
    bool settle(bool ok);

    Address m_address;
    bool m_unreachable = false;
};
