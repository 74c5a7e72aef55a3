/*
 * Runs a test plan on one module after another, shows each step and verdict, and has every run's
 * record stored. cmdStart_Click() checks the port, plan and report folder, then runPlans() stays
 * in its loop for the whole series, calling runOne() and, with the automatic start on, waiting for
 * the next module. Buttons pressed meanwhile do not act on the run directly: they set m_stop or
 * m_next, which the session and the series look at through callbacks. Records go to the
 * RecordThread and are answered later, and those it could not store wait in m_unkept. The state of
 * the controls follows from m_running, m_waiting and m_last, so these have to be set before
 * setBusy() is called.
 */
#include "testwindow.h"

#include "modulesession.h"
#include "planreport.h"
#include "recordnotice.h"
#include "recordstore.h"
#include "recordswindow.h"
#include "recordthread.h"
#include "settingsfile.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kPassColour(0, 128, 0);
const QColor kFailColour(192, 0, 0);
const QColor kAbortColour(176, 96, 0);

// An empty object gives an empty text rather than "{}", which keeps the table cell blank.
QString compact(const QJsonObject &o)
{
    return o.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QColor verdictColour(PlanVerdict verdict)
{
    switch (verdict) {
    case PlanVerdict::Pass:
        return kPassColour;
    case PlanVerdict::Fail:
        return kFailColour;
    // A verdict of NotRun shares the colour of an aborted one.
    case PlanVerdict::Aborted:
    case PlanVerdict::NotRun:
        break;
    }
    return kAbortColour;
}

QString colouredStyle(const QColor &colour)
{
    return QStringLiteral("color: %1;").arg(colour.name());
}

} // namespace

