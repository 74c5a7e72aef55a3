#pragma once

#include "serialio.h"
#include "tick.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QVector>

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

    // io defaults to the serial library over the system's serial ports; tick
    // defaults to systemTick. Neither is owned.
    explicit cComm(SerialIo *io = nullptr, TickSource tick = {}, QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(QTimer *oFrmTimer);
    qint32 GetComPortList(QVector<qint32> &outComPortList);
    // 0 opened, 1 refused by the library, 2 already open, 3 rate not in the table.
    qint32 OpenComm(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity);
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();

    qint32 DataLen() const { return m_DataLen; }
    bool PortOpen() const { return m_PortSettings.PortOpen; }
    const PortSettingsRec &PortSettings() const { return m_PortSettings; }
    qint32 LastReadCount() const { return m_LastReadCount; }
    // False while input has arrived that OnComm has not announced yet.
    bool IdleSignalled() const { return m_IdleSignalled; }
    // Forgets gathered input and any announcement still due for it, so that
    // bytes from before a new exchange cannot be taken as its answer.
    void DiscardInput()
    {
        m_DataLen = 0;
        m_IdleSignalled = true;
    }

signals:
    void OnComm();
    // Carries the caller's array itself; listeners run before SendData returns.
    void OnSend(const QByteArray &SendBytes);

public slots:
    // One poll of the port; the poll timer's tick.
    void pollTick();

private:
    bool ApplyPortSettings();

    SerialIo *m_io;
    TickSource m_tick;
    QByteArray m_RxChunk;
    quint32 m_LastRxTick = 0;
    bool m_IdleSignalled = true;
    qint32 m_IdleGapMs = 100;
    QByteArray m_RxBuf;
    qint32 m_DataLen = 0;
    PortSettingsRec m_PortSettings;
    qint32 m_LastReadCount = 0;
    // The window owns the timer; it may go before this object does.
    QPointer<QTimer> m_oTimer;
};
