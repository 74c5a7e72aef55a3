/*
 * Records what lstat() and the content say about one path, so that two snapshots can be compared.
 * A path that lstat() cannot reach gives the default snapshot, with exists false.
 */
#include "pathsnapshot.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

PathSnapshot PathSnapshot::of(const QString &path)
{
    PathSnapshot s;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.mode = st.st_mode;
    if (S_ISDIR(st.st_mode)) {
        // A name cannot contain a slash, so the joined list is unambiguous: a and b give "a/b".
        s.content = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)
                        .join(QLatin1Char('/'))
                        .toUtf8();
    } else if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            s.content = f.readAll();
    } else if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(name.constData(), target, sizeof target);
        // readlink() adds no terminating zero, hence the explicit length.
        if (n > 0)
            s.content = QByteArray(target, int(n));
    }
    return s;
}