TestWindow::TestWindow(ModuleSession *session, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session), m_records(new RecordThread(this))
{
    setObjectName(QStringLiteral("TestWindow"));
    setWindowTitle(tr("测试"));
    resize(960, 680);

    txtPlan = new QLineEdit(this);
    txtPlan->setObjectName(QStringLiteral("txtPlan"));
    txtPlan->setPlaceholderText(tr("测试计划文件 (JSON)"));
    cmdPlan = new QPushButton(tr("选择..."), this);
    cmdPlan->setObjectName(QStringLiteral("cmdPlan"));
    txtRig = new QLineEdit(this);
    txtRig->setObjectName(QStringLiteral("txtRig"));
    txtRig->setPlaceholderText(QSysInfo::machineHostName());
    txtRig->setToolTip(tr("记录中的测试台名称; 空: 主机名"));
    txtRecords = new QLineEdit(this);
    txtRecords->setObjectName(QStringLiteral("txtRecords"));
    txtRecords->setPlaceholderText(RecordStore::defaultUrl());
    txtRecords->setToolTip(tr("记录保存的位置: sqlite:///路径 或文件路径; 空: 默认的文件"));
    txtPasswordFile = new QLineEdit(this);
    txtPasswordFile->setObjectName(QStringLiteral("txtPasswordFile"));
    txtPasswordFile->setToolTip(
        tr("postgresql:// 数据库的密码在此文件的第一行; 空: PGPASSWORD 或 ~/.pgpass。只保存文件的路径"));
    cmdPasswordFile = new QPushButton(tr("选择..."), this);
    cmdPasswordFile->setObjectName(QStringLiteral("cmdPasswordFile"));
    chkAuto = new QCheckBox(tr("新模块应答时自动开始"), this);
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    chkAuto->setToolTip(tr("测试结束后询问模块ID, 另一个ID应答或串口重新连接时开始下一个"));
    chkPdfEach = new QCheckBox(tr("每次的报告存入文件夹:"), this);
    chkPdfEach->setObjectName(QStringLiteral("chkPdfEach"));
    txtPdfDir = new QLineEdit(this);
    txtPdfDir->setObjectName(QStringLiteral("txtPdfDir"));
    cmdPdfDir = new QPushButton(tr("选择..."), this);
    cmdPdfDir->setObjectName(QStringLiteral("cmdPdfDir"));
    cmdStart = new QPushButton(tr("开始"), this);
    cmdStart->setObjectName(QStringLiteral("cmdTestStart"));
    cmdStop = new QPushButton(tr("停止"), this);
    cmdStop->setObjectName(QStringLiteral("cmdTestStop"));
    cmdReport = new QPushButton(tr("保存报告 PDF..."), this);
    cmdReport->setObjectName(QStringLiteral("cmdReport"));
    cmdRecords = new QPushButton(tr("测试记录..."), this);
    cmdRecords->setObjectName(QStringLiteral("cmdRecords"));
    cmdRetry = new QPushButton(tr("重新保存记录"), this);
    cmdRetry->setObjectName(QStringLiteral("cmdRetry"));
    // Comes into view when a record could not be stored, see keep().
    cmdRetry->setVisible(false);

    lblVerdict = new QLabel(this);
    lblVerdict->setObjectName(QStringLiteral("lblVerdict"));
    lblVerdict->setAlignment(Qt::AlignCenter);
    QFont big = lblVerdict->font();
    big.setPointSizeF(big.pointSizeF() * 3);
    big.setBold(true);
    lblVerdict->setFont(big);
    lblVerdict->setMinimumHeight(QFontMetrics(big).height() * 3 / 2);
    lblCounts = new QLabel(this);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    lblCounts->setAlignment(Qt::AlignCenter);
    lblRecord = new QLabel(this);
    lblRecord->setObjectName(QStringLiteral("lblRecord"));
    lblRecord->setWordWrap(true);
    lblRecord->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblTestStatus"));
    lblStatus->setWordWrap(true);

    tblSteps = new QTableWidget(0, ColumnCount, this);
    tblSteps->setObjectName(QStringLiteral("tblSteps"));
    tblSteps->setHorizontalHeaderLabels({tr("序号"), tr("步骤"), tr("结果"), tr("测量值"), tr("限值"), tr("说明")});
    tblSteps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblSteps->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblSteps->verticalHeader()->hide();
    tblSteps->setWordWrap(true);
    QHeaderView *header = tblSteps->horizontalHeader();
    for (const int c : {ColNumber, ColStep, ColResult})
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    for (const int c : {ColMeasured, ColLimits, ColMessage})
        header->setSectionResizeMode(c, QHeaderView::Stretch);
    tblSteps->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("测试计划:"), this), 0, 0);
    grid->addWidget(txtPlan, 0, 1, 1, 3);
    grid->addWidget(cmdPlan, 0, 4);
    grid->addWidget(new QLabel(tr("测试台:"), this), 1, 0);
    grid->addWidget(txtRig, 1, 1);
    grid->addWidget(new QLabel(tr("记录:"), this), 1, 2);
    grid->addWidget(txtRecords, 1, 3, 1, 2);
    grid->addWidget(new QLabel(tr("密码文件:"), this), 2, 2);
    grid->addWidget(txtPasswordFile, 2, 3);
    grid->addWidget(cmdPasswordFile, 2, 4);
    grid->addWidget(chkAuto, 3, 0, 1, 2);
    grid->addWidget(chkPdfEach, 3, 2);
    grid->addWidget(txtPdfDir, 3, 3);
    grid->addWidget(cmdPdfDir, 3, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdStop);
    buttons->addStretch(1);
    buttons->addWidget(cmdRetry);
    buttons->addWidget(cmdReport);
    buttons->addWidget(cmdRecords);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(lblVerdict);
    layout->addWidget(lblCounts);
    layout->addWidget(tblSteps, 1);
    layout->addWidget(lblRecord);
    layout->addWidget(lblStatus);

    // The boxes are filled before the signals below are connected, so loading sets off none of the
    // slots. When the settings cannot be opened, the boxes stay empty.
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        txtPlan->setText(settings->value(QLatin1String(kKeyPlan)).toString());
        txtRig->setText(settings->value(QLatin1String(kKeyRig)).toString());
        txtRecords->setText(settings->value(QLatin1String(kKeyRecords)).toString());
        chkAuto->setChecked(settings->value(QLatin1String(kKeyAuto)).toString() == QLatin1String("1"));
        txtPdfDir->setText(settings->value(QLatin1String(kKeyPdfDir)).toString());
        chkPdfEach->setChecked(settings->value(QLatin1String(kKeyPdfEach)).toString() == QLatin1String("1"));
        txtPasswordFile->setText(settings->value(QLatin1String(kKeyPasswordFile)).toString());
    }

    connect(cmdStart, &QPushButton::clicked, this, &TestWindow::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &TestWindow::stopRun);
    connect(cmdPlan, &QPushButton::clicked, this, &TestWindow::cmdPlan_Click);
    connect(cmdPdfDir, &QPushButton::clicked, this, &TestWindow::cmdPdfDir_Click);
    connect(cmdReport, &QPushButton::clicked, this, &TestWindow::cmdReport_Click);
    connect(cmdRecords, &QPushButton::clicked, this, &TestWindow::openRecords);
    connect(cmdRetry, &QPushButton::clicked, this, &TestWindow::retryUnkept);
    connect(cmdPasswordFile, &QPushButton::clicked, this,
            [this] { choosePasswordFile(this, txtPasswordFile, passwordFileHook); });
    connect(txtRecords, &QLineEdit::textChanged, this, &TestWindow::showPasswordFileUse);
    // The box can be switched while a run is on. During a test the change is read when that test
    // ends; during the wait it has to end the wait itself.
    connect(chkAuto, &QCheckBox::toggled, this, [this](bool on) {
        // Switched off while waiting: the wait ends.
        if (!on && m_waiting) {
            m_stop = true;
            if (m_session)
                m_session->checkInterrupt();
        }
    });
    // Puts the buttons into their idle state, and through showPasswordFileUse() the password box
    // into the state the loaded URL asks for.
    setBusy(false);
    showCounts();
}

