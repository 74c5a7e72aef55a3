#pragma once

#include <QtGlobal>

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
};
