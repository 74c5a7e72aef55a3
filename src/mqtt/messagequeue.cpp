/*
 * Keeps a first-in, first-out line of messages whose older part can lie on disk. push() fills
 * memory and moves the overflow to the last segment through m_writer; takeFirst() empties the
 * first segment through m_reader and turns to memory once m_spoolCount is zero. m_spoolBytes and
 * m_spoolCount must change together with the entries of m_segments. open() comes before the first
 * push(), since it settles the number new segments start from.
 */
#include "messagequeue.h"

#include <QDataStream>
#include <QDir>

#include <algorithm>

namespace {

// A record: retain flag, topic, payload, each as QDataStream writes it.
void writeRecord(QDataStream &out, const MqttMessage &message)
{
    out << quint8(message.retain ? 1 : 0) << message.wireTopic() << message.payload;
}

bool readRecord(QDataStream &in, MqttMessage *message)
{
    quint8 retain = 0;
    QByteArray topic;
    QByteArray payload;
    in >> retain >> topic >> payload;
    // There is no checksum: a retain byte above 1 or an empty topic gives away damage that the
    // stream itself accepts.
    if (in.status() != QDataStream::Ok || retain > 1 || topic.isEmpty())
        return false;
    *message = {QString::fromUtf8(topic), payload, retain == 1, topic};
    return true;
}

} // namespace

// Limits too small are raised: a memory limit of 0 becomes 1, a spool limit of 1 MiB becomes 2
// MiB, room for two segments.
MessageQueue::MessageQueue(int memoryLimit, const QString &spoolDir, qint64 spoolLimit)
    : m_memoryLimit(std::max(1, memoryLimit)),
      m_spoolDir(spoolDir),
      m_spoolLimit(std::max(2 * kSegmentBytes, spoolLimit))
{
}

MessageQueue::~MessageQueue() = default;

QString MessageQueue::segmentPath(quint64 number) const
{
    // Padded to 12 digits, names sort as their numbers do, which open() relies on: 999999999 gives
    // 000999999999.spool, ahead of 001000000000.spool.
    return QDir(m_spoolDir).filePath(QStringLiteral("%1.spool").arg(number, 12, 10, QLatin1Char('0')));
}

