#pragma once

#include <QtGlobal>

#include <array>

// The rates of the port panel's list and of the module's rate list, in the
// order of the module's rate register: its value is an index of this table.
inline constexpr std::array<qint32, 12> kWindowRates = {
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200,
};

// The index of rate in the table, -1 when it has none.
constexpr int rateIndex(qint32 rate)
{
    for (std::size_t i = 0; i < kWindowRates.size(); ++i) {
        if (kWindowRates[i] == rate)
            return int(i);
    }
    return -1;
}
