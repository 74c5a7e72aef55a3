#pragma once

#include <QtGlobal>

#include <csignal>

#include <sys/resource.h>

// A disk that is full after so many bytes of a file, without root: the
// system's limit of a file's size (RLIMIT_FSIZE), with SIGXFSZ ignored, so
// that a write past it fails with EFBIG (a write across it is cut short)
// the way a full disk fails with ENOSPC. While the object lives the limit
// holds for every file this process writes, and for the processes it starts.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_ok = m_ok && apply(bytes);
    }
    ~FileSizeLimit()
    {
        if (m_ok)
            ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    bool isSet() const { return m_ok; }

    // The limit alone, for a child process about to start its program
    // (QProcess::setChildProcessModifier): an ignored signal stays ignored
    // across exec.
    static bool apply(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
            return false;
        limit.rlim_cur = rlim_t(bytes);
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_ok = false;
};
