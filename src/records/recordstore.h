#pragma once

#include "testrecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// Which records to give: each filter set narrows them; all are given oldest
// first.
struct RecordFilter
{
    std::optional<int> moduleId;
    QString plan;
    QString verdict;
    QDateTime since; // start at or after; invalid: no bound
    QDateTime until; // start before
    // False: the steps come with their kind and verdict only (a CSV's).
    bool stepValues = true;

    // A bound as ISO 8601 gives it: a time with or without its offset (local
    // time without), or a date (its midnight, local time); invalid when the
    // text is neither.
    static QDateTime parseTime(const QString &text);
};

// How a store is opened, beyond its URL.
struct RecordStoreOptions
{
    // postgresql://: the password is this file's first line; empty: libpq's
    // own PGPASSWORD or ~/.pgpass.
    QString passwordFile;
    // postgresql://: where records wait while the database is away (empty:
    // defaultHoldPath()).
    QString holdPath;
    // A line for the user as records are held and sent, on the store's thread.
    std::function<void(const QString &)> notice;
};

// Where the records are kept. A record goes in whole, in one transaction, or
// not at all: a run cut short leaves no half record. A store is used on the
// one thread that opened it (each has a database connection of its own).
class RecordStore
{
public:
    virtual ~RecordStore() = default;

    // "sqlite:///var/lib/rig/records.sqlite"; never with a password.
    virtual QString url() const = 0;
    // False, with why, when the record could not be kept.
    virtual bool add(const TestRecord &record, QString *why) = 0;
    virtual bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) = 0;
    // After a failed add or find: true when the store was out of reach (its
    // server away, the connection lost) so that the same call may go through
    // later; false when the store refused it.
    virtual bool unreachable() const { return false; }

    // Opens (making and migrating it where it is new or older) the store a
    // URL names: sqlite:///PATH or a plain path is an SQLite file;
    // postgresql://[user@]host[:port]/database (or postgres://) a PostgreSQL
    // database, whose records are held locally while it is away. None, with
    // why, when it cannot be opened or the URL names no store this tool
    // keeps.
    static std::unique_ptr<RecordStore> open(const QString &url, QString *why);
    static std::unique_ptr<RecordStore> open(const QString &url, const RecordStoreOptions &options, QString *why);
    // The SQLite file in the user's data folder (XDG_DATA_HOME).
    static QString defaultUrl();
    // The hold of a PostgreSQL database, beside the default SQLite file: one
    // for each database, so that records held for one never go to another:
    // held-records-HOST-PORT-DATABASE.sqlite.
    static QString defaultHoldPath(const QString &host, int port, const QString &database);
};
