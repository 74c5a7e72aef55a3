/*
 * Plays a serial port from tables kept per port number. Each operation first logs itself, so
 * refused calls show up in the log too, then in most cases checks that the port is open, then lets
 * a scripted nonzero result replace the normal one. State changes in open and ioctl come after
 * those checks, so a failed call leaves the earlier settings in place. Data flows from the queued
 * chunks to sio_read, and from sio_write to the recorded frames and onWrite.
 */
#include "fakeserialio.h"

#include "global.h"

#include <cstring>

void FakeSerialIo::log(const QString &op, std::initializer_list<qint32> args)
{
    QString line = op;
    for (qint32 a : args)
        line += QLatin1Char(' ') + QString::number(a);
    m_calls.append(line);
}

QStringList FakeSerialIo::calls(const QString &op) const
{
    QStringList out;
    for (const QString &c : m_calls) {
        // The whole first word is compared, so asking for "sio_open" does not also return
        // "sio_openReceiveOnly 1".
        if (c.section(QLatin1Char(' '), 0, 0) == op)
            out.append(c);
    }
    return out;
}

qint32 FakeSerialIo::sio_open(qint32 port)
{
    log(QStringLiteral("sio_open"), {port});
    if (!m_openable.contains(port) || m_open.contains(port))
        return -1;
    if (const qint32 r = result(QStringLiteral("sio_open")))
        return r;
    m_open.insert(port);
    // A time-out outlives sio_close: a port opened again keeps its last value, and the initial one
    // is taken at the first open only.
    if (!m_timeout.contains(port))
        m_timeout.insert(port, m_initialTimeout);
    return 0;
}

qint32 FakeSerialIo::sio_openReceiveOnly(qint32 port)
{
    log(QStringLiteral("sio_openReceiveOnly"), {port});
    if (!m_openable.contains(port) || m_open.contains(port))
        return -1;
    m_open.insert(port);
    if (!m_timeout.contains(port))
        m_timeout.insert(port, m_initialTimeout);
    return 0;
}

qint32 FakeSerialIo::sio_close(qint32 port)
{
    log(QStringLiteral("sio_close"), {port});
    return m_open.remove(port) ? 0 : -1;
}

qint32 FakeSerialIo::sio_ioctl(qint32 port, qint32 baudCode, qint32 mode)
{
    log(QStringLiteral("sio_ioctl"), {port, baudCode, mode});
    if (!m_open.contains(port))
        return -1;
    if (const qint32 r = result(QStringLiteral("sio_ioctl")))
        return r;
    m_baudCode.insert(port, baudCode);
    m_mode.insert(port, mode);
    return 0;
}

qint32 FakeSerialIo::sio_flowctrl(qint32 port, qint32 mode)
{
    log(QStringLiteral("sio_flowctrl"), {port, mode});
    if (!m_open.contains(port))
        return -1;
    return result(QStringLiteral("sio_flowctrl"));
}

qint32 FakeSerialIo::sio_DTR(qint32 port, qint32 level)
{
    log(QStringLiteral("sio_DTR"), {port, level});
    if (!m_open.contains(port))
        return -1;
    return result(QStringLiteral("sio_DTR"));
}

qint32 FakeSerialIo::sio_RTS(qint32 port, qint32 level)
{
    log(QStringLiteral("sio_RTS"), {port, level});
    if (!m_open.contains(port))
        return -1;
    return result(QStringLiteral("sio_RTS"));
}

qint32 FakeSerialIo::sio_getbaud(qint32 port)
{
    log(QStringLiteral("sio_getbaud"), {port});
    // The override comes before the open check, so it answers for a closed port as well.
    if (m_hasBaudOverride)
        return m_baudOverride;
    if (!m_open.contains(port))
        return -1;
    return Global::BaudOfCode(m_baudCode.value(port, -1));
}

qint32 FakeSerialIo::sio_SetWriteTimeouts(qint32 port, qint32 ms)
{
    log(QStringLiteral("sio_SetWriteTimeouts"), {port, ms});
    // Recorded before the scripted result, so a refused value is listed here while the one in
    // force stays as it was.
    m_timeoutsSet[port].append(ms);
    if (const qint32 r = result(QStringLiteral("sio_SetWriteTimeouts")))
        return r;
    m_timeout.insert(port, ms);
    return 0;
}

qint32 FakeSerialIo::sio_GetWriteTimeouts(qint32 port, qint32 &ms)
{
    log(QStringLiteral("sio_GetWriteTimeouts"), {port});
    ms = m_timeout.value(port, m_initialTimeout);
    return result(QStringLiteral("sio_GetWriteTimeouts"));
}

qint32 FakeSerialIo::sio_read(qint32 port, char *buf, qint32 len)
{
    log(QStringLiteral("sio_read"), {port, len});
    if (!m_open.contains(port))
        return -1;
    if (const qint32 r = result(QStringLiteral("sio_read")))
        return r;
    QList<QByteArray> &queue = m_reads[port];
    if (queue.isEmpty() || len <= 0)
        return 0;
    QByteArray &chunk = queue.first();
    // A 10-byte chunk read with len 4 gives 4, 4 and 2 bytes over three reads, then leaves the
    // queue. An empty chunk uses up one read that returns 0.
    const qint32 n = std::min<qint32>(len, static_cast<qint32>(chunk.size()));
    std::memcpy(buf, chunk.constData(), static_cast<size_t>(n));
    if (n < chunk.size())
        chunk.remove(0, n);
    else
        queue.removeFirst();
    return n;
}

qint32 FakeSerialIo::sio_write(qint32 port, const char *buf, qint32 len)
{
    log(QStringLiteral("sio_write"), {port, len});
    if (!m_open.contains(port))
        return -1;
    const QByteArray frame(buf, len);
    m_written[port].append(frame);
    m_timeoutAtWrite[port].append(m_timeout.value(port, m_initialTimeout));
    // Runs before the scripted result is looked up, so a write made to fail is still recorded and
    // still triggers the hook. A reply queued in the hook is there for the next sio_read.
    if (onWrite)
        onWrite(port, frame);
    if (const qint32 r = result(QStringLiteral("sio_write")))
        return r;
    return len;
}