bool MessageQueue::open(QString *error)
{
    if (m_spoolDir.isEmpty())
        return true;
    QDir dir(m_spoolDir);
    if (!dir.mkpath(QStringLiteral("."))) {
        *error = QStringLiteral("cannot create the spool folder %1").arg(m_spoolDir);
        return false;
    }
    const QStringList names = dir.entryList({QStringLiteral("*.spool")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        bool numbered = false;
        const quint64 number = QStringView(name).chopped(6).toULongLong(&numbered);
        if (!numbered)
            continue;
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the spool file %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        // A record cut off by a crash ends the segment.
        Segment segment{number, file.fileName(), 0, 0};
        QDataStream in(&file);
        MqttMessage message;
        while (!file.atEnd() && readRecord(in, &message)) {
            ++segment.count;
            segment.bytes = file.pos();
        }
        // Done before an empty segment is removed, and never lowered: 1000000004 on disk makes the
        // next 1000000005, while 999999999 alone leaves 1000000000.
        m_nextSegment = std::max(m_nextSegment, number + 1);
        if (segment.count == 0) {
            QFile::remove(segment.path);
            continue;
        }
        m_spoolBytes += segment.bytes;
        m_spoolCount += segment.count;
        m_segments.push_back(segment);
    }
    // A segment of an earlier run is not written on: new ones start after it.
    return true;
}

void MessageQueue::push(const MqttMessage &message)
{
    m_memory.push_back(message);
    if (qsizetype(m_memory.size()) <= m_memoryLimit)
        return;
    // With a limit of 3, the fourth message sends the first one out; a failed spool() counts the
    // loss itself.
    if (!m_spoolDir.isEmpty())
        spool(m_memory.front());
    else
        ++m_dropped;
    // Popped only after spool(), which works on a reference to this element.
    m_memory.pop_front();
}

void MessageQueue::keep(const QList<MqttMessage> &unacknowledged)
{
    if (m_spoolDir.isEmpty())
        return;
    // Must run before the memory loop: with no segment yet it writes through spool() too, and the
    // order of calls is the order on disk.
    if (!spoolBefore(unacknowledged)) {
        // No segment number left before the first (a spool of an old
        // numbering): after the rest, rather than not at all.
        m_memory.insert(m_memory.end(), unacknowledged.begin(), unacknowledged.end());
    }
    for (const MqttMessage &message : m_memory)
        spool(message);
    m_memory.clear();
}

void MessageQueue::spool(const MqttMessage &message)
{
    // The size is checked before writing, so a segment may pass kSegmentBytes by part of its last
    // record. Without m_writer, as after open(), a new segment starts even if the last has room.
    if (m_segments.empty() || !m_writer || m_segments.back().bytes >= kSegmentBytes) {
        m_writer.reset();
        auto writer = std::make_unique<QFile>(segmentPath(m_nextSegment++));
        if (!writer->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_spoolError = QStringLiteral("cannot write the spool file %1: %2")
                               .arg(writer->fileName(), writer->errorString());
            ++m_dropped;
            return;
        }
        m_segments.push_back({m_nextSegment - 1, writer->fileName(), 0, 0});
        m_writer = std::move(writer);
    }
    QDataStream out(m_writer.get());
    const qint64 before = m_writer->pos();
    writeRecord(out, message);
    // Flushed so that the reader (another QFile on the same segment) sees it.
    if (out.status() != QDataStream::Ok || !m_writer->flush()) {
        m_spoolError = QStringLiteral("cannot write the spool file %1: %2")
                           .arg(m_writer->fileName(), m_writer->errorString());
        // Half a record left here would make readRecord() misread whatever follows it.
        m_writer->resize(before);
        m_writer->seek(before);
        ++m_dropped;
        return;
    }
    const qint64 written = m_writer->pos() - before;
    m_segments.back().bytes += written;
    ++m_segments.back().count;
    m_spoolBytes += written;
    ++m_spoolCount;
    // Whole files go, but not the one being written: at a limit of 2097152 bytes, two segments of
    // 1048600 make 2097200, and the older is dropped.
    while (m_spoolBytes > m_spoolLimit && m_segments.size() > 1)
        dropOldestSegment();
}

bool MessageQueue::spoolBefore(const QList<MqttMessage> &messages)
{
    if (messages.isEmpty())
        return true;
    if (m_segments.empty()) {
        for (const MqttMessage &message : messages)
            spool(message);
        return true;
    }
    if (m_segments.front().number == 0)
        return false;
    // A segment of its own before the first: what is read from the front
    // (m_reader) has been taken already and stays as it is.
    const quint64 number = m_segments.front().number - 1;
    QFile file(segmentPath(number));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_spoolError = QStringLiteral("cannot write the spool file %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    QDataStream out(&file);
    for (const MqttMessage &message : messages)
        writeRecord(out, message);
    if (out.status() != QDataStream::Ok || !file.flush()) {
        m_spoolError = QStringLiteral("cannot write the spool file %1: %2").arg(file.fileName(), file.errorString());
        // keep() now appends these messages to memory instead; a leftover file would bring some of
        // them back twice.
        file.remove();
        return false;
    }
    // The file is not entered in m_segments or the totals; the open() of a later run picks it up.
    return true;
}

void MessageQueue::dropOldestSegment()
{
    Segment &oldest = m_segments.front();
    m_dropped += quint64(oldest.count);
    m_spoolCount -= oldest.count;
    m_spoolBytes -= oldest.bytes;
    m_reader.reset();
    // The only segment left may also be the one m_writer holds; once that is closed, the next
    // spool() starts a new file.
    if (m_segments.size() == 1)
        m_writer.reset();
    QFile::remove(oldest.path);
    m_segments.pop_front();
}

bool MessageQueue::readSpooled(MqttMessage *message)
{
    Segment &head = m_segments.front();
    if (!m_reader) {
        m_reader = std::make_unique<QFile>(head.path);
        if (!m_reader->open(QIODevice::ReadOnly)) {
            m_spoolError = QStringLiteral("cannot read the spool file %1: %2").arg(head.path, m_reader->errorString());
            m_reader.reset();
            return false;
        }
    }
    // A new stream for each call loses nothing: m_reader's position marks the next record.
    QDataStream in(m_reader.get());
    if (!readRecord(in, message)) {
        m_spoolError = QStringLiteral("the spool file %1 is damaged; its rest is dropped").arg(head.path);
        return false;
    }
    --head.count;
    --m_spoolCount;
    return true;
}

MqttMessage MessageQueue::takeFirst()
{
    // A damaged segment costs only its own rest: the loop drops it and tries the next.
    while (m_spoolCount > 0) {
        MqttMessage message;
        const bool read = readSpooled(&message);
        if (!read)
            dropOldestSegment();
        else if (m_segments.front().count == 0)
            dropOldestSegment(); // nothing left in it: the file goes
        if (read)
            return message;
    }
    MqttMessage message = m_memory.front();
    m_memory.pop_front();
    return message;
}
