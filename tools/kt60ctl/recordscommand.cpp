/*
 * Looks up stored test records by the filters of the command line and prints them as one compact
 * JSON array or as CSV, without opening the line to a module.
 */
#include "ctlexit.h"
#include "ctlrecords.h"
#include "ctlsession.h"

#include <QJsonArray>
#include <QJsonDocument>

int runRecords(CtlSession &session)
{
    const CtlOptions &o = session.options();
    QString why;
    const std::unique_ptr<RecordStore> store = openCtlRecords(session, &why);
    if (!store)
        return session.fail(kExitRecords, QStringLiteral("records: cannot be opened: %1").arg(why));
    RecordFilter filter;
    // A negative number means no module was asked for and leaves the filter open; 0 does filter.
    if (o.recordModule >= 0)
        filter.moduleId = o.recordModule;
    filter.plan = o.recordPlan;
    filter.verdict = o.recordVerdict;
    filter.since = o.since;
    filter.until = o.until;
    // The step values are asked for only when the output is JSON.
    filter.stepValues = o.json;
    QVector<TestRecord> records;
    if (!store->find(filter, &records, &why))
        return session.fail(kExitRecords, QStringLiteral("records: cannot be read from %1: %2").arg(store->url(), why));
    if (o.json) {
        // No match is not an error: the array is empty and the exit code is kExitDone.
        QJsonArray list;
        for (const TestRecord &r : std::as_const(records))
            list.append(r.toJson());
        session.out() << QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) << Qt::endl;
        return kExitDone;
    }
    session.out() << QString::fromUtf8(TestRecord::csv(records));
    session.out().flush();
    return kExitDone;
}
