#pragma once

#include "simdice.h"

#include <chrono>

// What the line does to each reply the modules give: leave it unsent, spoil
// its CRC, hold it back. Each of these throws its own dice once per reply
// while it is asked for, so the n-th reply's fate depends only on the seed,
// n and the settings of that one fault.
class SimFaults
{
public:
    struct Settings
    {
        int dropPercent = 0;
        int badCrcPercent = 0;
        int latePercent = 0;                  // replies held back by a random time
        std::chrono::milliseconds lateMin{0}; // that time, from lateMin to lateMax
        std::chrono::milliseconds lateMax{0};
        unsigned seed = 1;
    };

    struct Fate
    {
        bool drop = false;
        bool badCrc = false;
        std::chrono::milliseconds late{0}; // on top of the fixed delay
    };

    explicit SimFaults(const Settings &settings);

    // The fate of the next reply.
    Fate next();

private:
    Settings m_settings;
    SimDice m_drop;
    SimDice m_badCrc;
    SimDice m_late;
    SimDice m_lateBy;
};
