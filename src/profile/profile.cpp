/*
 * Turns settings profiles into JSON text and back. Writing finds each setting's kind by name and
 * lets valueJson choose its JSON form; reading goes the opposite way through parseValueJson.
 * Reading works from the whole document inwards to the single settings and stops at the first
 * fault, so ok becomes true only after the last setting has passed.
 */
#include "profile.h"

#include "modulevalues.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

using Problem = ProfileReading::Problem;

// Starts from a fresh ProfileReading, so ok stays false and profile keeps its defaults. Field "id"
// with why "is 1.5; must be 0 to 65535" gives the error "id: is 1.5; must be 0 to 65535"; an empty
// field drops the prefix.
ProfileReading refused(Problem problem, const QString &field, const QString &why,
                       const QJsonValue &value = QJsonValue(QJsonValue::Undefined))
{
    ProfileReading r;
    r.problem = problem;
    r.value = value;
    r.field = field;
    r.error = field.isEmpty() ? why : field + QStringLiteral(": ") + why;
    return r;
}

} // namespace

QString jsonLiteral(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case QJsonValue::Double:
        // The shortest digits that read back as the same double, so 0.1 is shown as 0.1 and not
        // with a tail of rounding digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
    case QJsonValue::Object:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

// Qt hands out a JSON number as a double, so wholeness is tested against its floor: 5.0 passes,
// 5.5 does not. Both limits are included.
bool isJsonWholeNumber(const QJsonValue &v, double low, double high)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::floor(d) && d >= low && d <= high;
}

QString jsonShown(const QJsonValue &v)
{
    if (v.isArray())
        return QStringLiteral("an array");
    if (v.isObject())
        return QStringLiteral("an object");
    return v.isUndefined() ? QStringLiteral("missing") : jsonLiteral(v);
}

// Serves as both the ranking for sortSettings() and the set of names readProfile() admits. The
// sensor types are writable registers but not listed here, so a profile naming them is refused.
const QStringList &Profile::settingNames()
{
    static const QStringList kNames = {
        QStringLiteral("offset1"), QStringLiteral("offset2"), QStringLiteral("parity"),
        QStringLiteral("stop"),    QStringLiteral("rate"),    QStringLiteral("address"),
    };
    return kNames;
}

void Profile::sortSettings()
{
    // A name missing from the list has index -1 and sorts ahead of the known ones; equal names
    // keep their relative order.
    std::stable_sort(settings.begin(), settings.end(), [](const ProfileSetting &a, const ProfileSetting &b) {
        return settingNames().indexOf(a.name) < settingNames().indexOf(b.name);
    });
}

// A setting whose name findModuleValue() does not know is left out silently. QJsonObject keeps its
// keys sorted, so the order of application is not in the text; readProfile() restores it.
QByteArray writeProfile(const Profile &profile)
{
    QJsonObject settings;
    for (const ProfileSetting &s : profile.settings) {
        if (const ModuleValue *v = findModuleValue(s.name))
            settings.insert(s.name, valueJson(v->kind, s.raw));
    }
    QJsonObject root;
    root.insert(QStringLiteral("format"), Profile::kFormat);
    root.insert(QStringLiteral("version"), Profile::kVersion);
    root.insert(QStringLiteral("id"), profile.id);
    root.insert(QStringLiteral("settings"), settings);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ProfileReading readProfile(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        ProfileReading r = refused(Problem::NotJson, QString(), QStringLiteral("not valid JSON: %1 at byte %2")
                                                                    .arg(parseError.errorString())
                                                                    .arg(parseError.offset));
        r.parseError = parseError;
        return r;
    }
    if (!doc.isObject())
        return refused(Problem::NotAnObject, QString(), QStringLiteral("not a profile: the JSON is not an object"));
    const QJsonObject root = doc.object();

    // The version is checked first: a later version may name its format or
    // its fields otherwise, and is best refused as such.
    const QJsonValue version = root.value(QStringLiteral("version"));
    // The range check comes first because it also keeps the cast to int defined for huge numbers.
    // A missing version is no number and fails here too.
    if (!isJsonWholeNumber(version, 0, 1e9) || int(version.toDouble()) != Profile::kVersion) {
        return refused(Problem::WrongVersion, QStringLiteral("version"),
                       QStringLiteral("is %1; this tool reads version %2").arg(jsonShown(version)).arg(Profile::kVersion),
                       version);
    }
    const QJsonValue format = root.value(QStringLiteral("format"));
    if (format.toString() != Profile::kFormat || !format.isString()) {
        return refused(Problem::WrongFormat, QStringLiteral("format"),
                       QStringLiteral("is %1, not \"%2\"").arg(jsonShown(format), Profile::kFormat), format);
    }
    const QJsonValue id = root.value(QStringLiteral("id"));
    if (!isJsonWholeNumber(id, 0, Profile::kIdMax)) {
        return refused(Problem::IdOutOfRange, QStringLiteral("id"),
                       QStringLiteral("is %1; must be 0 to %2").arg(jsonShown(id)).arg(Profile::kIdMax), id);
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        static const QStringList kKnown = {QStringLiteral("format"), QStringLiteral("version"),
                                           QStringLiteral("id"), QStringLiteral("settings")};
        if (!kKnown.contains(it.key()))
            return refused(Problem::UnknownField, it.key(), QStringLiteral("is no field of a profile"));
    }
    const QJsonValue settingsValue = root.value(QStringLiteral("settings"));
    if (!settingsValue.isObject())
        return refused(Problem::SettingsNotObject, QStringLiteral("settings"),
                       QStringLiteral("is %1; must be an object").arg(jsonShown(settingsValue)), settingsValue);
    const QJsonObject settings = settingsValue.toObject();
    // Without this an empty object would skip the loop below and come out as ok with nothing to
    // apply.
    if (settings.isEmpty())
        return refused(Problem::NoSetting, QStringLiteral("settings"), QStringLiteral("holds no setting"));

    ProfileReading r;
    r.profile.id = int(id.toDouble());
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QString field = QStringLiteral("settings.") + it.key();
        const ModuleValue *value = findModuleValue(it.key());
        // Being a known register is not enough: "ch1" is one, but no setting. The null test also
        // guards the dereference below.
        if (!value || !Profile::settingNames().contains(it.key()))
            return refused(Problem::UnknownSetting, field, QStringLiteral("is no setting of a profile"));
        ProfileSetting s;
        s.name = it.key();
        QString why;
        // The text in why is not passed on; the message is built here from the value as the file
        // has it.
        if (!parseValueJson(*value, it.value(), s.raw, &why)) {
            // This r hides the outer one, so the settings already read do not leave with the
            // refusal.
            ProfileReading r = refused(Problem::BadValue, field,
                                       QStringLiteral("is %1; must be %2").arg(jsonShown(it.value()), acceptedValues(value->kind)),
                                       it.value());
            r.kind = value->kind;
            return r;
        }
        r.profile.settings.append(s);
    }
    // The loop met the keys alphabetically, "address" first; applied that way, the station address
    // would change before the other settings were written.
    r.profile.sortSettings();
    r.ok = true;
    return r;
}
