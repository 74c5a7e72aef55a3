#pragma once

#include "networkaddress.h"
#include "tcpstreamtransport.h"

#include <functional>
#include <memory>

class QEventLoop;

// The transport an address names: RTU over a TCP stream, RTU through telnet
// with the COM-PORT-OPTION (which then sets the far port's line as given:
// rate in bit/s, parity 0 none, 1 odd, 2 even, stopBits 0 one, 1 two), or
// Modbus TCP to a gateway.
std::unique_ptr<TcpStreamTransport> makeNetworkTransport(const NetworkAddress &address, qint32 rate, int parity,
                                                         int stopBits);

// Opens net and, while it connects, runs loop until the attempt ends:
// connected or failed by the transport's own time-out (a guard past that
// keeps a lost signal from holding the caller for ever). run decides
// whether the loop is entered at all (a caller stopped meanwhile); none:
// always.
void waitForConnection(TcpStreamTransport &net, QEventLoop &loop, const std::function<bool()> &run = {});
