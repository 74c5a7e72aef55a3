// "测试..." and "测试记录..." from the window, against a simulated module in
// this process: a plan run to 通过 and to 失败 with each step's ✓ or ✗, the
// counts, a stop in the middle recorded as stopped, the next module started
// by itself when another id answers, a bad plan refused before any frame, a
// record the store refused kept in the window and saved again, the PDF
// report, and the records window's filter and its CSV, which is kt60ctl's;
// records in a PostgreSQL database of the test's own, reached with a password
// file, held while it is stopped and sent when it is back.
#include "ctlrun.h"
#include "frmmain.h"
#include "postgrescluster.h"
#include "recordstore.h"
#include "recordswindow.h"
#include "settingsfile.h"
#include "simwindow.h"
#include "testwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kWaitMs = 60000;

// The simulated module (distinctModule): board 31.2, id 14972.
const QByteArray kPassPlan = R"({"format": "kt60-plan", "version": 1, "name": "window pass", "steps": [
    {"step": "find", "station": 1},
    {"step": "id", "low": 1, "high": 65535},
    {"step": "sensors", "type1": "PT1000", "type2": "PT100"},
    {"step": "board", "low": 5, "high": 60}]})";
// The board cannot reach 50: the last step fails.
const QByteArray kFailPlan = R"({"format": "kt60-plan", "version": 1, "name": "window fail", "steps": [
    {"step": "find", "station": 1},
    {"step": "id", "low": 1, "high": 65535},
    {"step": "board", "low": 50, "high": 60},
    {"step": "sensors", "type1": "PT1000", "type2": "PT100"}]})";
// Long enough to be stopped in the middle.
const QByteArray kLongHold = R"({"format": "kt60-plan", "version": 1, "name": "long hold", "steps": [
    {"step": "id", "low": 0, "high": 65535},
    {"step": "hold", "ch1": {"low": 15, "high": 30}, "seconds": 120, "interval": 0.1},
    {"step": "board", "low": 5, "high": 60}]})";
const QByteArray kUnknownStep = R"({"format": "kt60-plan", "version": 1, "name": "bad", "steps": [
    {"step": "find", "station": 1}, {"step": "calibrate"}]})";

QString cell(const QTableWidget *t, int row, int col)
{
    const QTableWidgetItem *item = t->item(row, col);
    return item ? item->text() : QString();
}

QStringList column(const QTableWidget *t, int col)
{
    QStringList cells;
    for (int r = 0; r < t->rowCount(); ++r)
        cells << cell(t, r, col);
    return cells;
}

// Calls f every few milliseconds while the window's run lets events in,
// until it gives true.
void whenever(QObject *context, std::function<bool()> f)
{
    auto *timer = new QTimer(context);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, context, [timer, f = std::move(f)] {
        if (f())
            timer->deleteLater();
    });
    timer->start();
}

QString pdfText(const QString &path)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (program.isEmpty()) {
        qWarning("pdftotext (poppler-utils) is not installed: scripts/install-deps installs it");
        return QString();
    }
    const CtlRun r = runProgram(program, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    return r.status == 0 ? r.out : QString();
}

} // namespace

class tst_TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void runsToTheVerdict_data();
    void runsToTheVerdict();
    void stopMidPlanIsRecordedAsStopped();
    void closingTheWindowStopsTheRunFirst();
    void nextModuleStartsByItself();
    void badPlanSendsNothing_data();
    void badPlanSendsNothing();
    void refusedRecordIsKeptAndSavedAgain();
    void choicesRememberedWithoutPassword();
    void slowStoreLeavesTheWindowFree();
    void recordsWindowFiltersAndExports();
    void databaseRecordsHeldWhileAway();

private:
    // The window's test window over the simulated module, its plan and
    // records in the test's folder.
    TestWindow *openTest(SimWindow &s, const QByteArray &plan);
    QString writeFile(const QString &name, const QByteArray &bytes);
    QVector<TestRecord> stored(const RecordFilter &filter = {});

    QTemporaryDir m_settingsDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_url;
};

void tst_TestWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_TestWindow::init()
{
    resetWindowSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_url = QStringLiteral("sqlite://") + m_dir->filePath(QStringLiteral("records.sqlite"));
}

QString tst_TestWindow::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

