#pragma once

#include <QCoreApplication>
#include <QString>

// Why a file named by the user was not read or written: what stands at its
// path when that is no regular file, a size above the bound, or the system's
// error number. The reason is given in the window's language (Chinese, with
// its English translation) and in the English of the command line, which
// loads no translation.
class UserFileError
{
    Q_DECLARE_TR_FUNCTIONS(UserFileError)

public:
    enum class Kind {
        None,
        Folder,
        NamedPipe,
        Device,
        Socket,
        OtherKind,    // anything else that is no regular file
        DanglingLink, // a link that leads nowhere
        TooLarge,
        System,
    };

    UserFileError() = default;
    explicit UserFileError(Kind kind) : m_kind(kind) {}
    static UserFileError system(int errorNumber);
    static UserFileError tooLarge(qint64 limit);

    bool failed() const { return m_kind != Kind::None; }
    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errorNumber; }

    // "命名管道, 不是普通文件", "设备上没有空间", through tr().
    QString reason() const;
    // "a named pipe, not a regular file", "No space left on device".
    QString englishReason() const;

private:
    struct KindReason
    {
        Kind kind;
        const char *chinese; // through tr()
        const char *english;
    };
    static const KindReason *kindReason(Kind kind);

    Kind m_kind = Kind::None;
    int m_errorNumber = 0;
    qint64 m_limit = 0;
};
