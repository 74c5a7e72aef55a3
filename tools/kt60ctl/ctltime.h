#pragma once

#include <QString>

// Local time, ISO 8601 with milliseconds and the offset from UTC, as
// "2024-03-31T03:00:00.000+02:00": the text QDateTime gives for the instant,
// made without its cost, for the watch's every row. The zone is looked up
// again for each new second of the clock, not for every call.
QString isoLocalTime(qint64 msecsSinceEpoch);
