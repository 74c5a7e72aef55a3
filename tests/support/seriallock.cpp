/*
 * Works out where Qt Serial Port puts the lock file of a device: folder() picks the lock folder
 * and pathFor() adds a file name made from the device path.
 */
#include "seriallock.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace SerialLock {

QString folder()
{
    // The folders Qt Serial Port tries, in its order.
    static const QStringList kFolders = {
        QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
    };
    for (const QString &f : kFolders) {
        if (QDir(f).exists() && ::access(QFile::encodeName(f).constData(), W_OK) == 0)
            return f;
    }
    return QString();
}

QString pathFor(const QString &devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    // With /dev/pts/3 the name is now pts_3 and the lock LCK..pts_3; a path outside /dev/ keeps
    // its leading slash as an underscore.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folder() + QStringLiteral("/LCK..") + name;
}

} // namespace SerialLock
