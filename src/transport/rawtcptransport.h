#pragma once

#include "tcpstreamtransport.h"

// RTU frames, CRC and all, over a TCP stream to a device server in raw
// (transparent) mode. The line settings are the server's.
class RawTcpTransport : public TcpStreamTransport
{
    Q_OBJECT

public:
    explicit RawTcpTransport(const NetworkAddress &address, QObject *parent = nullptr);

    const ModbusFramer &framer() const override;
};
