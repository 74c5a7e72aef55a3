#pragma once

#include "frame.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <chrono>

class cComm;
class QTimer;

// Finds a module whose port and rate are unknown: walks COM1 to COM16 (or the
// ports set) and, on each port that opens, the rates of RateList (or those
// set); at each stop it sends the probe,
// waits a time scaled to the rate and takes any input that arrives as the
// answer. It borrows the window's port object and reply timer and moves one
// step per tick of that timer. Events are delivered directly: a listener runs
// before the scanner goes on, and may change isContinue of RecvData.
//
// A step lets window events run in its middle. Whatever happens there (the
// scanner released, stopped or deleted, the port object or timer gone, the
// port opened by someone else) ends the step cleanly: it touches none of them
// again after losing them, and sends its probe only on a port it opened itself.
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
        Attached = 0,  // handed its port object and timer, not started
        NextStep = 1,  // the next tick takes the next port or rate
        ProbeSent = 2, // probe written, waiting for its answer
        Answered = 3,  // the port object announced input; the next tick takes it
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
    // Input that came within the wait but is not yet announced (the port object
    // needs more than 100 ms of silence, seen on its 50 ms poll) keeps the try
    // open: re-checked this often, for at most kLateWaitCap beyond the wait.
    static constexpr std::chrono::milliseconds kLateCheckInterval{50};
    static constexpr std::chrono::milliseconds kLateWaitCap{1000};

    explicit cAutoComm(QObject *parent = nullptr);
    // Disconnects from the borrowed port object and timer; closes nothing.
    ~cAutoComm() override;

    // Closes the port, stops the timer and sets it to 300 ms, takes both (their
    // events reach the scanner from now on, after listeners attached earlier)
    // and keeps a copy of the probe frame.
    void InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff);
    // Starts from the first port; the first step comes one timer interval later.
    void StartAutoDetect();
    // Ends the scan where it stands: the timer stops, the port closes and a
    // step that is letting events run ends without sending. No event follows.
    void StopAutoDetect();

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

public slots:
    void oComm_OnComm();
    void oComm_OnSend(const QByteArray &SendBytes);
    // One step of the scan; the tick of the borrowed timer.
    void oTimer_Timer();

private:
    void detach();
    // Still holding the port object and the timer: false once InitComm has
    // been given others, or either has been destroyed.
    bool attached() const { return !m_oComm.isNull() && !m_oTimer.isNull(); }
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
    QByteArray m_FoundData;
    bool m_ContinueScan = false;
    // Borrowed, and watched: a step that let events run finds out whether
    // they are still there.
    QPointer<cComm> m_oComm;
    QPointer<QTimer> m_oTimer;
    // How far the current try has run past its wait for unannounced input.
    std::chrono::milliseconds m_LateWait{0};
};
