/*
 * Turns a test record into JSON or CSV and supplies its time stamps. toJson() builds one object
 * with the steps nested in it, while csvLine() flattens the record to one row that matches
 * csvHeader(). Both write times through timeText(), the same text the SQL store keeps and parses
 * back.
 */
#include "testrecord.h"

#include <QJsonArray>
#include <QStringList>

namespace {

QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        // The inner quotes are doubled before the outer ones go on, or those would be doubled too:
        // a"b,c becomes "a""b,c".
        bytes.replace('"', "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

} // namespace

QString TestRecord::timeText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

QDateTime TestRecord::now()
{
    const QDateTime local = QDateTime::currentDateTime();
    // The same instant with a fixed offset. Qt writes no offset for a plain local time, so
    // timeText() would otherwise leave it out.
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

QJsonObject TestRecord::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("record_id"), id.toString(QUuid::WithoutBraces));
    // A missing module id is written as null, so the key is there in every record; an empty
    // message is left out instead.
    o.insert(QStringLiteral("module_id"), moduleId ? QJsonValue(*moduleId) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("verdict"), verdict);
    o.insert(QStringLiteral("plan"), plan);
    o.insert(QStringLiteral("plan_hash"), planHash);
    o.insert(QStringLiteral("start"), timeText(start));
    o.insert(QStringLiteral("end"), timeText(end));
    o.insert(QStringLiteral("rig"), rig);
    o.insert(QStringLiteral("port"), port);
    o.insert(QStringLiteral("line"), line);
    o.insert(QStringLiteral("tool_version"), toolVersion);
    if (!message.isEmpty())
        o.insert(QStringLiteral("message"), message);
    QJsonArray list;
    for (const StepRecord &s : steps) {
        QJsonObject step;
        step.insert(QStringLiteral("step"), s.kind);
        step.insert(QStringLiteral("verdict"), s.verdict);
        step.insert(QStringLiteral("measured"), s.measured);
        step.insert(QStringLiteral("limits"), s.limits);
        if (!s.message.isEmpty())
            step.insert(QStringLiteral("message"), s.message);
        list.append(step);
    }
    o.insert(QStringLiteral("steps"), list);
    return o;
}

QByteArray TestRecord::csvHeader()
{
    return "record_id,module_id,verdict,plan,plan_hash,start,end,rig,port,line,tool_version,steps,message\n";
}

QByteArray TestRecord::csvLine() const
{
    QStringList stepTexts;
    // A find that passed and a hold that failed give "find:pass hold:fail".
    for (const StepRecord &s : steps)
        stepTexts << s.kind + QLatin1Char(':') + s.verdict;
    // The order must stay that of csvHeader(); nothing checks one against the other.
    const QStringList fields = {id.toString(QUuid::WithoutBraces),
                                moduleId ? QString::number(*moduleId) : QString(),
                                verdict,
                                plan,
                                planHash,
                                timeText(start),
                                timeText(end),
                                rig,
                                port,
                                line,
                                toolVersion,
                                stepTexts.join(QLatin1Char(' ')),
                                message};
    QByteArray out;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += csvField(fields.at(i));
    }
    // The newline is added outside the quoting and ends the row; one within a field is inside
    // quotes.
    return out + '\n';
}

QByteArray TestRecord::csv(const QVector<TestRecord> &records)
{
    // With no records the result is the header alone.
    QByteArray out = csvHeader();
    for (const TestRecord &r : records)
        out += r.csvLine();
    return out;
}
