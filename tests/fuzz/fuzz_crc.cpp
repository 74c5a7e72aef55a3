// CRC check: never reads past the array, agrees with GetCRC, and accepts
// exactly the frames whose last two bytes are the CRC of the rest.
#include "frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray frame(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const int n = static_cast<int>(frame.size());

    for (int nums : {n, n - 1, n + 1, 3, 2, 0, -1}) {
        const bool passed = CheckCRC(frame, nums);
        if (nums < 3 || nums > n) {
            if (passed)
                std::abort();
            continue;
        }
        quint8 crcL = 0;
        quint8 crcH = 0;
        GetCRC(frame, nums - 2, crcL, crcH);
        const bool expected = static_cast<quint8>(frame.at(nums - 2)) == crcL
                              && static_cast<quint8>(frame.at(nums - 1)) == crcH;
        if (passed != expected)
            std::abort();
    }

    // The frame completed with its own CRC always passes.
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(frame, n, crcL, crcH);
    QByteArray completed = frame;
    completed.append(static_cast<char>(crcL));
    completed.append(static_cast<char>(crcH));
    if (completed.size() >= 3 && !CheckCRC(completed, static_cast<int>(completed.size())))
        std::abort();
    return 0;
}
