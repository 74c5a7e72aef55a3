/*
 * Lets the user search the stored test records and export what was found. find() reads the boxes
 * into a filter, opens the store again if its URL or password file changed, and hands the query to
 * the RecordThread; the answer comes later in a callback that replaces m_records and fills the
 * table. Notices the store gives meanwhile collect in m_notices and are shown below the next
 * answer. The export writes m_records, so it covers the last successful query and not what the
 * boxes say by then.
 */
#include "recordswindow.h"

#include "planreport.h"
#include "recordnotice.h"
#include "recordthread.h"
#include "userfile.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

RecordsWindow::RecordsWindow(QWidget *parent) : QWidget(parent, Qt::Window), m_thread(new RecordThread(this))
{
    setObjectName(QStringLiteral("RecordsWindow"));
    setWindowTitle(tr("测试记录"));
    resize(1000, 560);

    txtRecords = new QLineEdit(this);
    txtRecords->setObjectName(QStringLiteral("txtRecordsUrl"));
    txtRecords->setPlaceholderText(RecordStore::defaultUrl());
    txtPasswordFile = new QLineEdit(this);
    txtPasswordFile->setObjectName(QStringLiteral("txtRecordsPasswordFile"));
    cmdPasswordFile = new QPushButton(tr("选择..."), this);
    cmdPasswordFile->setObjectName(QStringLiteral("cmdRecordsPasswordFile"));
    txtModule = new QLineEdit(this);
    txtModule->setObjectName(QStringLiteral("txtRecordModule"));
    txtModule->setPlaceholderText(tr("全部"));
    txtPlan = new QLineEdit(this);
    txtPlan->setObjectName(QStringLiteral("txtRecordPlan"));
    txtPlan->setPlaceholderText(tr("全部"));
    cboVerdict = new QComboBox(this);
    cboVerdict->setObjectName(QStringLiteral("cboRecordVerdict"));
    // The item data goes into the filter, not the translated text; the empty string here is the
    // same verdict value a fresh choice of "all" hands to readFilter().
    cboVerdict->addItem(tr("全部"), QString());
    for (const char *verdict : {"pass", "fail", "aborted"})
        cboVerdict->addItem(PlanReport::verdictText(QLatin1String(verdict)), QLatin1String(verdict));
    txtSince = new QLineEdit(this);
    txtSince->setObjectName(QStringLiteral("txtRecordSince"));
    txtSince->setPlaceholderText(tr("例如 2026-12-31 或 2026-12-31T08:00:00+01:00"));
    txtUntil = new QLineEdit(this);
    txtUntil->setObjectName(QStringLiteral("txtRecordUntil"));
    cmdFind = new QPushButton(tr("查询"), this);
    cmdFind->setObjectName(QStringLiteral("cmdRecordFind"));
    cmdExport = new QPushButton(tr("导出 CSV..."), this);
    cmdExport->setObjectName(QStringLiteral("cmdRecordExport"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblRecordsStatus"));
    lblStatus->setWordWrap(true);

    // The headers below, the Column enum and the cells in showRecords() share one order, so a new
    // column has to be added to all three.
    tblRecords = new QTableWidget(0, ColumnCount, this);
    tblRecords->setObjectName(QStringLiteral("tblRecords"));
    tblRecords->setHorizontalHeaderLabels({tr("开始"), tr("模块ID"), tr("测试计划"), tr("结果"), tr("测试台"),
                                           tr("串口"), tr("步骤"), tr("说明"), tr("记录ID")});
    tblRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblRecords->verticalHeader()->hide();
    tblRecords->horizontalHeader()->setStretchLastSection(true);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("记录:"), this), 0, 0);
    grid->addWidget(txtRecords, 0, 1, 1, 3);
    grid->addWidget(new QLabel(tr("密码文件:"), this), 0, 4);
    auto *passwordFile = new QHBoxLayout;
    passwordFile->addWidget(txtPasswordFile, 1);
    passwordFile->addWidget(cmdPasswordFile);
    grid->addLayout(passwordFile, 0, 5);
    grid->addWidget(new QLabel(tr("模块ID:"), this), 1, 0);
    grid->addWidget(txtModule, 1, 1);
    grid->addWidget(new QLabel(tr("测试计划:"), this), 1, 2);
    grid->addWidget(txtPlan, 1, 3);
    grid->addWidget(new QLabel(tr("结果:"), this), 1, 4);
    grid->addWidget(cboVerdict, 1, 5);
    grid->addWidget(new QLabel(tr("开始于:"), this), 2, 0);
    grid->addWidget(txtSince, 2, 1);
    grid->addWidget(new QLabel(tr("早于:"), this), 2, 2);
    grid->addWidget(txtUntil, 2, 3);
    grid->addWidget(cmdFind, 2, 4);
    grid->addWidget(cmdExport, 2, 5);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(tblRecords, 1);
    layout->addWidget(lblStatus);

    connect(cmdFind, &QPushButton::clicked, this, &RecordsWindow::find);
    connect(cmdExport, &QPushButton::clicked, this, &RecordsWindow::cmdExport_Click);
    connect(cmdPasswordFile, &QPushButton::clicked, this,
            [this] { choosePasswordFile(this, txtPasswordFile, passwordFileHook); });
    // The password file can be chosen only while the URL names a PostgreSQL database. It runs once
    // by hand below, because textChanged does not come for a box that starts out empty.
    const auto showPasswordFileUse = [this] {
        const bool use = namesDatabase(txtRecords->text());
        txtPasswordFile->setEnabled(use);
        cmdPasswordFile->setEnabled(use);
    };
    connect(txtRecords, &QLineEdit::textChanged, this, showPasswordFileUse);
    showPasswordFileUse();
    // Stays off until showRecords() has run for a first answer.
    cmdExport->setEnabled(false);
}

