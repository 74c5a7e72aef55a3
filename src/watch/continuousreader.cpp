#include "continuousreader.h"

#include "modbusmaster.h"

namespace {
// One key for every poll: a poll still waiting its turn is never doubled.
const QString kPollKey = QStringLiteral("ContinuousReader");
} // namespace

ContinuousReader::ContinuousReader(ModbusMaster *master, QObject *parent)
    : QObject(parent), m_master(master)
{
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &ContinuousReader::poll);
    if (m_master) {
        connect(m_master, &ModbusMaster::requestSent, this, &ContinuousReader::onSent);
    }
}

void ContinuousReader::setInterval(std::chrono::milliseconds interval)
{
    interval = std::max(interval, std::chrono::milliseconds(0));
    const qint64 change = (interval - m_interval).count();
    m_interval = interval;
    if (m_running && m_timer.isActive() && m_inFlight == 0) {
        // The poll waiting for its time goes at the new beat, at once if
        // that time has passed.
        m_dueMs += change;
        m_timer.start(std::chrono::milliseconds(std::max<qint64>(0, m_dueMs - clockMs())));
    }
}

ModbusRequest ContinuousReader::pollRequest() const
{
    ModbusRequest r = ModbusRequest::readRegisters(m_station, kFirstRegister, kRegisterCount);
    r.completion = ModbusRequest::Completion::Immediate;
    r.key = kPollKey;
    r.logOnlyFailures = m_logOnlyFailures;
    return r;
}

bool ContinuousReader::start()
{
    if (!m_master)
        return false;
    if (m_running)
        return true;
    m_running = true;
    m_polls = 0;
    m_dueMs = clockMs();
    emit started();
    // A poll of an earlier run still on its way ends that run's business; the
    // first of this run follows it.
    if (m_inFlight == 0)
        poll();
    return true;
}

void ContinuousReader::stop()
{
    if (m_running)
        halt(StopReason::Asked);
}

void ContinuousReader::halt(StopReason reason)
{
    m_running = false;
    m_timer.stop();
    emit stopped(reason);
}

void ContinuousReader::poll()
{
    if (!m_running || !m_master || m_inFlight != 0)
        return;
    m_askedAt = QDateTime::currentDateTime();
    m_askedSteadyMs = clockMs();
    // Even on a closed port the outcome comes after submit has returned.
    const quint64 id = m_master->submit(pollRequest(), this, [this](const ModbusResult &r) { onFinished(r); });
    if (id == 0) {
        // Refused for a full queue: not a poll to record, and the next try
        // waits.
        m_timer.start(std::max(m_interval, kBusyRetry));
        return;
    }
    m_inFlight = id;
}

void ContinuousReader::onSent()
{
    // A poll may wait its turn behind other requests: its time is when it
    // goes on the line.
    const ModbusRequest *onLine = m_master ? m_master->requestOnLine() : nullptr;
    if (onLine && onLine->key == kPollKey) {
        m_askedAt = QDateTime::currentDateTime();
        m_askedSteadyMs = clockMs();
    }
}

void ContinuousReader::onFinished(const ModbusResult &result)
{
    if (m_inFlight == 0 || result.id != m_inFlight)
        return; // refused: the retry is on its way
    emit answered(result);
    m_inFlight = 0;
    const bool wasRunning = m_running;
    ++m_polls;
    emit polled(PollRecord::fromResult(result, m_askedAt, m_askedSteadyMs));
    if (!wasRunning) {
        // The last poll of a run that was stopped; a new run may be waiting.
        if (m_running)
            scheduleNext();
        return;
    }
    if (!m_running)
        return; // stopped by a listener of polled
    if (result.outcome == ModbusOutcome::LineLost)
        halt(StopReason::LineLost);
    else if (result.outcome == ModbusOutcome::Cancelled)
        halt(StopReason::PortClosed);
    else
        scheduleNext();
}

void ContinuousReader::scheduleNext()
{
    const qint64 now = clockMs();
    m_dueMs += m_interval.count();
    if (m_dueMs <= now) {
        // Late: the next poll goes now, and the beat starts again from it.
        m_dueMs = now;
        poll();
        return;
    }
    m_timer.start(std::chrono::milliseconds(m_dueMs - now));
}
