/*
 * Keeps one TCP connection to the address and tries again after a failure when that is wanted.
 * connectNow makes a fresh socket, onSocketConnected hands over to streamOpened(), and the attempt
 * counts as connected only when streamReady() is called. Input runs from readSocket through
 * streamInput() and keepInput into m_input, is told by inputArrived and fetched with takeInput.
 * Failures meet in endConnection, which chooses between Waiting and Closed. Listeners may close or
 * restart the connection from inside a signal, so m_socket and m_state are tested again where the
 * code goes on after one.
 */
#include "tcpstreamtransport.h"

#include <QTcpSocket>

#include <utility>

namespace {
// What one read takes from the socket: the socket's own buffer holds no more
// than kInputLimit either, so that a flood waits in the system's buffers.
constexpr qint64 kReadChunk = 16 * 1024;
} // namespace

TcpStreamTransport::TcpStreamTransport(const NetworkAddress &address, QObject *parent)
    : ModbusTransport(parent), m_address(address)
{
    m_connectTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &TcpStreamTransport::onConnectTimeout);
    connect(&m_retryTimer, &QTimer::timeout, this, &TcpStreamTransport::connectNow);
}

TcpStreamTransport::~TcpStreamTransport()
{
    // Only the socket goes: the derived part is already destroyed, so its streamClosed() could not
    // be reached from here.
    discardSocket();
}

void TcpStreamTransport::setConnectTimeout(std::chrono::milliseconds timeout)
{
    m_connectTimeout = std::max(timeout, std::chrono::milliseconds(1));
}

void TcpStreamTransport::open()
{
    if (m_state == State::Connected || m_state == State::Connecting)
        return;
    // From Waiting this tries at once, and the waits start again from the shortest.
    m_wanted = true;
    m_backoff.reset();
    connectNow();
}

void TcpStreamTransport::close()
{
    // Cleared first so that nothing schedules another try. The socket is cut off silently: a close
    // asked for emits stateChanged, but neither disconnected nor lineLost.
    m_wanted = false;
    m_keepTrying = false;
    m_retryTimer.stop();
    m_connectTimer.stop();
    discardSocket();
    streamClosed();
    m_input.clear();
    m_inputFresh = false;
    setState(State::Closed);
}

void TcpStreamTransport::reconnectNow()
{
    if (m_state == State::Connected || m_state == State::Connecting)
        return;
    // The back-off is not reset as in open(): if this try fails too, the next wait is still the
    // longer one.
    m_wanted = true;
    connectNow();
}

bool TcpStreamTransport::reopen()
{
    if (m_state == State::Connected)
        return true;
    m_wanted = true;
    // Makes endConnection retry even without automatic reconnection, until a connection is made or
    // close() is called.
    m_keepTrying = true;
    // An attempt or a wait under way is left alone. From Closed the first try comes after a delay,
    // so a caller that polls reopen() cannot hammer the server.
    if (m_state == State::Closed) {
        m_retryDelay = m_backoff.next();
        m_retryTimer.start(m_retryDelay);
        setState(State::Waiting);
    }
    return false;
}

std::chrono::milliseconds TcpStreamTransport::retryDelay() const
{
    return m_state == State::Waiting ? m_retryDelay : std::chrono::milliseconds(0);
}

QString TcpStreamTransport::stateText() const
{
    const QString where = tr("连接 %1").arg(endpoint());
    switch (m_state) {
    case State::Connecting:
        return tr("%1: 正在连接...").arg(where);
    case State::Connected:
        return tr("%1: 已连接").arg(where);
    case State::Waiting:
        return tr("%1: %2, %3 s 后重试")
            .arg(where, m_lastError)
            .arg(double(m_retryDelay.count()) / 1000.0, 0, 'g', 3);
    case State::Closed:
        break;
    }
    // After close() m_wanted is false, and an old failure no longer shows.
    if (m_lastFailure != Failure::None && m_wanted)
        return tr("%1: %2").arg(where, m_lastError);
    return tr("%1: 已关闭").arg(where);
}

