/*
 * Puts a local SQLite queue in front of another record store. add() first runs sendHeld(), which
 * drains the queue through the remote store's add(); its result, together with m_holdFault,
 * decides whether the new record goes to the remote store or into the queue. Held records that are
 * refused go through refuse() to a second file, and find() asks the remote store alone.
 */
#include "heldrecordstore.h"

#include <QDir>
#include <QFileInfo>

HeldRecordStore::HeldRecordStore(std::unique_ptr<RecordStore> remote, const QString &holdPath, Notice notice)
    : m_remote(std::move(remote)), m_holdPath(holdPath), m_notice(std::move(notice))
{
}

QString HeldRecordStore::refusedPath() const
{
    return QFileInfo(m_holdPath).dir().filePath(QStringLiteral("refused-records.sqlite"));
}

void HeldRecordStore::notify(const QString &line) const
{
    if (m_notice)
        m_notice(line);
}

SqliteRecordStore *HeldRecordStore::hold(QString *why)
{
    // Opened on first use and then kept. When the open gives nothing, m_hold stays null and the
    // next call tries again.
    if (!m_hold)
        m_hold = SqliteRecordStore::open(m_holdPath, why);
    return m_hold.get();
}

int HeldRecordStore::waiting()
{
    // No file: nothing was ever held here.
    if (!m_hold && !QFileInfo::exists(m_holdPath))
        return 0;
    QString why;
    SqliteRecordStore *h = hold(&why);
    return h ? h->count(&why) : -1;
}

bool HeldRecordStore::sendHeld(QString *why)
{
    m_holdFault = false;
    // A hold that cannot be opened gives -1 here, not 0, so it goes on to the read below, where a
    // failure sets m_holdFault.
    if (waiting() == 0)
        return true;
    SqliteRecordStore *h = hold(why);
    QVector<TestRecord> held;
    if (!h || !h->inOrderAdded(&held, why)) {
        m_holdFault = true;
        *why = QStringLiteral("the hold %1: %2").arg(m_holdPath, *why);
        return false;
    }
    int sent = 0;
    bool away = false;
    for (const TestRecord &r : std::as_const(held)) {
        QString reason;
        if (m_remote->add(r, &reason)) {
            ++sent;
        } else if (m_remote->unreachable()) {
            *why = reason;
            // The records behind this one are not tried, so they keep their place in the order.
            away = true;
            break;
        } else if (!refuse(r, reason)) {
            // The record stays held, and the loop goes on so that one refusal does not stop the
            // records behind it.
            continue;
        }
        // A record taken out of the hold that is still there goes again,
        // and the remote store takes it once.
        if (!h->remove(r.id, &reason)) {
            m_holdFault = true;
            *why = QStringLiteral("the hold %1: %2").arg(m_holdPath, reason);
            return false;
        }
    }
    const int left = h->count(why);
    if (sent > 0)
        notify(QStringLiteral("records: %1 held records sent to %2, %3 waiting").arg(sent).arg(url()).arg(left));
    // With three held, two sent and the link lost on the third, away is true and left is 1, so
    // add() queues the new record behind it.
    return !away && left == 0;
}

bool HeldRecordStore::refuse(const TestRecord &record, const QString &reason)
{
    QString why;
    std::unique_ptr<SqliteRecordStore> refused = SqliteRecordStore::open(refusedPath(), &why);
    const QString id = record.id.toString(QUuid::WithoutBraces);
    // The copy is written before sendHeld() removes the record from the hold, so a stop between
    // the two leaves it in both files and not in neither.
    if (refused && refused->add(record, &why)) {
        notify(QStringLiteral("records: %1 refused the held record %2 (%3); it is kept in %4")
                   .arg(url(), id, reason, refused->url()));
        return true;
    }
    // Nowhere to put it: it stays held and is offered again.
    notify(QStringLiteral("records: %1 refused the held record %2 (%3), and it cannot be put aside: %4")
               .arg(url(), id, reason, why));
    return false;
}

bool HeldRecordStore::holdRecord(const TestRecord &record, const QString &reason, QString *why)
{
    QString local;
    SqliteRecordStore *h = hold(&local);
    if (!h || !h->add(record, &local)) {
        *why = QStringLiteral("the database is unreachable (%1) and the record cannot be held in %2: %3")
                   .arg(reason, m_holdPath, local);
        return false;
    }
    notify(QStringLiteral("records: database unreachable (%1); held locally, %2 waiting").arg(reason).arg(h->count(&local)));
    return true;
}

bool HeldRecordStore::add(const TestRecord &record, QString *why)
{
    QString reason;
    // A hold that cannot be read keeps what it has; the new record goes on.
    if (!sendHeld(&reason) && !m_holdFault)
        return holdRecord(record, reason, why);
    if (m_holdFault)
        notify(QStringLiteral("records: %1").arg(reason));
    if (m_remote->add(record, &reason))
        return true;
    // The remote store can be away even after a good sendHeld(), which does not contact it when
    // nothing is held. Only that case is held; a refusal goes back to the caller.
    if (m_remote->unreachable())
        return holdRecord(record, reason, why);
    *why = reason;
    return false;
}

bool HeldRecordStore::find(const RecordFilter &filter, QVector<TestRecord> *records, QString *why)
{
    return m_remote->find(filter, records, why);
}
