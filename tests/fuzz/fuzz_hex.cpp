// Hex text to bytes: any text either converts or is refused whole, and what
// converts comes back as the same bytes through the text form.
#include "frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    bool ok = false;
    const QByteArray bytes = GetByteArrForHexString(text, QStringLiteral(" "), &ok);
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
