#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class ModbusFramer;

// What the master sends its requests through: a serial line today, a TCP
// stream to a device server or a gateway beside it. A transport moves bytes
// and tells when some came or the line went; its framer says how requests
// and replies look on it.
class ModbusTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    virtual const ModbusFramer &framer() const = 0;
    virtual bool isOpen() const = 0;
    // Puts bytes on the line as they are.
    virtual void send(const QByteArray &bytes) = 0;
    // What came since the last call, exactly, and forgets it.
    virtual QByteArray takeInput() = 0;
    // Takes in what the device holds now, as its notifier would: before a
    // wait is declared over, a reply already there must be seen.
    virtual void pollInput() {}
    // Forgets input gathered so far.
    virtual void discardInput() = 0;
    // Opens again with the settings it had; true once open.
    virtual bool reopen() = 0;
    // The line's rate in bit/s, for the time a reply takes on it; 0 where
    // the transport has none of its own.
    virtual qint32 bitRate() const { return 0; }
    // True while a connection is being made: requests wait for it instead of
    // ending as the closed port's.
    virtual bool isConnecting() const { return false; }

signals:
    // Input came; takeInput has it.
    void inputArrived();
    // A connection was made, or an attempt failed: what waits may go, or
    // ends as the closed line's.
    void connectionSettled();
    // The device or the connection went away; the transport is closed now.
    void lineLost();
};
