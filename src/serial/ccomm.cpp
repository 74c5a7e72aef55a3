/*
 * Drives one serial port through a SerialIo layer and cuts the incoming bytes into replies by
 * silence. Input comes in through pollTick or inputNotified; both use readInput, which adds to
 * m_RxBuf and notes the time in m_LastRxTick. Only pollTick checks for silence, so OnComm depends
 * on the timer even when input is notified. GetData and TakeData hand the bytes out and reset the
 * length. PortOpen in m_PortSettings gates both ways in.
 */
#include "ccomm.h"

#include "global.h"
#include "qtserialio.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
constexpr std::chrono::milliseconds kPollInterval{50};
constexpr qint32 kMinWriteTimeoutMs = 100;
} // namespace

cComm::cComm(SerialIo *io, TickSource tick, QObject *parent)
    : QObject(parent),
      m_io(io ? io : defaultSerialIo()),
      m_tick(tick ? std::move(tick) : TickSource(systemTick)),
      m_RxChunk(kRxChunkSize, '\0'),
      m_RxBuf(kRxBufSize, '\0')
{
    Global::InitPortTables();
}

cComm::~cComm()
{
    if (m_oTimer)
        m_oTimer->stop();
    CloseComm();
}

// Call this before opening the port: the timer is left stopped here, and a successful Open starts
// it. The old timer is disconnected first, so that two timers do not poll one object; null just
// detaches it.
void cComm::InitObject(QTimer *oFrmTimer)
{
    if (m_oTimer)
        disconnect(m_oTimer, &QTimer::timeout, this, &cComm::pollTick);
    m_oTimer = oFrmTimer;
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(kPollInterval);
    // Direct: OnComm is raised inside the tick, before the timer moves on.
    connect(m_oTimer, &QTimer::timeout, this, &cComm::pollTick, Qt::DirectConnection);
}

// Tries ports 1 to 100 by opening each. The numbers found are packed at the front of a list of 100
// and the rest stay 0: with ports 1 and 4 present it holds 1, 4, 0, ... and the result is 2.
qint32 cComm::GetComPortList(QVector<qint32> &outComPortList)
{
    constexpr qint32 kMaxPort = 100;
    outComPortList.fill(0, kMaxPort);
    qint32 n = 0;
    for (qint32 p = 1; p <= kMaxPort; ++p) {
        if (m_io->sio_open(p) == 0)
            outComPortList[n++] = p;
        m_io->sio_close(p);
    }
    return n;
}

qint32 cComm::OpenComm(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity)
{
    return Open(ComPort, Baudrate, StopBit, Parity, false);
}

qint32 cComm::OpenCommReceiveOnly(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity)
{
    return Open(ComPort, Baudrate, StopBit, Parity, true);
}

qint32 cComm::Open(qint32 ComPort, qint32 Baudrate, qint32 StopBit, qint32 Parity, bool receiveOnly)
{
    // Checked before anything is stored, so a call on an open port leaves its settings and its
    // receive-only state as they were.
    if (m_PortSettings.PortOpen)
        return 2;
    m_ReceiveOnly = receiveOnly;

    m_PortSettings.Port = ComPort;
    m_PortSettings.BaudCode = static_cast<qint16>(Global::LookupBaudCode(Baudrate));

    if (StopBit == 0)
        m_PortSettings.StopBitsCode = 0;
    else if (StopBit == 1)
        m_PortSettings.StopBitsCode = 4;

    if (Parity == 0)
        m_PortSettings.ParityCode = 0;
    else if (Parity == 1)
        m_PortSettings.ParityCode = 8;
    else if (Parity == 2)
        m_PortSettings.ParityCode = 24;

    if (m_PortSettings.BaudCode == -1)
        return 3;

    if (m_oTimer)
        m_oTimer->stop();

    m_LastBaudrate = Baudrate;
    m_LastStopBit = StopBit;
    m_LastParity = Parity;
    const qint32 opened = m_ReceiveOnly ? m_io->sio_openReceiveOnly(m_PortSettings.Port)
                                        : m_io->sio_open(m_PortSettings.Port);
    if (opened == 0 && ApplyPortSettings()) {
        // Set before the notifier is installed, because inputNotified ignores a port that is not
        // marked open.
        m_PortSettings.PortOpen = true;
        m_io->sio_setReadNotify(m_PortSettings.Port, [this] { inputNotified(); });
        m_io->sio_setNotifyAtOnce(m_PortSettings.Port, m_NotifyAtOnce);
        if (m_oTimer)
            m_oTimer->start();
        return 0;
    }
    // Reached when the open is refused and also when a setting is; in the second case there is an
    // open port to give back.
    m_io->sio_close(m_PortSettings.Port);
    return 1;
}

