#pragma once

#include "planband.h"
#include "profile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <chrono>
#include <optional>

// A production test plan: the steps each module goes through, in order, each
// with its limits, read from a JSON file.
//
//   {"format": "kt60-plan", "version": 1, "name": "KT60 line 2",
//    "steps": [
//      {"step": "find", "station": 1},
//      {"step": "id", "low": 1, "high": 65535},
//      {"step": "profile", "settings": {"offset1": 0, "offset2": 0}},
//      {"step": "readback"},
//      {"step": "sensors", "type1": "PT100", "type2": "PT100"},
//      {"step": "hold", "ch1": {"reference": 23.5, "tolerance": 1},
//       "ch2": {"low": 18, "high": 22}, "seconds": 10, "interval": 1},
//      {"step": "board", "low": 0, "high": 60},
//      {"step": "address", "first": 10, "last": 40}]}
//
// A plan with an unknown field or step, a missing limit or a bad value is
// refused as a whole, naming the field. Station 0 (every module on the line)
// is taken only where the plan says "broadcast": true.

enum class PlanStepKind { Find, Id, Profile, ReadBack, Sensors, Hold, Board, Address };

struct PlanStep
{
    PlanStepKind kind = PlanStepKind::Find;

    // find: the station, or auto-detect over the port's rates.
    int station = 1;
    bool autoDetect = false;
    QVector<int> rates; // auto: empty for the scan's own

    // id: one id, or a range.
    std::optional<int> expectId;
    int idLow = 0;
    int idHigh = 65535;

    // profile, readback: the settings, in the order they are put in.
    QVector<ProfileSetting> settings;

    // sensors: the index into the module's sensor types, per channel.
    std::optional<int> type1;
    std::optional<int> type2;

    // hold: each channel's band, for so long, read at this interval.
    std::optional<PlanBand> ch1;
    std::optional<PlanBand> ch2;
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds interval{0};

    // board
    PlanBand board;

    // address: the first address given; the next modules take the next ones.
    int first = 1;
    int last = 247;

    // The limits as the plan gives them, for the record.
    QJsonObject limits;
};

struct TestPlan
{
    static constexpr int kVersion = 1;
    static inline const QString kFormat = QStringLiteral("kt60-plan");
    static constexpr std::chrono::seconds kLongestHold{3600};

    QString name;
    bool broadcast = false;
    QVector<PlanStep> steps;
    // SHA-256 of the plan file's bytes and of the profiles it names, in hex.
    QString hash;

    // The time the plan itself waits: its holds, and for each address step
    // the silence that shows no module answers at the new address.
    std::chrono::milliseconds waits(std::chrono::milliseconds silence) const;
};

// "find", "hold" ...
QString planStepName(PlanStepKind kind);

struct PlanReading
{
    bool ok = false;
    TestPlan plan;
    // When not ok: the field refused ("steps[3].ch1.tolerance"; empty when
    // the text is no JSON object) and why, in one line naming it.
    QString field;
    QString error;
    // The file itself could not be read (error says why).
    bool unreadable = false;
};

// Reads and checks a plan; a profile file it names is read from folder
// (relative names) within the user files' bound.
PlanReading readTestPlan(const QByteArray &json, const QString &folder);
// The same from the file at path, which must be a regular file.
PlanReading readTestPlanFile(const QString &path);