void TcpStreamTransport::connectNow()
{
    m_retryTimer.stop();
    discardSocket();
    // Clears what the stream layer kept of the last connection before new bytes can reach it.
    streamClosed();
    setState(State::Connecting);
    emit connecting(endpoint());
    if (m_state != State::Connecting)
        return; // a listener closed it
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    socket->setReadBufferSize(kInputLimit);
    connect(socket, &QTcpSocket::connected, this, &TcpStreamTransport::onSocketConnected);
    connect(socket, &QTcpSocket::readyRead, this, &TcpStreamTransport::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &TcpStreamTransport::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &TcpStreamTransport::onSocketDisconnected);
    m_connectTimer.start(m_connectTimeout);
    // A host name is looked up without blocking; the socket says when it is
    // found, or not.
    socket->connectToHost(m_address.host(), m_address.port());
}

void TcpStreamTransport::onSocketConnected()
{
    // The time-out covers reaching the host only; what the stream layer negotiates afterwards
    // needs a limit of its own.
    m_connectTimer.stop();
    m_backoff.reset();
    // Requests are small and each waits for its reply: none may wait for
    // the next one to fill a segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    streamOpened();
}

void TcpStreamTransport::streamReady()
{
    // Makes a second call harmless, such as one for a server's agreement that comes after the wait
    // for it has run out.
    if (m_state != State::Connecting || !m_socket)
        return;
    m_lastFailure = Failure::None;
    m_lastError.clear();
    m_keepTrying = false;
    setState(State::Connected);
    emit connected(endpoint());
    emit connectionSettled();
}

void TcpStreamTransport::onReadyRead()
{
    if (readSocket())
        announceInput();
}

bool TcpStreamTransport::readSocket()
{
    QTcpSocket *socket = m_socket;
    // streamInput may end the connection or a listener may start another; comparing with m_socket
    // stops reading from a socket that is no longer ours.
    while (socket && socket == m_socket && socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        streamInput(chunk);
    }
    // False tells the caller that its connection is gone, so it must not announce input or report
    // an end for it.
    return socket && socket == m_socket;
}

void TcpStreamTransport::announceInput()
{
    if (!m_inputFresh)
        return;
    // Cleared before the signal, since a listener may take the input or cause more to be read.
    m_inputFresh = false;
    emit inputArrived();
}

void TcpStreamTransport::keepInput(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // With room for 10 bytes, a chunk of 25 leaves its first 10 in m_input and adds 15 to
    // m_dropped.
    const qsizetype room = kInputLimit - m_input.size();
    const qsizetype kept = std::min(room, bytes.size());
    if (kept > 0) {
        m_input.append(bytes.constData(), kept);
        m_inputFresh = true;
    }
    m_dropped += bytes.size() - std::max<qsizetype>(kept, 0);
}

QByteArray TcpStreamTransport::takeInput()
{
    m_inputFresh = false;
    return std::exchange(m_input, QByteArray());
}

void TcpStreamTransport::pollInput()
{
    // The wait may itself emit readyRead and so run onReadyRead; the call below then finds no
    // bytes and no fresh input, and nothing is announced twice.
    if (m_state != State::Connected || !m_socket)
        return;
    // What the system holds now, without waiting: a reply already there
    // came in time.
    if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(0))
        onReadyRead();
}

void TcpStreamTransport::discardInput()
{
    m_input.clear();
    m_inputFresh = false;
}

void TcpStreamTransport::send(const QByteArray &bytes)
{
    // Bytes for a stream that is not ready are discarded, not queued. Negotiation uses writeStream
    // directly, as it must get out while still Connecting.
    if (m_state != State::Connected)
        return;
    writeStream(streamOutput(bytes));
}

void TcpStreamTransport::writeStream(const QByteArray &bytes)
{
    if (!m_socket || bytes.isEmpty())
        return;
    m_socket->write(bytes);
    // Hands the bytes to the system now, without waiting for the event loop to run again.
    m_socket->flush();
}

