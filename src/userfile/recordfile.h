#pragma once

#include "userfileerror.h"

#include <QByteArray>
#include <QString>

// A file that grows by whole lines as a recording goes on, on the user's
// word: a regular file or a new one, emptied when opened. Each append is
// handed to the system at once, so that a program that is killed loses at
// most the lines under way. An append that fails (a full disk, a file grown
// to the system's limit) cuts the file back to the lines before it and
// closes it: the file never ends in part of a line.
class RecordFile
{
public:
    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    UserFileError open(const QString &path);
    // lines ends with a line end.
    UserFileError append(const QByteArray &lines);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    // True when the open file's name has gone from every folder (deleted
    // under the recording): what is appended reaches no one.
    bool isDeleted() const;

private:
    int m_fd = -1;
    QString m_path;
    qint64 m_size = 0;
};
