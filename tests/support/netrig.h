#pragma once

#include "modbustcpbridge.h"
#include "ser2netprocess.h"
#include "simprocess.h"

#include <QString>
#include <QStringList>

// kt60-sim and a peer in front of it, as a module behind the network is
// reached: ser2net in raw mode or with RFC 2217 in front of the simulator's
// pseudo-terminal, the libmodbus Modbus TCP bridge in front of it, or the
// simulator's own Modbus TCP listener. address is what a port takes.
struct NetRig
{
    enum class Peer { Ser2NetRaw, Ser2NetRfc2217, Bridge, SimListener };

    // simOptions go to kt60-sim beside -v (and --listen for SimListener).
    bool start(Peer peer, const QStringList &simOptions = {});

    SimProcess sim;
    Ser2NetProcess ser2net;
    ModbusTcpBridge bridge;
    QString address;
    QString error;
};
