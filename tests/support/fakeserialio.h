#pragma once

#include "serialio.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// A scriptable serial library for tests: no device, everything decided by the
// test.
//
// Script:
//   setOpenable({1, 3, 4})      sio_open gives 0 for these ports only.
//   failCall("sio_DTR")         that operation gives failResult (-1 unless
//                               told) on every port until succeedCall().
//   queueRead(1, bytes)         the next sio_read on port 1 gives these bytes;
//                               each queued chunk is one read, a chunk longer
//                               than the read's length is split over reads.
//   setBaud(300)                sio_getbaud gives 300 whatever was set;
//                               without it, the rate of the last sio_ioctl
//                               (0 before any).
//   onWrite = [&](port, frame){ fake.queueRead(port, reply); }
//                               runs inside every sio_write, after the frame
//                               has been logged.
//
// What happened:
//   calls()                     every call in order, as "op arg arg ...":
//                               "sio_open 1", "sio_ioctl 1 12 3",
//                               "sio_flowctrl 1 0", "sio_DTR 1 1",
//                               "sio_RTS 1 1", "sio_getbaud 1",
//                               "sio_SetWriteTimeouts 1 100",
//                               "sio_GetWriteTimeouts 1", "sio_read 1 1024",
//                               "sio_write 1 8", "sio_close 1".
//   calls("sio_open")           the same, only that operation.
//   written(1)                  the frames written to port 1, one per call.
//   timeoutsSet(1)              every value given to sio_SetWriteTimeouts.
//   timeoutAtWrite(1)           the write time-out in force at each sio_write.
//   isOpen(1)                   opened and not closed since.
//
// sio_read, sio_write and the settings on a port that is not open give -1,
// as the real layer does.
class FakeSerialIo : public SerialIo
{
public:
    qint32 sio_open(qint32 port) override;
    // Logged as "sio_openReceiveOnly n"; otherwise as sio_open.
    qint32 sio_openReceiveOnly(qint32 port) override;
    qint32 sio_close(qint32 port) override;
    qint32 sio_ioctl(qint32 port, qint32 baudCode, qint32 mode) override;
    qint32 sio_flowctrl(qint32 port, qint32 mode) override;
    qint32 sio_DTR(qint32 port, qint32 level) override;
    qint32 sio_RTS(qint32 port, qint32 level) override;
    qint32 sio_getbaud(qint32 port) override;
    qint32 sio_SetWriteTimeouts(qint32 port, qint32 ms) override;
    qint32 sio_GetWriteTimeouts(qint32 port, qint32 &ms) override;
    qint32 sio_read(qint32 port, char *buf, qint32 len) override;
    qint32 sio_write(qint32 port, const char *buf, qint32 len) override;

    void setOpenable(const QSet<qint32> &ports) { m_openable = ports; }
    void failCall(const QString &op, qint32 result = -1) { m_failing.insert(op, result); }
    void succeedCall(const QString &op) { m_failing.remove(op); }
    void queueRead(qint32 port, const QByteArray &chunk) { m_reads[port].append(chunk); }
    // Reads still queued for port.
    int pendingReads(qint32 port) const { return m_reads.value(port).size(); }
    void setBaud(qint32 baud) { m_baudOverride = baud; m_hasBaudOverride = true; }
    void setInitialWriteTimeout(qint32 ms) { m_initialTimeout = ms; }

    QStringList calls() const { return m_calls; }
    QStringList calls(const QString &op) const;
    void clearCalls() { m_calls.clear(); }
    QList<QByteArray> written(qint32 port) const { return m_written.value(port); }
    QList<qint32> timeoutsSet(qint32 port) const { return m_timeoutsSet.value(port); }
    QList<qint32> timeoutAtWrite(qint32 port) const { return m_timeoutAtWrite.value(port); }
    bool isOpen(qint32 port) const { return m_open.contains(port); }
    // Line-mode word and rate code of the last sio_ioctl on port (-1 before any).
    qint32 lastMode(qint32 port) const { return m_mode.value(port, -1); }
    qint32 lastBaudCode(qint32 port) const { return m_baudCode.value(port, -1); }

    std::function<void(qint32 port, const QByteArray &frame)> onWrite;

private:
    void log(const QString &op, std::initializer_list<qint32> args);
    // The scripted result of op, or 0.
    qint32 result(const QString &op) const { return m_failing.value(op, 0); }

    QSet<qint32> m_openable;
    QSet<qint32> m_open;
    QHash<QString, qint32> m_failing;
    QMap<qint32, QList<QByteArray>> m_reads;
    QMap<qint32, QList<QByteArray>> m_written;
    QMap<qint32, QList<qint32>> m_timeoutsSet;
    QMap<qint32, QList<qint32>> m_timeoutAtWrite;
    QMap<qint32, qint32> m_timeout;
    QMap<qint32, qint32> m_mode;
    QMap<qint32, qint32> m_baudCode;
    QStringList m_calls;
    qint32 m_baudOverride = 0;
    bool m_hasBaudOverride = false;
    qint32 m_initialTimeout = 500;
};
