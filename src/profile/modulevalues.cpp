/*
 * Turns the raw 16-bit values of the module's registers into text and JSON and back, and says
 * which values are accepted. The ValueKind picks the conversion: tenths of a degree in two's
 * complement, plain numbers, or an index into the lists of rates, parities and stop bits.
 * parseValueJson checks the JSON type and then passes the value on as text to parseValueText, so
 * the ranges are checked in one place. Ranges and write permission come from the register table,
 * which keeps the refusals in step with it.
 */
#include "modulevalues.h"

#include "moduleregisters.h"

#include "valuecodec.h"

#include <QStringList>

#include <cmath>
#include <iterator>

namespace {

// The module's ranges, as its register table documents them: the profiles
// and kt60ctl keep to them.
const RegisterDescription &kOffsetRange = describe(ModuleRegister::Offset1);
const RegisterDescription &kAddressRange = describe(ModuleRegister::Address);
const auto &kParityNames = kModuleParities;
const auto &kStopNames = kModuleStopBits;
// The stop-bit list's entries as JSON numbers.
constexpr double kStopNumbers[] = {1.0, 1.5, 2.0};
// The raw stop-bit value indexes both lists, so an entry added to one must be added to the other
// at the same place; this checks the length, not the order.
static_assert(std::size(kStopNumbers) == kModuleStopBits.size());

// The index found is the raw register value, so the order of the names matters. Case is ignored;
// -1 means no such name.
template<size_t N>
int indexOfName(const std::array<const char *, N> &names, const QString &text)
{
    for (size_t i = 0; i < N; ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QString unknownIndex(quint16 raw)
{
    return QStringLiteral("unknown (%1)").arg(raw);
}

// Returns false for the caller to pass on. A null why is allowed and drops the message. A value
// that cannot be written gets its own wording, since no range would help there.
bool refuse(const ModuleValue &value, QString *why)
{
    if (why) {
        *why = value.writable ? QStringLiteral("%1 must be %2").arg(value.name, acceptedValues(value.kind))
                              : QStringLiteral("%1 cannot be written").arg(value.name);
    }
    return false;
}

// A JSON number as the text it was written as, for the text readers.
QString numberText(double d)
{
    // The shortest text that reads back as the same double: 0.1 becomes "0.1" and not a long row
    // of digits that the tenths reader would have to judge.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// The register's row in the profiles' and kt60ctl's terms.
ModuleValue valueOf(ModuleRegister reg, ValueKind kind)
{
    const RegisterDescription &row = describe(reg);
    return ModuleValue{QLatin1String(row.name), registerNumber(reg), kind, row.writable};
}

} // namespace

// Built on the first call and not changed afterwards, so the pointers findModuleValue gives out
// stay valid.
const QVector<ModuleValue> &moduleValues()
{
    using K = ValueKind;
    using R = ModuleRegister;
    static const QVector<ModuleValue> kValues = {
        valueOf(R::Channel1, K::Temperature),
        valueOf(R::Channel2, K::Temperature),
        valueOf(R::Offset1, K::Offset),
        valueOf(R::Offset2, K::Offset),
        valueOf(R::Board, K::Temperature),
        valueOf(R::Id, K::Unsigned),
        valueOf(R::Address, K::Address),
        valueOf(R::Rate, K::Rate),
        valueOf(R::Parity, K::Parity),
        valueOf(R::StopBits, K::StopBits),
    };
    return kValues;
}

// The name must match exactly, case included; an unknown one gives null, which the caller has to
// check.
const ModuleValue *findModuleValue(const QString &name)
{
    for (const ModuleValue &v : moduleValues()) {
        if (v.name == name)
            return &v;
    }
    return nullptr;
}

// Keeps the order of kModuleRates, as the position in the list is what the rate register holds.
const QVector<int> &moduleRates()
{
    static const QVector<int> kList(kModuleRates.begin(), kModuleRates.end());
    return kList;
}

int moduleRateIndex(int rate)
{
    return rateIndex(rate);
}

// Concerns writing only: a module already set to 56000 is still shown with that rate by valueText
// and valueJson.
bool isWritableRate(int rate)
{
    // 43000 and 56000 are in the module's list, but no port of the tool
    // opens at them.
    return rateIndex(rate) >= 0 && rate != 43000 && rate != 56000;
}

QString valueText(ValueKind kind, quint16 raw)
{
    switch (kind) {
    case ValueKind::Temperature: {
        // The two bytes are joined as a signed number: 0xFFFB is -5, shown as -0.5 degrees. The
        // fault value is looked for only in temperatures; an offset is shown as the number it is.
        const int v = signedValue(quint8(raw >> 8), quint8(raw));
        return v == kTemperatureFault ? QStringLiteral("fault") : tenthsText(v);
    }
    case ValueKind::Offset:
        return tenthsText(signedValue(quint8(raw >> 8), quint8(raw)));
    case ValueKind::Unsigned:
    case ValueKind::Address:
        return QString::number(raw);
    case ValueKind::Rate:
        // A raw index past the end of the list comes from the module and not from the tool, so it
        // is shown as unknown with its number and not looked up.
        return raw < moduleRates().size() ? QString::number(moduleRates().at(raw)) : unknownIndex(raw);
    case ValueKind::Parity:
        return raw < kParityNames.size() ? QLatin1String(kParityNames[raw]) : unknownIndex(raw);
    case ValueKind::StopBits:
        return raw < kStopNames.size() ? QLatin1String(kStopNames[raw]) : unknownIndex(raw);
    }
    return QString();
}

// Follows valueText, but an index outside its list becomes JSON null. Dividing by 10.0 keeps the
// tenth: 235 gives 23.5.
QJsonValue valueJson(ValueKind kind, quint16 raw)
{
    switch (kind) {
    case ValueKind::Temperature: {
        const int v = signedValue(quint8(raw >> 8), quint8(raw));
        if (v == kTemperatureFault)
            return QStringLiteral("fault");
        return v / 10.0;
    }
    case ValueKind::Offset:
        return signedValue(quint8(raw >> 8), quint8(raw)) / 10.0;
    case ValueKind::Unsigned:
    case ValueKind::Address:
        return int(raw);
    case ValueKind::Rate:
        return raw < moduleRates().size() ? QJsonValue(moduleRates().at(raw)) : QJsonValue();
    case ValueKind::Parity:
        return raw < kParityNames.size() ? QJsonValue(QLatin1String(kParityNames[raw])) : QJsonValue();
    case ValueKind::StopBits:
        return raw < std::size(kStopNumbers) ? QJsonValue(kStopNumbers[raw]) : QJsonValue();
    }
    return QJsonValue();
}

// Fills either low and high or the choices, not both; acceptedValues tells the two forms apart by
// whether choices is empty.
AcceptedValues acceptedValueData(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Offset:
        return {tenthsText(kOffsetRange.low), tenthsText(kOffsetRange.high), {}};
    case ValueKind::Address:
        return {QString::number(kAddressRange.low), QString::number(kAddressRange.high), {}};
    case ValueKind::Rate: {
        QStringList rates;
        // Goes through the same check as the parser, so a message does not offer a rate that would
        // then be refused.
        for (const qint32 rate : kModuleRates) {
            if (isWritableRate(rate))
                rates << QString::number(rate);
        }
        return {QString(), QString(), rates};
    }
    case ValueKind::Parity:
        return {QString(), QString(), {QLatin1String(kParityNames[0]), QLatin1String(kParityNames[1]),
                                       QLatin1String(kParityNames[2])}};
    case ValueKind::StopBits:
        return {QString(), QString(), {QLatin1String(kStopNames[0]), QLatin1String(kStopNames[1]),
                                       QLatin1String(kStopNames[2])}};
    case ValueKind::Temperature:
    case ValueKind::Unsigned:
        break;
    }
    return {QStringLiteral("0"), QStringLiteral("65535"), {}};
}

QString acceptedValues(ValueKind kind)
{
    const AcceptedValues a = acceptedValueData(kind);
    if (a.choices.isEmpty())
        return QStringLiteral("%1 to %2").arg(a.low, a.high);
    // A long list is listed, a short one said in words.
    if (a.choices.size() > 3)
        return QStringLiteral("one of ") + a.choices.join(QLatin1Char(' '));
    // Three choices a, b and c read "a, b or c". The empty list has returned above, so there is a
    // last entry to take.
    return a.choices.mid(0, a.choices.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ")
           + a.choices.constLast();
}

// Writes outRaw only on success; after a refusal the caller's value is as it was.
bool parseValueText(const ModuleValue &value, const QString &text, quint16 &outRaw, QString *why)
{
    if (!value.writable)
        return refuse(value, why);
    int n = 0;
    switch (value.kind) {
    case ValueKind::Offset:
        // Offsets return from here and do not use the shared n < 0 check below, because a negative
        // number is a valid offset: -0.5 gives n = -5, stored as 65531.
        if (!parseTenths(text, n) || n < kOffsetRange.low || n > kOffsetRange.high)
            return refuse(value, why);
        outRaw = quint16(n);
        return true;
    case ValueKind::Address:
        if (!parseWholeNumber(text, kAddressRange.low, kAddressRange.high, n))
            return refuse(value, why);
        outRaw = quint16(n);
        return true;
    case ValueKind::Rate:
        if (!parseWholeNumber(text, 0, 1 << 30, n) || !isWritableRate(n))
            return refuse(value, why);
        // The register takes the rate's place in the list, not the rate itself.
        outRaw = quint16(moduleRateIndex(n));
        return true;
    case ValueKind::Parity:
        n = indexOfName(kParityNames, text.trimmed());
        break;
    case ValueKind::StopBits: {
        // "1", "1.0", "1.5", "2", "2.0": compared in tenths.
        int tenths = 0;
        // Steps of five tenths map to the index: 10, 15 and 20 give 0, 1 and 2. 12 fails the
        // remainder check and 25 the upper bound.
        if (parseTenths(text, tenths) && tenths % 5 == 0 && tenths >= 10 && tenths <= 20)
            n = (tenths - 10) / 5;
        else
            n = -1;
        break;
    }
    case ValueKind::Temperature:
    case ValueKind::Unsigned:
        n = -1;
        break;
    }
    // Reached by parity, stop bits and the kinds that have no text form to write; -1 is their
    // common mark for a refusal.
    if (n < 0)
        return refuse(value, why);
    outRaw = quint16(n);
    return true;
}

bool parseValueJson(const ModuleValue &value, const QJsonValue &json, quint16 &outRaw, QString *why)
{
    if (!value.writable)
        return refuse(value, why);
    switch (value.kind) {
    case ValueKind::Parity:
        // A parity has to be a string in JSON; a number is refused and not taken as the raw index.
        if (!json.isString())
            return refuse(value, why);
        return parseValueText(value, json.toString(), outRaw, why);
    case ValueKind::Address:
    case ValueKind::Rate: {
        // Whole numbers only: 9600.5 is no rate, and 7.0 is still 7.
        const double d = json.toDouble();
        if (!json.isDouble() || !std::isfinite(d) || d != std::floor(d))
            return refuse(value, why);
        return parseValueText(value, numberText(d), outRaw, why);
    }
    case ValueKind::Offset:
    case ValueKind::StopBits: {
        const double d = json.toDouble();
        if (!json.isDouble() || !std::isfinite(d))
            return refuse(value, why);
        return parseValueText(value, numberText(d), outRaw, why);
    }
    case ValueKind::Temperature:
    case ValueKind::Unsigned:
        break;
    }
    return refuse(value, why);
}
