/*
 * Makes a pseudo-terminal reachable under a fixed symlink name and takes that name away again. The
 * caller of openLinkedPty ends up owning the master descriptor, and hands the slave path back to
 * removePtyLink, which compares it with the link's present target before unlinking.
 */
#include "simpty.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool openLinkedPty(const QString &linkPath, int &master, QString &slavePath, QString *error)
{
    // Callers format their message before this runs, so strerror(errno) still describes the call
    // that failed and not the close() below.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
        return false;
    };
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return fail(QStringLiteral("cannot open a pseudo-terminal: %1").arg(strerror(errno)));
    char name[128] = {};
    if (ptsname_r(master, name, sizeof name) != 0)
        return fail(QStringLiteral("cannot name the pseudo-terminal: %1").arg(strerror(errno)));
    slavePath = QString::fromLocal8Bit(name);
    if (linkPath.isEmpty())
        return true;

    const QByteArray path = QFile::encodeName(linkPath);
    struct stat st {};
    // lstat looks at the link itself, so one whose pseudo-terminal has gone is still found; stat
    // would report it missing and symlink() would then fail with EEXIST.
    if (lstat(path.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return fail(QStringLiteral("%1 exists and is not a symlink; not replacing it").arg(linkPath));
        const QString target = QFile::symLinkTarget(linkPath);
        char buf[512] = {};
        const ssize_t n = readlink(path.constData(), buf, sizeof buf - 1);
        // A failed readlink gives an empty target, which does not pass the prefix test and so is
        // refused.
        const QByteArray raw(buf, n > 0 ? int(n) : 0);
        if (!raw.startsWith("/dev/pts/"))
            return fail(QStringLiteral("%1 is a symlink to %2, not to a pseudo-terminal; not replacing it")
                            .arg(linkPath, target));
        if (unlink(path.constData()) != 0)
            return fail(QStringLiteral("cannot remove the old link %1: %2").arg(linkPath, strerror(errno)));
    }
    if (symlink(name, path.constData()) != 0)
        return fail(QStringLiteral("cannot create %1: %2").arg(linkPath, strerror(errno)));
    return true;
}

void removePtyLink(const QString &linkPath, const QString &slavePath)
{
    if (linkPath.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(linkPath);
    char buf[512] = {};
    const ssize_t n = readlink(path.constData(), buf, sizeof buf - 1);
    if (n > 0 && QByteArray(buf, int(n)) == QFile::encodeName(slavePath))
        unlink(path.constData());
}
