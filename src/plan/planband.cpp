/*
 * Reads a band of degrees from JSON, writes it back as JSON or text, and tells whether a reading
 * lies within it. read() accepts either reference and tolerance or low and high, and fills low and
 * high in both cases, so holds() needs only the ends. fromReference keeps which form was given,
 * and json() and text() answer in that form.
 */
#include "planband.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

// The register's range in degrees.
constexpr double kLowest = -3276.8;
// The ends of a qint16 counted in tenths, -32768 and 32767.
constexpr double kHighest = 3276.7;
// Readings are tenths; a limit given with more digits is met within this.
constexpr double kSlack = 1e-6;

bool readDegrees(const QJsonObject &object, const QString &name, double low, double high, double *out,
                 QString *why)
{
    // Undefined means the key is absent; a null or a string is present and gets the message about
    // degrees instead.
    const QJsonValue v = object.value(name);
    if (v.isUndefined()) {
        *why = QStringLiteral("missing");
        return false;
    }
    const double d = v.toDouble(std::nan(""));
    if (!v.isDouble() || !std::isfinite(d) || d < low || d > high) {
        *why = QStringLiteral("must be degrees from %1 to %2").arg(low).arg(high);
        return false;
    }
    *out = d;
    return true;
}

} // namespace

bool PlanBand::holds(qint16 tenths, bool fault) const
{
    if (fault)
        return false;
    const double t = tenths / 10.0;
    // Both ends belong to the band. The slack makes up for binary rounding: 0.7 + 0.1 comes out
    // just below 0.8, and a reading of 8 tenths would otherwise miss it.
    return t >= low - kSlack && t <= high + kSlack;
}

QJsonObject PlanBand::json() const
{
    // The derived ends are left out, since read() refuses both forms together.
    if (fromReference)
        return {{QStringLiteral("reference"), reference}, {QStringLiteral("tolerance"), tolerance}};
    return {{QStringLiteral("low"), low}, {QStringLiteral("high"), high}};
}

QString PlanBand::text() const
{
    if (fromReference)
        return QStringLiteral("%1 ± %2").arg(reference, 0, 'f', 1).arg(tolerance, 0, 'f', 1);
    return QStringLiteral("%1 to %2").arg(low, 0, 'f', 1).arg(high, 0, 'f', 1);
}

bool PlanBand::read(const QJsonObject &object, const QString &prefix, const QStringList &known, PlanBand *band,
                    QString *field, QString *why)
{
    // field and why must not be null.
    const auto refuse = [&](const QString &name, const QString &reason) {
        *field = prefix + name;
        *why = reason;
        return false;
    };
    // Unknown keys come first, so a misspelt "tolerence" is refused by its own name and not as a
    // missing tolerance. known lists the other fields the caller allows in this object.
    for (auto it = object.begin(); it != object.end(); ++it) {
        static const QStringList kBand = {QStringLiteral("reference"), QStringLiteral("tolerance"),
                                          QStringLiteral("low"), QStringLiteral("high")};
        if (!kBand.contains(it.key()) && !known.contains(it.key()))
            return refuse(it.key(), QStringLiteral("is no field here"));
    }
    // One key chooses the form, and its missing partner is then reported: "low" alone is refused
    // with "high" as missing.
    const bool reference = object.contains(QStringLiteral("reference")) || object.contains(QStringLiteral("tolerance"));
    const bool ends = object.contains(QStringLiteral("low")) || object.contains(QStringLiteral("high"));
    if (reference && ends)
        return refuse(QStringLiteral("low"), QStringLiteral("a band is reference and tolerance, or low and high, "
                                                            "not both"));
    if (!reference && !ends)
        return refuse(QStringLiteral("reference"), QStringLiteral("missing: a band is reference and tolerance, or "
                                                                  "low and high"));
    // Filled apart, so a refusal leaves *band untouched.
    PlanBand b;
    QString reason;
    if (reference) {
        b.fromReference = true;
        if (!readDegrees(object, QStringLiteral("reference"), kLowest, kHighest, &b.reference, &reason))
            return refuse(QStringLiteral("reference"), reason);
        if (!readDegrees(object, QStringLiteral("tolerance"), 0, kHighest - kLowest, &b.tolerance, &reason))
            return refuse(QStringLiteral("tolerance"), reason);
        // Not cut to the register's range: 3276 ± 5 gives a high of 3281, which no reading
        // reaches.
        b.low = b.reference - b.tolerance;
        b.high = b.reference + b.tolerance;
    } else {
        if (!readDegrees(object, QStringLiteral("low"), kLowest, kHighest, &b.low, &reason))
            return refuse(QStringLiteral("low"), reason);
        if (!readDegrees(object, QStringLiteral("high"), kLowest, kHighest, &b.high, &reason))
            return refuse(QStringLiteral("high"), reason);
        if (b.low > b.high)
            return refuse(QStringLiteral("high"), QStringLiteral("is below low (%1)").arg(b.low));
    }
    *band = b;
    return true;
}
