#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

// Every kind of thing a user may name where the tool wants a file, made in a
// folder of the test's own. The device is a pseudo-terminal, never a system
// device: a tool that wrongly wrote over it could replace /dev/null or
// /dev/full, while nothing can be put in /dev/pts.
class FileKinds
{
public:
    // The kinds by name: "regular" (a file), "new" (nothing
    // there, in a folder that is), "folder", "named pipe", "terminal" (the
    // pseudo-terminal's own path), "socket", "link to a terminal", "link
    // that leads nowhere", "link to a regular file", "oversized".
    static QStringList kinds();
    // The kinds a file may be: read, written or both.
    static bool isFile(const QString &kind);

    explicit FileKinds(const QString &folder);
    ~FileKinds();
    FileKinds(const FileKinds &) = delete;
    FileKinds &operator=(const FileKinds &) = delete;

    // Makes kind at folder/name and gives its path; empty, with a warning,
    // when it cannot. A regular file holds bytes; "oversized" holds them
    // padded with blanks to one byte over a mebibyte.
    QString make(const QString &kind, const QString &name = QStringLiteral("target"),
                 const QByteArray &bytes = content());
    // What "regular" holds.
    static QByteArray content();
    // Ends a wait on what make() made: the pipe gets a writer and a reader
    // (opened and closed), the terminal hangs up. Safe from another thread.
    void release();

private:
    QString m_folder;
    QString m_pipe;
    std::atomic<int> m_ptyMaster{-1};
    int m_socket = -1;
};
