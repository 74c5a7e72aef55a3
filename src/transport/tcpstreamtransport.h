#pragma once

#include "modbustransport.h"
#include "networkaddress.h"
#include "reconnectbackoff.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QTcpSocket;

// A transport over one TCP connection to a device server or a gateway. The
// connection is made asynchronously (the name lookup too: the event loop
// goes on meanwhile) and within the connect time-out. A connection lost, or
// a try that failed, is tried again after the back-off's wait when the owner
// asked for it (setAutoReconnect, or reopen() as the master calls it);
// reconnectNow() tries at once. The back-off lives here, so that whoever
// calls reopen() and however often, the server is asked no more often than
// the back-off allows.
//
// The states, with the signal that tells each: Connecting (connecting),
// Connected (connected), Waiting for the next try or Closed (connectFailed
// for a try, disconnected and lineLost for a connection that was up).
// stateText() words the state for a "连接" line of the monitor.
//
// Input is untrusted: what is kept for takeInput() is bounded by
// kInputLimit; bytes beyond it are dropped and counted.
class TcpStreamTransport : public ModbusTransport
{
    Q_OBJECT

public:
    enum class State {
        Closed,     // not wanted, or given up
        Connecting, // the name looked up, the connection and any handshake under way
        Connected,  // open: requests may go
        Waiting,    // for the back-off's wait before the next try
    };
    Q_ENUM(State)

    enum class Failure { None, Refused, HostNotFound, TimedOut, RemoteClosed, Corrupt, Other };
    Q_ENUM(Failure)

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{3000};
    static constexpr int kInputLimit = 64 * 1024;

    ~TcpStreamTransport() override;

    const NetworkAddress &address() const { return m_address; }
    QString endpoint() const { return m_address.endpoint(); }

    void setConnectTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    // Tries again by itself after a lost connection or a failed try.
    void setAutoReconnect(bool on) { m_autoReconnect = on; }
    bool autoReconnects() const { return m_autoReconnect; }

    // Starts connecting; the outcome comes as connected or connectFailed.
    void open();
    // The owner closes: nothing is tried again, no lineLost.
    void close();
    // The user asks: a try at once instead of at the end of the wait. The
    // back-off goes on: a try that fails waits longer after it.
    void reconnectNow();

    State state() const { return m_state; }
    Failure lastFailure() const { return m_lastFailure; }
    // Why the last try failed or the connection went, in the tool's words.
    QString lastError() const { return m_lastError; }
    // The wait now running before the next try (Waiting), else zero.
    std::chrono::milliseconds retryDelay() const;
    // The state for the monitor: "连接 HOST:PORT: ...".
    QString stateText() const;
    // Bytes that came and were dropped: beyond the input limit, or input of a
    // connection ended for what it sent.
    qint64 droppedBytes() const { return m_dropped; }
    // Whether setting the rate, parity and stop bits reaches the far serial
    // port; where not, the server's side must be changed by hand.
    virtual bool canSetLine() const { return false; }

    bool isOpen() const override { return m_state == State::Connected; }
    bool isConnecting() const override { return m_state == State::Connecting; }
    // Dropped unless connected.
    void send(const QByteArray &bytes) override;
    QByteArray takeInput() override;
    void pollInput() override;
    void discardInput() override;
    // True when connected. Otherwise asks for the connection, by the
    // back-off: a try starts once the wait after the last one is over.
    bool reopen() override;

signals:
    void stateChanged(TcpStreamTransport::State state);
    void connecting(const QString &endpoint);
    void connected(const QString &endpoint);
    void connectFailed(const QString &endpoint, const QString &reason);
    // The connection that was up went; lineLost follows.
    void disconnected(const QString &endpoint, const QString &reason);
    // What the monitor should show about the connection: a fallback, a
    // refused negotiation, input dropped.
    void notice(const QString &text);

protected:
    TcpStreamTransport(const NetworkAddress &address, QObject *parent);

    // The TCP connection is up. A transport with a handshake of its own
    // starts it here and calls streamReady() once done; by default the
    // stream is ready at once.
    virtual void streamOpened() { streamReady(); }
    // Bytes from the stream as they came; by default all of them are input.
    virtual void streamInput(const QByteArray &bytes) { keepInput(bytes); }
    // The bytes that carry bytes on the stream; by default the same.
    virtual QByteArray streamOutput(const QByteArray &bytes) { return bytes; }
    // The connection ended: per-connection state starts over.
    virtual void streamClosed() {}

    void streamReady();
    // Adds to the input, within kInputLimit.
    void keepInput(const QByteArray &bytes);
    void countDropped(qint64 bytes) { m_dropped += bytes; }
    // Writes on the stream as given (negotiation, commands).
    void writeStream(const QByteArray &bytes);
    // Ends the connection for what the server sent: its input goes, reason
    // is told (notice, disconnected, lineLost), the back-off goes on.
    void dropConnection(const QString &reason);

private:
    void connectNow();
    void onSocketConnected();
    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketDisconnected();
    void onConnectTimeout();
    // Takes what the socket holds; false when the connection ended in it.
    bool readSocket();
    void announceInput();
    void endConnection(Failure failure, const QString &reason);
    void discardSocket();
    void setState(State state);
    QString reasonOf(QAbstractSocket::SocketError error) const;

    NetworkAddress m_address;
    QPointer<QTcpSocket> m_socket;
    State m_state = State::Closed;
    bool m_wanted = false;        // the owner wants the connection
    bool m_autoReconnect = false;
    bool m_keepTrying = false;    // reopen() asked: try until connected
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
    ReconnectBackoff m_backoff;
    std::chrono::milliseconds m_retryDelay{0};
    QTimer m_connectTimer;
    QTimer m_retryTimer;
    Failure m_lastFailure = Failure::None;
    QString m_lastError;
    QByteArray m_input;
    bool m_inputFresh = false; // input kept that inputArrived has not told
    qint64 m_dropped = 0;
};
