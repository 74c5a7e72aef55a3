#include "tick.h"

#include <chrono>

quint32 systemTick()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Only the low 32 bits count; comparisons are by difference modulo 2^32.
    return static_cast<quint32>(static_cast<quint64>(ms));
}
