#pragma once

#include "moduleregisters.h"
#include "pollrecord.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

class ModbusMaster;

// Reads both channels again and again, one two-register read (03 00 28 00 02)
// per poll, through the transaction layer. Polls complete as soon as their
// reply is in, and at most one is asked at a time, so a request of someone
// else (a button pressed meanwhile) takes its turn between two polls.
//
// Polls go out on a fixed beat of the interval from the start; a poll that
// ends after its successor's time is followed at once, without catching up
// on the beats it missed. Interval 0 asks the next poll as each one ends: as
// fast as the line allows.
//
// The reading stops by itself when the line is lost or the port is closed
// under it (stopped() says which), after the record of the poll cut off.
class ContinuousReader : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kFirstRegister = registerNumber(ModuleRegister::Channel1);
    static constexpr quint16 kRegisterCount = 2;
    // When the layer refuses a poll for a full queue, the next try waits this
    // long at least.
    static constexpr std::chrono::milliseconds kBusyRetry{100};

    enum class StopReason {
        Asked,      // stop() was called
        LineLost,   // the port's device went away
        PortClosed, // the port was closed with a poll waiting
    };
    Q_ENUM(StopReason)

    // master is not owned.
    explicit ContinuousReader(ModbusMaster *master, QObject *parent = nullptr);

    // Taken at start(); a change while running counts from the next start.
    void setStation(quint8 address) { m_station = address; }
    quint8 station() const { return m_station; }
    // Counts from the last poll: the next one waits the new interval after it.
    void setInterval(std::chrono::milliseconds interval);
    std::chrono::milliseconds interval() const { return m_interval; }
    // The monitor logs a failed poll only (with its request).
    void setLogOnlyFailures(bool on) { m_logOnlyFailures = on; }
    bool logOnlyFailures() const { return m_logOnlyFailures; }
    // Given back with each poll's result, for whoever else reads the layer's
    // outcomes (the window decodes the reply into its boxes by it).

    // The request of one poll, as the layer gets it.
    ModbusRequest pollRequest() const;

    // False when there is no layer to ask.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    // Polls ended since the start.
    qint64 polls() const { return m_polls; }

    // Milliseconds on a steady clock shared with every PollRecord::steadyMs.
    qint64 clockMs() const { return m_clock.elapsed(); }

signals:
    void started();
    // Each poll's outcome as the layer gave it, just before its record.
    void answered(const ModbusResult &result);
    // Once per poll, in order.
    void polled(const PollRecord &record);
    void stopped(ContinuousReader::StopReason reason);

private:
    void poll();
    void onSent();
    void onFinished(const ModbusResult &result);
    void scheduleNext();
    void halt(StopReason reason);

    QPointer<ModbusMaster> m_master;
    QTimer m_timer;
    QElapsedTimer m_clock;
    quint8 m_station = 1;
    std::chrono::milliseconds m_interval{1000};
    bool m_logOnlyFailures = true;
    bool m_running = false;
    // The poll on its way: its id, and when it was asked or, once it went on
    // the line, sent.
    quint64 m_inFlight = 0;
    QDateTime m_askedAt;
    qint64 m_askedSteadyMs = 0;
    // The beat of the poll last asked.
    qint64 m_dueMs = 0;
    qint64 m_polls = 0;
};
