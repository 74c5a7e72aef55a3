/*
 * Creates the transport that fits an address, still unopened, and can hold a caller in its event
 * loop until the attempt to connect has ended.
 */
#include "networktransport.h"

#include "modbustcptransport.h"
#include "rawtcptransport.h"
#include "rfc2217transport.h"

#include <QEventLoop>
#include <QTimer>

std::unique_ptr<TcpStreamTransport> makeNetworkTransport(const NetworkAddress &address, qint32 rate, int parity,
                                                         int stopBits)
{
    switch (address.kind()) {
    case NetworkAddress::Kind::RtuOverTcp:
        return std::make_unique<RawTcpTransport>(address);
    case NetworkAddress::Kind::Rfc2217: {
        auto rfc = std::make_unique<Rfc2217Transport>(address);
        // Only stored at this point and sent once the server agrees. Values out of range are not
        // stored; the transport then asks for the server's own settings.
        rfc->setLineSettings(rate, parity, stopBits);
        return rfc;
    }
    case NetworkAddress::Kind::ModbusTcp:
        return std::make_unique<ModbusTcpTransport>(address);
    }
    return nullptr;
}

void waitForConnection(TcpStreamTransport &net, QEventLoop &loop, const std::function<bool()> &run)
{
    net.open();
    // An attempt already over would send no further signal to end the loop.
    if (net.state() != TcpStreamTransport::State::Connecting)
        return;
    QObject::connect(&net, &TcpStreamTransport::connected, &loop, &QEventLoop::quit);
    QObject::connect(&net, &TcpStreamTransport::connectFailed, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The two waits can follow each other: a connect time-out of 3 s gives a guard of 6 s.
    guard.start(net.connectTimeout() + Rfc2217Transport::kNegotiationWait + std::chrono::seconds(1));
    if (!run || run())
        loop.exec();
}
