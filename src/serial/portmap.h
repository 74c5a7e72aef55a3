#pragma once

#include <QString>
#include <QStringList>

// Which device is COMn. The program speaks of port numbers; the map gives the
// device behind each one.
//
// Windows: port n is the system's COMn.
// Elsewhere: the serial devices the system lists, USB adapters first
// (ttyUSB*, then ttyACM*, by number), then the others (ttyS*, ttyAMA*, ...,
// by name and number), numbered from COM1.
// The environment variable KT60_PORTS replaces that list: comma-separated
// device paths, the first is COM1; an empty entry leaves its number unmapped.
//
// The map is worked out afresh on every call, so a changed KT60_PORTS or a
// newly plugged adapter counts at the next call.
class PortMap
{
public:
    // Device of each port, index 0 being COM1; an empty entry is unmapped.
    static QStringList devicePaths();
    // Device of COMport, empty when the number is not mapped.
    static QString devicePath(int port);
    // Orders device names the way the default map numbers them.
    static QStringList orderedDevices(QStringList names);
};
