#pragma once

#include "linkstatistics.h"
#include "modbusmaster.h"
#include "modbusrequest.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>

class cComm;
class NetworkAddress;
class QEventLoop;
class SerialIo;
class TcpStreamTransport;

// One port and the module behind it: the port object with its poll timer,
// the transport over it and the transaction layer on top. A port is named by
// a string ("COM3", a device path, or a network address: tcp://HOST:PORT,
// rfc2217://HOST:PORT, modbus-tcp://HOST[:PORT]); the session makes the
// transport for it and puts the one transaction layer over it. The window
// and the command line both speak to the module through a session and never
// touch the port object.
class ModuleSession : public QObject
{
    Q_OBJECT

public:
    // The line settings as the port panel and the options give them.
    struct Settings
    {
        int port = 1;   // COMn of the port map
        int baud = 9600;
        int parity = 0; // 0 none, 1 odd, 2 even
        int stop = 0;   // 0 one stop bit, 1 two
    };

    // How an open ended.
    enum class OpenResult {
        Opened,
        Unmapped,    // COMn names no device of the port map
        RateRefused, // no port of the tool takes the rate
        Failed,      // the device did not open; openError() says why
    };

    static constexpr std::chrono::milliseconds kInterruptCheck{20};
    // The poll timer's object name: the window's timer has always had it.
    static constexpr const char *kPollTimerName = "timerPCComm";

    // io defaults to the serial layer over the system's ports; not owned.
    // The port object and the transaction layer come with start().
    explicit ModuleSession(SerialIo *io = nullptr, QObject *parent = nullptr);
    ~ModuleSession() override;

    // Makes the port object and the transaction layer; once.
    void start();
    // Closes the port and lets the port object go; the transaction layer
    // stays, sending nothing, for whoever still holds it.
    void shutDown();
    bool isStarted() const { return m_comm != nullptr; }

    // Opens (or opens again, closing first) the port with these settings.
    OpenResult openPort(const Settings &settings);
    // The same, the port named: "COMn" is the port map's entry n; a network
    // address (also as an entry of the port map) is connected to; anything
    // else is a device path, made the port map's one entry (COM1).
    OpenResult openNamed(const QString &name, Settings settings);
    // Connects to the address and waits, the event loop running, until the
    // connection is made or has failed (within the connect time-out); the
    // settings go to the far serial port where the transport sets it
    // (RFC 2217). While a network port is the session's, openPort() and
    // open() move its line settings without connecting again, and connect
    // again when it was closed; openNamed() with a local port leaves it.
    OpenResult openNetwork(const QString &address, Settings settings);
    // Whether the port is a network one, and its transport (none otherwise).
    bool isNetwork() const { return m_net != nullptr; }
    TcpStreamTransport *networkTransport() const { return m_net.get(); }
    // Whether the rate, parity and stop bits the session is opened with reach
    // the line: a local port and RFC 2217 (unless the server refused the
    // option) set them; behind raw TCP or a Modbus TCP gateway they are the
    // server's, and a module that moves must be followed there by hand.
    bool canSetLine() const;
    // Opens the port; false with why in words ("no such device", "in use").
    bool open(const Settings &settings, QString *why);
    void close();
    bool isOpen() const;
    const Settings &settings() const { return m_settings; }
    // The port object's reason for the last failed open ("missing", "busy").
    QString openError() const;
    // Why the last open failed, in words ("no such device", "in use").
    QString openFailure() const;
    // The port number of the last open, and its rate, stop-bit and parity
    // choices as the port object took them.
    int portNumber() const;
    int baudRate() const;
    int stopChoice() const;
    int parityChoice() const;
    // "COM1 9600 8N1", "rfc2217://HOST:PORT 9600 8N1", "tcp://HOST:PORT";
    // empty while the port is closed.
    QString lineText() const;
    // "9600 8N1"
    static QString lineText(const Settings &settings);

    // The port numbers the port map offers, in order.
    QVector<qint32> ports() const;
    // The device behind COMn; empty when n is not mapped.
    static QString devicePath(int port);
    static QStringList devicePaths();
    // The device behind a port as named (COMn or a path); empty when COMn is
    // not mapped. *number is n for COMn, 0 for a path.
    static QString deviceOf(const QString &name, int *number = nullptr);
    // Whether a port of the tool takes the rate.
    static bool takesRate(int baud);

