/*
 * Pairs each baud rate with its library code and searches the table in both directions. Both
 * lookups call InitPortTables first, which fills the table once and afterwards returns at once.
 */
#include "global.h"

#include <QString>

namespace Global {

namespace {

constexpr int kRateCount = 20;

struct RateEntry {
    QString text;
    qint32 code = 0;
};

RateEntry PortTable[kRateCount];
bool TablesReady = false;

} // namespace

void InitPortTables()
{
    if (TablesReady)
        return;
    // The position is the code, so the order must not change: 9600 stands at index 12, the default
    // BaudCode of the port settings.
    static const char *const kRates[kRateCount] = {
        "50",   "75",   "110",   "134",   "150",   "300",    "600",    "1200",   "1800",   "2400",
        "4800", "7200", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600",
    };
    for (int i = 0; i < kRateCount; ++i) {
        PortTable[i].text = QString::fromLatin1(kRates[i]);
        PortTable[i].code = i;
    }
    TablesReady = true;
}

qint32 LookupBaudCode(qint32 rate)
{
    // A lookup before the first port object exists still finds the table.
    InitPortTables();
    for (const RateEntry &entry : PortTable) {
        if (entry.text.toInt() == rate)
            return entry.code;
    }
    return -1;
}

qint32 BaudOfCode(qint32 code)
{
    InitPortTables();
    for (const RateEntry &entry : PortTable) {
        if (entry.code == code)
            return entry.text.toInt();
    }
    return 0;
}

} // namespace Global
