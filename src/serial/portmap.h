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
// KT60_PORTS is read afresh on every call, so a changed value counts at the
// next call. The system's own listing is kept for a second, so that a newly
// plugged adapter counts at the next port list.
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
