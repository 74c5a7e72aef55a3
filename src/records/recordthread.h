#pragma once

#include "recordstore.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <functional>

// A record store kept on a thread of its own, for a window whose thread
// must never wait on a database: the store is opened there by its URL, each
// add and find is posted to it in order, and each answer comes back to the
// owner's thread as a queued call. A store that could not be opened is
// opened again at the next request, so that a database that comes back
// takes the records from then on. The store's notices (records held while
// its database is away, and sent) come to the owner's thread queued too,
// ahead of the answer of the request they came in.
class RecordThread : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(bool ok, const QString &why)>;
    using Found = std::function<void(bool ok, const QVector<TestRecord> &records, const QString &why)>;

    explicit RecordThread(QObject *parent = nullptr);
    // Waits for the request under way (a store's own time-out bounds it).
    ~RecordThread() override;

    // The store at url from now on, opened on the thread; done tells how
    // the open went.
    void open(const QString &url, Done done = {});
    // The same with a password file and a hold; options.notice is called on
    // this object's thread, never after it has gone.
    void open(const QString &url, const RecordStoreOptions &options, Done done = {});
    // done is never called back after this object has gone.
    void add(const TestRecord &record, Done done);
    void find(const RecordFilter &filter, Found done);

    // The URL of the last open().
    QString url() const { return m_url; }
    // The password file of the last open().
    QString passwordFile() const { return m_passwordFile; }
    // Requests posted whose answers have not come back.
    int pending() const { return m_pending; }

private:
    class Keeper;

    // Runs work on the thread and then its answer on this object's.
    void post(std::function<std::function<void()>(Keeper &)> work);

    QThread m_thread;
    Keeper *m_keeper;
    QString m_url;
    QString m_passwordFile;
    int m_pending = 0;
};
