#include "busscandialog.h"

#include "frame.h"
#include "modbusmaster.h"
#include "usertexts.h"
#include "userfile.h"
#include "valuecodec.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum ModuleColumn { kColAddress, kColId, kColCh1, kColCh2, kColResponse, kModuleColumns };
enum DubiousColumn { kColDubiousAddress, kColWhat, kColBytes, kDubiousColumns };

QTableWidget *makeTable(QWidget *parent, const char *name, const QStringList &headers)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(row, column, item);
}

QString optionalText(const std::optional<int> &v, QString (*format)(int))
{
    return v ? format(*v) : QStringLiteral("-");
}

} // namespace

BusScanDialog::BusScanDialog(ModbusMaster *master, LineSource line, QWidget *parent)
    : QDialog(parent), m_line(std::move(line)), m_scanner(master)
{
    setObjectName(QStringLiteral("BusScanDialog"));
    setWindowTitle(tr("总线扫描"));
    setModal(false);
    resize(620, 520);

    spinFrom = new QSpinBox(this);
    spinFrom->setObjectName(QStringLiteral("spinFrom"));
    spinFrom->setRange(BusScanner::kFirstStation, BusScanner::kLastStation);
    spinFrom->setValue(BusScanner::kFirstStation);
    spinTo = new QSpinBox(this);
    spinTo->setObjectName(QStringLiteral("spinTo"));
    spinTo->setRange(BusScanner::kFirstStation, BusScanner::kLastStation);
    spinTo->setValue(BusScanner::kLastStation);
    spinTimeout = new QSpinBox(this);
    spinTimeout->setObjectName(QStringLiteral("spinTimeout"));
    spinTimeout->setRange(int(BusScanner::kMinTimeout.count()), int(BusScanner::kMaxTimeout.count()));
    spinTimeout->setValue(int(BusScanner::kDefaultTimeout.count()));
    spinTimeout->setSuffix(QStringLiteral(" ms"));
    spinTimeout->setToolTip(tr("请求发出后, 等待模块完整回复的时间"));
    lblLine = new QLabel(this);
    lblLine->setObjectName(QStringLiteral("lblLine"));

    cmdStart = new QPushButton(tr("开始"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));
    cmdStop = new QPushButton(tr("停止"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdExport = new QPushButton(tr("导出CSV..."), this);
    cmdExport->setObjectName(QStringLiteral("cmdExport"));
    for (QPushButton *b : {cmdStart, cmdStop, cmdExport})
        b->setAutoDefault(false);

    barProgress = new QProgressBar(this);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->setValue(0);
    lblRemaining = new QLabel(this);
    lblRemaining->setObjectName(QStringLiteral("lblRemaining"));

    tblModules = makeTable(this, "tblModules",
                           {tr("站地址"), tr("ID"), tr("CH1(℃)"), tr("CH2(℃)"), tr("响应时间(ms)")});
    tblModules->setToolTip(tr("双击一行, 把它的站地址填入主窗口的地址框"));
    tblDubious = makeTable(this, "tblDubious", {tr("站地址"), tr("可疑的回复"), tr("收到的数据")});
    tblDubious->horizontalHeader()->setSectionResizeMode(kColWhat, QHeaderView::ResizeToContents);
    tblDubious->setToolTip(tr("有数据回来, 但不是被询问的模块的有效回复: 不算作模块"));

    auto *form = new QFormLayout;
    auto *range = new QHBoxLayout;
    range->addWidget(spinFrom);
    range->addWidget(new QLabel(tr("至"), this));
    range->addWidget(spinTo);
    range->addStretch();
    form->addRow(tr("串口:"), lblLine);
    form->addRow(tr("站地址:"), range);
    auto *timeout = new QHBoxLayout;
    timeout->addWidget(spinTimeout);
    timeout->addStretch();
    form->addRow(tr("响应超时:"), timeout);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cmdStart);
    buttons->addWidget(cmdStop);
    buttons->addStretch();
    buttons->addWidget(cmdExport);
    auto *progress = new QHBoxLayout;
    progress->addWidget(barProgress, 1);
    progress->addWidget(lblRemaining);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addLayout(progress);
    layout->addWidget(new QLabel(tr("发现的模块:"), this));
    layout->addWidget(tblModules, 3);
    layout->addWidget(new QLabel(tr("可疑的回复 (不算作模块):"), this));
    layout->addWidget(tblDubious, 1);

    connect(cmdStart, &QPushButton::clicked, this, &BusScanDialog::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &BusScanDialog::cmdStop_Click);
    connect(cmdExport, &QPushButton::clicked, this, &BusScanDialog::cmdExport_Click);
    connect(tblModules, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_scanner.modules().size())
            emit addressChosen(m_scanner.modules().at(row).address);
    });
    connect(&m_scanner, &BusScanner::moduleFound, this, &BusScanDialog::scanner_ModuleFound);
    connect(&m_scanner, &BusScanner::moduleUpdated, this, &BusScanDialog::scanner_ModuleUpdated);
    connect(&m_scanner, &BusScanner::dubiousFound, this, &BusScanDialog::scanner_DubiousFound);
    connect(&m_scanner, &BusScanner::progress, this, &BusScanDialog::scanner_Progress);
    connect(&m_scanner, &BusScanner::finished, this, &BusScanDialog::scanner_Finished);

    lblLine->setText(lineText().isEmpty() ? tr("串口未打开") : lineText());
    setRunning(false);
}

