#pragma once

#include "networkaddress.h"
#include "tcpstreamtransport.h"

#include <memory>

// The transport an address names: RTU over a TCP stream, RTU through telnet
// with the COM-PORT-OPTION (which then sets the far port's line as given:
// rate in bit/s, parity 0 none, 1 odd, 2 even, stopBits 0 one, 1 two), or
// Modbus TCP to a gateway.
std::unique_ptr<TcpStreamTransport> makeNetworkTransport(const NetworkAddress &address, qint32 rate, int parity,
                                                         int stopBits);
