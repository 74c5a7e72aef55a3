#include "ctltime.h"

#include <QDateTime>

#ifdef Q_OS_UNIX
#include <cstring>
#include <ctime>
#include <limits>
#endif

namespace {

QString qtIsoLocalTime(qint64 msecsSinceEpoch)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    const int offset = t.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString isoLocalTime(qint64 msecsSinceEpoch)
{
#ifdef Q_OS_UNIX
    const qint64 seconds = msecsSinceEpoch >= 0 ? msecsSinceEpoch / 1000 : -((999 - msecsSinceEpoch) / 1000);
    const int millis = int(msecsSinceEpoch - seconds * 1000);
    // The zone is asked anew, and the local time worked out, once for each
    // second of the clock: a watch that runs while the system's zone is
    // changed follows it, without a look at the zone file for every row
    // (QDateTime looks twice). The text is made digit by digit: printf's
    // formatting costs more than the rest of a row.
    static qint64 doneFor = std::numeric_limits<qint64>::min();
    // yyyy-MM-ddTHH:mm:ss.zzz+HH:MM, the milliseconds filled in each time
    static char text[29];
    static bool inRange = false;
    const auto put = [](char *p, long value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            p[i] = char('0' + value % 10);
    };
    if (seconds != doneFor) {
        doneFor = seconds;
        tzset();
        const std::time_t t = std::time_t(seconds);
        std::tm local{};
        inRange = localtime_r(&t, &local) && local.tm_year + 1900 >= 0 && local.tm_year + 1900 <= 9999;
        if (inRange) {
            const long offset = local.tm_gmtoff;
            const long minutes = (offset < 0 ? -offset : offset) / 60;
            std::memcpy(text, "0000-00-00T00:00:00.000+00:00", sizeof text);
            put(text, local.tm_year + 1900, 4);
            put(text + 5, local.tm_mon + 1, 2);
            put(text + 8, local.tm_mday, 2);
            put(text + 11, local.tm_hour, 2);
            put(text + 14, local.tm_min, 2);
            put(text + 17, local.tm_sec, 2);
            text[23] = offset < 0 ? '-' : '+';
            put(text + 24, minutes / 60 % 100, 2);
            put(text + 27, minutes % 60, 2);
        }
    }
    if (inRange) {
        put(text + 20, millis, 3);
        return QString::fromLatin1(text, int(sizeof text));
    }
#endif
    return qtIsoLocalTime(msecsSinceEpoch);
}
