/*
 * Polls the stations through a chain of callbacks. nextCycle fills m_due from the monitor's
 * schedule, pollNext submits a request for the first station in it, and onPolled credits the
 * result and moves on, by way of readId while the module id is unknown, until m_due is empty and
 * the next cycle is set up. m_inFlight holds the id of the one request awaiting its result;
 * results with another id are ignored. Stopping does not withdraw that request, so its result can
 * still arrive afterwards.
 */
#include "stationpoller.h"

#include "continuousreader.h"
#include "modbusmaster.h"

StationPoller::StationPoller(ModbusMaster *master, QObject *parent) : QObject(parent), m_master(master)
{
    // Started once and not again by start(), so steadyMs keeps rising across runs.
    m_clock.start();
    m_timer.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which would pull cycles off their beat.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &StationPoller::nextCycle);
}

void StationPoller::setLimits(const LimitTable &limits)
{
    // Kept for the monitor that start() builds; the call below applies the limits to the present
    // one.
    m_limits = limits;
    m_monitor.setLimits(limits);
}

bool StationPoller::start()
{
    if (!m_master || m_stations.isEmpty())
        return false;
    if (m_running)
        return true;
    m_monitor = StationMonitor(m_stations, m_limits);
    m_running = true;
    m_polls = 0;
    m_due.clear();
    emit started();
    m_cycleStartMs = clockMs();
    // A request from before a stop may still be out; its callback then leads through pollNext,
    // with m_due empty, to the first cycle.
    if (m_inFlight == 0)
        nextCycle();
    return true;
}

void StationPoller::stop()
{
    if (m_running)
        halt(StopReason::Asked);
}

void StationPoller::halt(StopReason reason)
{
    // The state is settled before the signal, so a slot on stopped may call start again.
    m_running = false;
    m_timer.stop();
    m_due.clear();
    emit stopped(reason);
}

void StationPoller::nextCycle()
{
    if (!m_running)
        return;
    // A cycle whose stations are all backed off asks nobody: the next one
    // follows on its beat (at once with interval 0; some station is due
    // within the longest period).
    m_due = m_monitor.beginCycle();
    // Cycles passed over here emit no cycleEnded, so its numbers can jump.
    for (int empty = 0; m_due.isEmpty() && m_interval.count() == 0 && empty < StationSchedule::kLongestPeriod;
         ++empty)
        m_due = m_monitor.beginCycle();
    m_cycleStartMs = clockMs();
    pollNext();
}

void StationPoller::pollNext()
{
    // The busy retry below may fire after a stop or with another request out; it then ends here.
    if (!m_running || !m_master || m_inFlight != 0)
        return;
    if (m_due.isEmpty()) {
        emit cycleEnded(m_monitor.schedule().cycle());
        // Polling time counts against the interval: 300 ms of polls in a 1000 ms interval leave
        // 700. After an overrun the next cycle follows at once and sets a new beat.
        const qint64 wait = m_cycleStartMs + m_interval.count() - clockMs();
        // Queued, not called directly, so that cycles do not nest on the stack and the event loop
        // gets its turn.
        if (wait <= 0)
            QMetaObject::invokeMethod(this, &StationPoller::nextCycle, Qt::QueuedConnection);
        else
            m_timer.start(std::chrono::milliseconds(wait));
        return;
    }
    // The station stays at the front until its result arrives, so a refused submit loses nothing.
    const quint8 station = m_due.first();
    const ModbusRequest r = request(station, ContinuousReader::kFirstRegister, ContinuousReader::kRegisterCount);
    m_askedAt = QDateTime::currentDateTime();
    m_askedSteadyMs = clockMs();
    const quint64 id = m_master->submit(r, this, [this, station](const ModbusResult &res) { onPolled(station, res); });
    if (id == 0) {
        // Refused for a full queue: the same station is asked again later.
        QTimer::singleShot(kBusyRetry, this, &StationPoller::pollNext);
        return;
    }
    m_inFlight = id;
}

void StationPoller::onPolled(quint8 station, const ModbusResult &result)
{
    if (result.id != m_inFlight)
        return;
    // Cleared before the signals, as pollNext and start take a nonzero id to mean a busy line.
    m_inFlight = 0;
    PollRecord record = PollRecord::fromResult(result, m_askedAt, m_askedSteadyMs);
    if (result.ok() && result.replyStation != station)
        record.outcome = ModbusOutcome::WrongStation; // never another station's values under this one
    QVector<AlarmEvent> events;
    // Copied because a slot may stop the run during the signals; this poll's alarms and status
    // change still go out.
    const bool running = m_running;
    if (running) {
        // After a restart m_due can be empty when the earlier run's result comes in.
        if (!m_due.isEmpty() && m_due.first() == station)
            m_due.removeFirst();
        m_monitor.record(station, record, &events);
        ++m_polls;
    }
    emit polled(record);
    for (const AlarmEvent &e : std::as_const(events))
        emit alarmChanged(e);
    if (running)
        emit stationChanged(station);
    if (!m_running)
        return;
    if (result.outcome == ModbusOutcome::LineLost) {
        halt(StopReason::LineLost);
        return;
    }
    if (result.outcome == ModbusOutcome::Cancelled) {
        halt(StopReason::PortClosed);
        return;
    }
    const StationStatus *st = m_monitor.status(station);
    if (result.ok() && st && !st->moduleId)
        readId(station);
    else
        pollNext();
}

ModbusRequest StationPoller::request(quint8 station, quint16 first, quint16 count) const
{
    ModbusRequest r = ModbusRequest::readRegisters(station, first, count);
    r.completion = ModbusRequest::Completion::Immediate;
    r.logOnlyFailures = true;
    if (m_stations.size() > 1)
        r.grace = kListGrace;
    return r;
}

// Shares m_inFlight with the polls, so pollNext waits for it. A failed or refused read leaves
// moduleId unset, and the station's next answered poll tries again.
void StationPoller::readId(quint8 station)
{
    const ModbusRequest r = request(station, registerNumber(ModuleRegister::Id), 1);
    const quint64 id = m_master->submit(r, this, [this, station](const ModbusResult &res) {
        if (res.id != m_inFlight)
            return;
        m_inFlight = 0;
        if (res.ok() && res.replyStation == station && !res.registers.isEmpty()) {
            m_monitor.setModuleId(station, res.registers.first());
            emit stationChanged(station);
        }
        if (m_running)
            pollNext();
    });
    if (id == 0) {
        pollNext();
        return;
    }
    m_inFlight = id;
}
