#pragma once

#include <QtGlobal>

#include <array>

// The module's rate list, in the order of its rate register (0003): the
// register's value is an index of this table. The port panel's and the rate
// panel's lists show it too.
inline constexpr std::array<qint32, 12> kModuleRates = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200,
};

// The index of rate in the table, -1 when it has none.
constexpr int rateIndex(qint32 rate)
{
    for (std::size_t i = 0; i < kModuleRates.size(); ++i) {
        if (kModuleRates[i] == rate)
            return int(i);
    }
    return -1;
}
