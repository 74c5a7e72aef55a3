/*
 * Draws percent chances, bounded integers, bytes and normal values from one Mersenne Twister,
 * which the constructor seeds.
 */
#include "simdice.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

SimDice::SimDice(unsigned seed, Stream stream, unsigned module)
{
    std::seed_seq sequence{seed, unsigned(stream), module};
    m_engine.seed(sequence);
}

bool SimDice::chance(int percent)
{
    // A percent of 0 or less throws no dice, so the stream does not move on.
    return percent > 0 && int(m_engine() % 100) < percent;
}

int SimDice::between(int low, int high)
{
    // The full int range wraps span to 0, and the raw draw serves as it is; between(10, 14) has
    // span 5, so a draw of 7 gives 12.
    const quint32 span = quint32(high - low) + 1;
    return low + int(span == 0 ? m_engine() : m_engine() % span);
}

char SimDice::byte()
{
    return char(m_engine() & 0xFF);
}

double SimDice::gaussian()
{
    // Box-Muller gives two values from two uniform ones; the second waits.
    if (m_hasSpare) {
        m_hasSpare = false;
        return m_spare;
    }
    // In (0, 1): the logarithm never sees 0.
    const double u1 = (double(m_engine()) + 0.5) / 4294967296.0;
    const double u2 = (double(m_engine()) + 0.5) / 4294967296.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * kPi * u2;
    m_spare = r * std::sin(angle);
    m_hasSpare = true;
    return r * std::cos(angle);
}
