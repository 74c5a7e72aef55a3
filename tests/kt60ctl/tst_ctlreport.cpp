// kt60ctl test --pdf against the simulator: a report of each run whose text
// holds the module id, each step and the verdict; a folder that is not one
// refused before anything is sent; a report that cannot be written told with
// its reason, the record kept.
#include "ctlrun.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))

const QByteArray kPlan = R"({"format": "kt60-plan", "version": 1, "name": "report plan", "steps": [
    {"step": "find", "station": 1},
    {"step": "id", "low": 1, "high": 65535},
    {"step": "sensors", "type1": "PT100", "type2": "PT100"},
    {"step": "board", "low": LOW, "high": 60}]})";

} // namespace

class tst_CtlReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportOfEachRun_data();
    void reportOfEachRun();
    void folderRefused_data();
    void folderRefused();
    void unwritableReportIsTold();

private:
    QString writePlan(const QString &low);
    CtlRun ctl(const QStringList &args) { return runProgram(QStringLiteral(KT60CTL_PATH), args); }
    int recordCount();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_records;
};

void tst_CtlReport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_records = QStringLiteral("sqlite://") + m_dir->filePath(QStringLiteral("records.sqlite"));
}

QString tst_CtlReport::writePlan(const QString &low)
{
    const QString path = m_dir->filePath(QStringLiteral("plan.json"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(QByteArray(kPlan).replace("LOW", low.toLatin1()));
    return path;
}

int tst_CtlReport::recordCount()
{
    const CtlRun r = ctl({QStringLiteral("--records"), m_records, QStringLiteral("records")});
    return r.status == 0 ? int(r.out.count(QLatin1Char('\n'))) - 1 : -1;
}

void tst_CtlReport::reportOfEachRun_data()
{
    QTest::addColumn<QString>("low");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("pass") << "5" << 0 << QStringLiteral("通过");
    // The simulated board reads 25.0.
    QTest::newRow("fail") << "50" << 7 << QStringLiteral("失败");
}

void tst_CtlReport::reportOfEachRun()
{
    QFETCH(QString, low);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    QVERIFY2(!pdftotext.isEmpty(), "pdftotext (poppler-utils) is not installed: scripts/install-deps installs it");
    SimProcess sim;
    START_SIM(sim, {});
    const QString reports = m_dir->filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(reports));
    // The platform is kt60ctl's own choice when none is named.
    const CtlRun r = runProgram(QStringLiteral(KT60CTL_PATH),
                                {QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                                 QStringLiteral("test"), QStringLiteral("--pdf"), reports, writePlan(low)},
                                120000, {QStringLiteral("QT_QPA_PLATFORM=")});
    QVERIFY2(r.status == status, qPrintable(r.err));
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("record ([0-9a-f-]{36})")).match(r.out);
    QVERIFY2(id.hasMatch(), qPrintable(r.out));

    const QStringList written = QDir(reports).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^kt60-14972-\\d{8}T\\d{6}\\.pdf$")).match(written.first()).hasMatch(),
             qPrintable(written.first()));
    QVERIFY2(r.err.contains(QStringLiteral("test: report ") + QDir(reports).filePath(written.first())),
             qPrintable(r.err));
    const CtlRun text = runProgram(pdftotext, {QDir(reports).filePath(written.first()), QStringLiteral("-")});
    QCOMPARE(text.status, 0);
    for (const QString &expected :
         {QStringLiteral("14972"), QStringLiteral("report plan"), QStringLiteral("find"), QStringLiteral("id"),
          QStringLiteral("sensors"), QStringLiteral("board"), QStringLiteral("结论: ") + verdict,
          id.captured(1), QStringLiteral("9600 8N1"), QStringLiteral("{\"board\":25}")}) {
        QVERIFY2(text.out.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text.out));
    }
    QCOMPARE(recordCount(), 1);
}

void tst_CtlReport::folderRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << "missing";
    QTest::newRow("a regular file") << "plan.json";
    QTest::newRow("empty") << QString();
}

void tst_CtlReport::folderRefused()
{
    QFETCH(QString, name);
    SimProcess sim;
    START_SIM(sim, {QStringLiteral("-v")});
    const QString plan = writePlan(QStringLiteral("5"));
    const QString dir = name.isEmpty() ? QString() : m_dir->filePath(name);
    const CtlRun r = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                          QStringLiteral("test"), QStringLiteral("--pdf"), dir, plan});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.contains(QStringLiteral("--pdf: '%1' is no existing folder").arg(dir)), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(!sim.log().contains(QStringLiteral(" rx ")), qPrintable(sim.log()));
}

void tst_CtlReport::unwritableReportIsTold()
{
    SimProcess sim;
    START_SIM(sim, {});
    // A folder no file can be made in, also for root.
    const CtlRun r = ctl({QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--records"), m_records,
                          QStringLiteral("test"), QStringLiteral("--pdf"), QStringLiteral("/proc"),
                          writePlan(QStringLiteral("5"))});
    QCOMPARE(r.status, 8);
    QVERIFY2(r.err.contains(QStringLiteral("test: the report of module 14972 was not written to /proc/kt60-14972-")),
             qPrintable(r.err));
    QVERIFY2(r.out.startsWith(QStringLiteral("pass module 14972 ")), qPrintable(r.out));
    QCOMPARE(recordCount(), 1);
}

QTEST_GUILESS_MAIN(tst_CtlReport)
#include "tst_ctlreport.moc"