TestWindow::~TestWindow()
{
    m_stop = true;
}

RecordsWindow *TestWindow::recordsWindow() const
{
    return m_recordsWindow.data();
}

int TestWindow::pendingRecords() const
{
    return m_records->pending();
}

// The URL as it goes into the settings, without its password: "name:word@host" is kept as
// "name@host". A plain file path has no "://" and is returned as typed, as is a URL that carries
// no password.
QString TestWindow::savedUrl(const QString &url)
{
    if (!url.contains(QLatin1String("://")))
        return url;
    QUrl u(url);
    if (!u.isValid() || u.password().isEmpty())
        return url;
    u.setPassword(QString());
    return u.toString();
}

// Called once a start has passed its checks, so a plan that was refused does not replace the
// remembered one. The check boxes are stored as "1" and "0", the texts the constructor compares
// with.
void TestWindow::remember()
{
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        settings->setValue(QLatin1String(kKeyPlan), txtPlan->text().trimmed());
        settings->setValue(QLatin1String(kKeyRig), txtRig->text().trimmed());
        settings->setValue(QLatin1String(kKeyRecords), savedUrl(txtRecords->text().trimmed()));
        settings->setValue(QLatin1String(kKeyAuto), chkAuto->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        settings->setValue(QLatin1String(kKeyPdfDir), txtPdfDir->text().trimmed());
        settings->setValue(QLatin1String(kKeyPdfEach),
                           chkPdfEach->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        settings->setValue(QLatin1String(kKeyPasswordFile), txtPasswordFile->text().trimmed());
    }
}

void TestWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window stops the run under way (recorded as stopped).
    if (m_running)
        stopRun();
    event->accept();
}

