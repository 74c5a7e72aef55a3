#pragma once

#include <QtGlobal>

// Module Global: the rate table of the serial library (rate text and code).
namespace Global {

void InitPortTables();
// Code of the first table entry equal to rate, -1 when none is.
qint32 LookupBaudCode(qint32 rate);
// Rate in bit/s of a library rate code, 0 for a code outside the table.
qint32 BaudOfCode(qint32 code);

} // namespace Global
