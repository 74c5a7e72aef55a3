#pragma once

#include "serialio.h"
#include "tick.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <utility>

class QTimer;

// The one object through which the tool touches a serial port. It polls the
// port on a 50 ms timer, gathers what arrives, and announces the end of a
// reply only by silence: OnComm once no byte has come for more than 100 ms.
class cComm : public QObject
{
    Q_OBJECT

public:
    struct PortSettingsRec {
        bool PortOpen = false;
        qint32 Port = 1;
        qint16 BaudCode = 12;
        qint16 ParityCode = 0;
        qint16 DataBitsCode = 3;
        qint16 StopBitsCode = 0;
        qint16 HwFlow = 0;
        qint16 SwFlow = 0;
        qint16 DtrState = 1;
        qint16 RtsState = 1;
    };

    static constexpr int kRxChunkSize = 1024;
    static constexpr int kRxBufSize = 20480;
    // A poll takes in what the port holds, a chunk at a time, up to this many
    // chunks: a flooding line is drained, and the window still gets its turn.
    static constexpr int kMaxChunksPerRead = 64;

    // io defaults to the serial library over the system's serial ports; tick
    // defaults to systemTick. Neither is owned.
    explicit cComm(SerialIo *io = nullptr, TickSource tick = {}, QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer *oFrmTimer);
    qint32 GetComPortList(QVector<qint32> &outComPortList);
    // 0 opened, 1 refused by the library, 2 already open, 3 rate not in the table.
    qint32 OpenComm(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity);
    // As OpenComm, for listening on a bus that another master polls: the
    // port is opened for reading only, its control lines are left as they
    // are (an RS-485 adapter may key its driver on them), and SendData
    // writes nothing until the next OpenComm.
    qint32 OpenCommReceiveOnly(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity);
    bool ReceiveOnly() const { return m_ReceiveOnly; }
    // Sends refused because the port was opened receive-only.
    qint64 RefusedSends() const { return m_RefusedSends; }
    // Opens the port again with the settings of the last OpenComm (or
    // OpenCommReceiveOnly, receive-only again); as OpenComm.
    qint32 ReopenComm();
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();
    // The gathered input, exactly (empty when none), and forgets it; the
    // announcement of its end still comes as OnComm.
    QByteArray TakeData();
    // Why the last failed OpenComm failed, as the serial library tells it
    // ("missing", "busy", "permission", "failed"; "fifo", "directory",
    // "file", "not-serial" for a path that is no device), or empty.
    QString OpenError() const;
    // The rate of the last OpenComm in bit/s, and its stop-bit and parity
    // choices as OpenComm takes them.
    qint32 Baudrate() const;
    qint32 StopBitChoice() const { return m_PortSettings.StopBitsCode == 4 ? 1 : 0; }
    qint32 ParityChoice() const;
    // Bytes taken from the line and dropped because the buffer was full.
    qint64 DroppedBytes() const { return m_DroppedBytes; }

    qint32 DataLen() const { return m_DataLen; }
    bool PortOpen() const { return m_PortSettings.PortOpen; }
    const PortSettingsRec &PortSettings() const { return m_PortSettings; }
    qint32 LastReadCount() const { return m_LastReadCount; }
    // False while input has arrived that OnComm has not announced yet.
    bool IdleSignalled() const { return m_IdleSignalled; }
    // Whether a poll timer drives the port object: without one, OnComm never
    // comes.
    bool Polled() const { return !m_oTimer.isNull(); }
    // Forgets gathered input and any announcement still due for it, so that
    // bytes from before a new exchange cannot be taken as its answer.
    void DiscardInput()
    {
        m_DataLen = 0;
        m_IdleSignalled = true;
    }

    // True when the serial layer brings all input, and a device gone, as
    // they come (see SerialIo::sio_notifiesAll): then only OnComm needs the
    // poll timer.
    bool InputNotified() const { return m_io->sio_notifiesAll(); }

    // Whether input is taken in at once from inside the serial layer's signal
    // of it, a turn of the event loop sooner (see
    // SerialIo::sio_setNotifyAtOnce), for a reader that runs no event loop of
    // its own in answer to input. For the ports opened after.
    void SetNotifyAtOnce(bool on) { m_NotifyAtOnce = on; }

    // Takes in what the device holds now, as its notifier would: before a
    // wait is declared over, a reply already there must be seen.
    void TakeInInput() { inputNotified(); }
    // Waits at most ms for input on the device itself, past the event loop
    // (see SerialIo::sio_waitInput): 1 input is there for TakeInInput, 0
    // none came, -1 the event loop must look.
    qint32 WaitInput(qint32 ms, int wakeFd)
    {
        return m_PortSettings.PortOpen ? m_io->sio_waitInput(m_PortSettings.Port, ms, wakeFd) : -1;
    }

signals:
    void OnComm();
    // Input was added to the gathered bytes (on a poll or as it arrived).
    void DataArrived();
    // The open port's device went away; the port is closed now.
    void LineLost();
    // Carries the caller's array itself; listeners run before SendData returns.
    void OnSend(const QByteArray &SendBytes);

public slots:
    // One poll of the port; the poll timer's tick.
    void pollTick();

private:
    qint32 Open(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity, bool receiveOnly);
    bool ApplyPortSettings();
    // Takes in what the port holds now; false when its device went away.
    bool readInput();
    void inputNotified();

    SerialIo *m_io;
    TickSource m_tick;
    QByteArray m_RxChunk;
    quint32 m_LastRxTick = 0;
    bool m_IdleSignalled = true;
    bool m_NotifyAtOnce = false;
    qint32 m_IdleGapMs = 100;
    QByteArray m_RxBuf;
    qint32 m_DataLen = 0;
    PortSettingsRec m_PortSettings;
    qint32 m_LastReadCount = 0;
    qint64 m_DroppedBytes = 0;
    bool m_ReceiveOnly = false;
    qint64 m_RefusedSends = 0;
    qint32 m_LastBaudrate = 0;
    qint32 m_LastStopBit = 0;
    qint32 m_LastParity = 0;
    mutable std::pair<qint16, qint32> m_BaudrateOfCode{-1, 0}; // the code and its rate
    // The window owns the timer; it may go before this object does.
    QPointer<QTimer> m_oTimer;
};
