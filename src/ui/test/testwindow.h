#pragma once

#include "planseries.h"
#include "testrecord.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ModuleSession;
class RecordThread;
class RecordsWindow;

// "测试": a test plan run on the module on the window's line, module after
// module. The plan's steps stand in the table and take their measured values
// and ✓ or ✗ as each ends; a large verdict, the counts of the runs since the
// window opened, and the record of each run kept in the records (a URL, on a
// thread of its own: a slow or absent database never holds the window). A
// record that could not be kept is shown, and kept here to be tried again.
// A PostgreSQL database takes a password file; while it is away the store
// holds the records on this computer and sends them when it is back, and
// the window says so.
// "下一个模块" starts the next run; with "新模块应答时自动开始" the next one
// starts by itself when a module with another id answers. Each run's PDF
// report may go into a folder; "保存报告 PDF..." saves the last one.
class TestWindow : public QWidget
{
    Q_OBJECT

public:
    // Saved in the window's settings section. The records' URL is saved
    // without its password; the password file as its path.
    static constexpr const char *kKeyPlan = "TestPlan";
    static constexpr const char *kKeyRig = "TestRig";
    static constexpr const char *kKeyRecords = "TestRecords";
    static constexpr const char *kKeyAuto = "TestAutoStart";
    static constexpr const char *kKeyPdfDir = "TestPdfDir";
    static constexpr const char *kKeyPdfEach = "TestPdfEach";
    static constexpr const char *kKeyPasswordFile = "TestPasswordFile";
    enum Column { ColNumber, ColStep, ColResult, ColMeasured, ColLimits, ColMessage, ColumnCount };

    // session is the window's, not owned.
    explicit TestWindow(ModuleSession *session, QWidget *parent = nullptr);
    ~TestWindow() override;

    // The station the window's address box names (default 1).
    std::function<int()> station;
    // Tests: the files the dialogs would give; empty cancels.
    std::function<QString()> planFileHook;
    std::function<QString(const QString &suggested)> reportFileHook;
    std::function<QString()> reportFolderHook;
    std::function<QString()> passwordFileHook;

    QLineEdit *txtPlan;
    QPushButton *cmdPlan;
    QLineEdit *txtRig;
    QLineEdit *txtRecords;
    QLineEdit *txtPasswordFile;
    QPushButton *cmdPasswordFile;
    QCheckBox *chkAuto;
    QCheckBox *chkPdfEach;
    QLineEdit *txtPdfDir;
    QPushButton *cmdPdfDir;
    QPushButton *cmdStart;
    QPushButton *cmdStop;
    QPushButton *cmdReport;
    QPushButton *cmdRecords;
    QPushButton *cmdRetry;
    QTableWidget *tblSteps;
    QLabel *lblVerdict;
    QLabel *lblCounts;
    QLabel *lblRecord;
    QLabel *lblStatus;

    bool isRunning() const { return m_running; }
    // Waiting for the next module (the automatic start).
    bool isWaiting() const { return m_waiting; }
    // The runs since the window opened.
    const PlanCounts &counts() const { return m_counts; }
    // The last run's record; its id is null before the first.
    const TestRecord &lastRecord() const { return m_last; }
    // Records whose store refused them, or is away; tried again with the next.
    int unkeptRecords() const { return int(m_unkept.size()); }
    // Records the store holds on this computer for its database, as its
    // last notice said.
    int heldRecords() const { return m_held; }
    // Requests to the records' thread not yet answered.
    int pendingRecords() const;
    RecordsWindow *recordsWindow() const;

    // "停止": the run under way stops at its next step, recorded as stopped;
    // the wait for the next module ends.
    void stopRun();

    // Saves the last run's report to path; false with a message shown.
    bool saveReport(const QString &path);
    // "测试记录...": the records window over this window's records.
    void openRecords();
    // The records' URL as saved: without a password.
    static QString savedUrl(const QString &url);

signals:
    // The runs started by "开始" have ended (the event loop no longer runs
    // inside one).
    void runEnded();
    void addressChosen(int address);
    void logLine(const QString &text);
    void messageRequested(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cmdStart_Click();
    void cmdPlan_Click();
    void cmdPdfDir_Click();
    void cmdReport_Click();
    void retryUnkept();
    // Runs module after module until stopped, or once without the automatic start.
    void runPlans();
    void runOne();
    // The plan from its file, checked before anything is sent; none with the reason shown.
    bool readPlan();
    void showSteps(const TestPlan &plan);
    void stepDone(int index, const PlanStepOutcome &outcome);
    void showVerdict(const PlanSeries::Run &run);
    void keep(const TestRecord &record);
    void writeEachReport(const TestRecord &record);
    void showCounts();
    // The status line; red while the last run's report could not be written.
    void showStatus(const QString &text);
    void setBusy(bool running);
    void remember();
    void useRecordsUrl();
    // The store's notice, on this window's thread.
    void recordNotice(const QString &line);
    // The password file is for a database only.
    void showPasswordFileUse();
    QString portName() const;

    QPointer<ModuleSession> m_session;
    std::unique_ptr<PlanSeries> m_series;
    QString m_seriesPlan; // the path and hash the series is of
    RecordThread *m_records;
    QPointer<RecordsWindow> m_recordsWindow;
    TestRecord m_last;
    QVector<TestRecord> m_unkept;
    QString m_reportProblem; // why the last run's report was not written
    // The store's notices since the last answer, in the window's language;
    // whether one said the record was held.
    QStringList m_notices;
    bool m_heldNow = false;
    int m_held = 0;
    bool m_running = false;
    bool m_waiting = false;
    bool m_stop = false;
    bool m_next = false;
    PlanCounts m_counts;
};
