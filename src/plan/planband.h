#pragma once

#include <QJsonObject>
#include <QString>

// A band a temperature must lie in: a reference and a tolerance either side,
// or a low and a high end, both ends belonging to it. Degrees.
struct PlanBand
{
    double low = 0;
    double high = 0;
    bool fromReference = false;
    double reference = 0;
    double tolerance = 0;

    // A reading in the module's tenths; the sensor fault is outside every band.
    bool holds(qint16 tenths, bool fault) const;
    // As the plan gave it: {"reference": 23.5, "tolerance": 0.5} or {"low": .., "high": ..}.
    QJsonObject json() const;
    // "23.5 ± 0.5", "18.0 to 21.0"
    QString text() const;

    // Reads the band's fields from object; false with why (naming the field
    // under prefix, "steps[3].ch1.") when one is missing, unknown or bad.
    // known: the other fields object may hold besides the band's.
    static bool read(const QJsonObject &object, const QString &prefix, const QStringList &known, PlanBand *band,
                     QString *field, QString *why);
};
