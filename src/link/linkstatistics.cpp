/*
 * Tallies ended requests by outcome and keeps a window of recent response times. Each result that
 * is counted raises the request total and the counter for its outcome. Both summaries read these
 * figures without changing them. Lost requests are in the total but have no figure of their own in
 * either text, so the shown figures can add up to less than the total.
 */
#include "linkstatistics.h"

#include <QCoreApplication>

#include <algorithm>

void LinkStatistics::count(const ModbusResult &result)
{
    // A request refused for a full queue or withdrawn never met the line.
    if (result.outcome == ModbusOutcome::QueueFull || result.outcome == ModbusOutcome::Cancelled)
        return;
    ++m_requests;
    switch (result.outcome) {
    case ModbusOutcome::Reply:
        ++m_replies;
        break;
    case ModbusOutcome::Timeout:
        ++m_timeouts;
        break;
    case ModbusOutcome::CrcError:
        ++m_crcErrors;
        break;
    case ModbusOutcome::Exception:
        ++m_exceptions;
        break;
    case ModbusOutcome::WrongStation:
    case ModbusOutcome::WrongReply:
        ++m_rejected;
        break;
    case ModbusOutcome::LineLost:
        ++m_lost;
        break;
    // Already returned above; named here so that the switch covers them without a default.
    case ModbusOutcome::Cancelled:
    case ModbusOutcome::QueueFull:
        break;
    }
    // An exception is an answer too: its time is the module's.
    if (result.responseMs >= 0
        && (result.outcome == ModbusOutcome::Reply || result.outcome == ModbusOutcome::Exception)) {
        m_lastResponseMs = result.responseMs;
        if (m_recent.size() < kMedianWindow)
            m_recent.append(result.responseMs);
        else
            m_recent[m_next] = result.responseMs;
        // The index moves on while the window still fills, so after 50 times it is back at 0, the
        // oldest entry, which the 51st time overwrites.
        m_next = (m_next + 1) % kMedianWindow;
    }
}

qint64 LinkStatistics::medianResponseMs() const
{
    if (m_recent.isEmpty())
        return -1;
    // A copy is sorted because the ring must keep its order of arrival for the next overwrite.
    QVector<qint64> sorted = m_recent;
    std::sort(sorted.begin(), sorted.end());
    // Four times give index 1, five give index 2, so the result is a time really measured, not an
    // average.
    return sorted.at((sorted.size() - 1) / 2);
}

QString LinkStatistics::summary() const
{
    QString text = QCoreApplication::translate("LinkStatistics",
                                               "请求 %1, 回复 %2, 超时 %3, CRC %4, 异常 %5, 拒绝 %6")
                       .arg(m_requests)
                       .arg(m_replies)
                       .arg(m_timeouts)
                       .arg(m_crcErrors)
                       .arg(m_exceptions)
                       .arg(m_rejected);
    // The test is against -1, not 0, as a response of 0 ms is a valid time.
    if (m_lastResponseMs >= 0) {
        text += QCoreApplication::translate("LinkStatistics", ", 响应 %1 ms (中位 %2 ms)")
                    .arg(m_lastResponseMs)
                    .arg(medianResponseMs());
    }
    return text;
}

QString LinkStatistics::compactSummary() const
{
    QString text = QCoreApplication::translate("LinkStatistics", "回复 %1/%2, 超时 %3, 错误 %4")
                       .arg(m_replies)
                       .arg(m_requests)
                       .arg(m_timeouts)
                       .arg(m_crcErrors + m_exceptions + m_rejected);
    if (m_lastResponseMs >= 0)
        text += QStringLiteral(", %1 ms").arg(m_lastResponseMs);
    return text;
}
