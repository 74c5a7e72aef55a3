/*
 * Collects what the system knows of each given device path. The by-id links and Qt's port list
 * each go into a hash keyed by the device's resolved path, and the paths asked for are resolved
 * the same way, so a link and its device meet at one key. The result has one entry for each path,
 * in the same order.
 */
#include "portdetails.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>

namespace {

// Where a path ends up once every link is followed; the path itself when it
// leads nowhere.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QList<PortDetails> PortDetails::lookUp(const QStringList &devicePaths, const QString &byIdFolder)
{
    QHash<QString, QString> byId;
    const QDir folder(byIdFolder);
    // System is needed because links to device nodes are not regular files. It also lets broken
    // links through, which the empty target below filters out.
    const QStringList links = folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot,
                                               QDir::Name);
    for (const QString &link : links) {
        const QString path = folder.filePath(link);
        const QString target = QFileInfo(path).canonicalFilePath();
        // The first name in order wins when two lead to one device.
        if (!target.isEmpty() && !byId.contains(target))
            byId.insert(target, path);
    }

    QHash<QString, QSerialPortInfo> infos;
    if (!devicePaths.isEmpty()) {
        const QList<QSerialPortInfo> available = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : available)
            infos.insert(resolved(info.systemLocation()), info);
    }

    QList<PortDetails> details;
    details.reserve(devicePaths.size());
    for (const QString &path : devicePaths) {
        PortDetails d;
        d.devicePath = path;
        // An empty path still gets its entry, so the result's indexes match those of the input.
        if (!path.isEmpty()) {
            const QString target = resolved(path);
            d.byIdPath = byId.value(target);
            const auto info = infos.constFind(target);
            if (info != infos.constEnd()) {
                d.description = info->description();
                d.manufacturer = info->manufacturer();
                d.serialNumber = info->serialNumber();
                // Both ids must be present; with only one, both stay 0.
                d.hasUsbIds = info->hasVendorIdentifier() && info->hasProductIdentifier();
                if (d.hasUsbIds) {
                    d.vendorId = info->vendorIdentifier();
                    d.productId = info->productIdentifier();
                }
            }
        }
        details.append(d);
    }
    return details;
}
