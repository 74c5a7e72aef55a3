#pragma once

#include "busdecoder.h"
#include "busframer.h"
#include "modulesession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>

class cComm;
class SerialIo;
class TcpStreamTransport;

// A port opened to hear a bus that another master polls, and never to speak
// on it. A local port is opened for reading only (the system refuses a
// write to it) with its control lines left alone; a device server in raw
// mode (tcp://) or with the COM port option (rfc2217://, which also sets the
// far line's rate) is connected to and nothing is sent through it. No
// transaction layer exists here: nothing could send a probe, and a reopened
// port is opened receive-only again. A Modbus TCP gateway is refused: it
// answers as a master of its own and passes on nothing of the bus.
//
// What is heard goes through the framer and the decoder: frameHeard for
// every frame in line order, exchangeHeard for every exchange with the
// registers it gave values to. Times are microseconds on the listener's own
// steady clock (nowUs()), stamped at the read that brought the bytes.
class BusListener : public QObject
{
    Q_OBJECT

public:
    // How often a quiet line is looked at while something waits: a silence
    // ends it, a request long unanswered is given up. Between exchanges,
    // and on a bus that is silent, nothing is looked at.
    static constexpr std::chrono::milliseconds kIdleCheck{10};

    // io defaults to the serial layer over the system's ports; not owned.
    explicit BusListener(SerialIo *io = nullptr, QObject *parent = nullptr);
    ~BusListener() override;

    // Opens the port named as the session names ports ("COMn", a device
    // path, tcp:// or rfc2217://), at the settings' rate, parity and stop
    // bits; a network port is waited for (the event loop runs) within its
    // connect time-out. False with why in words. Opening closes first.
    bool open(const QString &name, const ModuleSession::Settings &settings, QString *why);
    void close();
    bool isOpen() const;
    bool isNetwork() const { return m_net != nullptr; }
    // "COM1 (/dev/ttyUSB0) 9600 8N1, receive only"; empty while closed.
    QString lineText() const;
    // The same without ", receive only", for a window that says it its way.
    QString portText() const { return m_portText; }

    qint64 nowUs() const { return m_clock.nsecsElapsed() / 1000; }
    // The wall clock (ms since the epoch) at nowUs() 0.
    qint64 wallStartMs() const { return m_wallStartMs; }
    qint64 bytesHeard() const { return m_bytesHeard; }
    // Sends the port object refused (it never is asked: 0 stays 0).
    qint64 refusedSends() const;
    const BusFramer &framer() const { return m_framer; }
    const BusDecoder &decoder() const { return m_decoder; }
    // Forgets the stations heard so far.
    void clearStations() { m_decoder.clear(); }
    // The stream as it stands is decided: what waits is ended (at exit).
    void finish();

signals:
    void frameHeard(const BusFrame &frame);
    // changed: the register numbers the exchange gave values to.
    void exchangeHeard(const BusExchange &exchange, const QVector<quint16> &changed);
    // The device or the connection went away; a local port is tried again
    // on each idle check, a network one by its back-off.
    void lineLost();
    void lineBack();

private:
    void takeInput(const QByteArray &bytes);
    void idleCheck();
    void deliver();
    // The idle check runs only while the framer waits for time, or a lost
    // local port is to be opened again.
    void updateIdleTimer();
    bool openNetwork(const QString &address, const ModuleSession::Settings &settings, QString *why);

    SerialIo *m_io;
    QTimer m_pollTimer; // the port object's
    QTimer m_idleTimer;
    std::unique_ptr<cComm> m_comm;
    std::unique_ptr<TcpStreamTransport> m_net;
    QElapsedTimer m_clock;
    qint64 m_wallStartMs = 0;
    BusFramer m_framer;
    BusDecoder m_decoder;
    QString m_portText;
    ModuleSession::Settings m_settings;
    qint64 m_bytesHeard = 0;
    bool m_lost = false;
    qint64 m_lastReopenUs = 0;
};
