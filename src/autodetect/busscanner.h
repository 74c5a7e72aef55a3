#pragma once

#include "modbusrequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <chrono>
#include <optional>

class ModbusMaster;

// Finds the modules on a line whose settings are known: asks station
// addresses from..to one after the other for their station address register
// (0001), through the transaction layer, each with a short time-out of its
// own. A good reply from the station asked is a module; its hardware id and
// both channels are read next. Whatever else comes back (a broken frame, a
// reply from another station, an exception, a reply of another shape) is
// dubious and kept apart, never taken for a module.
//
// Free of widgets: the window's dialog and the command line drive it alike.
class BusScanner : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFirstStation = 1;
    static constexpr int kLastStation = 247;
    static constexpr std::chrono::milliseconds kDefaultTimeout{100};
    static constexpr std::chrono::milliseconds kMinTimeout{10};
    static constexpr std::chrono::milliseconds kMaxTimeout{5000};

    struct Module {
        int address = 0;
        // What its station address register holds.
        int addressRegister = 0;
        // Of the station address read: from the end of sending to the reply's
        // last byte.
        qint64 responseMs = -1;
        // Read after it answered; none when that read failed.
        std::optional<quint16> id;
        std::optional<int> ch1; // signed register values, tenths or the fault marker
        std::optional<int> ch2;
    };

    struct Dubious {
        int address = 0; // the station asked
        ModbusOutcome outcome = ModbusOutcome::CrcError;
        QByteArray reply;
        quint8 exceptionCode = 0;
    };

    enum class End {
        Done,       // every address asked
        Stopped,    // stopped by its user
        LineFailed, // the port was closed or its device went away
    };
    Q_ENUM(End)

    // master is not owned; the scan ends as LineFailed if it goes.
    explicit BusScanner(ModbusMaster *master, QObject *parent = nullptr);
    ~BusScanner() override;

    // Station addresses, inclusive; clamped to 1..247.
    void setRange(int from, int to);
    int from() const { return m_from; }
    int to() const { return m_to; }
    // The time a station has for its whole reply once the request has left
    // the line; clamped to kMinTimeout..kMaxTimeout.
    void setTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds timeout() const { return m_timeout; }
    // The line's rate, for the request's own line time; 0: none counted.
    void setBaudrate(int rate) { m_rate = rate; }
    int baudrate() const { return m_rate; }

    // Starts from the first address; false when already running, without a
    // master, or when from is above to.
    bool start();
    // Ends the scan at once: a request of the scan still waiting its turn is
    // withdrawn, the one on the line is left to end unheeded, and nothing more
    // is sent. finished(Stopped) comes before this returns.
    void stop();
    bool isRunning() const { return m_running; }

    // Addresses whose station read has ended, of total().
    int done() const { return m_done; }
    int total() const { return m_to - m_from + 1; }
    // The address asked now (or last asked).
    int current() const { return m_address; }
    // What the rest will take if no further station answers.
    std::chrono::milliseconds remaining() const;
    const QVector<Module> &modules() const { return m_modules; }
    const QVector<Dubious> &dubious() const { return m_dubious; }
    // Why the scan ended as LineFailed.
    ModbusOutcome failure() const { return m_failure; }

    // The wait given to one request of bytes bytes: its line time at the
    // rate (ten bits a byte, whole milliseconds up) and the time-out.
    std::chrono::milliseconds requestWait(int bytes) const;
    // The dubious reply in words, for the table and the monitor.
    static QString describe(const Dubious &d);
    // The modules as CSV: a header line, then one line per module.
    static QString csv(const QVector<Module> &modules);

signals:
    // An address's station read has ended; done of total.
    void progress(int address, int done, int total);
    // modules().at(index) answered; its id and channels are read next.
    void moduleFound(int index);
    // modules().at(index) has its id and channels (or has given up on them).
    void moduleUpdated(int index);
    void dubiousFound(int index);
    void finished(BusScanner::End end);

private:
    enum class Step { Station, Id, Channels };

    void ask(Step step);
    void nextAddress();
    void take(const ModbusResult &result);
    void end(End how);

    QPointer<ModbusMaster> m_master;
    int m_from = kFirstStation;
    int m_to = kLastStation;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;
    int m_rate = 0;
    bool m_running = false;
    int m_address = 0;
    int m_done = 0;
    Step m_step = Step::Station;
    quint64 m_pending = 0;      // the id of the request of the scan out now
    quint64 m_asked = 0;        // counts the requests asked; an outcome of an older one is not the scan's
    QVector<Module> m_modules;
    QVector<Dubious> m_dubious;
    ModbusOutcome m_failure = ModbusOutcome::Cancelled;
};
