#pragma once

#include "modulevalues.h"

#include <QByteArray>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVector>

// A settings profile: the module's settings as a JSON file, to be put into
// this module or another one later.
//
//   {"format": "kt60-profile", "version": 1, "id": 14972,
//    "settings": {"address": 1, "rate": 9600, "parity": "none", "stop": 1,
//                 "offset1": 0.5, "offset2": -1.2}}
//
// id is the hardware id of the module it was saved from. A profile may carry
// fewer settings than these; one that carries any other, or a value a setting
// does not take, is refused as a whole.

struct ProfileSetting
{
    QString name; // a writable name of moduleValues()
    quint16 raw = 0;

    bool operator==(const ProfileSetting &other) const { return name == other.name && raw == other.raw; }
};

struct Profile
{
    static constexpr int kVersion = 1;
    static constexpr int kIdMax = 65535;
    static inline const QString kFormat = QStringLiteral("kt60-profile");

    int id = 0;
    // In the order they are applied (see settingNames()).
    QVector<ProfileSetting> settings;

    // The settings a profile holds, in the order they are put into a module:
    // the offsets first, then the line settings, the station address last, so
    // that each write still reaches the module where the one before left it.
    static const QStringList &settingNames();

    // Sorts settings into the order of settingNames().
    void sortSettings();
};

// The profile as JSON text, indented, ending with a line break.
QByteArray writeProfile(const Profile &profile);

struct ProfileReading
{
    // Why a profile is refused, for a caller that says it in its own words;
    // error says it in the command line's.
    enum class Problem {
        None,
        NotJson,           // parseError says where and why
        NotAnObject,
        WrongVersion,      // value: the version found
        WrongFormat,       // value: the format found
        IdOutOfRange,      // value: the id found; 0 to Profile::kIdMax
        UnknownField,      // field: a field a profile has not
        SettingsNotObject, // value: what "settings" is
        NoSetting,
        UnknownSetting,    // field: "settings." and a setting a profile has not
        BadValue,          // field, value: the setting's value; kind: what it takes
    };

    bool ok = false;
    Profile profile;
    // When not ok: the field refused ("settings.offset1"; empty when the text
    // is no JSON object at all) and why, in one line naming it.
    QString field;
    QString error;
    Problem problem = Problem::None;
    // The refused value as the file has it (undefined: the field is missing).
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
    ValueKind kind = ValueKind::Unsigned;
    QJsonParseError parseError{};
};

// A value of a JSON file as it is written there: 13, "fast", null; empty
// for an array, an object or a missing value, which callers name in words.
QString jsonLiteral(const QJsonValue &value);
// The same, naming an array, an object or a missing value in words.
QString jsonShown(const QJsonValue &value);
// A JSON number that is whole and within low..high.
bool isJsonWholeNumber(const QJsonValue &value, double low, double high);

// Reads and checks a profile; nothing of a refused one is to be used.
ProfileReading readProfile(const QByteArray &json);