BusScanDialog::~BusScanDialog()
{
    // Quietly: the window may be going too.
    disconnect(&m_scanner, nullptr, this, nullptr);
    m_scanner.stop();
}

QString BusScanDialog::lineText() const
{
    const Line line = m_line ? m_line() : Line{};
    if (!line.open)
        return QString();
    if (!line.text.isEmpty())
        return line.text;
    static const char kParity[] = {'N', 'O', 'E'};
    return QStringLiteral("COM%1 %2 8%3%4")
        .arg(line.port)
        .arg(line.rate)
        .arg(QLatin1Char(kParity[std::clamp(line.parity, 0, 2)]))
        .arg(line.stop + 1);
}

void BusScanDialog::setRunning(bool running)
{
    cmdStart->setEnabled(!running);
    cmdStop->setEnabled(running);
    spinFrom->setEnabled(!running);
    spinTo->setEnabled(!running);
    spinTimeout->setEnabled(!running);
}

void BusScanDialog::cmdStart_Click()
{
    if (m_scanner.isRunning())
        return;
    const QString line = lineText();
    lblLine->setText(line.isEmpty() ? tr("串口未打开") : line);
    if (line.isEmpty()) {
        emit messageRequested(tr("串口未打开!"));
        return;
    }
    if (spinFrom->value() > spinTo->value()) {
        emit messageRequested(tr("起始站地址 %1 大于结束站地址 %2").arg(spinFrom->value()).arg(spinTo->value()));
        return;
    }
    m_scanner.setRange(spinFrom->value(), spinTo->value());
    m_scanner.setTimeout(std::chrono::milliseconds(spinTimeout->value()));
    m_scanner.setBaudrate(m_line ? m_line().rate : 0);
    tblModules->setRowCount(0);
    tblDubious->setRowCount(0);
    barProgress->setRange(0, m_scanner.total());
    barProgress->setValue(0);
    emit logLine(tr("总线扫描: %1, 站地址 %2 至 %3, 响应超时 %4 ms")
                     .arg(line)
                     .arg(m_scanner.from())
                     .arg(m_scanner.to())
                     .arg(m_scanner.timeout().count()));
    setRunning(true);
    if (!m_scanner.start()) {
        setRunning(false);
        return;
    }
    if (m_scanner.isRunning())
        showRemaining();
}

void BusScanDialog::showRemaining()
{
    lblRemaining->setText(tr("剩余约 %1 s").arg(double(m_scanner.remaining().count()) / 1000.0, 0, 'f', 1));
}

void BusScanDialog::cmdStop_Click()
{
    m_scanner.stop();
}

