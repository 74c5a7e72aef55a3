#pragma once

#include "userfileerror.h"

#include <QByteArray>
#include <QString>

// The files the tool reads and writes on the user's word. A path must name a
// regular file, also through links, or nothing yet (then it is made). A
// folder, a named pipe, a device, a socket or a link that leads nowhere is
// refused before anything is opened: opening a pipe waits for its writer,
// reading a device may never end, and putting a file in place of a device
// (as a rename does) replaces the device.
class UserFile
{
public:
    // The bound of what is read: a profile has a few hundred bytes.
    static constexpr qint64 kReadLimit = 1 << 20;

    // What stands at path, from its type alone (nothing is opened): no
    // error for a regular file or nothing at all; *missing says which.
    static UserFileError standing(const QString &path, bool *missing = nullptr);
    // As standing(), but nothing at path is the system's "no such file".
    static UserFileError checkForReading(const QString &path);
    // As standing(), and a new file's folder must be there.
    static UserFileError checkForWriting(const QString &path);

    // The whole file, when it has at most limit bytes.
    static UserFileError read(const QString &path, QByteArray *data, qint64 limit = kReadLimit);
    // Puts data in place of the file at path, or as a new file: written
    // beside it under another name, handed to the disk and renamed over it,
    // so that a failure leaves what was there. A link to a regular file
    // stays, and the file it leads to is replaced.
    static UserFileError write(const QString &path, const QByteArray &data);
};
