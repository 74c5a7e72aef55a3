#pragma once

#include "recordstore.h"
#include "sqliterecordstore.h"

#include <QString>

#include <functional>
#include <memory>

// A remote store with a local SQLite file that keeps the records while the
// remote one is out of reach. Before each new record, and when made, the
// records held are sent, oldest first; a record goes out of the hold only
// once the remote store has taken it, so that none is lost, and one whose
// answer was lost goes again, which the remote store takes without a second
// copy. The new record is held too while older ones still wait, so that the
// records arrive in the order they were made. A held record that the remote
// store refuses (not for being away) is not sent again: it moves to a file of
// refused records beside the hold, where it can be read like any other.
// Reading is the remote store's: records held show once sent.
class HeldRecordStore : public RecordStore
{
public:
    // One line for the user: held, sent, refused.
    using Notice = std::function<void(const QString &)>;

    // holdPath: the SQLite file of the waiting records, opened (made) when
    // first needed; refused records go to refused-records.sqlite beside it.
    HeldRecordStore(std::unique_ptr<RecordStore> remote, const QString &holdPath, Notice notice);

    QString url() const override { return m_remote->url(); }
    // True once the record is in the remote store or held.
    bool add(const TestRecord &record, QString *why) override;
    bool find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why) override;
    bool unreachable() const override { return m_remote->unreachable(); }

    // Sends what is held: true when nothing waits any more. False, with
    // why, when the remote store is away (or the hold cannot be read).
    bool sendHeld(QString *why);
    // The records that wait; -1 when the hold cannot be read.
    int waiting();
    QString holdPath() const { return m_holdPath; }
    QString refusedPath() const;

private:
    SqliteRecordStore *hold(QString *why);
    bool holdRecord(const TestRecord &record, const QString &reason, QString *why);
    // False when the refused record cannot be put aside: it stays held.
    bool refuse(const TestRecord &record, const QString &reason);
    void notify(const QString &line) const;

    std::unique_ptr<RecordStore> m_remote;
    QString m_holdPath;
    Notice m_notice;
    std::unique_ptr<SqliteRecordStore> m_hold;
    // The last sendHeld() failed on the hold itself, not the remote store.
    bool m_holdFault = false;
};
