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

    // The settings a port scan opens the line at: the port's number, its
    // rate, and stop bits and parity as the port object takes them (stop 0
    // one, 1 two; parity 0 none, 1 odd, 2 even).
    struct LineSettings
    {
        qint32 port = 1;
        qint32 rate = 9600;
        qint32 stopBit = 0;
        qint32 parity = 0;
    };
    enum class OpenResult {
        Opened,
        Refused,     // the port did not open (openError says why)
        AlreadyOpen, // open already, at settings of someone else's
        RateRefused, // no port of the tool takes the rate; the next may open
    };
    // Opens the line at settings, for a scan that walks ports and rates; a
    // transport with no ports of its own refuses.
    virtual OpenResult openAt(const LineSettings &settings)
    {
        Q_UNUSED(settings);
        return OpenResult::Refused;
    }
    // Closes the line as its owner does: no lineLost follows.
    virtual void closeLine() {}
    // Why the last openAt or reopen failed, in the port object's words.
    virtual QString openError() const { return QString(); }
    // True while input has come whose end the line itself has not seen yet
    // (a serial port's own silence after it; inputEnded then follows).
    virtual bool inputOngoing() const { return false; }

signals:
    // Input came; takeInput has it.
    void inputArrived();
    // The line has been quiet after input: inputOngoing is false now.
    void inputEnded();
    // A connection was made, or an attempt failed: what waits may go, or
    // ends as the closed line's.
    void connectionSettled();
    // The device or the connection went away; the transport is closed now.
    void lineLost();
};
