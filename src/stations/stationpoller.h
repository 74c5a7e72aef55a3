#pragma once

#include "stationmonitor.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class ModbusMaster;
struct ModbusRequest;
struct ModbusResult;

// Reads both channels of each station of a list in turn, through the
// transaction layer: one request on the line at a time, round-robin, in the
// list's order, the stations backed off by the monitor's schedule skipped.
// A cycle of the list starts on a beat of the interval from the start (0:
// the next cycle as the last one ends). Each station's module id is read
// once, after its first answer.
//
// A reply is credited only to the station it answers: the request's own
// station, checked again against the station the reply came from.
class StationPoller : public QObject
{
    Q_OBJECT

public:
    enum class StopReason {
        Asked,      // stop() was called
        LineLost,   // the port's device went away
        PortClosed, // the port was closed with a poll waiting
    };
    Q_ENUM(StopReason)

    static constexpr std::chrono::milliseconds kBusyRetry{100};
    // After a time-out the next station is asked at once: the layer's grace
    // for a late reply would double what a silent station costs each cycle,
    // and a late reply that meets the next station's request is rejected
    // there (its address is not that station's), never credited to it. One
    // station alone keeps the layer's grace.
    static constexpr std::chrono::milliseconds kListGrace{0};

    // master is not owned.
    explicit StationPoller(ModbusMaster *master, QObject *parent = nullptr);

    // Taken at start(), with the limits; the state of each station starts
    // afresh then.
    void setStations(const QVector<quint8> &stations) { m_stations = stations; }
    const QVector<quint8> &stations() const { return m_stations; }
    void setLimits(const LimitTable &limits);
    void setInterval(std::chrono::milliseconds interval) { m_interval = std::max(interval, std::chrono::milliseconds(0)); }
    std::chrono::milliseconds interval() const { return m_interval; }

    // False without a layer or without stations.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }

    const StationMonitor &monitor() const { return m_monitor; }
    qint64 polls() const { return m_polls; }
    // Milliseconds on the steady clock of every record's steadyMs.
    qint64 clockMs() const { return m_clock.elapsed(); }

signals:
    void started();
    // Once per poll, in order, after the monitor took it.
    void polled(const PollRecord &record);
    void alarmChanged(const AlarmEvent &event);
    // Something of the station's status changed (a poll, its module id).
    void stationChanged(quint8 station);
    void cycleEnded(qint64 cycle);
    void stopped(StationPoller::StopReason reason);

private:
    void nextCycle();
    void pollNext();
    void onPolled(quint8 station, const ModbusResult &result);
    void readId(quint8 station);
    ModbusRequest request(quint8 station, quint16 first, quint16 count) const;
    void halt(StopReason reason);

    QPointer<ModbusMaster> m_master;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QVector<quint8> m_stations;
    LimitTable m_limits;
    StationMonitor m_monitor;
    std::chrono::milliseconds m_interval{1000};
    bool m_running = false;
    QVector<quint8> m_due; // of the cycle, still to ask
    quint64 m_inFlight = 0;
    QDateTime m_askedAt;
    qint64 m_askedSteadyMs = 0;
    qint64 m_cycleStartMs = 0;
    qint64 m_polls = 0;
};
