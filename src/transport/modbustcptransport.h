#pragma once

#include "mbapframer.h"
#include "tcpstreamtransport.h"

// Modbus TCP to a gateway: MBAP frames, the station as the unit id. The
// stream is followed frame by frame as it comes:
// - a frame of another transaction or unit than the request last sent is a
//   reply to an older request (or none of ours): it is dropped here and told
//   (staleFrame), never handed on, so that the current reply is still taken
//   however late the old one came;
// - a header whose length is below 2 or above 260 (or whose protocol is not
//   0) means the stream has lost its framing: its input is dropped and the
//   connection ended (told by notice and lineLost), to be made again by the
//   back-off. Nothing grows with what the server claims.
// The line settings are those of the gateway's serial side.
class ModbusTcpTransport : public TcpStreamTransport
{
    Q_OBJECT

public:
    explicit ModbusTcpTransport(const NetworkAddress &address, QObject *parent = nullptr);

    const ModbusFramer &framer() const override;
    void send(const QByteArray &bytes) override;

    // Frames dropped as another transaction's or unit's.
    qint64 staleFrames() const { return m_staleFrames; }

signals:
    // A whole frame of another transaction or unit, dropped.
    void staleFrame(const QByteArray &frame);

protected:
    void streamInput(const QByteArray &bytes) override;
    void streamClosed() override;

private:
    // Where the stream is: in a header (m_header holds its first bytes) or
    // in the body of the frame it announced.
    QByteArray m_header;
    int m_bodyLeft = 0;
    bool m_keeping = false;  // the frame in the stream is the current request's
    QByteArray m_stale;      // the dropped frame so far, for staleFrame
    bool m_expecting = false; // a request was sent on this connection
    quint16 m_transaction = 0;
    quint8 m_unit = 0;
    qint64 m_staleFrames = 0;
};