bool cComm::ApplyPortSettings()
{
    const PortSettingsRec &s = m_PortSettings;
    // The three codes use separate bits: parity 24, data bits 3 and stop bits 4 combine to 31.
    const qint32 mode = s.ParityCode | s.DataBitsCode | s.StopBitsCode;
    if (m_io->sio_ioctl(s.Port, s.BaudCode, mode) != 0)
        return false;

    qint32 flow = 0;
    if (s.HwFlow == 1)
        flow += 3;
    if (s.SwFlow == 1)
        flow += 12;
    if (m_io->sio_flowctrl(s.Port, flow) != 0)
        return false;

    if (!m_ReceiveOnly) {
        if (m_io->sio_DTR(s.Port, s.DtrState) != 0)
            return false;
        // With hardware flow control on, RTS belongs to the handshake and is not set by hand.
        if (s.HwFlow == 0 && m_io->sio_RTS(s.Port, s.RtsState) != 0)
            return false;
    }

    // A port that reports no rate would divide by zero; it gets the smallest
    // step, as a very fast one would.
    const qint32 baud = m_io->sio_getbaud(s.Port);
    // For the rates in the table the minimum decides: 9600 rounds to 0, is raised to 1 and gives 3
    // ms, and even 50 bit/s gives only 20 * 3 = 60 ms, so 100 is set.
    qint32 d = baud > 0 ? static_cast<qint32>(std::lround(1000.0 / baud)) : 1;
    if (d <= 0)
        d = 1;
    d *= 3;
    m_io->sio_SetWriteTimeouts(s.Port, std::max(d, kMinWriteTimeoutMs));
    return true;
}

qint32 cComm::ReopenComm()
{
    // The port must be closed first, or the result is 2. Before any open the kept rate is 0, which
    // is not in the table, so the result is 3.
    return Open(m_PortSettings.Port, m_LastBaudrate, m_LastStopBit, m_LastParity, m_ReceiveOnly);
}

QString cComm::OpenError() const
{
    return m_io->sio_openError(m_PortSettings.Port);
}

qint32 cComm::Baudrate() const
{
    // Asked for every request's grace: the table is searched once per code.
    if (m_BaudrateOfCode.first != m_PortSettings.BaudCode)
        m_BaudrateOfCode = {m_PortSettings.BaudCode, Global::BaudOfCode(m_PortSettings.BaudCode)};
    return m_BaudrateOfCode.second;
}

qint32 cComm::ParityChoice() const
{
    switch (m_PortSettings.ParityCode) {
    case 8: return 1;
    case 24: return 2;
    default: return 0;
    }
}

void cComm::CloseComm()
{
    // The timer keeps running and pollTick turns back at once, so gathered input not yet announced
    // gets no OnComm while the port is closed.
    m_io->sio_close(m_PortSettings.Port);
    m_PortSettings.PortOpen = false;
}

