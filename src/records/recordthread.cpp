/*
 * Runs a record store on a worker thread and hands its results back to the owner's thread. A
 * request becomes a work function that post() queues to the Keeper, the object living on that
 * thread, which holds the store and opens it when needed. The work returns a second function, the
 * answer, which is queued back and calls the caller's callback. The pending count and the URL are
 * plain members without a lock, so requests must be made on the owner's thread.
 */
#include "recordthread.h"

#include <memory>

class RecordThread::Keeper : public QObject
{
public:
    // The store, opened again when the last open failed.
    RecordStore *store(QString *why)
    {
        // The saved URL and options let any later request try the open again after a failure.
        if (!m_store)
            m_store = RecordStore::open(m_url, m_options, &m_failure);
        if (!m_store)
            *why = m_failure;
        return m_store.get();
    }
    bool open(const QString &url, const RecordStoreOptions &options, QString *why)
    {
        // The old store goes before the new one is tried, so a failed open leaves no store rather
        // than the previous one.
        m_store.reset();
        m_url = url;
        m_options = options;
        return store(why) != nullptr;
    }

private:
    QString m_url;
    RecordStoreOptions m_options;
    QString m_failure;
    std::unique_ptr<RecordStore> m_store;
};

RecordThread::RecordThread(QObject *parent) : QObject(parent), m_keeper(new Keeper)
{
    m_thread.setObjectName(QStringLiteral("records"));
    // The Keeper was made without a parent because Qt does not move an object that has one to
    // another thread.
    m_keeper->moveToThread(&m_thread);
    // The store goes on its own thread, where its connection was made.
    connect(&m_thread, &QThread::finished, m_keeper, &QObject::deleteLater);
    m_thread.start();
}

RecordThread::~RecordThread()
{
    // Work under way uses this object to queue its answer, so the thread must have ended before
    // the members go.
    m_thread.quit();
    m_thread.wait();
}

void RecordThread::post(std::function<std::function<void()>(Keeper &)> work)
{
    ++m_pending;
    Keeper *keeper = m_keeper;
    QMetaObject::invokeMethod(
        keeper,
        [this, keeper, work = std::move(work)] {
            std::function<void()> answer = work(*keeper);
            // Queued to this object: dropped with it when it has gone.
            QMetaObject::invokeMethod(
                this,
                [this, answer = std::move(answer)] {
                    // Lowered before the answer runs: with one request out, pending() is already 0
                    // inside its callback. An empty answer is counted down too.
                    --m_pending;
                    if (answer)
                        answer();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void RecordThread::open(const QString &url, Done done)
{
    open(url, RecordStoreOptions(), std::move(done));
}

void RecordThread::open(const QString &url, const RecordStoreOptions &options, Done done)
{
    // Set at once, so url() tells the new URL before the open has run, and keeps it if the open
    // fails.
    m_url = url;
    m_passwordFile = options.passwordFile;
    RecordStoreOptions onThread = options;
    if (options.notice) {
        // Queued to this object like an answer, so it comes before the
        // answer of the request it came in, and not at all once this has gone.
        onThread.notice = [this, notice = options.notice](const QString &line) {
            QMetaObject::invokeMethod(
                this, [notice, line] { notice(line); }, Qt::QueuedConnection);
        };
    }
    post([url, onThread, done = std::move(done)](Keeper &keeper) -> std::function<void()> {
        QString why;
        const bool ok = keeper.open(url, onThread, &why);
        if (!done)
            return {};
        return [done, ok, why] { done(ok, why); };
    });
}

void RecordThread::add(const TestRecord &record, Done done)
{
    post([record, done = std::move(done)](Keeper &keeper) -> std::function<void()> {
        QString why;
        RecordStore *store = keeper.store(&why);
        // With no store the add is skipped, and why keeps the reason the open failed.
        const bool ok = store && store->add(record, &why);
        return [done, ok, why] {
            if (done)
                done(ok, why);
        };
    });
}

void RecordThread::find(const RecordFilter &filter, Found done)
{
    post([filter, done = std::move(done)](Keeper &keeper) -> std::function<void()> {
        QString why;
        QVector<TestRecord> records;
        RecordStore *store = keeper.store(&why);
        const bool ok = store && store->find(filter, &records, &why);
        return [done, ok, why, records = std::move(records)] {
            if (done)
                done(ok, records, why);
        };
    });
}
