#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <QVector>

#include <optional>

// The record of one module's run through a plan. The record id is made on
// the rig; the module id is the module's 16-bit id, which two modules may
// share, so it is never the key on its own.
struct StepRecord
{
    QString kind;    // "find", "hold" ...
    QString verdict; // "pass", "fail", "aborted", "not run"
    QJsonObject measured;
    QJsonObject limits;
    QString message;
};

struct TestRecord
{
    QUuid id;
    std::optional<int> moduleId;
    QString plan;     // the plan's name
    QString planHash; // SHA-256 of the plan, hex
    QString rig;      // the host name unless set
    QString port;
    QString line;     // "9600 8N1"
    QDateTime start;  // with the rig's offset from UTC
    QDateTime end;
    QString verdict;  // "pass", "fail", "aborted"
    QString message;  // the first failure's, empty on a pass
    QString toolVersion;
    QVector<StepRecord> steps;

    // "2026-12-31T21:55:52.123+01:00"
    static QString timeText(const QDateTime &time);
    // The current time with the rig's offset from UTC.
    static QDateTime now();

    // module_id, verdict, plan, start and the rest, the steps as an array.
    QJsonObject toJson() const;
    // One CSV line and its header; the steps as "kind:verdict" joined by spaces.
    static QByteArray csvHeader();
    QByteArray csvLine() const;
    // The header and a line for each record, as kt60ctl records prints them.
    static QByteArray csv(const QVector<TestRecord> &records);
};