void cComm::SendData(const QByteArray &arrData)
{
    if (m_ReceiveOnly) {
        ++m_RefusedSends;
        return;
    }
    const qint32 port = m_PortSettings.Port;
    qint32 keptTimeout = 0;
    m_io->sio_GetWriteTimeouts(port, keptTimeout);

    // Time for 256 bytes at 2 ms per bit-time unit: enough for any frame.
    const qint32 baud = m_io->sio_getbaud(port);
    // From 1000 bit/s up t is 1 and the timeout 512 ms; at 300 bit/s t is 3.33 and the timeout
    // 1707 ms. The earlier timeout is put back after the write.
    double t = baud > 0 ? 1000.0 / baud : 1.0;
    if (t < 1.0)
        t = 1.0;
    m_io->sio_SetWriteTimeouts(port, static_cast<qint32>(std::lround(t * 256.0 * 2.0)));

    m_io->sio_write(port, arrData.constData(), static_cast<qint32>(arrData.size()));

    m_io->sio_SetWriteTimeouts(port, keptTimeout);
    emit OnSend(arrData);
}

QByteArray cComm::GetData()
{
    // With nothing gathered one byte is still returned, whatever stands first in the buffer;
    // DataLen, read beforehand, tells the cases apart.
    const qint32 count = m_DataLen > 0 ? m_DataLen : 1;
    QByteArray data = m_RxBuf.left(count);
    m_DataLen = 0;
    return data;
}

QByteArray cComm::TakeData()
{
    QByteArray data = m_RxBuf.left(m_DataLen);
    m_DataLen = 0;
    return data;
}

bool cComm::readInput()
{
    qint32 total = 0;
    for (int i = 0; i < kMaxChunksPerRead; ++i) {
        const qint32 n = m_io->sio_read(m_PortSettings.Port, m_RxChunk.data(), kRxChunkSize);
        if (n == kSioLineLost) {
            m_LastReadCount = 0;
            return !m_PortSettings.PortOpen;
        }
        if (n <= 0) {
            if (i == 0)
                m_LastReadCount = n;
            break;
        }
        // Bytes beyond the buffer's end are dropped: what was gathered first
        // is the start of the reply the listener is waiting for.
        const qint32 room = kRxBufSize - m_DataLen;
        // With 20000 bytes gathered there is room for 480, so of a full chunk 480 are kept and 544
        // counted as dropped.
        const qint32 kept = std::min(std::min(n, kRxChunkSize), room);
        if (kept > 0) {
            std::copy_n(m_RxChunk.constData(), kept, m_RxBuf.data() + m_DataLen);
            m_DataLen += kept;
        }
        m_DroppedBytes += n - std::max(kept, 0);
        total += n;
        // A chunk that is not full means the port had no more to give.
        if (n < kRxChunkSize)
            break;
    }
    if (total > 0) {
        // All state is set before the signal, as a listener may call DiscardInput from it; setting
        // m_IdleSignalled afterwards would undo that.
        m_LastReadCount = total;
        m_IdleSignalled = false;
        m_LastRxTick = m_tick();
        emit DataArrived();
    }
    return true;
}

void cComm::inputNotified()
{
    if (!m_PortSettings.PortOpen)
        return;
    if (!readInput()) {
        // Closed before the signal, so that a listener can call ReopenComm from it without being
        // told the port is already open.
        CloseComm();
        emit LineLost();
    }
}

void cComm::pollTick()
{
    // A closed port object reads nothing: the layer's port of that number
    // may be another's now (a listener's on the same adapter). The read is
    // refused as the layer refuses one of a port not open.
    if (!m_PortSettings.PortOpen) {
        m_LastReadCount = QtSerialIo::kBadPort;
        return;
    }
    if (!readInput()) {
        CloseComm();
        emit LineLost();
        return;
    }
    const quint32 now = m_tick();
    // The unsigned difference survives a wrap of the tick: from 0xFFFFFFF0 to 0x60 is 112, over
    // the gap of 100. The flag is set before the signal, so a burst is announced once.
    if (!m_IdleSignalled && quint32(now - m_LastRxTick) > quint32(m_IdleGapMs)) {
        m_IdleSignalled = true;
        emit OnComm();
    }
}
