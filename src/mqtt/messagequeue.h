#pragma once

#include "mqttmessage.h"

#include <QFile>
#include <QList>
#include <QString>

#include <deque>
#include <memory>

// The messages that wait for the broker, oldest first: up to memoryLimit of
// them in memory and, with a spool folder, the older ones beyond that on
// disk in segment files of kSegmentBytes, up to spoolLimit bytes in all.
// When everything is full the oldest go and are counted in dropped(). What
// is on disk is always older than what is in memory, so takeFirst() gives
// the messages in the order they were pushed. A spool left by an earlier
// run is taken up again by open() (its messages go first).
class MessageQueue
{
public:
    static constexpr int kDefaultMemoryLimit = 10000;
    static constexpr qint64 kSegmentBytes = 1 << 20;
    static constexpr qint64 kDefaultSpoolLimit = 64 * kSegmentBytes;

    explicit MessageQueue(int memoryLimit = kDefaultMemoryLimit, const QString &spoolDir = QString(),
                          qint64 spoolLimit = kDefaultSpoolLimit);
    ~MessageQueue();
    MessageQueue(const MessageQueue &) = delete;
    MessageQueue &operator=(const MessageQueue &) = delete;

    // Creates the spool folder or takes up what it holds; false with the
    // reason in *error. Without a spool folder there is nothing to open.
    bool open(QString *error);

    void push(const MqttMessage &message);
    // Before the program ends: what waits in memory goes to the spool, so
    // that the next run sends it; unacknowledged (taken from here earlier,
    // older than all that waits) goes before everything. Without a spool,
    // nothing happens.
    void keep(const QList<MqttMessage> &unacknowledged = {});
    // The oldest message; the queue must not be empty.
    MqttMessage takeFirst();

    bool isEmpty() const { return size() == 0; }
    qint64 size() const { return qint64(m_memory.size()) + m_spoolCount; }
    qint64 spooled() const { return m_spoolCount; }
    quint64 dropped() const { return m_dropped; }
    // The last trouble with the spool (a write that failed, a damaged
    // segment); empty when there was none.
    QString spoolError() const { return m_spoolError; }

private:
    // A fresh spool numbers its segments from here, so that messages older
    // than its first segment can go into one numbered before it.
    static constexpr quint64 kFirstSegment = 1000000000;

    struct Segment
    {
        quint64 number = 0;
        QString path;
        qint64 bytes = 0;
        qint64 count = 0; // records not yet taken
    };

    void spool(const MqttMessage &message);
    bool spoolBefore(const QList<MqttMessage> &messages);
    void dropOldestSegment();
    bool readSpooled(MqttMessage *message);
    QString segmentPath(quint64 number) const;

    int m_memoryLimit;
    QString m_spoolDir;
    qint64 m_spoolLimit;
    std::deque<MqttMessage> m_memory;
    std::deque<Segment> m_segments;
    qint64 m_spoolBytes = 0;
    qint64 m_spoolCount = 0;
    quint64 m_nextSegment = kFirstSegment;
    std::unique_ptr<QFile> m_reader; // on m_segments.front()
    std::unique_ptr<QFile> m_writer; // on m_segments.back()
    quint64 m_dropped = 0;
    QString m_spoolError;
};
