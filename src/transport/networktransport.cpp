#include "networktransport.h"

#include "modbustcptransport.h"
#include "rawtcptransport.h"
#include "rfc2217transport.h"

std::unique_ptr<TcpStreamTransport> makeNetworkTransport(const NetworkAddress &address, qint32 rate, int parity,
                                                         int stopBits)
{
    switch (address.kind()) {
    case NetworkAddress::Kind::RtuOverTcp:
        return std::make_unique<RawTcpTransport>(address);
    case NetworkAddress::Kind::Rfc2217: {
        auto rfc = std::make_unique<Rfc2217Transport>(address);
        rfc->setLineSettings(rate, parity, stopBits);
        return rfc;
    }
    case NetworkAddress::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpTransport>(address);
    }
    return nullptr;
}
