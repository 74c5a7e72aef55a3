// Hex text to bytes: any text either converts or is refused whole, and what
// converts comes back as the same bytes through the text form.
#include "frame.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

// A second reading of the text, piece by piece with Qt's own number reader:
// leading zeros dropped, at most two hex digits left.
bool readApart(const QString &text, QByteArray &out)
{
    static const QString kHexDigits = QStringLiteral("0123456789abcdefABCDEF");
    for (const QString &piece : text.trimmed().split(QLatin1Char(' '))) {
        if (piece.isEmpty())
            return false;
        for (QChar c : piece) {
            if (!kHexDigits.contains(c))
                return false;
        }
        qsizetype zeros = 0;
        while (zeros < piece.size() && piece.at(zeros) == QLatin1Char('0'))
            ++zeros;
        const QString digits = piece.mid(zeros);
        if (digits.size() > 2)
            return false;
        out.append(static_cast<char>(digits.isEmpty() ? 0 : digits.toUInt(nullptr, 16)));
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool ok = false;
    const QByteArray bytes = GetByteArrForHexString(text, QStringLiteral(" "), &ok);
    QByteArray apart;
    const bool apartOk = readApart(text, apart);
    if (ok != apartOk || (ok && apart != bytes))
        std::abort();
    if (!ok) {
        if (!bytes.isEmpty())
            std::abort();
        bool completed = true;
        if (!CompleteRequest(text, &completed).isEmpty() || completed)
            std::abort();
        return 0;
    }

    const QString shown = GetHEXString(bytes);
    if (shown.size() != bytes.size() * 3 - 1)
        std::abort();
    bool again = false;
    if (GetByteArrForHexString(shown, QStringLiteral(" "), &again) != bytes || !again)
        std::abort();

    bool completed = false;
    const QByteArray frame = CompleteRequest(text, &completed);
    if (!completed || frame.size() != bytes.size() + 2 || !frame.startsWith(bytes))
        std::abort();
    if (frame.size() >= 3 && !CheckCRC(frame, static_cast<int>(frame.size())))
        std::abort();
    return 0;
}
