/*
 * Turns typed station lists into addresses and back. parse splits the text at commas, then at
 * hyphens, checks each end with number and expands ranges into a local vector; the caller's list
 * is replaced only once the whole text has passed, and each rejection leaves through refuse. text
 * goes the other way and folds runs of consecutive addresses.
 */
#include "stationlist.h"

namespace StationList {

namespace {

bool number(const QString &text, int &out)
{
    const QString t = text.trimmed();
    // Five digits at most keep toInt far from overflow, yet let 300 through, so that parse can
    // name it as too high.
    if (t.isEmpty() || t.size() > 5)
        return false;
    for (const QChar c : t) {
        if (!c.isDigit())
            return false;
    }
    out = t.toInt();
    return true;
}

bool refuse(QString *why, const QString &message)
{
    if (why)
        *why = message;
    return false;
}

} // namespace

bool parse(const QString &text, QVector<quint8> &out, QString *why)
{
    QVector<quint8> stations;
    if (text.trimmed().isEmpty())
        return refuse(why, QStringLiteral("no station given"));
    for (const QString &item : text.split(QLatin1Char(','))) {
        const QStringList ends = item.split(QLatin1Char('-'));
        int first = 0;
        int last = 0;
        // An empty item, as in "1,,2", arrives as one empty end, which number turns away; "1-2-3"
        // has three ends.
        if (ends.size() > 2 || !number(ends.first(), first) || (ends.size() == 2 && !number(ends.last(), last)))
            return refuse(why, QStringLiteral("'%1' is no station or range of stations").arg(item.trimmed()));
        if (ends.size() == 1)
            last = first;
        if (first == 0 || last == 0)
            return refuse(why, QStringLiteral("station 0 reaches every module; list stations %1 to %2")
                                   .arg(kFirst).arg(kLast));
        if (first > kLast || last > kLast)
            return refuse(why, QStringLiteral("station %1 is above %2").arg(std::max(first, last)).arg(kLast));
        if (first > last)
            return refuse(why, QStringLiteral("'%1' runs backwards").arg(item.trimmed()));
        for (int s = first; s <= last; ++s) {
            // Overlaps keep the first place: "3,1-4" gives 3, 1, 2, 4.
            if (!stations.contains(quint8(s)))
                stations.append(quint8(s));
        }
    }
    out = stations;
    return true;
}

QString text(const QVector<quint8> &stations)
{
    QStringList items;
    for (int i = 0; i < stations.size();) {
        int j = i;
        while (j + 1 < stations.size() && stations.at(j + 1) == stations.at(j) + 1)
            ++j;
        // A run of two stays apart: 1, 2, 3, 5, 6 becomes "1-3,5,6".
        if (j - i >= 2) {
            items << QStringLiteral("%1-%2").arg(stations.at(i)).arg(stations.at(j));
        } else {
            for (int k = i; k <= j; ++k)
                items << QString::number(stations.at(k));
        }
        i = j + 1;
    }
    return items.join(QLatin1Char(','));
}

} // namespace StationList
