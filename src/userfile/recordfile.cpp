#include "recordfile.h"

#include "userfile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RecordFile::~RecordFile()
{
    close();
}

UserFileError RecordFile::open(const QString &path)
{
    close();
    m_path = path;
    m_size = 0;
    UserFileError e = UserFile::checkForWriting(path);
    if (e.failed())
        return e;
    // Not blocking and not emptied on opening: a pipe or a device put there
    // since the check is refused by what the handle is, before anything is
    // done to it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0666);
    if (fd < 0)
        return UserFileError::system(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        e = UserFileError::system(errno);
    else if (!S_ISREG(st.st_mode))
        e = UserFileError(UserFileError::Kind::OtherKind);
    else if (::ftruncate(fd, 0) != 0)
        e = UserFileError::system(errno);
    if (e.failed()) {
        ::close(fd);
        return e;
    }
    m_fd = fd;
    return e;
}

UserFileError RecordFile::append(const QByteArray &lines)
{
    if (m_fd < 0)
        return UserFileError::system(EBADF);
    qint64 done = 0;
    while (done < lines.size()) {
        const ssize_t n = ::write(m_fd, lines.constData() + done, size_t(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const UserFileError e = UserFileError::system(errno);
            // What did go in is part of a line: the file is cut back to where
            // it ended. Should that fail too, the write's reason is the one to give.
            const int cut = ::ftruncate(m_fd, m_size);
            Q_UNUSED(cut);
            close();
            return e;
        }
        done += n;
    }
    m_size += done;
    return UserFileError();
}

void RecordFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RecordFile::isDeleted() const
{
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && st.st_nlink == 0;
}
