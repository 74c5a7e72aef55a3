#include "simwave.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double SimWave::tenthsAt(std::chrono::milliseconds t) const
{
    if (!isMoving())
        return from;
    // The phase in [0, 1); a clock before the start counts back from it.
    const auto p = period.count();
    const double phase = double(((t.count() % p) + p) % p) / double(p);
    if (form == Form::Ramp)
        return from + (to - from) * phase;
    const double middle = (from + to) / 2.0;
    const double swing = (to - from) / 2.0;
    return middle + swing * std::sin(2.0 * kPi * phase);
}
