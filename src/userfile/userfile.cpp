#include "userfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kTemporaryNameTries = 100;

UserFileError kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return UserFileError();
    if (S_ISDIR(mode))
        return UserFileError(UserFileError::Kind::Folder);
    if (S_ISFIFO(mode))
        return UserFileError(UserFileError::Kind::NamedPipe);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return UserFileError(UserFileError::Kind::Device);
    if (S_ISSOCK(mode))
        return UserFileError(UserFileError::Kind::Socket);
    return UserFileError(UserFileError::Kind::OtherKind);
}

// What an open handle is: the path may have changed between its check and
// the open.
UserFileError kindOfHandle(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return UserFileError::system(errno);
    return kindOf(st.st_mode);
}

UserFileError writeAllTo(int fd, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return UserFileError::system(errno);
        }
        done += n;
    }
    return UserFileError();
}

// A new file beside target, with the permissions a new file gets (the umask
// applies) or those of the file it replaces.
int createBeside(const QString &target, const struct stat *replaced, QByteArray *name)
{
    const QFileInfo info(target);
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        *name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                  + QStringLiteral(".%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                              QLatin1Char('0')));
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (replaced)
                ::fchmod(fd, replaced->st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

UserFileError UserFile::standing(const QString &path, bool *missing)
{
    if (missing)
        *missing = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) == 0)
        return kindOf(st.st_mode);
    const int error = errno;
    if (error != ENOENT)
        return UserFileError::system(error);
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return UserFileError(UserFileError::Kind::DanglingLink);
    if (missing)
        *missing = true;
    return UserFileError();
}

UserFileError UserFile::checkForReading(const QString &path)
{
    bool missing = false;
    const UserFileError e = standing(path, &missing);
    return missing ? UserFileError::system(ENOENT) : e;
}

UserFileError UserFile::checkForWriting(const QString &path)
{
    bool missing = false;
    const UserFileError e = standing(path, &missing);
    if (!missing)
        return e;
    struct stat st {};
    if (::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st) != 0)
        return UserFileError::system(errno);
    return S_ISDIR(st.st_mode) ? UserFileError() : UserFileError::system(ENOTDIR);
}

UserFileError UserFile::read(const QString &path, QByteArray *data, qint64 limit)
{
    data->clear();
    UserFileError e = checkForReading(path);
    if (e.failed())
        return e;
    // Not blocking: a pipe put there since the check must not wait for its
    // writer before fstat() refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return UserFileError::system(errno);
    e = kindOfHandle(fd);
    QByteArray bytes;
    // One byte over the bound tells a file of exactly the bound from a longer one.
    char buffer[16384];
    while (!e.failed()) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            e = UserFileError::system(errno);
        } else if (n == 0) {
            break;
        } else if (bytes.size() + n > limit) {
            e = UserFileError::tooLarge(limit);
        } else {
            bytes.append(buffer, n);
        }
    }
    ::close(fd);
    if (!e.failed())
        *data = bytes;
    return e;
}

UserFileError UserFile::write(const QString &path, const QByteArray &data)
{
    UserFileError e = checkForWriting(path);
    if (e.failed())
        return e;
    bool missing = false;
    standing(path, &missing);
    // Through a link the file it leads to is replaced, not the link.
    const QString target = missing ? path : QFileInfo(path).canonicalFilePath();
    struct stat replaced {};
    const bool replacing = !missing && ::stat(QFile::encodeName(target).constData(), &replaced) == 0;

    QByteArray temporary;
    const int fd = createBeside(target, replacing ? &replaced : nullptr, &temporary);
    if (fd < 0)
        return UserFileError::system(errno);
    e = writeAllTo(fd, data.constData(), data.size());
    // A full disk may show only when the data goes to it.
    if (!e.failed() && ::fsync(fd) != 0)
        e = UserFileError::system(errno);
    if (::close(fd) != 0 && !e.failed())
        e = UserFileError::system(errno);
    // Whatever came in place of the target meanwhile is not renamed over.
    if (!e.failed()) {
        struct stat now {};
        if (::lstat(QFile::encodeName(target).constData(), &now) == 0)
            e = kindOf(now.st_mode); // a link there now is no regular file either
        else if (errno != ENOENT)
            e = UserFileError::system(errno);
    }
    if (!e.failed() && ::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        e = UserFileError::system(errno);
    if (e.failed())
        ::unlink(temporary.constData());
    return e;
}