void TestWindow::setBusy(bool running)
{
    // chkAuto is left out on purpose: it has to stay usable during a run, since switching it off
    // is one way to end the series. The password box is left to showPasswordFileUse() below.
    for (QWidget *w : std::initializer_list<QWidget *>{txtPlan, cmdPlan, txtRig, txtRecords, chkPdfEach, txtPdfDir,
                                                       cmdPdfDir, cmdReport}) {
        w->setEnabled(!running);
    }
    // Overrides what the loop just set: without a finished run there is no record to make a report
    // from.
    cmdReport->setEnabled(!running && !m_last.id.isNull());
    // Waiting, the next module may be started by hand.
    cmdStart->setEnabled(!running || m_waiting);
    // The text changes for good after the first run, as m_last then holds a record.
    cmdStart->setText(m_last.id.isNull() ? tr("开始") : tr("下一个模块"));
    cmdStop->setEnabled(running);
    showPasswordFileUse();
}

void TestWindow::showPasswordFileUse()
{
    // Looks at m_running and not at the argument of setBusy(), so runPlans() has to change
    // m_running before it calls setBusy().
    const bool use = !m_running && namesDatabase(txtRecords->text());
    txtPasswordFile->setEnabled(use);
    cmdPasswordFile->setEnabled(use);
}

void TestWindow::showCounts()
{
    lblCounts->setText(
        tr("通过 %1    失败 %2    中止 %3").arg(m_counts.passed).arg(m_counts.failed).arg(m_counts.aborted));
}

// The first word of the session's line text: "COM3 9600" would give "COM3". Empty without a
// session.
QString TestWindow::portName() const
{
    return m_session ? m_session->lineText().section(QLatin1Char(' '), 0, 0) : QString();
}

void TestWindow::cmdPlan_Click()
{
    const QString path = planFileHook ? planFileHook()
                                      : QFileDialog::getOpenFileName(this, tr("测试计划"), txtPlan->text(),
                                                                     tr("测试计划 (*.json);;所有文件 (*)"));
    if (!path.isEmpty())
        txtPlan->setText(path);
}

void TestWindow::cmdPdfDir_Click()
{
    const QString dir = reportFolderHook ? reportFolderHook()
                                         : QFileDialog::getExistingDirectory(this, tr("报告文件夹"), txtPdfDir->text());
    if (!dir.isEmpty())
        txtPdfDir->setText(dir);
}

void TestWindow::cmdStart_Click()
{
    // While the series waits, runPlans() is still on the stack below this click. The button then
    // just sets the flag that waitForNext() is given to look at, and must not start a second loop.
    if (m_waiting) {
        m_next = true;
        return;
    }
    if (m_running)
        return;
    // Has to come before readPlan(), which uses the session without a check of its own.
    if (!m_session || !m_session->isOpen()) {
        emit messageRequested(tr("串口未打开!"));
        return;
    }
    if (!readPlan())
        return;
    // Checked before the run, since the report is written only after it and a long test would end
    // without one. An empty box is refused here too.
    if (chkPdfEach->isChecked() && !QFileInfo(txtPdfDir->text().trimmed()).isDir()) {
        lblStatus->setText(tr("报告文件夹 \"%1\" 不存在").arg(txtPdfDir->text().trimmed()));
        lblStatus->setStyleSheet(colouredStyle(kFailColour));
        return;
    }
    remember();
    // Opens the store before the run, so that it is there for the first record that keep() hands
    // over.
    useRecordsUrl();
    runPlans();
}

void TestWindow::stopRun()
{
    if (!m_running)
        return;
    // The flag has to be set before checkInterrupt(), because the check that runPlans() installed
    // in the session answers with m_stop.
    m_stop = true;
    lblStatus->setStyleSheet(QString());
    lblStatus->setText(tr("正在停止..."));
    if (m_session)
        m_session->checkInterrupt();
}

