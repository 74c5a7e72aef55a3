#pragma once

#include "frame.h"
#include "modbusrequest.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <functional>

class ModbusMaster;

// Finds a module whose port and rate are unknown: walks COM1 to COM16 (or the
// ports set) and, on each port that opens, the rates of RateList (or those
// set); at each stop it sends the probe,
// waits a time scaled to the rate and takes any input that arrives as the
// answer. It goes through the master, which it puts in scan mode: the master
// opens the line at each port, rate and framing, and sends the probe as a
// request that takes any input, ended by the line's silence, for its reply.
// The scanner moves one step per tick of a timer of its own. Events are
// delivered directly: a listener runs before the scanner goes on, and may
// change isContinue of RecvData.
//
// A step lets window events run in its middle. Whatever happens there (the
// scanner released, stopped or deleted, the master gone, the port opened by
// someone else) ends the step cleanly: it touches none of them again after
// losing them, and sends its probe only on a port it opened itself.
//
// By default every port is opened with one stop bit and no parity. Given more
// line modes, the scanner tries a port's rates at the first, then all of them
// again at each of the others, before it moves to the next port. The listener
// may stop the scan at any moment, also from inside a step: no probe goes out
// after that.
class cAutoComm : public QObject
{
    Q_OBJECT

public:
    enum class ScanStates : qint32 {
        Attached = 0,  // handed its master, not started
        NextStep = 1,  // the next tick takes the next port or rate
        ProbeSent = 2, // probe written, waiting for its answer
        Answered = 3,  // the probe's answer is in; the next tick takes it
        Stopped = 4,   // stopped by its listener; no step runs any more
    };
    Q_ENUM(ScanStates)

    // How the port is opened for a try: stop bits and parity as OpenComm
    // takes them (StopBit 0 one, 1 two; Parity 0 none, 1 odd, 2 even).
    struct LineMode {
        qint32 StopBit = 0;
        qint32 Parity = 0;
        bool operator==(const LineMode &other) const
        {
            return StopBit == other.StopBit && Parity == other.Parity;
        }
    };

    static constexpr qint32 kFirstPort = 1;
    static constexpr qint32 kLastPort = 16;
    static constexpr std::chrono::milliseconds kStepInterval{300};
    static constexpr std::chrono::milliseconds kNextStepDelay{10};
    static constexpr std::chrono::milliseconds kMinWait{100};
    // Input that came within the wait but has not yet ended (the port object
    // needs more than 100 ms of silence, seen on its 50 ms poll) keeps the try
    // open, for at most the master's kLateInputCap beyond the wait. Input
    // within kStepInterval of the silence that ends an answer joins it.

    explicit cAutoComm(QObject *parent = nullptr);
    // Lets the master out of scan mode; closes nothing.
    ~cAutoComm() override;

    // Lets the last master out of scan mode, puts master in it with its
    // line closed, and keeps a copy of the probe frame. Without a master the
    // scanner is released: it does nothing more.
    void InitComm(ModbusMaster *master, const QByteArray &arrSendBuff);
    // Starts from the first port; the first step comes one timer interval later.
    void StartAutoDetect();
    // Ends the scan where it stands: the timer stops, the port closes and a
    // step that is letting events run ends without sending. No event follows.
    void StopAutoDetect();
    // Starts the scan and runs the event loop until it has made every try
    // (AllOK) or stop, asked every check, says so; then stops it and lets
    // the master go (InitComm without one).
    void RunAutoDetect(std::chrono::milliseconds check, const std::function<bool()> &stop);

    // The ports walked, COMfirst to COMlast; kFirstPort to kLastPort unless
    // set. Set before StartAutoDetect.
    void setPorts(qint32 first, qint32 last);
    // The rates tried at each port, in order; empty gives back RateList's
    // own. Set before StartAutoDetect.
    void setRates(const QVector<qint32> &rates);
    // How long a probe waits for its answer at any rate; zero gives back
    // ProbeWaitMs. Set before StartAutoDetect.
    void setProbeWait(std::chrono::milliseconds wait) { m_ProbeWait = wait; }

    // The modes each port's rates are tried at, in order; empty gives back
    // the one default mode. Set before StartAutoDetect.
    void setLineModes(const QVector<LineMode> &modes);
    const QVector<LineMode> &lineModes() const { return m_LineModes; }
    // The default first, then the other parities and stop bits: none, even
    // and odd parity, each with one and two stop bits.
    static QVector<LineMode> allLineModes();
    // The mode of the try under way or last tried.
    LineMode lineMode() const { return m_LineModes.value(m_ModeIdx); }

    // The port under test or last tested; 0 before the first.
    qint32 ComPort() const { return m_ComPort; }
    // The rate under test or last tested; 0 when no rate has been taken yet.
    qint32 Baudrate() const;
    ScanStates ScanState() const { return m_ScanState; }
    const QVector<qint32> &RateList() const { return m_RateList; }

    // How long to wait for the answer to a probe of frameLen bytes at rate:
    // ten bits a byte, four and a half frame times, at least kMinWait.
    static qint32 ProbeWaitMs(qsizetype frameLen, qint32 rate);

    // The frame routines, shared with the rest of the program.
    static QString GetHEXString(const QByteArray &bData) { return ::GetHEXString(bData); }
    static QByteArray GetByteArrForHexString(const QString &inHexString, const QString &Delimiter,
                                             bool *ok = nullptr)
    {
        return ::GetByteArrForHexString(inHexString, Delimiter, ok);
    }
    static void GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
    {
        ::GetCRC(Data, Nums, crcL, crcH);
    }
    static bool CheckCRC(const QByteArray &Data, int Nums) { return ::CheckCRC(Data, Nums); }

signals:
    // An answer arrived. isContinue is false on entry; set it true to go on.
    void RecvData(QByteArray &outData, bool &isContinue);
    // A probe is about to be tried on that port at that rate.
    void StartDetect(int CurCommPort, int CurBaudrate);
    // The try ended; isOK when an answer arrived.
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    // The scan is over: an answer was accepted or every port was tried. The
    // timer is stopped and the port closed.
    void AllOK();

public:
    // The timer whose ticks are the scan's steps.
    const QTimer &stepTimer() const { return m_oTimer; }

private:
    // One step of the scan; the tick of the step timer.
    void oTimer_Timer();
    void detach();
    // The probe's outcome, from the master.
    void probeEnded(const ModbusResult &result);
    void sendProbe(qint32 rate);
    // Still holding the master: false once InitComm has been given another
    // or none, or the master has been destroyed.
    bool attached() const { return !m_master.isNull(); }
    // Attached and not stopped: a step that let events run may go on.
    bool goingOn() const { return attached() && m_ScanState != ScanStates::Stopped; }
    void restartTimer(std::chrono::milliseconds interval);
    void goToNextStep();

    ScanStates m_ScanState = ScanStates::Attached;
    QVector<qint32> m_RateList;
    qint32 m_FirstPort = kFirstPort;
    qint32 m_LastPort = kLastPort;
    std::chrono::milliseconds m_ProbeWait{0};
    qint32 m_ComPort = 0;
    qint32 m_RateIdx = -1;
    QVector<LineMode> m_LineModes{LineMode{}};
    qint32 m_ModeIdx = 0;
    QByteArray m_ProbeFrame;
    ModbusRequest m_Probe;
    QByteArray m_FoundData;
    bool m_ContinueScan = false;
    // The probe on the line; 0 when none is.
    quint64 m_ProbeId = 0;
    // Borrowed, and watched: a step that let events run finds out whether
    // it is still there.
    QPointer<ModbusMaster> m_master;
    QTimer m_oTimer;
};
