/*
 * Makes file system objects of a named kind for tests and ends waits on them. make() picks a
 * branch by the kind's name and returns the path to hand to the code under test. The descriptors
 * behind a socket or a terminal stay in the object, so it must outlive their use. release() may
 * run while another thread is blocked on the pipe or the terminal, but make() has to have returned
 * first, since the pipe's path is a plain string.
 */
#include "filekinds.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

QStringList FileKinds::kinds()
{
    return {QStringLiteral("regular"),      QStringLiteral("new"),
            QStringLiteral("folder"),       QStringLiteral("named pipe"),
            QStringLiteral("terminal"),     QStringLiteral("socket"),
            QStringLiteral("link to a terminal"), QStringLiteral("link that leads nowhere"),
            QStringLiteral("link to a regular file"), QStringLiteral("oversized")};
}

bool FileKinds::isFile(const QString &kind)
{
    return kind == QLatin1String("regular") || kind == QLatin1String("new")
           || kind == QLatin1String("link to a regular file") || kind == QLatin1String("oversized");
}

FileKinds::FileKinds(const QString &folder) : m_folder(folder) {}

FileKinds::~FileKinds()
{
    if (m_socket >= 0)
        ::close(m_socket);
    // Destructor and release() both swap in -1, so whichever comes first closes the descriptor and
    // the other finds nothing to close.
    const int fd = m_ptyMaster.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

QByteArray FileKinds::content()
{
    return QByteArrayLiteral("the user's own file\n");
}

QString FileKinds::make(const QString &kind, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(m_folder).filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    auto writeFile = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    auto terminal = [this]() -> QString {
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process.
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0)
            return QString();
        // The master stays open because closing it hangs up the terminal side.
        m_ptyMaster = fd;
        char slave[128] = {};
        return ::ptsname_r(fd, slave, sizeof slave) == 0 ? QString::fromLocal8Bit(slave) : QString();
    };
    bool ok = false;
    QString made = path;
    if (kind == QLatin1String("regular")) {
        ok = writeFile(path, bytes);
    } else if (kind == QLatin1String("new")) {
        ok = !QFile::exists(path);
    } else if (kind == QLatin1String("folder")) {
        // The inner folder keeps the target from being empty, so a plain rmdir or a rename over it
        // fails.
        ok = QDir().mkpath(path + QStringLiteral("/inside"));
    } else if (kind == QLatin1String("named pipe")) {
        ok = ::mkfifo(encoded.constData(), 0600) == 0;
        m_pipe = path;
    } else if (kind == QLatin1String("terminal")) {
        made = terminal();
        ok = !made.isEmpty();
    } else if (kind == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less leaves room for the closing NUL, which the zeroed address already holds.
        if (size_t(encoded.size()) < sizeof address.sun_path) {
            std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
            m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ok = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                 && ::listen(m_socket, 1) == 0;
        }
    } else if (kind == QLatin1String("link to a terminal")) {
        const QString slave = terminal();
        ok = !slave.isEmpty() && QFile::link(slave, path);
    } else if (kind == QLatin1String("link that leads nowhere")) {
        ok = QFile::link(QDir(m_folder).filePath(QStringLiteral("nowhere")), path);
    } else if (kind == QLatin1String("link to a regular file")) {
        const QString file = QDir(m_folder).filePath(QStringLiteral("linked.file"));
        ok = writeFile(file, bytes) && QFile::link(file, path);
    } else if (kind == QLatin1String("oversized")) {
        // One mebibyte is 1048576 bytes, so the default 20 bytes get 1048557 blanks and come to
        // 1048577. Input already past that size still gets one blank.
        ok = writeFile(path, bytes + QByteArray(std::max<qsizetype>(1, (1 << 20) + 1 - bytes.size()), ' '));
    }
    if (!ok) {
        qWarning("cannot make %s at %s", qPrintable(kind), qPrintable(path));
        return QString();
    }
    return made;
}

void FileKinds::release()
{
    if (!m_pipe.isEmpty()) {
        const QByteArray pipe = QFile::encodeName(m_pipe);
        // A writer for a stuck reader; a reader for a stuck writer.
        int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
        // Without a reader the non-blocking open for writing fails at once, which is no error
        // here. With one it succeeds, and the close then gives the reader end of file.
        if (fd >= 0)
            ::close(fd);
        fd = ::open(pipe.constData(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // The pipe's path is kept, so a repeated call can free a later wait on it, while the terminal
    // hangs up just once.
    const int fd = m_ptyMaster.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
