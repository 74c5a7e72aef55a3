/*
 * Brings up the simulator, then the chosen peer on its pseudo-terminal, and builds the address a
 * client connects to. The simulator comes first because its linkPath() is the device the others
 * open. The first step that fails copies its reason into error and ends the start.
 */
#include "netrig.h"

bool NetRig::start(Peer peer, const QStringList &simOptions)
{
    QStringList options{QStringLiteral("-v")};
    // Port 0 asks for a free port; listenPort() tells below which one it became.
    if (peer == Peer::SimListener)
        options << QStringLiteral("--listen") << QStringLiteral("modbus-tcp:0");
    if (!sim.start(options + simOptions)) {
        error = sim.error();
        return false;
    }
    switch (peer) {
    case Peer::Ser2NetRaw:
    case Peer::Ser2NetRfc2217: {
        const bool raw = peer == Peer::Ser2NetRaw;
        if (!ser2net.start(sim.linkPath(), raw ? Ser2NetProcess::Mode::Raw : Ser2NetProcess::Mode::Rfc2217)) {
            error = ser2net.error();
            return false;
        }
        address = QStringLiteral("%1://127.0.0.1:%2").arg(raw ? "tcp" : "rfc2217").arg(ser2net.port());
        return true;
    }
    case Peer::Bridge:
        if (!bridge.start(sim.linkPath())) {
            error = bridge.error();
            return false;
        }
        address = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(bridge.port());
        return true;
    case Peer::SimListener:
        address = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(sim.listenPort(QStringLiteral("modbus-tcp")));
        return true;
    }
    return false;
}