// Reads the plan afresh at each start, so changes to the file take effect. False means nothing was
// sent and the reason stands in the status line; the series of an earlier plan is then left as it
// was.
bool TestWindow::readPlan()
{
    const QString path = txtPlan->text().trimmed();
    // Set to the failure colour in advance for all the refusals below; the success path takes it
    // back.
    lblStatus->setStyleSheet(colouredStyle(kFailColour));
    if (path.isEmpty()) {
        lblStatus->setText(tr("请选择测试计划文件"));
        return false;
    }
    const PlanReading reading = readTestPlanFile(path);
    if (reading.unreadable) {
        lblStatus->setText(tr("测试计划无法读取: %1").arg(reading.error));
        return false;
    }
    if (!reading.ok) {
        lblStatus->setText(tr("测试计划被拒绝, 未发送任何数据: %1").arg(reading.error));
        return false;
    }
    // Without a station callback the plan starts at station 1.
    const int stationNow = station ? station() : 1;
    if (stationNow == 0 && !reading.plan.broadcast) {
        lblStatus->setText(tr("地址 0 会到达总线上的每个模块; 只有写明 \"broadcast\": true 的测试计划可在地址 0 运行"));
        return false;
    }
    lblStatus->setStyleSheet(QString());
    lblStatus->clear();
    // The same file with the same hash goes on with the series it has, and so with that object's
    // module count, which the status line shows. Another path or a changed hash starts a new
    // series.
    const QString key = QFileInfo(path).absoluteFilePath() + QLatin1Char(' ') + reading.plan.hash;
    if (!m_series || key != m_seriesPlan) {
        m_series = std::make_unique<PlanSeries>(*m_session, reading.plan, QFileInfo(path).absoluteFilePath());
        m_series->setToolVersion(QStringLiteral(KT60_VERSION));
        m_series->setStopCheck([this] { return m_stop; });
        m_series->setStepDone([this](int index, const PlanStepOutcome &o) { stepDone(index, o); });
        m_seriesPlan = key;
    }
    // Rig and station are not part of the key, so they are set again for a series that is carried
    // on.
    m_series->setRig(txtRig->text().trimmed());
    m_series->setStartStation(stationNow);
    return true;
}

// Opens the store named in the boxes, unless the one in use already has the same URL and password
// file. The password file counts only for a PostgreSQL URL, so leftover text in the disabled box
// does not force a reopening.
void TestWindow::useRecordsUrl()
{
    const QString typed = txtRecords->text().trimmed();
    const QString url = typed.isEmpty() ? RecordStore::defaultUrl() : typed;
    RecordStoreOptions options;
    if (namesDatabase(url))
        options.passwordFile = txtPasswordFile->text().trimmed();
    if (url == m_records->url() && options.passwordFile == m_records->passwordFile())
        return;
    // The notices run through recordNotice() into m_notices and m_heldNow, where the next answer
    // from the store picks them up.
    options.notice = [this](const QString &line) { recordNotice(line); };
    m_records->open(url, options, [this, url](bool ok, const QString &why) {
        if (ok) {
            // Records an earlier run held, sent as the store opened.
            if (!m_notices.isEmpty()) {
                lblRecord->setStyleSheet(QString());
                lblRecord->setText(m_notices.join(QLatin1Char('\n')));
            }
            // Cleared so that the answer to the next record in keep() does not take these notices,
            // or the held flag, for its own.
            m_notices.clear();
            m_heldNow = false;
            return;
        }
        lblRecord->setStyleSheet(colouredStyle(kFailColour));
        lblRecord->setText(tr("记录无法打开 (%1): %2").arg(url, why));
    });
}

void TestWindow::recordNotice(const QString &line)
{
    const RecordNotice notice = RecordNotice::read(line);
    if (notice.kind == RecordNotice::Held)
        m_heldNow = true;
    // Another line brings no number and its waiting is 0, which would wrongly empty the count.
    if (notice.kind != RecordNotice::Other)
        m_held = notice.waiting;
    m_notices << notice.text();
    emit logLine(notice.text());
}

