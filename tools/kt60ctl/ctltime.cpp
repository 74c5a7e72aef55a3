#include "ctltime.h"

#include <QDateTime>

#ifdef Q_OS_UNIX
#include <ctime>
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
    // The zone is asked anew each time, as QDateTime asks it: a watch that
    // runs while the system's zone is changed follows it.
    tzset();
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    if (localtime_r(&t, &local) && local.tm_year + 1900 >= 0 && local.tm_year + 1900 <= 9999) {
        const long offset = local.tm_gmtoff;
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        // Digit by digit: printf's formatting costs more than the rest of a row.
        char text[29];
        char *p = text;
        const auto put = [&p](long value, int digits) {
            for (int i = digits - 1; i >= 0; --i, value /= 10)
                p[i] = char('0' + value % 10);
            p += digits;
        };
        put(local.tm_year + 1900, 4);
        *p++ = '-';
        put(local.tm_mon + 1, 2);
        *p++ = '-';
        put(local.tm_mday, 2);
        *p++ = 'T';
        put(local.tm_hour, 2);
        *p++ = ':';
        put(local.tm_min, 2);
        *p++ = ':';
        put(local.tm_sec, 2);
        *p++ = '.';
        put(millis, 3);
        *p++ = offset < 0 ? '-' : '+';
        put(minutes / 60 % 100, 2);
        *p++ = ':';
        put(minutes % 60, 2);
        return QString::fromLatin1(text, int(p - text));
    }
#endif
    return qtIsoLocalTime(msecsSinceEpoch);
}
