#pragma once

#include "serialio.h"

#include <QString>

#include <map>
#include <memory>

class QSerialPort;

// The serial library over Qt Serial Port. Port n is the device the port map
// gives for COMn (see portmap.h).
//
// Line settings on a pseudo-terminal: it carries no parity and has no modem
// lines, so setting parity, DTR or RTS there is taken as done. On any other
// device a refused setting is a failure.
//
// A device that goes away while open (adapter pulled, simulator ended) is
// closed underneath: reads give kSioLineLost and writes are lost until the port
// is closed and opened again.
class QtSerialIo : public SerialIo
{
public:
    QtSerialIo();
    ~QtSerialIo() override;

    qint32 sio_open(qint32 port) override;
    // The device opened read-only: the system refuses any write to it.
    qint32 sio_openReceiveOnly(qint32 port) override;
    qint32 sio_close(qint32 port) override;
    qint32 sio_ioctl(qint32 port, qint32 baudCode, qint32 mode) override;
    qint32 sio_flowctrl(qint32 port, qint32 mode) override;
    qint32 sio_DTR(qint32 port, qint32 level) override;
    qint32 sio_RTS(qint32 port, qint32 level) override;
    qint32 sio_getbaud(qint32 port) override;
    qint32 sio_SetWriteTimeouts(qint32 port, qint32 ms) override;
    qint32 sio_GetWriteTimeouts(qint32 port, qint32 &ms) override;
    qint32 sio_read(qint32 port, char *buf, qint32 len) override;
    qint32 sio_write(qint32 port, const char *buf, qint32 len) override;
    void sio_setReadNotify(qint32 port, std::function<void()> notify) override;
    void sio_setNotifyAtOnce(qint32 port, bool atOnce) override;
    bool sio_notifiesAll() const override { return true; }
    // A poll of the device's handle; a device that hung up or failed is the
    // port's own to tell of, from the event loop.
    qint32 sio_waitInput(qint32 port, qint32 ms, int wakeFd) override;
    // "missing", "busy", "permission" or "failed"; for a path that is there
    // but no device, what it is: "fifo", "directory", "file", "not-serial"
    // (a socket, a block device). Empty after a success.
    QString sio_openError(qint32 port) const override;

    // True when path is a pseudo-terminal slave.
    static bool isPseudoTerminal(const QString &path);
    // True when path names a device a serial port can live on.
    static bool isSerialDevice(const QString &path);

    // Result codes of the operations.
    static constexpr qint32 kOk = 0;
    static constexpr qint32 kBadPort = -1;     // not mapped, not open, or no such device
    static constexpr qint32 kBadParam = -2;    // a code outside what the line can take
    static constexpr qint32 kOpenFailed = -3;  // the device would not open
    static constexpr qint32 kRefused = -4;     // the device refused a setting

private:
    struct Port;
    Port *openPort(qint32 port);
    qint32 openWith(qint32 port, bool receiveOnly);
    // What of buf the device takes at once, written past the port's buffer.
    static qint32 writeAtOnce(QSerialPort *serial, const char *buf, qint32 len);
    static QString openFailureReason(const QString &path, int error);
    // What path is, when it is no character device ("missing" when absent).
    static QString notADeviceReason(const QString &path);

    // Called from the port's signal of input; at once or from the event loop.
    static void notifyInput(Port *p);
    // Releases what a port closed from inside its own signal keeps.
    static void retire(std::unique_ptr<Port> p);

    std::map<qint32, std::unique_ptr<Port>> m_ports;
    std::map<qint32, QString> m_openErrors;
};

// The layer cComm uses when it is given none; lives for the whole program.
SerialIo *defaultSerialIo();