// Returns only when the whole series is over; the window goes on handling clicks in between. The
// flags are set before the first test and all taken back at the end, whichever way the loop was
// left.
void TestWindow::runPlans()
{
    m_running = true;
    m_stop = false;
    // The session asks this during its work, which is how a stop reaches a test under way.
    m_session->setInterruptCheck([this] { return m_stop; });
    for (;;) {
        runOne();
        // The session is looked at again because the port may have closed while the test ran.
        // Without the automatic start the loop ends here after one module.
        if (m_stop || !chkAuto->isChecked() || !m_session || !m_session->isOpen())
            break;
        // Set before setBusy(), which enables the start button during a run only while m_waiting
        // is true. m_next is cleared so that a click from an earlier wait does not skip this one.
        m_waiting = true;
        m_next = false;
        setBusy(true);
        const QString waiting = tr("等待下一个模块: 站地址 %1 上另一个ID应答, 或按 \"下一个模块\"")
                                    .arg(m_series->waitStation());
        showStatus(m_reportProblem.isEmpty() ? waiting : m_reportProblem + QLatin1Char('\n') + waiting);
        // True goes round the loop for another module, false ends the series.
        const bool next = m_series->waitForNext([this] { return m_next; });
        m_waiting = false;
        if (!next)
            break;
    }
    if (m_session)
        m_session->setInterruptCheck(nullptr);
    m_running = false;
    m_waiting = false;
    m_stop = false;
    // What went wrong with the last run's report stays in view.
    showStatus(m_reportProblem);
    setBusy(false);
    // Emitted last, when the flags and buttons are idle again, so that a receiver may start the
    // next series.
    emit runEnded();
}

void TestWindow::showStatus(const QString &text)
{
    // The colour follows m_reportProblem and not the text given, so the waiting message turns red
    // as well when it stands below a report problem.
    lblStatus->setStyleSheet(m_reportProblem.isEmpty() ? QString() : colouredStyle(kFailColour));
    lblStatus->setText(text);
}

void TestWindow::runOne()
{
    // Refers to the plan of the current series. readPlan() is what replaces the series, and
    // cmdStart_Click() turns back before it while m_running is set.
    const TestPlan &plan = m_series->plan();
    m_reportProblem.clear();
    showSteps(plan);
    lblVerdict->setStyleSheet(QString());
    lblVerdict->setText(tr("测试中..."));
    m_series->setPort(portName());
    setBusy(true);
    lblStatus->setStyleSheet(QString());
    // modules() has not counted the coming one yet, so a count of 0 is shown as module 1.
    lblStatus->setText(tr("%1: 模块 %2, %3").arg(plan.name).arg(m_series->modules() + 1).arg(m_session->lineText()));
    emit logLine(tr("测试 \"%1\" 开始").arg(plan.name));
    // Blocks until the test is over. Meanwhile the series calls stepDone() for the rows that
    // showSteps() laid out, which is why the table is filled first.
    const PlanSeries::Run run = m_series->runOne();
    m_last = run.record;
    m_counts.count(run.outcome.verdict);
    showVerdict(run);
    showCounts();
    // The record is stored in the background and answered later, while the report is written
    // before this method returns, so m_reportProblem is settled when runPlans() shows it.
    keep(run.record);
    writeEachReport(run.record);
}