bool RecordsWindow::isQuerying() const
{
    return m_thread->pending() > 0;
}

// Starts from a fresh filter and stops at the first box that does not read, so after false the
// filter may be half filled and must not be used. An empty box leaves its condition unset.
bool RecordsWindow::readFilter(RecordFilter *filter)
{
    *filter = RecordFilter();
    // The table shows just the kind and verdict of each step, so the measured values are not asked
    // for.
    filter->stepValues = false;
    const QString module = txtModule->text().trimmed();
    if (!module.isEmpty()) {
        bool ok = false;
        const int id = module.toInt(&ok);
        // Both ends count as valid: 0 and 65535 pass, while -1, 65536 and "12a" are refused with
        // the typed text in the message.
        if (!ok || id < 0 || id > 65535) {
            lblStatus->setText(tr("模块ID \"%1\" 不是 0 到 65535 的数").arg(module));
            return false;
        }
        filter->moduleId = id;
    }
    filter->plan = txtPlan->text().trimmed();
    filter->verdict = cboVerdict->currentData().toString();
    // Each box is paired with the filter field it fills, so both times go through the same check.
    const std::pair<QLineEdit *, QDateTime *> bounds[] = {{txtSince, &filter->since}, {txtUntil, &filter->until}};
    for (const auto &[box, time] : bounds) {
        const QString text = box->text().trimmed();
        if (text.isEmpty())
            continue;
        *time = RecordFilter::parseTime(text);
        if (!time->isValid()) {
            lblStatus->setText(tr("\"%1\" 不是 ISO 8601 时间 (2026-12-31T08:00:00+01:00, 或日期)").arg(text));
            return false;
        }
    }
    return true;
}

void RecordsWindow::find()
{
    RecordFilter filter;
    if (!readFilter(&filter))
        return;
    const QString typed = txtRecords->text().trimmed();
    const QString url = typed.isEmpty() ? RecordStore::defaultUrl() : typed;
    RecordStoreOptions options;
    if (namesDatabase(url))
        options.passwordFile = txtPasswordFile->text().trimmed();
    // The store stays open between queries while URL and password file are the same. For a URL
    // that is no PostgreSQL database the password file stays empty, so text left in that disabled
    // box does not cause a reopening.
    if (url != m_thread->url() || options.passwordFile != m_thread->passwordFile()) {
        options.notice = [this](const QString &line) { m_notices << RecordNotice::read(line).text(); };
        m_thread->open(url, options);
    }
    // Off until the callback below switches it on again, on success and on failure alike, so
    // clicks cannot pile up queries.
    cmdFind->setEnabled(false);
    lblStatus->setText(tr("正在查询..."));
    // The URL is captured by value: the box may have been edited by the time the answer comes, and
    // the message has to name the place that was asked.
    m_thread->find(filter, [this, url](bool ok, const QVector<TestRecord> &records, const QString &why) {
        cmdFind->setEnabled(true);
        // Taken and cleared before the result is looked at, so a failed query shows its notices
        // too and the next answer starts with none.
        const QStringList notices = m_notices;
        m_notices.clear();
        if (!ok) {
            // On failure m_records and the table keep the previous answer, and the export still
            // writes that one.
            lblStatus->setText((QStringList{tr("记录无法读取 (%1): %2").arg(url, why)} + notices).join(QLatin1Char('\n')));
            return;
        }
        m_records = records;
        showRecords();
        lblStatus->setText((QStringList{tr("%1 条记录").arg(m_records.size())} + notices).join(QLatin1Char('\n')));
    });
}

void RecordsWindow::showRecords()
{
    // Going through zero rows throws the old items away before the new rows are made.
    tblRecords->setRowCount(0);
    tblRecords->setRowCount(int(m_records.size()));
    for (int i = 0; i < m_records.size(); ++i) {
        const TestRecord &r = m_records.at(i);
        QStringList steps;
        // One word per step, its kind and verdict joined by a colon; the words are separated by
        // spaces in a single cell.
        for (const StepRecord &s : r.steps)
            steps << s.kind + QLatin1Char(':') + s.verdict;
        const QStringList cells = {TestRecord::timeText(r.start),
                                   r.moduleId ? QString::number(*r.moduleId) : QStringLiteral("-"),
                                   r.plan,
                                   PlanReport::verdictText(r.verdict),
                                   r.rig,
                                   r.port,
                                   steps.join(QLatin1Char(' ')),
                                   r.message,
                                   r.id.toString(QUuid::WithoutBraces)};
        // Reads one cell text for each column of the enum, so the list above must be as long as
        // ColumnCount.
        for (int c = 0; c < ColumnCount; ++c)
            tblRecords->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    // Switched on for an answer of no records as well.
    cmdExport->setEnabled(true);
}

bool RecordsWindow::exportCsv(const QString &path)
{
    // A failure is told twice, in the status line and by signal, so the owner of the window can
    // show it too.
    if (const UserFileError e = UserFile::write(path, TestRecord::csv(m_records)); e.failed()) {
        const QString text = tr("CSV 文件未能写入 %1: %2").arg(path, e.reason());
        lblStatus->setText(text);
        emit messageRequested(text);
        return false;
    }
    lblStatus->setText(tr("%1 条记录已导出到 %2").arg(m_records.size()).arg(path));
    return true;
}

void RecordsWindow::cmdExport_Click()
{
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QStringLiteral("records.csv"));
    const QString path = csvFileHook ? csvFileHook(suggested)
                                     : QFileDialog::getSaveFileName(this, tr("导出 CSV"), suggested,
                                                                    tr("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled, and nothing is written or reported.
    if (!path.isEmpty())
        exportCsv(path);
}
