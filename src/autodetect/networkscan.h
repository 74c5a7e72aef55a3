#pragma once

#include "cautocomm.h"
#include "modbusrequest.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <functional>

class ModbusMaster;

// The scan of a network port: the port is one, so only the line settings
// and the station vary. Where the tool sets the far line (RFC 2217) each try
// is a rate and framing, set through moveLine and left a moment to take;
// behind raw TCP or a gateway the line is the server's and the probe goes
// out once, as the line stands (no tries given). The probe is the window's
// scan probe, five registers from 0000, to the station given: 0, which every
// module answers, or through a Modbus TCP gateway (which takes unit id 0 for
// a broadcast and passes no reply back) a station of the user's.
//
// Each try goes through the master as an ordinary request that the monitor
// does not log; the scan logs its tries through its signals. The first
// good reply ends the scan; an answer that is not one (a CRC error, another
// station) counts as no module and the scan goes on.
class NetworkScan : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,      // not started
        Settling,  // the line moved; the probe goes when it has taken it
        ProbeSent, // waiting for the probe's outcome
        Finished,  // found, tried everything or stopped
    };
    Q_ENUM(State)

    struct Try {
        qint32 rate = 0;
        cAutoComm::LineMode mode;
    };
    // Moves the far line to the try's settings; false when it cannot (the
    // connection went), which ends the scan.
    using MoveLine = std::function<bool(const Try &)>;

    static constexpr std::chrono::milliseconds kSettleTime{50};
    static constexpr int kProbeLength = 8;

    // master is not owned.
    NetworkScan(ModbusMaster *master, MoveLine moveLine, QObject *parent = nullptr);

    // The rates at each mode in turn, as the port scan orders them: every
    // rate at the first mode, then every rate again at the next.
    static QVector<Try> triesOf(const QVector<qint32> &rates, const QVector<cAutoComm::LineMode> &modes);
    // Empty: one probe at the line as it stands.
    void setTries(const QVector<Try> &tries) { m_tries = tries; }
    void setProbeStation(quint8 station) { m_station = station; }
    // Added to the wait the rate implies for the probe's answer: the
    // network's own delay.
    void setNetworkDelay(std::chrono::milliseconds delay) { m_networkDelay = delay; }

    void start();
    // Ends the scan where it stands; the probe on the line ends as Cancelled
    // unheard. No signal follows.
    void stop();

    State state() const { return m_state; }
    // The try under way or last tried; index -1 before the first.
    int tryIndex() const { return m_index; }
    const QVector<Try> &tries() const { return m_tries; }
    quint8 probeStation() const { return m_station; }

signals:
    // A try begins; index -1 for the one probe at the server's line.
    void tryStarted(int index);
    // The try ended: result is the probe's outcome.
    void tryEnded(int index, const ModbusResult &result);
    // The scan is over; found: the last try's probe had a good reply.
    void finished(bool found);

private:
    void next();
    void sendProbe();
    void probeEnded(const ModbusResult &result);
    void finish(bool found);

    QPointer<ModbusMaster> m_master;
    MoveLine m_moveLine;
    QVector<Try> m_tries;
    quint8 m_station = 0;
    std::chrono::milliseconds m_networkDelay{0};
    State m_state = State::Idle;
    int m_index = -1;
    quint64 m_probeId = 0;
    QTimer m_settle;
};