QVector<TestRecord> tst_TestWindow::stored(const RecordFilter &filter)
{
    QString why;
    const std::unique_ptr<RecordStore> store = RecordStore::open(m_url, &why);
    QVector<TestRecord> records;
    if (!store || !store->find(filter, &records, &why))
        qWarning("records: %s", qPrintable(why));
    return records;
}

TestWindow *tst_TestWindow::openTest(SimWindow &s, const QByteArray &plan)
{
    if (!s.open())
        return nullptr;
    QAction *entry = s.harness->toolsEntry(QStringLiteral("测试..."));
    if (!entry)
        return nullptr;
    entry->trigger();
    TestWindow *w = s.harness->window->testWindow();
    if (!w)
        return nullptr;
    w->txtPlan->setText(writeFile(QStringLiteral("plan.json"), plan));
    w->txtRecords->setText(m_url);
    w->txtRig->setText(QStringLiteral("rig 7"));
    return w;
}

void tst_TestWindow::runsToTheVerdict_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QString>("counts");
    QTest::newRow("pass") << kPassPlan << QStringLiteral("通过")
                          << QStringList{QStringLiteral("find"), QStringLiteral("id"), QStringLiteral("sensors"),
                                         QStringLiteral("board")}
                          << QStringList{QStringLiteral("✓"), QStringLiteral("✓"), QStringLiteral("✓"),
                                         QStringLiteral("✓")}
                          << QStringLiteral("通过 1    失败 0    中止 0");
    // The step after the failed one is not run.
    QTest::newRow("fail") << kFailPlan << QStringLiteral("失败")
                          << QStringList{QStringLiteral("find"), QStringLiteral("id"), QStringLiteral("board"),
                                         QStringLiteral("sensors")}
                          << QStringList{QStringLiteral("✓"), QStringLiteral("✓"), QStringLiteral("✗"), QString()}
                          << QStringLiteral("通过 0    失败 1    中止 0");
}

void tst_TestWindow::runsToTheVerdict()
{
    QFETCH(QByteArray, plan);
    QFETCH(QString, verdict);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);
    QFETCH(QString, counts);
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, plan);
    QVERIFY(w);
    const QString reports = m_dir->filePath(QStringLiteral("reports"));
    QVERIFY(QDir().mkpath(reports));
    w->chkPdfEach->setChecked(true);
    w->txtPdfDir->setText(reports);

    w->cmdStart->click();
    QVERIFY(!w->isRunning());
    QCOMPARE(w->lblVerdict->text(), verdict);
    QCOMPARE(column(w->tblSteps, TestWindow::ColResult), results);
    QCOMPARE(column(w->tblSteps, TestWindow::ColStep), steps);
    QCOMPARE(cell(w->tblSteps, 1, TestWindow::ColMeasured), QStringLiteral("{\"id\":14972}"));
    QCOMPARE(w->lblCounts->text(), counts);
    QCOMPARE(w->cmdStart->text(), QStringLiteral("下一个模块"));

    // The record, once the records' thread has kept it.
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("已保存")), qPrintable(w->lblRecord->text()));
    const QVector<TestRecord> records = stored();
    QCOMPARE(records.size(), 1);
    const TestRecord &r = records.first();
    QCOMPARE(r.id, w->lastRecord().id);
    QCOMPARE(r.moduleId, std::optional<int>(14972));
    QCOMPARE(r.verdict, QString::fromLatin1(verdict == QStringLiteral("通过") ? "pass" : "fail"));
    QCOMPARE(r.rig, QStringLiteral("rig 7"));
    QCOMPARE(r.port, QStringLiteral("COM1"));
    QCOMPARE(r.line, QStringLiteral("9600 8N1"));

    // The run's report went into the folder, and "保存报告 PDF..." saves it.
    const QStringList written = QDir(reports).entryList({QStringLiteral("*.pdf")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    QVERIFY2(written.first().startsWith(QStringLiteral("kt60-14972-")), qPrintable(written.first()));
    const QString saved = m_dir->filePath(QStringLiteral("saved.pdf"));
    w->reportFileHook = [saved](const QString &) { return saved; };
    w->cmdReport->click();
    const QString text = pdfText(saved);
    QVERIFY2(text.contains(QStringLiteral("14972")), qPrintable(text));
    QVERIFY2(text.contains(verdict), qPrintable(text));
    QVERIFY2(text.contains(r.id.toString(QUuid::WithoutBraces)), qPrintable(text));
    QVERIFY(s.harness->messages.isEmpty());

    // A folder no file can be made in: the run's report is said to be
    // missing, with the reason; "保存报告 PDF..." there gives a message.
    w->txtPdfDir->setText(QStringLiteral("/proc"));
    w->cmdStart->click();
    QCOMPARE(w->lblVerdict->text(), verdict);
    QVERIFY2(w->lblStatus->text().startsWith(QStringLiteral("报告未能写入 /proc/kt60-14972-")),
             qPrintable(w->lblStatus->text()));
    w->reportFileHook = [](const QString &) { return QStringLiteral("/proc/report.pdf"); };
    w->cmdReport->click();
    QCOMPARE(s.harness->messages.size(), 1);
    QVERIFY2(s.harness->messages.first().text.startsWith(QStringLiteral("报告未能写入 /proc/report.pdf: ")),
             qPrintable(s.harness->messages.first().text));
}

void tst_TestWindow::stopMidPlanIsRecordedAsStopped()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kLongHold);
    QVERIFY(w);
    // Stopped once the id step is done and the hold has begun.
    whenever(w, [w] {
        if (cell(w->tblSteps, 0, TestWindow::ColResult).isEmpty())
            return false;
        w->cmdStop->click();
        return true;
    });
    QElapsedTimer clock;
    clock.start();
    w->cmdStart->click();
    // At once, far from the hold's two minutes.
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("已停止"));
    QCOMPARE(column(w->tblSteps, TestWindow::ColResult),
             (QStringList{QStringLiteral("✓"), QStringLiteral("✗ 中止"), QString()}));
    QCOMPARE(w->lblCounts->text(), QStringLiteral("通过 0    失败 0    中止 1"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    const QVector<TestRecord> records = stored();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().verdict, QStringLiteral("aborted"));
    QVERIFY2(records.first().message.contains(QStringLiteral("stopped")), qPrintable(records.first().message));
    QVERIFY(!w->cmdStop->isEnabled());
    QVERIFY(w->cmdStart->isEnabled());
}

