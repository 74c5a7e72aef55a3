#pragma once

#include "modbusrequest.h"

#include <QVector>

// What the line has done since the last reset: counts of outcomes and the
// response times of the latest replies.
class LinkStatistics
{
public:
    static constexpr int kMedianWindow = 50;

    void count(const ModbusResult &result);
    void reset() { *this = LinkStatistics(); }

    qint64 requests() const { return m_requests; }
    qint64 replies() const { return m_replies; }
    qint64 timeouts() const { return m_timeouts; }
    qint64 crcErrors() const { return m_crcErrors; }
    qint64 exceptions() const { return m_exceptions; }
    // Good frames from another station, of another function or length.
    qint64 rejected() const { return m_rejected; }
    qint64 lost() const { return m_lost; }
    // Of the last reply; -1 before the first.
    qint64 lastResponseMs() const { return m_lastResponseMs; }
    // Of the last kMedianWindow replies (the lower middle of an even count);
    // -1 before the first.
    qint64 medianResponseMs() const;

    // "请求 12, 回复 11, 超时 1, CRC 0, 异常 0, 拒绝 0, 响应 12 ms (中位 13 ms)"
    QString summary() const;
    // The same in short, for a status line; CRC errors, exceptions and
    // refused frames count as errors: "回复 11/12, 超时 1, 错误 0, 12 ms"
    QString compactSummary() const;

private:
    qint64 m_requests = 0;
    qint64 m_replies = 0;
    qint64 m_timeouts = 0;
    qint64 m_crcErrors = 0;
    qint64 m_exceptions = 0;
    qint64 m_rejected = 0;
    qint64 m_lost = 0;
    qint64 m_lastResponseMs = -1;
    QVector<qint64> m_recent; // a ring of kMedianWindow
    int m_next = 0;
};
