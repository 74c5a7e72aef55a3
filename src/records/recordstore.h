#pragma once

#include "testrecord.h"

#include <QDateTime>
#include <QString>
#include <QVector>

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

// Where the records are kept. A record goes in whole, in one transaction, or
// not at all: a run cut short leaves no half record.
class RecordStore
{
public:
    virtual ~RecordStore() = default;

    // "sqlite:///var/lib/rig/records.sqlite"
    virtual QString url() const = 0;
    // False, with why, when the record could not be kept.
    virtual bool add(const TestRecord &record, QString *why) = 0;
    virtual bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) = 0;

    // Opens (making and migrating it where it is new or older) the store a
    // URL names: sqlite:///PATH or a plain path is an SQLite file. None,
    // with why, when it cannot be opened or the URL names no store this
    // tool keeps.
    static std::unique_ptr<RecordStore> open(const QString &url, QString *why);
    // The SQLite file in the user's data folder (XDG_DATA_HOME).
    static QString defaultUrl();
};
