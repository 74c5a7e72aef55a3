/*
 * Draws each reply's fate from four dice that share a seed but run on separate streams.
 */
#include "simfaults.h"

SimFaults::SimFaults(const Settings &settings)
    : m_settings(settings),
      m_drop(settings.seed, SimDice::kDrop),
      m_badCrc(settings.seed, SimDice::kBadCrc),
      m_late(settings.seed, SimDice::kLate),
      m_lateBy(settings.seed, SimDice::kLateBy)
{
}

SimFaults::Fate SimFaults::next()
{
    Fate fate;
    // A drop does not skip the throws below, so it shifts no later fate. m_lateBy moves on only
    // when lateness strikes.
    fate.drop = m_drop.chance(m_settings.dropPercent);
    fate.badCrc = m_badCrc.chance(m_settings.badCrcPercent);
    if (m_late.chance(m_settings.latePercent))
        fate.late = std::chrono::milliseconds(
            m_lateBy.between(int(m_settings.lateMin.count()), int(m_settings.lateMax.count())));
    return fate;
}