void tst_TestWindow::closingTheWindowStopsTheRunFirst()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kLongHold);
    QVERIFY(w);
    frmMain *window = s.harness->window.get();
    window->show();
    bool stillThere = false;
    whenever(w, [w, window, &stillThere] {
        if (cell(w->tblSteps, 0, TestWindow::ColResult).isEmpty())
            return false;
        window->close();
        // The window waits for the run, which uses its line.
        stillThere = window->isVisible() && w->isRunning();
        return true;
    });
    w->cmdStart->click();
    QVERIFY(stillThere);
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("已停止"));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    const QVector<TestRecord> records = stored();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().verdict, QStringLiteral("aborted"));
}

void tst_TestWindow::nextModuleStartsByItself()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    w->chkAuto->setChecked(true);
    // The first module waits; another module (another id) comes on the
    // line and runs by itself; then "下一个模块" runs it again by hand.
    int step = 0;
    whenever(w, [&] {
        if (!w->isWaiting())
            return false;
        if (step == 0 && w->counts().passed == 1) {
            SimEngine::Config other = distinctModule();
            other.hardwareId = 4242;
            s.line().withEngine([&other](SimEngine &e) { e = SimEngine(other); });
            step = 1;
        } else if (step == 1 && w->counts().passed == 2) {
            w->cmdStart->click();
            step = 2;
        } else if (step == 2 && w->counts().passed == 3) {
            w->cmdStop->click();
            return true;
        }
        return false;
    });
    w->cmdStart->click();
    QCOMPARE(step, 2);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("通过 3    失败 0    中止 0"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    const QVector<TestRecord> records = stored();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0).moduleId, std::optional<int>(14972));
    QCOMPARE(records.at(1).moduleId, std::optional<int>(4242));
    QCOMPARE(records.at(2).moduleId, std::optional<int>(4242));
    QVERIFY(!w->isRunning());
}

