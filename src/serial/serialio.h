#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// The serial library: eleven operations, port number first, 32-bit results.
// Port n stands for COMn. cComm is the only caller; nothing above it touches
// a serial device directly.
class SerialIo
{
public:
    virtual ~SerialIo() = default;

    // 0 when the port was opened.
    virtual qint32 sio_open(qint32 port) = 0;
    virtual qint32 sio_close(qint32 port) = 0;
    // Rate code (see Global's rate table) and line-mode word
    // (parity 0/8/24 OR data bits 3 OR stop bits 0/4); 0 on success.
    virtual qint32 sio_ioctl(qint32 port, qint32 baudCode, qint32 mode) = 0;
    // Flow-control mode: 3 hardware, 12 software, 15 both, 0 none; 0 on success.
    virtual qint32 sio_flowctrl(qint32 port, qint32 mode) = 0;
    virtual qint32 sio_DTR(qint32 port, qint32 level) = 0;
    virtual qint32 sio_RTS(qint32 port, qint32 level) = 0;
    // The port's rate in bit/s; 0 or less when it has none.
    virtual qint32 sio_getbaud(qint32 port) = 0;
    virtual qint32 sio_SetWriteTimeouts(qint32 port, qint32 ms) = 0;
    virtual qint32 sio_GetWriteTimeouts(qint32 port, qint32 &ms) = 0;
    // Copies the waiting bytes, at most len, without waiting; gives their
    // count, 0 or less when nothing came.
    virtual qint32 sio_read(qint32 port, char *buf, qint32 len) = 0;
    // Writes len bytes, waiting at most the write time-out.
    virtual qint32 sio_write(qint32 port, const char *buf, qint32 len) = 0;

    // Beyond the eleven: optional services a layer may offer.

    // notify is called from the event loop whenever input arrives on the open
    // port, so that a reader need not wait for its next poll. A layer that
    // cannot tell keeps the default; its input is seen on the poll.
    virtual void sio_setReadNotify(qint32 port, std::function<void()> notify)
    {
        Q_UNUSED(port);
        Q_UNUSED(notify);
    }
    // Whether notify is called at once from inside the layer's own signal of
    // input, which saves a turn of the event loop a reply, rather than from
    // the event loop after it (the default). At once, the reader may still
    // close the port in answer; it must not run an event loop of its own in
    // answer to input, as a nested loop hears no more of the port's input
    // until the notify returns.
    virtual void sio_setNotifyAtOnce(qint32 port, bool atOnce)
    {
        Q_UNUSED(port);
        Q_UNUSED(atOnce);
    }
    // Waits at most ms for input on the open port, on the device itself,
    // without a turn of the event loop; wakeFd, when not negative, is watched
    // too (a stop signal's socket). Gives 1 when input waits to be read, 0
    // when none came in time, and -1 when the event loop must look instead:
    // wakeFd is ready, a signal came, the device hung up or failed, the port
    // is not open, or the layer cannot wait so (the default).
    virtual qint32 sio_waitInput(qint32 port, qint32 ms, int wakeFd)
    {
        Q_UNUSED(port);
        Q_UNUSED(ms);
        Q_UNUSED(wakeFd);
        return -1;
    }
    // True when the notify comes for all input and also once the device of
    // an open port has gone away (sio_read then gives kSioLineLost): a reader
    // that needs no announcement of silence need not poll at all.
    virtual bool sio_notifiesAll() const { return false; }
    // Opens the port for reading only, for a listener on a bus that another
    // master polls: the device is opened so that nothing can be written to
    // it. A layer that cannot open so opens as sio_open does; the port
    // object then still writes nothing (see cComm::OpenCommReceiveOnly).
    virtual qint32 sio_openReceiveOnly(qint32 port) { return sio_open(port); }
    // Why the last sio_open of port failed, in words, or empty.
    virtual QString sio_openError(qint32 port) const
    {
        Q_UNUSED(port);
        return QString();
    }
};

// sio_read's result once the device of an open port has gone away (adapter
// pulled, simulator ended): nothing more will come until it is opened again.
inline constexpr qint32 kSioLineLost = -5;