void BusScanDialog::closeEvent(QCloseEvent *event)
{
    // A scan nobody watches ends with its window.
    m_scanner.stop();
    QDialog::closeEvent(event);
}

void BusScanDialog::fillModuleRow(int index)
{
    const BusScanner::Module &m = m_scanner.modules().at(index);
    setCell(tblModules, index, kColAddress, QString::number(m.address));
    setCell(tblModules, index, kColId, m.id ? QString::number(*m.id) : QStringLiteral("-"));
    setCell(tblModules, index, kColCh1, optionalText(m.ch1, temperatureText));
    setCell(tblModules, index, kColCh2, optionalText(m.ch2, temperatureText));
    setCell(tblModules, index, kColResponse, m.responseMs >= 0 ? QString::number(m.responseMs) : QStringLiteral("-"));
}

void BusScanDialog::scanner_ModuleFound(int index)
{
    tblModules->setRowCount(index + 1);
    fillModuleRow(index);
}

void BusScanDialog::scanner_ModuleUpdated(int index)
{
    fillModuleRow(index);
    const BusScanner::Module &m = m_scanner.modules().at(index);
    emit logLine(tr("总线扫描: 站地址 %1 应答, ID %2, CH1 %3, CH2 %4, 响应 %5 ms")
                     .arg(m.address)
                     .arg(m.id ? QString::number(*m.id) : QStringLiteral("-"))
                     .arg(optionalText(m.ch1, temperatureText), optionalText(m.ch2, temperatureText))
                     .arg(m.responseMs));
}

void BusScanDialog::scanner_DubiousFound(int index)
{
    const BusScanner::Dubious &d = m_scanner.dubious().at(index);
    const QString what = BusScanner::describe(d);
    const QString bytes = UserTexts::runText(d.reply, d.reply.size());
    tblDubious->setRowCount(index + 1);
    setCell(tblDubious, index, kColDubiousAddress, QString::number(d.address));
    setCell(tblDubious, index, kColWhat, what);
    setCell(tblDubious, index, kColBytes, bytes);
    emit logLine(tr("总线扫描: 站地址 %1 可疑: %2\r\n%3").arg(d.address).arg(what, bytes));
}

void BusScanDialog::scanner_Progress(int address, int done, int total)
{
    Q_UNUSED(address);
    Q_UNUSED(total);
    barProgress->setValue(done);
    if (m_scanner.isRunning())
        showRemaining();
}

void BusScanDialog::scanner_Finished(BusScanner::End end)
{
    setRunning(false);
    const int modules = int(m_scanner.modules().size());
    const int dubious = int(m_scanner.dubious().size());
    QString text;
    switch (end) {
    case BusScanner::End::Done:
        text = tr("总线扫描完成: %1 个模块, %2 个可疑的回复").arg(modules).arg(dubious);
        break;
    case BusScanner::End::Stopped:
        text = tr("总线扫描已停止 (站地址 %1): %2 个模块, %3 个可疑的回复")
                   .arg(m_scanner.current())
                   .arg(modules)
                   .arg(dubious);
        break;
    case BusScanner::End::LineFailed:
        text = tr("总线扫描中止: %1")
                   .arg(m_scanner.failure() == ModbusOutcome::LineLost ? tr("串口的设备已断开")
                                                                      : tr("串口已关闭"));
        break;
    }
    lblRemaining->setText(end == BusScanner::End::Done ? tr("完成") : tr("已停止"));
    emit logLine(text);
}

void BusScanDialog::cmdExport_Click()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("导出CSV..."), QString(), tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty())
        exportTo(path);
}

bool BusScanDialog::exportTo(const QString &path)
{
    // With a byte order mark, so that a spreadsheet reads the Chinese header.
    const QByteArray data = "\xEF\xBB\xBF" + BusScanner::csv(m_scanner.modules()).toUtf8();
    if (const UserFileError e = UserFile::write(path, data); e.failed()) {
        emit messageRequested(tr("无法写入 %1: %2").arg(path, e.reason()));
        return false;
    }
    return true;
}