void tst_TestWindow::badPlanSendsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("shown");
    QTest::newRow("unknown step") << QStringLiteral("plan.json") << kUnknownStep << QStringLiteral("steps[1]");
    QTest::newRow("no JSON") << QStringLiteral("plan.json") << QByteArray("{\"format\": ") << QStringLiteral("被拒绝");
    // A folder where the plan should be.
    QTest::newRow("folder") << QString() << QByteArray() << QStringLiteral("无法读取");
}

void tst_TestWindow::badPlanSendsNothing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, plan);
    QFETCH(QString, shown);
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    w->txtPlan->setText(file.isEmpty() ? m_dir->path() : writeFile(file, plan));
    const int heard = s.line().framesHeard();
    w->cmdStart->click();
    QVERIFY2(w->lblStatus->text().contains(shown), qPrintable(w->lblStatus->text()));
    QCOMPARE(w->lblVerdict->text(), QString());
    QCOMPARE(w->tblSteps->rowCount(), 0);
    QTest::qWait(200);
    QCOMPARE(s.line().framesHeard(), heard);
    QCOMPARE(w->lblCounts->text(), QStringLiteral("通过 0    失败 0    中止 0"));
}

void tst_TestWindow::refusedRecordIsKeptAndSavedAgain()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    // A regular file where the records' folder should be.
    const QString blocker = writeFile(QStringLiteral("blocker"), "not a folder");
    w->txtRecords->setText(QStringLiteral("sqlite://%1/records.sqlite").arg(blocker));
    w->cmdStart->click();
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("通过"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QCOMPARE(w->unkeptRecords(), 1);
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("未能保存")), qPrintable(w->lblRecord->text()));
    QVERIFY(w->lblRecord->text().contains(w->lastRecord().id.toString(QUuid::WithoutBraces)));
    QVERIFY(!w->cmdRetry->isHidden());

    // The store named again: the record waiting goes in.
    w->txtRecords->setText(m_url);
    w->cmdRetry->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QCOMPARE(w->unkeptRecords(), 0);
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("已保存")), qPrintable(w->lblRecord->text()));
    const QVector<TestRecord> records = stored();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().id, w->lastRecord().id);
}

void tst_TestWindow::choicesRememberedWithoutPassword()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    const QString plan = w->txtPlan->text();
    // A database server on a port where none listens: the record is not kept.
    w->txtRecords->setText(QStringLiteral("postgresql://rig:s3cret@127.0.0.1:1/records"));
    w->chkAuto->setChecked(false);
    w->cmdStart->click();
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("通过"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QCOMPARE(w->unkeptRecords(), 1);

    QFile settings(SettingsFile::path());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray text = settings.readAll();
    QVERIFY2(!text.contains("s3cret"), text.constData());
    s.harness.reset();
    // The next window takes the choices, the URL without its password.
    WindowHarness again;
    again.toolsEntry(QStringLiteral("测试..."))->trigger();
    TestWindow *next = again.window->testWindow();
    QVERIFY(next);
    QCOMPARE(next->txtPlan->text(), plan);
    QCOMPARE(next->txtRig->text(), QStringLiteral("rig 7"));
    QCOMPARE(next->txtRecords->text(), QStringLiteral("postgresql://rig@127.0.0.1:1/records"));
}

void tst_TestWindow::slowStoreLeavesTheWindowFree()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    w->cmdStart->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    {
        // Another writer holds the database: the store waits for it.
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(m_dir->filePath(QStringLiteral("records.sqlite")));
        QVERIFY(lock.open());
        QSqlQuery begin(lock);
        QVERIFY2(begin.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(begin.lastError().text()));
        w->cmdStart->click();
        // The run is over and the window goes on while its record waits.
        QCOMPARE(w->lblVerdict->text(), QStringLiteral("通过"));
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(300);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(w->pendingRecords(), 1);
        QVERIFY2(w->lblRecord->text().contains(QStringLiteral("正在保存")), qPrintable(w->lblRecord->text()));
        QVERIFY(w->cmdStart->isEnabled());
        QSqlQuery end(lock);
        QVERIFY(end.exec(QStringLiteral("ROLLBACK")));
        lock.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QCOMPARE(w->unkeptRecords(), 0);
    QCOMPARE(stored().size(), 2);
}

