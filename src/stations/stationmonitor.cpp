/*
 * Credits each poll record to the station asked and keeps the status and alarms that follow from
 * it. record does the main work: it checks the record, moves the schedule, copies outcome and
 * readings into the status, then runs each channel's alarm and collects the changes.
 * StationStatus::state derives a single state from what record stored.
 */
#include "stationmonitor.h"

#include "valuecodec.h"

// The first test that holds wins, so Silent hides Failing. Faults come last because the channels
// keep their readings through failed polls and say nothing current unless the last poll was
// answered.
StationStatus::State StationStatus::state() const
{
    if (!polled)
        return State::NotPolled;
    if (backedOff)
        return State::Silent;
    if (lastOutcome != ModbusOutcome::Reply)
        return State::Failing;
    if (channel[0].state == ChannelReading::State::Fault || channel[1].state == ChannelReading::State::Fault)
        return State::Fault;
    return State::Answering;
}

QString AlarmEvent::text() const
{
    QString s = QStringLiteral("station %1 ch%2 %3 %4 at %5")
                    .arg(station)
                    .arg(channel + 1)
                    .arg(alarmKindName(kind), entered ? QStringLiteral("entered") : QStringLiteral("left"),
                         tenthsText(tenths));
    if (limit)
        s += QStringLiteral(" (limit %1)").arg(tenthsText(*limit));
    return s;
}

StationMonitor::StationMonitor(const QVector<quint8> &stations, const LimitTable &limits)
    : m_schedule(stations), m_limits(limits)
{
    // Each listed station gets its entry here; the other methods only look entries up, so being in
    // m_status is what counts as being in the list.
    for (const quint8 s : stations) {
        StationStatus st;
        st.station = s;
        m_status.insert(s, st);
    }
}

const StationStatus *StationMonitor::status(quint8 station) const
{
    auto it = m_status.constFind(station);
    // Points into the hash, so it must not be held across an assignment to the monitor, such as
    // StationPoller::start makes.
    return it == m_status.constEnd() ? nullptr : &*it;
}

void StationMonitor::setModuleId(quint8 station, quint16 id)
{
    auto it = m_status.find(station);
    if (it != m_status.end())
        it->moduleId = id;
}

// Bits 5 and 0 give "ch1-high ch1-rate".
QString StationMonitor::alarmText(const int alarms[2])
{
    QStringList parts;
    for (int ch = 0; ch < 2; ++ch) {
        for (const AlarmKind k : {kAlarmHigh, kAlarmLow, kAlarmRate}) {
            if (alarms[ch] & k)
                parts << QStringLiteral("ch%1-%2").arg(ch + 1).arg(alarmKindName(k));
        }
    }
    return parts.join(QLatin1Char(' '));
}

bool StationMonitor::record(quint8 asked, PollRecord &record, QVector<AlarmEvent> *events)
{
    auto it = m_status.find(asked);
    // This must come before m_alarms is indexed below, since operator[] would create an entry for
    // an unknown station.
    if (record.station != asked || it == m_status.end()) {
        ++m_miscredited;
        return false;
    }
    StationStatus &st = *it;
    const bool answered = record.outcome == ModbusOutcome::Reply;
    // A line that went away or was closed is no miss of the station's.
    const bool lineGone = record.outcome == ModbusOutcome::LineLost || record.outcome == ModbusOutcome::Cancelled;
    // The schedule moves first because backedOff is read from it below. A lost line or cancelled
    // poll changes neither the misses nor the due cycle, so the station stays due.
    if (answered)
        m_schedule.answered(asked);
    else if (!lineGone)
        m_schedule.missed(asked);
    st.polled = true;
    st.backedOff = m_schedule.isBackedOff(asked);
    st.lastOutcome = record.outcome;
    ++st.polls;
    if (!answered) {
        // Lost lines and cancelled polls count here too, and so enter errorRate.
        ++st.failures;
    } else {
        st.lastAnswer = record.time;
        st.responseMs = record.responseMs;
        st.channel[0] = record.channel[0];
        st.channel[1] = record.channel[1];
    }
    for (int ch = 0; ch < 2; ++ch) {
        ChannelAlarm &alarm = m_alarms[ch][asked];
        const ChannelReading &reading = record.channel[ch];
        if (!answered || !reading.hasValue()) {
            // st.alarms is left alone, so an alarm in force still shows in record.alarm after a
            // time-out.
            alarm.noValue();
            continue;
        }
        const ChannelLimits limits = m_limits.limits(asked, ch);
        const ChannelAlarm::Change change = alarm.update(limits, reading.tenths, record.steadyMs);
        st.alarms[ch] = alarm.active();
        // Set before events is tested, so that alarmRaised also works for a caller who passes
        // none.
        if (change.entered)
            m_alarmRaised = true;
        if (!events || !change.any())
            continue;
        for (const AlarmKind k : {kAlarmHigh, kAlarmLow, kAlarmRate}) {
            // One reading can change several kinds: leaving high and entering low at once gives
            // two events, high first.
            if (!((change.entered | change.left) & k))
                continue;
            AlarmEvent e;
            e.station = asked;
            e.channel = ch;
            e.kind = k;
            e.entered = change.entered & k;
            e.tenths = reading.tenths;
            e.limit = k == kAlarmHigh ? limits.high : k == kAlarmLow ? limits.low : limits.ratePerMinute;
            e.time = record.time;
            events->append(e);
        }
    }
    record.alarm = alarmText(st.alarms);
    return true;
}
