#pragma once

#include "channelalarm.h"
#include "pollrecord.h"
#include "stationschedule.h"

#include <QDateTime>
#include <QHash>
#include <QVector>

#include <optional>

// What is known of one station of the list.
struct StationStatus
{
    enum class State {
        NotPolled, // not asked yet
        Answering, // its last poll was answered
        Fault,     // answered, a channel in sensor fault
        Failing,   // its last poll was not answered, or rejected
        Silent,    // missed polls enough to be asked less often
    };

    quint8 station = 0;
    // The module's id register, read once after its first answer; two
    // modules may share one, so stations are kept by address.
    std::optional<quint16> moduleId;
    // The channels of its last answer (kept through failed polls).
    ChannelReading channel[2];
    ModbusOutcome lastOutcome = ModbusOutcome::Cancelled;
    bool polled = false;
    bool backedOff = false;
    QDateTime lastAnswer;   // when its last answer's poll went on the line
    qint64 responseMs = -1; // of its last answer
    qint64 polls = 0;
    qint64 failures = 0;
    // AlarmKind bits in force per channel.
    int alarms[2] = {0, 0};

    State state() const;
    // Failed polls of all its polls, 0 to 1; 0 before the first.
    double errorRate() const { return polls ? double(failures) / double(polls) : 0.0; }
};

// A change of one channel's alarm state.
struct AlarmEvent
{
    quint8 station = 0;
    int channel = 0; // 0 or 1
    AlarmKind kind = kAlarmHigh;
    bool entered = true;
    int tenths = 0;            // the value that changed it
    std::optional<int> limit;  // the limit of the kind (none for rate)
    QDateTime time;

    // "station 3 ch1 high entered at 80.4 (limit 80.0)", for the command line.
    QString text() const;
};

// The watching of a list of stations, free of the line: the schedule of
// each cycle, what each station's polls came to, and the alarms of their
// values. Whoever polls (the window's poller, the command line) asks it
// which stations a cycle has, and hands it each poll's record.
class StationMonitor
{
public:
    explicit StationMonitor(const QVector<quint8> &stations = {}, const LimitTable &limits = {});

    const QVector<quint8> &stations() const { return m_schedule.stations(); }
    const LimitTable &limits() const { return m_limits; }
    void setLimits(const LimitTable &limits) { m_limits = limits; }

    QVector<quint8> beginCycle() { return m_schedule.beginCycle(); }
    const StationSchedule &schedule() const { return m_schedule; }

    // Credits the poll asked of station asked. A record that is not that
    // station's (its station differs, or it is not in the list) is counted
    // as miscredited and changes nothing: false. Fills record.alarm and
    // gives the alarm changes it brought through events.
    bool record(quint8 asked, PollRecord &record, QVector<AlarmEvent> *events = nullptr);
    void setModuleId(quint8 station, quint16 id);

    // nullptr for a station not in the list.
    const StationStatus *status(quint8 station) const;
    qint64 miscredited() const { return m_miscredited; }
    // Some alarm was entered since the start.
    bool alarmRaised() const { return m_alarmRaised; }

    // The alarm column's text for a station's alarm bits: "ch1-high ch2-low".
    static QString alarmText(const int alarms[2]);

private:
    StationSchedule m_schedule;
    LimitTable m_limits;
    QHash<quint8, StationStatus> m_status;
    QHash<quint8, ChannelAlarm> m_alarms[2];
    qint64 m_miscredited = 0;
    bool m_alarmRaised = false;
};