void tst_TestWindow::recordsWindowFiltersAndExports()
{
    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    w->cmdStart->click();
    w->txtPlan->setText(writeFile(QStringLiteral("fail.json"), kFailPlan));
    w->cmdStart->click();
    w->txtPlan->setText(writeFile(QStringLiteral("pass.json"), kPassPlan));
    w->cmdStart->click();
    QCOMPARE(w->lblCounts->text(), QStringLiteral("通过 2    失败 1    中止 0"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);

    // From the tools menu, over the test window's records.
    QAction *entry = s.harness->toolsEntry(QStringLiteral("测试记录..."));
    QVERIFY(entry);
    entry->trigger();
    RecordsWindow *r = w->recordsWindow();
    QVERIFY(r);
    QVERIFY(r->isVisible());
    QCOMPARE(r->txtRecords->text(), m_url);

    struct Case {
        const char *module;
        const char *plan;
        int verdict; // index in the list: 0 all, 1 pass, 2 fail, 3 aborted
        int rows;
    };
    const Case cases[] = {{"", "", 0, 3}, {"", "", 2, 1}, {"14972", "window pass", 1, 2}, {"1", "", 0, 0},
                          {"", "window fail", 0, 1}};
    for (const Case &c : cases) {
        r->txtModule->setText(QLatin1String(c.module));
        r->txtPlan->setText(QString::fromUtf8(c.plan));
        r->cboVerdict->setCurrentIndex(c.verdict);
        r->cmdFind->click();
        QTRY_VERIFY_WITH_TIMEOUT(!r->isQuerying(), kWaitMs);
        QCOMPARE(r->tblRecords->rowCount(), c.rows);
    }
    // A time bound: nothing started before the beginning of the year 2000.
    r->txtModule->clear();
    r->txtPlan->clear();
    r->cboVerdict->setCurrentIndex(0);
    r->txtUntil->setText(QStringLiteral("2000-01-01"));
    r->cmdFind->click();
    QTRY_VERIFY_WITH_TIMEOUT(!r->isQuerying(), kWaitMs);
    QCOMPARE(r->tblRecords->rowCount(), 0);
    r->txtUntil->setText(QStringLiteral("yesterday"));
    r->cmdFind->click();
    QVERIFY2(r->lblStatus->text().contains(QStringLiteral("ISO 8601")), qPrintable(r->lblStatus->text()));

    // The failed run's CSV is what kt60ctl records --verdict fail prints.
    r->txtUntil->clear();
    r->cboVerdict->setCurrentIndex(2);
    r->cmdFind->click();
    QTRY_VERIFY_WITH_TIMEOUT(!r->isQuerying(), kWaitMs);
    QCOMPARE(cell(r->tblRecords, 0, RecordsWindow::ColVerdict), QStringLiteral("失败"));
    const QString csv = m_dir->filePath(QStringLiteral("records.csv"));
    r->csvFileHook = [csv](const QString &) { return csv; };
    r->cmdExport->click();
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const CtlRun ctl = runProgram(QStringLiteral(KT60CTL_PATH), {QStringLiteral("--records"), m_url,
                                                                 QStringLiteral("records"), QStringLiteral("--verdict"),
                                                                 QStringLiteral("fail")});
    QVERIFY2(ctl.status == 0, qPrintable(ctl.err));
    QCOMPARE(QString::fromUtf8(f.readAll()), ctl.out);

    // A folder in the file's place is refused, with the reason.
    r->csvFileHook = [this](const QString &) { return m_dir->path(); };
    r->cmdExport->click();
    QCOMPARE(s.harness->messages.size(), 1);
    QVERIFY2(s.harness->messages.first().text.contains(QStringLiteral("CSV")),
             qPrintable(s.harness->messages.first().text));
    QVERIFY2(s.harness->messages.first().text.contains(QStringLiteral("文件夹")),
             qPrintable(s.harness->messages.first().text));
}

void tst_TestWindow::databaseRecordsHeldWhileAway()
{
    PostgresCluster cluster;
    if (!cluster.start())
        QFAIL(qPrintable(QStringLiteral("no PostgreSQL server: ") + cluster.error()));
    const QString database = QStringLiteral("line");
    QVERIFY2(cluster.createDatabase(database), qPrintable(cluster.error()));
    // Nothing held by an earlier run for a server on this port.
    const QString hold = RecordStore::defaultHoldPath(QStringLiteral("127.0.0.1"), cluster.port(), database);
    QFile::remove(hold);
    const auto inDatabase = [&cluster, &database] {
        bool ok = false;
        const QString ids = cluster.query(
            database, QStringLiteral("SELECT record_id FROM records ORDER BY start_utc_ms"), &ok);
        return ok ? ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{cluster.error()};
    };
    const auto idOf = [](const TestRecord &r) { return r.id.toString(QUuid::WithoutBraces); };

    SimWindow s(distinctModule());
    TestWindow *w = openTest(s, kPassPlan);
    QVERIFY(w);
    QStringList monitor;
    connect(w, &TestWindow::logLine, this, [&monitor](const QString &line) { monitor << line; });
    QVERIFY(!w->txtPasswordFile->isEnabled());
    w->txtRecords->setText(cluster.url(database));
    QVERIFY(w->txtPasswordFile->isEnabled());
    w->passwordFileHook = [&cluster] { return cluster.passwordFile(); };
    w->cmdPasswordFile->click();
    QCOMPARE(w->txtPasswordFile->text(), cluster.passwordFile());

    w->cmdStart->click();
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("通过"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("已保存")), qPrintable(w->lblRecord->text()));
    const QString first = idOf(w->lastRecord());
    QCOMPARE(inDatabase(), QStringList{first});

    // The server away: the record is held here, kept, and the window says so.
    cluster.stop();
    w->cmdStart->click();
    QCOMPARE(w->lblVerdict->text(), QStringLiteral("通过"));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    const QString second = idOf(w->lastRecord());
    QCOMPARE(w->unkeptRecords(), 0);
    QVERIFY(w->cmdRetry->isHidden());
    QCOMPARE(w->heldRecords(), 1);
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("记录 %1 暂存在本机").arg(second)),
             qPrintable(w->lblRecord->text()));
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("1 条等待发送")), qPrintable(w->lblRecord->text()));
    QVERIFY2(!w->lblRecord->text().contains(QStringLiteral("未能保存")), qPrintable(w->lblRecord->text()));
    QVERIFY2(!monitor.filter(QStringLiteral("数据库无法连接")).isEmpty(), qPrintable(monitor.join(QLatin1Char('\n'))));

    // Back: the next run sends the held record first, then its own.
    QVERIFY2(cluster.start(), qPrintable(cluster.error()));
    w->cmdStart->click();
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, kWaitMs);
    const QString third = idOf(w->lastRecord());
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("已保存")), qPrintable(w->lblRecord->text()));
    QVERIFY2(w->lblRecord->text().contains(QStringLiteral("1 条暂存的记录已发送到")), qPrintable(w->lblRecord->text()));
    QCOMPARE(w->heldRecords(), 0);
    QCOMPARE(inDatabase(), (QStringList{first, second, third}));
    QCOMPARE(w->lblCounts->text(), QStringLiteral("通过 3    失败 0    中止 0"));

    // The records window reads them with the same password file.
    w->openRecords();
    RecordsWindow *r = w->recordsWindow();
    QVERIFY(r);
    QCOMPARE(r->txtPasswordFile->text(), cluster.passwordFile());
    QVERIFY(r->txtPasswordFile->isEnabled());
    r->cmdFind->click();
    QTRY_VERIFY_WITH_TIMEOUT(!r->isQuerying(), kWaitMs);
    QCOMPARE(r->tblRecords->rowCount(), 3);

    // The password file's path is remembered; the password is nowhere.
    QFile settings(SettingsFile::path());
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray saved = settings.readAll();
    QVERIFY2(saved.contains(QFile::encodeName(cluster.passwordFile())), saved.constData());
    const QString password = QLatin1String(PostgresCluster::kPassword);
    QVERIFY(!saved.contains(PostgresCluster::kPassword));
    QVERIFY(!monitor.join(QLatin1Char('\n')).contains(password));
    QVERIFY(!w->lblRecord->text().contains(password));
    QVERIFY(!r->lblStatus->text().contains(password));
    s.harness.reset();
    WindowHarness again;
    again.toolsEntry(QStringLiteral("测试..."))->trigger();
    QVERIFY(again.window->testWindow());
    QCOMPARE(again.window->testWindow()->txtPasswordFile->text(), cluster.passwordFile());
    QFile::remove(hold);
}

QTEST_MAIN(tst_TestWindow)
#include "tst_testwindow.moc"
