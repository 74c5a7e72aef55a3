#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the system knows of a serial device beyond its path: the name udev
// gives it under /dev/serial/by-id, and for a USB adapter its maker, its
// vendor and product ids and its serial number. Anything the system does not
// know stays empty (ids 0, hasUsbIds false).
struct PortDetails {
    QString devicePath;
    // The full path of the by-id link that leads to the device.
    QString byIdPath;
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;

    static constexpr const char *kByIdFolder = "/dev/serial/by-id";

    // The details of each path, in order; the system's device list is read
    // once for all of them. byIdFolder: where the by-id links lie.
    static QList<PortDetails> lookUp(const QStringList &devicePaths,
                                     const QString &byIdFolder = QLatin1String(kByIdFolder));
};
