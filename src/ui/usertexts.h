#pragma once

#include "modulevalues.h"
#include "profile.h"

#include <QCoreApplication>
#include <QString>

class QByteArray;

// The texts the window makes of what the libraries and the system report, in
// the window's language: the libraries' own words are the command line's
// (English), and the system's reasons come in the system's language.
class UserTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserTexts)

public:
    // A run of input as the monitor shows it (see ModbusMaster::runText).
    static QString runText(const QByteArray &start, qint64 total);
    // The system's reason for a failed file operation, as QFile gives it
    // ("No such file or directory"), in the window's words; a reason it does
    // not know is given as it is.
    static QString systemError(const QString &reason);
    // What a setting takes: "-12.8 到 12.7".
    static QString acceptedValues(ValueKind kind);
    // Why a profile was refused, without the field's name.
    static QString profileRefusal(const ProfileReading &reading);
    // A value of a JSON file as the file has it: "13", "\"fast\"", or in
    // words what is not one ("数组", "缺少").
    static QString jsonValue(const QJsonValue &value);
};