    // The transaction layer; none before start().
    ModbusMaster *master() const { return m_master; }
    // The port object, for the scanners that drive it themselves; none
    // before start() and after shutDown().
    cComm *portObject() const { return m_comm.get(); }
    QTimer *pollTimer() const { return m_pollTimer; }

    // Waited requests, for callers without an event loop of their own.
    void setTimeout(std::chrono::milliseconds timeout) { m_master->setResponseTimeout(timeout); }
    std::chrono::milliseconds timeout() const { return m_master->responseTimeout(); }
    // A time-out or a rejected reply sends the request again, up to n times.
    void setRetries(int n) { m_retries = n; }
    // Asked as a wait begins and whenever checkInterrupt() is called; true
    // ends the wait, and the request on the line ends as Cancelled. Its owner
    // calls checkInterrupt() when the answer may have changed (a stop signal
    // came), so that no wait has to wake up to ask.
    void setInterruptCheck(std::function<bool()> interrupted) { m_interrupted = std::move(interrupted); }
    void checkInterrupt();
    // Whether the port object polls its port even where the serial layer
    // tells of input and a lost device as they come (the window's default:
    // its reply wait is the poll's). Before start().
    void setPollWhenNotified(bool on) { m_pollWhenNotified = on; }
    // Whether a local port's input is taken in at once from inside the serial
    // layer's signal of it, a turn of the event loop sooner; only for an owner
    // that runs no event loop of its own in answer to a reply (a command line
    // waiting in transact()). Before start().
    void setInputAtOnce(bool on) { m_inputAtOnce = on; }
    // Whether transact() waits for a local port's reply on the device itself
    // rather than in turns of the event loop, while the request is on the
    // line and only the reply or a timer of the master can move it on: a
    // reply then costs less work to hear. Only for an owner whose event loop
    // has nothing else to do meanwhile but the port and wakeFd (a stop
    // signal's socket, or -1): wakeFd ready, a timer due, a device gone or
    // anything the serial layer cannot tell hands the wait back to the event
    // loop, which ends it as ever. With setInputAtOnce.
    void setDeviceWait(bool on, int wakeFd = -1)
    {
        m_deviceWait = on;
        m_wakeFd = wakeFd;
    }
    // Sends the request and waits for its outcome, with the retries.
    ModbusResult transact(const ModbusRequest &request);
    // Lets the event loop run for the time given; false when interrupted.
    bool pause(std::chrono::milliseconds time);
    const LinkStatistics &statistics() const { return m_master->statistics(); }

private:
    ModbusResult transactOnce(const ModbusRequest &request);
    bool interrupted() const { return m_interrupted && m_interrupted(); }
    // One wait on the device for the request on the line, and what came
    // taken in; false when the event loop must run instead.
    bool waitOnDevice();
    // Ends the wait under way when the check says so.
    void endWaitIfInterrupted();
    // Connects the network port unless it is; false once the attempt failed.
    bool connectNetwork();
    // Gives the line back to the port object; the network port goes.
    void dropNetwork();

    SerialIo *m_io;
    QTimer *m_pollTimer;
    std::unique_ptr<cComm> m_comm;
    ModbusMaster *m_master = nullptr;
    ModbusTransport *m_serialTransport = nullptr; // the master's own, over the port object
    std::unique_ptr<TcpStreamTransport> m_net;
    QString m_netFailure; // why the network port did not open
    Settings m_settings;
    OpenResult m_lastOpen = OpenResult::Opened;
    int m_retries = 0;
    std::function<bool()> m_interrupted;
    bool m_pollWhenNotified = true;
    bool m_inputAtOnce = false;
    bool m_deviceWait = false;
    int m_wakeFd = -1;
    QEventLoop *m_wait = nullptr; // the wait under way, if any
    bool m_transacting = false;
};

// Why a port did not open, in words, from the port object's reason.
QString openFailureText(const QString &reason);
