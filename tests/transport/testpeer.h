#pragma once

#include "frame.h"
#include "modbusmaster.h"
#include "networkaddress.h"

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>

// A server on 127.0.0.1 that a test scripts: it keeps every byte the
// transport sent and hands each arrival to onData, which may answer.
class TestPeer : public QObject
{
    Q_OBJECT

public:
    // The peer, all the bytes that came on this connection, and what just came.
    using Handler = std::function<void(TestPeer &peer, const QByteArray &chunk)>;

    TestPeer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                if (m_client)
                    m_client->deleteLater();
                m_client = s;
                m_received.clear();
                ++m_connections;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray chunk = s->readAll();
                    m_received += chunk;
                    m_all += chunk;
                    if (onData && s == m_client)
                        onData(*this, chunk);
                });
                if (onConnect)
                    onConnect(*this);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    NetworkAddress address(NetworkAddress::Kind kind) const
    {
        return NetworkAddress(kind, QStringLiteral("127.0.0.1"), port());
    }

    void write(const QByteArray &bytes)
    {
        if (m_client) {
            m_client->write(bytes);
            m_client->flush();
        }
    }
    void closeClient()
    {
        if (m_client)
            m_client->disconnectFromHost();
    }
    void stopListening() { m_server.close(); }

    // This connection's bytes so far; consume() forgets those handled.
    QByteArray &received() { return m_received; }
    // Every byte of every connection.
    const QByteArray &all() const { return m_all; }
    int connections() const { return m_connections; }
    QTcpSocket *client() const { return m_client; }

    Handler onData;
    std::function<void(TestPeer &peer)> onConnect;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    QByteArray m_received;
    QByteArray m_all;
    int m_connections = 0;
};

namespace peer {

inline quint16 word(const QByteArray &b, int at)
{
    return quint16((quint8(b.at(at)) << 8) | quint8(b.at(at + 1)));
}

inline void appendWord(QByteArray &b, quint16 w)
{
    b.append(char(w >> 8));
    b.append(char(w & 0xFF));
}

// The module's registers as the peers answer them: register r holds value(r).
inline quint16 value(quint16 reg)
{
    return quint16(0x1100 + reg);
}

// The PDU of the reply to a read PDU (03/04 first count) or an echo of a write.
inline QByteArray replyPdu(const QByteArray &pdu, const std::function<quint16(quint16)> &values = value)
{
    const quint8 function = quint8(pdu.at(0));
    if (function != 0x03 && function != 0x04)
        return pdu.left(5);
    const quint16 first = word(pdu, 1);
    const quint16 count = word(pdu, 3);
    QByteArray out;
    out.append(char(function));
    out.append(char(count * 2));
    for (quint16 i = 0; i < count; ++i)
        appendWord(out, values(quint16(first + i)));
    return out;
}

// The RTU reply to an 8-byte RTU request.
inline QByteArray rtuReply(const QByteArray &request, const std::function<quint16(quint16)> &values = value)
{
    return appendCrc(request.left(1) + replyPdu(request.mid(1, 5), values));
}

inline QByteArray mbap(quint16 transaction, quint8 unit, const QByteArray &pdu, quint16 protocol = 0)
{
    QByteArray out;
    appendWord(out, transaction);
    appendWord(out, protocol);
    appendWord(out, quint16(pdu.size() + 1));
    out.append(char(unit));
    return out + pdu;
}

// The MBAP reply to an MBAP request, under transaction (its own by default).
inline QByteArray mbapReply(const QByteArray &request, int transaction = -1)
{
    const quint16 t = transaction < 0 ? word(request, 0) : quint16(transaction);
    return mbap(t, quint8(request.at(6)), replyPdu(request.mid(7)));
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The outcome of request (completed as soon as its reply is whole), waited
// for as a loaded machine needs.
inline ModbusResult outcomeOf(ModbusMaster &master, ModbusRequest request, int waitMs = 20000)
{
    request.completion = ModbusRequest::Completion::Immediate;
    bool done = false;
    ModbusResult result;
    master.submit(request, nullptr, [&](const ModbusResult &r) {
        result = r;
        done = true;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, waitMs); }();
    return result;
}

} // namespace peer
