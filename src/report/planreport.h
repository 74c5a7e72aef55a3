#pragma once

#include "testrecord.h"
#include "userfileerror.h"

#include <QCoreApplication>
#include <QString>

// The report of one module's run through a plan as a PDF document: the
// plan, each step with what it measured, its limits and its verdict, the
// overall verdict, the times, the rig, port and line, the module id, the
// record id and the tool's version. Drawn with Qt's PDF writer, which needs
// a QGuiApplication (the offscreen platform will do) for its fonts.
class PlanReport
{
    Q_DECLARE_TR_FUNCTIONS(PlanReport)

public:
    explicit PlanReport(const TestRecord &record) : m_record(record) {}

    // The document's bytes.
    QByteArray pdf() const;
    // Writes the document to path (a regular file or a new one, as the
    // user's files are written).
    UserFileError write(const QString &path) const;
    // "kt60-14972-20270101T091502.pdf": the module id ("unknown" when no step
    // read it) and the run's start, local time.
    QString fileName() const;

    // The verdict in the window's words: "通过", "失败", "中止".
    static QString verdictText(const QString &verdict);

private:
    TestRecord m_record;
};
