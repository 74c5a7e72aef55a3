#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// The module's registers by the names the command line and the settings
// profiles give them ("ch1", "offset1", "rate" ...): which register, how its
// value is written for people and for scripts, and which values a setting
// takes when it is written.

enum class ValueKind {
    Temperature, // signed tenths of a degree; F800 is a sensor fault
    Offset,      // signed tenths of a degree; written within -12.8 to 12.7
    Unsigned,    // 0..65535 in decimal
    Address,     // a station address; written within 1 to 247
    Rate,        // an index into the module's rate list
    Parity,      // 0 none, 1 odd, 2 even
    StopBits,    // 0 one, 1 one and a half, 2 two
};

struct ModuleValue
{
    QString name;
    quint16 reg = 0;
    ValueKind kind = ValueKind::Unsigned;
    bool writable = false;
};

// Every named register, in the order they are listed to the user.
const QVector<ModuleValue> &moduleValues();
// nullptr when there is no such name.
const ModuleValue *findModuleValue(const QString &name);

// The register value for people: "23.5", "fault", "none", "9600", "1.5". An
// index the module's lists lack is "unknown (13)".
QString valueText(ValueKind kind, quint16 raw);
// The same for scripts: 23.5, "fault", "none", 9600, 1.5; an index the lists
// lack is null.
QJsonValue valueJson(ValueKind kind, quint16 raw);

// A value to write, read from text ("1.5", "none", "19200") or from JSON (as
// valueJson writes it). False, with why naming the setting and what it
// takes, for a value the setting does not take or a setting that cannot be
// written.
bool parseValueText(const ModuleValue &value, const QString &text, quint16 &outRaw, QString *why);
bool parseValueJson(const ModuleValue &value, const QJsonValue &json, quint16 &outRaw, QString *why);

// What the setting takes, for messages and help: "-12.8 to 12.7".
QString acceptedValues(ValueKind kind);

// The same as data, for a caller that says it in its own language: a range
// from low to high, or, when choices is not empty, one of the choices.
struct AcceptedValues
{
    QString low;
    QString high;
    QStringList choices;
};
AcceptedValues acceptedValueData(ValueKind kind);

// The module's rate list of register 0003: index to bit/s.
const QVector<int> &moduleRates();
// Index of rate in the module's list, -1 when it has none.
int moduleRateIndex(int rate);
// A rate the module may be set to: in its list, and one the tool's serial
// ports can be opened at afterwards (43000 and 56000 are in the list but no
// port of the tool takes them; the window never leaves 43000 selected either).
bool isWritableRate(int rate);
