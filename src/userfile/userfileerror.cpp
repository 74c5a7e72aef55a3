/*
 * Builds the reason why a user's file was refused or failed and turns it into text, translated for
 * the window or in English for the command line. The two factories store the one number their kind
 * needs, an error number or a limit. Both text methods try the table of fixed reasons first and
 * turn to the stored number only for the kinds that carry one. An error that stands for no failure
 * gives an empty string in both.
 */
#include "userfileerror.h"

#include <cerrno>
#include <clocale>
#include <cstring>

#include <locale.h>

namespace {

// The system's reasons a user's file meets, in the words of the C library's
// own Chinese. Others are named by their number.
struct SystemReason
{
    int errorNumber;
    const char *text;
};

// The texts are only marked for translation here, as the table is a compile-time constant;
// reason() translates the matching one at each call, under the same context name.
constexpr SystemReason kSystemReasons[] = {
    {ENOSPC, QT_TRANSLATE_NOOP("UserFileError", "设备上没有空间")},
    {EDQUOT, QT_TRANSLATE_NOOP("UserFileError", "超出磁盘限额")},
    {EFBIG, QT_TRANSLATE_NOOP("UserFileError", "文件过大")},
    {EIO, QT_TRANSLATE_NOOP("UserFileError", "输入/输出错误")},
    {EACCES, QT_TRANSLATE_NOOP("UserFileError", "权限不够")},
    {EPERM, QT_TRANSLATE_NOOP("UserFileError", "不允许的操作")},
    {EROFS, QT_TRANSLATE_NOOP("UserFileError", "只读文件系统")},
    {ENOENT, QT_TRANSLATE_NOOP("UserFileError", "没有那个文件或目录")},
    {ENOTDIR, QT_TRANSLATE_NOOP("UserFileError", "不是目录")},
    {EISDIR, QT_TRANSLATE_NOOP("UserFileError", "是一个目录")},
    {ENAMETOOLONG, QT_TRANSLATE_NOOP("UserFileError", "文件名过长")},
    {ELOOP, QT_TRANSLATE_NOOP("UserFileError", "符号连接的层数过多")},
    {EBUSY, QT_TRANSLATE_NOOP("UserFileError", "设备或资源忙")},
    {EMFILE, QT_TRANSLATE_NOOP("UserFileError", "打开的文件过多")},
    {ENOMEM, QT_TRANSLATE_NOOP("UserFileError", "无法分配内存")},
    {EXDEV, QT_TRANSLATE_NOOP("UserFileError", "无效的跨设备链接")},
    {ETXTBSY, QT_TRANSLATE_NOOP("UserFileError", "文本文件忙")},
};

// The limit as a person reads it: "1 MiB", "64 KiB", "100 字节".
QString limitText(qint64 limit, const QString &bytes)
{
    // Only exact multiples take a larger unit, so a limit is never rounded: 1048576 gives "1 MiB",
    // 65536 gives "64 KiB", and 1536 stays in bytes. The lower bound keeps 0 from passing as a
    // multiple.
    if (limit >= (1 << 20) && limit % (1 << 20) == 0)
        return QStringLiteral("%1 MiB").arg(limit >> 20);
    if (limit >= 1024 && limit % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(limit >> 10);
    return QStringLiteral("%1 %2").arg(limit).arg(bytes);
}

} // namespace

UserFileError UserFileError::system(int errorNumber)
{
    UserFileError e(Kind::System);
    // A copy of the number, so a close() or unlink() made afterwards may change errno without
    // changing the reason.
    e.m_errorNumber = errorNumber;
    return e;
}

UserFileError UserFileError::tooLarge(qint64 limit)
{
    UserFileError e(Kind::TooLarge);
    e.m_limit = limit;
    return e;
}

// Null for None, TooLarge and System, which have no fixed text; both callers then go on to their
// own switch. The table is static, so the pointer stays valid after the return.
const UserFileError::KindReason *UserFileError::kindReason(Kind kind)
{
    // What stands at the path, in both languages.
    static const KindReason kReasons[] = {
        {Kind::Folder, QT_TRANSLATE_NOOP("UserFileError", "文件夹, 不是普通文件"), "a folder, not a regular file"},
        {Kind::NamedPipe, QT_TRANSLATE_NOOP("UserFileError", "命名管道, 不是普通文件"),
         "a named pipe, not a regular file"},
        {Kind::Device, QT_TRANSLATE_NOOP("UserFileError", "设备, 不是普通文件"), "a device, not a regular file"},
        {Kind::Socket, QT_TRANSLATE_NOOP("UserFileError", "套接字, 不是普通文件"), "a socket, not a regular file"},
        {Kind::OtherKind, QT_TRANSLATE_NOOP("UserFileError", "不是普通文件"), "not a regular file"},
        {Kind::DanglingLink, QT_TRANSLATE_NOOP("UserFileError", "指向不存在的文件的链接"), "a link to nothing"},
    };
    for (const KindReason &r : kReasons) {
        if (r.kind == kind)
            return &r;
    }
    return nullptr;
}

QString UserFileError::reason() const
{
    if (const KindReason *r = kindReason(m_kind))
        return QCoreApplication::translate("UserFileError", r->chinese);
    // Only None comes to the default: the other kinds were answered by the table or have a case
    // here.
    switch (m_kind) {
    case Kind::TooLarge:
        return tr("大于 %1 的上限").arg(limitText(m_limit, tr("字节")));
    case Kind::System:
        break;
    default:
        return QString();
    }
    for (const SystemReason &r : kSystemReasons) {
        if (r.errorNumber == m_errorNumber)
            return QCoreApplication::translate("UserFileError", r.text);
    }
    // A number outside the table is still shown, so the failure can be looked up.
    return tr("系统错误 %1").arg(m_errorNumber);
}

QString UserFileError::englishReason() const
{
    if (const KindReason *r = kindReason(m_kind))
        return QString::fromLatin1(r->english);
    switch (m_kind) {
    case Kind::TooLarge:
        return QStringLiteral("larger than the limit of %1").arg(limitText(m_limit, QStringLiteral("bytes")));
    case Kind::System:
        break;
    default:
        return QString();
    }
    // The C library's own words, whatever language the user's locale has.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // The locale is made once, on the first call, and kept. If it could not be made, the bare
    // number is given.
    if (c)
        return QString::fromLocal8Bit(::strerror_l(m_errorNumber, c));
    return QStringLiteral("error %1").arg(m_errorNumber);
}
