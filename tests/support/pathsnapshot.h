#pragma once

#include <QByteArray>
#include <QString>

// What stands at a path, down to the nanosecond of its last change: a test
// takes one before and after, and equal snapshots mean nothing was touched.
// A link is taken as a link, not as what it leads to.
struct PathSnapshot {
    bool exists = false;
    QByteArray content; // a file's bytes, a folder's sorted names, a link's target
    qint64 mtimeNs = 0;
    unsigned mode = 0;

    static PathSnapshot of(const QString &path);
    bool operator==(const PathSnapshot &o) const
    {
        return exists == o.exists && content == o.content && mtimeNs == o.mtimeNs && mode == o.mode;
    }
    bool operator!=(const PathSnapshot &o) const { return !(*this == o); }
};
