#pragma once

#include "modulevalues.h"
#include "profile.h"

#include <QCoreApplication>
#include <QString>

class QByteArray;

// The texts the window makes of what the libraries and the system report, in
// the window's language: the libraries' own words are the command line's
// (English).
class UserTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserTexts)

public:
    // A run of input as the monitor shows it (see ModbusMaster::runText).
    static QString runText(const QByteArray &start, qint64 total);
    // What a setting takes: "-12.8 到 12.7".
    static QString acceptedValues(ValueKind kind);
    // Why a profile was refused, without the field's name.
    static QString profileRefusal(const ProfileReading &reading);
    // A value of a JSON file as the file has it: "13", "\"fast\"", or in
    // words what is not one ("数组", "缺少").
    static QString jsonValue(const QJsonValue &value);
};