void TcpStreamTransport::dropConnection(const QString &reason)
{
    // Whole input kept before the fault is still the listener's.
    announceInput();
    if (!m_socket)
        return;
    // What was left unread, here and in the socket, counts as dropped, because a stream out of
    // step cannot be split into frames.
    m_dropped += m_input.size() + m_socket->bytesAvailable();
    m_input.clear();
    emit notice(reason);
    endConnection(Failure::Corrupt, reason);
}

void TcpStreamTransport::onSocketError(QAbstractSocket::SocketError error)
{
    // A look that found nothing (pollInput) times out: the socket is fine.
    if (!m_socket || error == QAbstractSocket::SocketTimeoutError)
        return;
    // Input that came before the end is still the listener's: a reply cut
    // off mid-frame is seen as far as it came.
    if (!readSocket())
        return;
    announceInput();
    if (!m_socket)
        return;
    Failure failure = Failure::Other;
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: failure = Failure::Refused; break;
    case QAbstractSocket::HostNotFoundError: failure = Failure::HostNotFound; break;
    case QAbstractSocket::RemoteHostClosedError: failure = Failure::RemoteClosed; break;
    default: break;
    }
    // The reason is worked out before the call, while the socket that holds the error text still
    // exists.
    endConnection(failure, reasonOf(error));
}

void TcpStreamTransport::onSocketDisconnected()
{
    // An error reported first has already ended the connection and cleared m_socket.
    if (!m_socket)
        return;
    if (!readSocket())
        return;
    announceInput();
    if (m_socket)
        endConnection(Failure::RemoteClosed, reasonOf(QAbstractSocket::RemoteHostClosedError));
}

void TcpStreamTransport::onConnectTimeout()
{
    if (m_state != State::Connecting)
        return;
    endConnection(Failure::TimedOut,
                  tr("%1 s 内未能连接").arg(double(m_connectTimeout.count()) / 1000.0, 0, 'g', 3));
}

QString TcpStreamTransport::reasonOf(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return tr("连接被拒绝 (端口上没有服务)");
    case QAbstractSocket::HostNotFoundError:
        return tr("找不到主机 %1").arg(m_address.host());
    case QAbstractSocket::RemoteHostClosedError:
        return tr("对方关闭了连接");
    case QAbstractSocket::NetworkError:
        return tr("网络错误 (%1)").arg(m_socket ? m_socket->errorString() : QString());
    default:
        return m_socket ? m_socket->errorString() : tr("连接错误");
    }
}

void TcpStreamTransport::endConnection(Failure failure, const QString &reason)
{
    // Read before the state changes: it decides whether this was a lost line or a failed attempt.
    const bool wasUp = m_state == State::Connected;
    m_connectTimer.stop();
    discardSocket();
    streamClosed();
    // Failure, reason and delay are all set before setState, because a listener to stateChanged
    // may call stateText().
    m_lastFailure = failure;
    m_lastError = reason;
    if (m_wanted && (m_autoReconnect || m_keepTrying)) {
        // Failures in a row wait 1, 2, 4, 8, 16 and then 30 s each time.
        m_retryDelay = m_backoff.next();
        m_retryTimer.start(m_retryDelay);
        setState(State::Waiting);
    } else {
        setState(State::Closed);
    }
    if (wasUp) {
        emit disconnected(endpoint(), reason);
        emit lineLost();
    } else {
        emit connectFailed(endpoint(), reason);
        emit connectionSettled();
    }
}

void TcpStreamTransport::discardSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // Cleared before the abort, so that code running meanwhile finds no socket to use.
    m_socket = nullptr;
    // Must come before abort(), whose disconnected signal would otherwise be taken for an end by
    // the server.
    socket->disconnect(this);
    socket->abort();
    // Not deleted at once, since this can run inside one of the socket's own signals.
    socket->deleteLater();
}

void TcpStreamTransport::setState(State state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so that listeners read the new state; setting the same state again
    // tells nobody.
    m_state = state;
    emit stateChanged(state);
}