// Lays out a row per step before the test starts. Every cell gets an item, even an empty one,
// because stepDone() uses the items without checking for null.
void TestWindow::showSteps(const TestPlan &plan)
{
    tblSteps->setRowCount(0);
    tblSteps->setRowCount(int(plan.steps.size()));
    for (int i = 0; i < plan.steps.size(); ++i) {
        const PlanStep &s = plan.steps.at(i);
        const QStringList cells = {QString::number(i + 1), planStepName(s.kind), QString(), QString(),
                                   compact(s.limits), QString()};
        for (int c = 0; c < ColumnCount; ++c)
            tblSteps->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
}

void TestWindow::stepDone(int index, const PlanStepOutcome &o)
{
    // The index counts from 0, the number shown in the row from 1.
    if (index < 0 || index >= tblSteps->rowCount())
        return;
    // A step that did not run keeps its blank result, which sets it apart from one that was
    // aborted.
    if (o.verdict == PlanVerdict::NotRun)
        return;
    const QString result = o.verdict == PlanVerdict::Pass   ? QStringLiteral("✓")
                           : o.verdict == PlanVerdict::Fail ? QStringLiteral("✗")
                                                            : tr("✗ 中止");
    QTableWidgetItem *item = tblSteps->item(index, ColResult);
    item->setText(result);
    item->setForeground(verdictColour(o.verdict));
    QFont bold = item->font();
    bold.setBold(true);
    item->setFont(bold);
    tblSteps->item(index, ColMeasured)->setText(compact(o.measured));
    // The limits from the plan stay in the cell unless the outcome brings its own.
    if (!o.limits.isEmpty())
        tblSteps->item(index, ColLimits)->setText(compact(o.limits));
    tblSteps->item(index, ColMessage)->setText(o.message);
    tblSteps->scrollToItem(tblSteps->item(index, ColResult));
}

void TestWindow::showVerdict(const PlanSeries::Run &run)
{
    const PlanVerdict verdict = run.outcome.verdict;
    // A stop shows as such only when the verdict is neither pass nor fail; a run that still
    // reached one of these keeps it.
    const QString text = verdict == PlanVerdict::Pass   ? tr("通过")
                         : verdict == PlanVerdict::Fail ? tr("失败")
                         : run.stopped                  ? tr("已停止")
                                                        : tr("中止");
    lblVerdict->setText(text);
    lblVerdict->setStyleSheet(colouredStyle(verdictColour(verdict)));
    const QString module =
        run.record.moduleId ? QString::number(*run.record.moduleId) : QStringLiteral("-");
    // Giving arg() all four texts at once fills them in a single pass, so a "%1" inside a plan
    // name or message is left as it is.
    emit logLine(tr("测试 \"%1\": 模块 %2 %3 %4").arg(run.record.plan, module, text, run.record.message));
}

// Hands the record to the store and returns; the label is settled when the answer comes. Three
// ends are possible: stored, held on this computer until the database is back, or not stored and
// put in m_unkept.
void TestWindow::keep(const TestRecord &record)
{
    lblRecord->setStyleSheet(QString());
    lblRecord->setText(tr("正在保存记录 %1...").arg(record.id.toString(QUuid::WithoutBraces)));
    // The record is captured as a copy, because the next run may have replaced m_last by the time
    // the answer comes, and a failure needs the whole record again.
    m_records->add(record, [this, record](bool ok, const QString &why) {
        const QString id = record.id.toString(QUuid::WithoutBraces);
        const QStringList notices = m_notices;
        // Notices and flag are taken and reset together, so they are told with this answer and not
        // again with the next.
        const bool held = m_heldNow;
        m_notices.clear();
        m_heldNow = false;
        if (ok) {
            // An older one waiting goes after it.
            if (!m_unkept.isEmpty()) {
                // Success shows that the store works again. If A failed earlier and B is stored
                // now, A is handed over once more, and the label then tells of A.
                retryUnkept();
                return;
            }
            if (held) {
                // Kept, on this computer until the database is back.
                lblRecord->setStyleSheet(colouredStyle(kAbortColour) + QStringLiteral(" font-weight: bold;"));
                lblRecord->setText(tr("记录 %1 暂存在本机, 数据库 %2 恢复后发送。").arg(id, m_records->url()) +
                                   QLatin1Char('\n') + notices.join(QLatin1Char('\n')));
                return;
            }
            lblRecord->setStyleSheet(QString());
            lblRecord->setText((QStringList{tr("记录 %1 已保存在 %2").arg(id, m_records->url())} + notices)
                                   .join(QLatin1Char('\n')));
            return;
        }
        // The record now exists just in this window's memory, hence the bold warning and the retry
        // button.
        m_unkept.append(record);
        cmdRetry->setVisible(true);
        lblRecord->setStyleSheet(colouredStyle(kFailColour) + QStringLiteral(" font-weight: bold;"));
        lblRecord->setText(tr("记录 %1 未能保存在 %2: %3。未保存的记录 %4 条留在本窗口, 可重新保存。")
                               .arg(id, m_records->url(), why)
                               .arg(m_unkept.size()));
        emit logLine(tr("测试记录 %1 未能保存: %2").arg(id, why));
    });
}

void TestWindow::retryUnkept()
{
    // Works on a copy with the list already emptied: keep() appends a record again if it fails
    // once more, and would otherwise put it there twice.
    const QVector<TestRecord> waiting = m_unkept;
    m_unkept.clear();
    cmdRetry->setVisible(false);
    // Takes up a URL or password file changed since the failure, so the records can be sent to
    // another place.
    useRecordsUrl();
    for (const TestRecord &r : waiting)
        keep(r);
}

void TestWindow::writeEachReport(const TestRecord &record)
{
    if (!chkPdfEach->isChecked())
        return;
    const PlanReport report(record);
    const QString path = QDir(txtPdfDir->text().trimmed()).filePath(report.fileName());
    // The folder was there at the start but may be gone or full by now. The series is not stopped
    // for it: the problem is kept for the status line, and the next runOne() clears it.
    if (const UserFileError e = report.write(path); e.failed()) {
        m_reportProblem = tr("报告未能写入 %1: %2").arg(path, e.reason());
        emit logLine(m_reportProblem);
        return;
    }
    emit logLine(tr("报告已写入 %1").arg(path));
}

// Writes the report of the last finished run. Unlike the automatic reports, a failure here goes
// out as a message, since the user asked for this file.
bool TestWindow::saveReport(const QString &path)
{
    if (m_last.id.isNull())
        return false;
    if (const UserFileError e = PlanReport(m_last).write(path); e.failed()) {
        emit messageRequested(tr("报告未能写入 %1: %2").arg(path, e.reason()));
        return false;
    }
    emit logLine(tr("报告已写入 %1").arg(path));
    return true;
}

void TestWindow::cmdReport_Click()
{
    if (m_last.id.isNull())
        return;
    // Suggests the folder of the automatic reports, or the documents folder when that box is
    // empty.
    const QString folder = txtPdfDir->text().trimmed().isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                               : txtPdfDir->text().trimmed();
    const QString suggested = QDir(folder).filePath(PlanReport(m_last).fileName());
    const QString path = reportFileHook ? reportFileHook(suggested)
                                        : QFileDialog::getSaveFileName(this, tr("保存报告 PDF"), suggested,
                                                                       tr("PDF 文件 (*.pdf)"));
    if (!path.isEmpty())
        saveReport(path);
}

void TestWindow::openRecords()
{
    // Made at the first use and then shown again, so its last query is still in the table. As a
    // child of this window it is deleted with it.
    if (!m_recordsWindow) {
        m_recordsWindow = new RecordsWindow(this);
        connect(m_recordsWindow, &RecordsWindow::messageRequested, this, &TestWindow::messageRequested);
    }
    const QString typed = txtRecords->text().trimmed();
    // The boxes are overwritten at each opening with what this window uses. An empty URL stays
    // empty, and the records window then falls back to the same default.
    m_recordsWindow->txtRecords->setText(typed);
    m_recordsWindow->txtPasswordFile->setText(txtPasswordFile->text().trimmed());
    m_recordsWindow->show();
    m_recordsWindow->raise();
    m_recordsWindow->activateWindow();
}
