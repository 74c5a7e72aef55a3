/*
 * Builds the window that polls a list of stations and shows their readings in a table and a trend,
 * with an optional recording to a file. Switching the run button on checks the inputs, rebuilds
 * the table and starts the poller, whose signals then fill rows, add samples, write records and
 * log alarms. The station number in a row's text ties that row to its station, and its check box
 * decides whether the trend shows it. Code that fills the table blocks its signals, because a
 * changed check box drives the trend.
 */
#include "stationswindow.h"

#include "modbusmaster.h"
#include "settingsfile.h"
#include "stationlist.h"
#include "stationtrend.h"
#include "valuecodec.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kIntervalsMs[] = {0, 100, 200, 500, 1000, 2000, 5000, 10000};
// Must be one of kIntervalsMs: the constructor falls back to it through findData and does not
// check that lookup again.
constexpr int kDefaultIntervalMs = 1000;
const QColor kAlarmColour(255, 200, 200);

} // namespace

StationsWindow::StationsWindow(ModbusMaster *master, QWidget *parent)
    : QWidget(parent, Qt::Window), m_master(master), m_poller(master)
{
    setObjectName(QStringLiteral("StationsWindow"));
    setWindowTitle(tr("多站监视"));
    resize(900, 640);

    txtStations = new QLineEdit(this);
    txtStations->setObjectName(QStringLiteral("txtStations"));
    txtStations->setPlaceholderText(tr("例如 1-5,9,17"));
    cmdWatchAll = new QPushButton(tr("全部监视"), this);
    cmdWatchAll->setObjectName(QStringLiteral("cmdWatchAll"));
    cmdWatchAll->setToolTip(tr("总线扫描找到的模块"));
    cboInterval = new QComboBox(this);
    cboInterval->setObjectName(QStringLiteral("cboStationInterval"));
    // The text shows seconds while the item data keeps milliseconds, so 200 reads as "0.2 s" and
    // currentData still gives 200.
    for (const int ms : kIntervalsMs)
        cboInterval->addItem(tr("%1 s").arg(ms / 1000.0), ms);
    cmdRun = new QPushButton(tr("连续读取"), this);
    cmdRun->setObjectName(QStringLiteral("cmdStationsRun"));
    cmdRun->setCheckable(true);
    cmdRecord = new QPushButton(tr("记录..."), this);
    cmdRecord->setObjectName(QStringLiteral("cmdStationsRecord"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStationsStatus"));

    auto *limits = new QGridLayout;
    // Channels count from 0 in the code and from 1 in labels and object names: ch 0 gives CH1 and
    // txtHigh1.
    for (int ch = 0; ch < 2; ++ch) {
        txtHigh[ch] = new QLineEdit(this);
        txtHigh[ch]->setObjectName(QStringLiteral("txtHigh%1").arg(ch + 1));
        txtLow[ch] = new QLineEdit(this);
        txtLow[ch]->setObjectName(QStringLiteral("txtLow%1").arg(ch + 1));
        limits->addWidget(new QLabel(tr("CH%1 上限 (℃)").arg(ch + 1), this), ch, 0);
        limits->addWidget(txtHigh[ch], ch, 1);
        limits->addWidget(new QLabel(tr("CH%1 下限 (℃)").arg(ch + 1), this), ch, 2);
        limits->addWidget(txtLow[ch], ch, 3);
        txtRate[ch] = new QLineEdit(this);
        txtRate[ch]->setObjectName(QStringLiteral("txtRate%1").arg(ch + 1));
        limits->addWidget(new QLabel(tr("CH%1 变化率 (℃/分)").arg(ch + 1), this), ch, 4);
        limits->addWidget(txtRate[ch], ch, 5);
    }

    tblStations = new QTableWidget(0, ColumnCount, this);
    tblStations->setObjectName(QStringLiteral("tblStations"));
    // The labels go by position, so their order has to follow the column constants that fillRow
    // uses.
    tblStations->setHorizontalHeaderLabels(
        {tr("站号"), tr("模块ID"), tr("CH1"), tr("CH2"), tr("状态"), tr("最后应答"), tr("错误率")});
    tblStations->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblStations->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblStations->verticalHeader()->hide();
    tblStations->horizontalHeader()->setStretchLastSection(true);
    trend = new StationTrend(this);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("站地址:"), this));
    row->addWidget(txtStations, 1);
    row->addWidget(cmdWatchAll);
    row->addWidget(new QLabel(tr("间隔:"), this));
    row->addWidget(cboInterval);
    row->addWidget(cmdRun);
    row->addWidget(cmdRecord);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(tblStations);
    split->addWidget(trend);
    // The two sizes add up to 940, more than the window's 640 pixels, so the splitter takes them
    // as proportions, roughly 60 to 40.
    split->setSizes({560, 380}); // sixteen rows in view above the trend
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(limits);
    layout->addWidget(split, 1);
    layout->addWidget(lblStatus);

    QString saved;
    int savedInterval = kDefaultIntervalMs;
    // Without a settings object the defaults stay: an empty saved list and 1000 ms.
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        saved = settings->value(QLatin1String(kKeyStations)).toString();
        bool ok = false;
        const int ms = settings->value(QLatin1String(kKeyInterval)).toString().toInt(&ok);
        if (ok)
            savedInterval = ms;
    }
    QVector<quint8> check;
    // The saved text is parsed only to see whether it is valid; a list the parser rejects gives
    // way to station 1.
    txtStations->setText(StationList::parse(saved, check) ? saved : QStringLiteral("1"));
    const int index = cboInterval->findData(savedInterval);
    // findData returns -1 for an interval that is not on offer. A saved 300, for instance, selects
    // the 1000 ms entry instead.
    cboInterval->setCurrentIndex(index >= 0 ? index : cboInterval->findData(kDefaultIntervalMs));

    // The connections come after the saved values are in place, so restoring the interval does not
    // write the settings again through remember. The poller gets its interval at the start of a
    // run.
    connect(cmdRun, &QPushButton::toggled, this, &StationsWindow::cmdRun_Toggled);
    connect(cmdWatchAll, &QPushButton::clicked, this, &StationsWindow::cmdWatchAll_Click);
    connect(cmdRecord, &QPushButton::clicked, this, &StationsWindow::cmdRecord_Click);
    connect(cboInterval, &QComboBox::currentIndexChanged, this, [this] {
        m_poller.setInterval(std::chrono::milliseconds(cboInterval->currentData().toInt()));
        remember();
    });
    connect(&m_poller, &StationPoller::polled, this, &StationsWindow::poller_Polled);
    connect(&m_poller, &StationPoller::alarmChanged, this, &StationsWindow::poller_AlarmChanged);
    connect(&m_poller, &StationPoller::stationChanged, this, &StationsWindow::fillRow);
    connect(&m_poller, &StationPoller::stopped, this, &StationsWindow::poller_Stopped);
    // Samples are added as each poll ends, but the trend is refreshed and the status line renewed
    // just once a cycle.
    connect(&m_poller, &StationPoller::cycleEnded, this, [this] {
        trend->refresh();
        showStatus();
    });
    connect(tblStations, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
        if (const QTableWidgetItem *item = tblStations->item(r, ColStation))
            emit addressChosen(item->text().toInt());
    });
    // itemChanged reports changes in all columns and does not say whether the text or the check
    // mark changed. The set is therefore rebuilt from all rows rather than adjusted for one
    // station.
    connect(tblStations, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() != ColStation)
            return;
        QSet<quint8> shown;
        for (int r = 0; r < tblStations->rowCount(); ++r) {
            const QTableWidgetItem *s = tblStations->item(r, ColStation);
            if (s && s->checkState() == Qt::Checked)
                shown.insert(quint8(s->text().toInt()));
        }
        trend->setShown(shown);
    });
    showStatus();
}

StationsWindow::~StationsWindow()
{
    // The child widgets are deleted after this body, so a slot called during stop still finds
    // them. The recorder is closed directly and not through stopRecording, which would emit a log
    // line and update the status in the middle of destruction.
    m_poller.stop();
    m_recorder.close();
}

void StationsWindow::closeEvent(QCloseEvent *event)
{
    // Closing the window ends its reading and recording.
    setRunToggle(false);
    // setRunToggle keeps cmdRun_Toggled from running, so the poller has to be stopped here
    // explicitly.
    m_poller.stop();
    stopRecording();
    event->accept();
}

// Compares the number in the station column's text, which must therefore stay a bare number.
// Returns -1 for a station without a row.
int StationsWindow::rowOf(quint8 station) const
{
    for (int r = 0; r < tblStations->rowCount(); ++r) {
        const QTableWidgetItem *item = tblStations->item(r, ColStation);
        if (item && item->text().toInt() == station)
            return r;
    }
    return -1;
}

// Stores the station list as typed. A change of interval also comes here, with text that may not
// have been parsed yet, which is why the constructor checks the list when it loads it.
void StationsWindow::remember()
{
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        settings->setValue(QLatin1String(kKeyStations), txtStations->text().trimmed());
        settings->setValue(QLatin1String(kKeyInterval), QString::number(cboInterval->currentData().toInt()));
    }
}

// Changes the button without emitting toggled. Otherwise a refused start, or a poller that has
// already stopped, would call cmdRun_Toggled again and ask for another stop.
void StationsWindow::setRunToggle(bool on)
{
    const QSignalBlocker block(cmdRun);
    cmdRun->setChecked(on);
}

// Fills out channel by channel and stops at the first invalid entry after reporting it. On false,
// out may already hold the first channel's limits, so the caller has to discard it.
bool StationsWindow::readLimits(LimitTable &out)
{
    for (int ch = 0; ch < 2; ++ch) {
        ChannelLimits l;
        for (const auto &[box, member] : {std::pair{txtHigh[ch], &ChannelLimits::high},
                                          std::pair{txtLow[ch], &ChannelLimits::low},
                                          std::pair{txtRate[ch], &ChannelLimits::ratePerMinute}}) {
            const QString text = box->text().trimmed();
            // An empty box leaves its limit unset, which is not the same as a limit of 0.
            if (text.isEmpty())
                continue;
            int tenths = 0;
            if (!parseTenths(text, tenths)) {
                emit messageRequested(tr("限值 \"%1\" 不是温度 (℃)。").arg(text));
                return false;
            }
            // The member pointer tells which box is being read. Only the rate has to be positive;
            // high and low limits may be zero or negative.
            if (member == &ChannelLimits::ratePerMinute && tenths <= 0) {
                emit messageRequested(tr("变化率 \"%1\" 必须大于 0 ℃/分。").arg(text));
                return false;
            }
            l.*member = tenths;
        }
        // The comparison needs both limits, and equal ones are refused too: low 255 with high 255
        // fails, low 254 passes.
        if (l.high && l.low && *l.low >= *l.high) {
            emit messageRequested(tr("CH%1 的下限必须低于上限。").arg(ch + 1));
            return false;
        }
        out.setForAll(ch, l);
    }
    return true;
}

// Switching on checks the list, the limits and the port before anything is changed, so a refused
// start leaves the earlier table and trend as they were. Each refusal puts the button back through
// setRunToggle.
void StationsWindow::cmdRun_Toggled(bool on)
{
    if (!on) {
        m_poller.stop();
        return;
    }
    QVector<quint8> stations;
    QString why;
    if (!StationList::parse(txtStations->text(), stations, &why)) {
        setRunToggle(false);
        emit messageRequested(tr("站地址列表无效: 请输入 1 至 247 的站地址, 例如 1-5,9,17 (0 是广播地址, 所有模块都会应答)。"));
        return;
    }
    LimitTable limits;
    if (!readLimits(limits)) {
        setRunToggle(false);
        return;
    }
    if (!m_master || !m_master->transport() || !m_master->transport()->isOpen()) {
        setRunToggle(false);
        emit messageRequested(tr("串口未打开!"));
        return;
    }
    // Saved only now, when the list has been parsed and the port is known to be open.
    remember();
    // The table afresh: a row per station, each in the trend to begin with.
    const QSignalBlocker block(tblStations);
    tblStations->setRowCount(0);
    tblStations->setRowCount(int(stations.size()));
    QSet<quint8> shown;
    for (int r = 0; r < stations.size(); ++r) {
        // Every cell gets an item here because fillRow writes to the items without testing for
        // null.
        for (int c = 0; c < ColumnCount; ++c)
            tblStations->setItem(r, c, new QTableWidgetItem);
        QTableWidgetItem *s = tblStations->item(r, ColStation);
        s->setText(QString::number(stations.at(r)));
        s->setFlags(s->flags() | Qt::ItemIsUserCheckable);
        s->setCheckState(Qt::Checked);
        s->setForeground(StationTrend::stationColor(stations.at(r)));
        shown.insert(stations.at(r));
    }
    trend->clear();
    // The check marks were set with the table's signals blocked, so the itemChanged handler did
    // not run and the trend has to be given the set directly.
    trend->setShown(shown);
    trend->setLimits(limits);
    // The poller gets its stations, limits and interval before start, and the rows already exist
    // by then, so a stationChanged signal finds the row it belongs to.
    m_poller.setStations(stations);
    m_poller.setLimits(limits);
    m_poller.setInterval(std::chrono::milliseconds(cboInterval->currentData().toInt()));
    // The wall clock time at which the poller's clock stood at 0. If the epoch time is 1000000 and
    // clockMs gives 4000, the base is 996000.
    m_epochBase = QDateTime::currentMSecsSinceEpoch() - m_poller.clockMs();
    m_poller.start();
    for (const quint8 s : std::as_const(stations))
        fillRow(s);
    emit logLine(tr("多站监视: 站地址 %1").arg(StationList::text(stations)));
    showStatus();
}

void StationsWindow::cmdWatchAll_Click()
{
    // With no scannedStations function set, the list is empty and the user is told to scan first.
    const QVector<quint8> found = scannedStations ? scannedStations() : QVector<quint8>();
    if (found.isEmpty()) {
        emit messageRequested(tr("总线扫描尚未找到模块: 请先在 \"总线扫描...\" 中扫描。"));
        return;
    }
    txtStations->setText(StationList::text(found));
    if (cmdRun->isChecked())
        m_poller.stop();
    // setChecked emits toggled only when the state changes. Going through off first makes the next
    // line start a run with the new list even if one was already going.
    cmdRun->setChecked(false);
    cmdRun->setChecked(true);
}

QString StationsWindow::stateText(const StationStatus &status) const
{
    switch (status.state()) {
    case StationStatus::State::NotPolled:
        return tr("等待");
    case StationStatus::State::Answering:
        return tr("正常");
    case StationStatus::State::Fault:
        return tr("传感器故障");
    case StationStatus::State::Failing:
        return tr("失败: %1").arg(outcomeName(status.lastOutcome));
    case StationStatus::State::Silent:
        return tr("无应答");
    }
    // Reached only if the state matches no case. With no default in the switch, compilers that
    // warn about unhandled enumerators can point out a new state.
    return QString();
}

void StationsWindow::fillRow(quint8 station)
{
    const int r = rowOf(station);
    const StationStatus *st = m_poller.monitor().status(station);
    // A station that has no row or that the monitor does not know is skipped.
    if (r < 0 || !st)
        return;
    const QSignalBlocker block(tblStations);
    tblStations->item(r, ColId)->setText(st->moduleId ? QString::number(*st->moduleId) : QString());
    for (int ch = 0; ch < 2; ++ch) {
        QTableWidgetItem *cell = tblStations->item(r, ColCh1 + ch);
        // A value is shown as a number and a sensor fault as the error word; a channel with
        // neither stays blank.
        const ChannelReading &v = st->channel[ch];
        QString text = v.hasValue() ? tenthsText(v.tenths) : v.state == ChannelReading::State::Fault ? tr("错误")
                                                                                                     : QString();
        // The mark of a value beyond its limit: the cell's colour and an arrow.
        if (st->alarms[ch] & kAlarmHigh)
            text += QStringLiteral(" ▲");
        if (st->alarms[ch] & kAlarmLow)
            text += QStringLiteral(" ▼");
        cell->setText(text);
        // Any alarm bit colours the cell, so a rate alarm shows as colour alone, without an arrow.
        // The empty brush takes the colour away once no bit is left.
        cell->setBackground(st->alarms[ch] ? QBrush(kAlarmColour) : QBrush());
    }
    tblStations->item(r, ColState)->setText(stateText(*st));
    tblStations->item(r, ColLast)->setText(st->lastAnswer.isValid()
                                               ? st->lastAnswer.toString(QStringLiteral("HH:mm:ss.zzz"))
                                               : QString());
    // Blank until the first poll, so an untried station does not show 0.0 %. A rate of 0.025 reads
    // "2.5 %".
    tblStations->item(r, ColErrors)->setText(
        st->polls ? QStringLiteral("%1 %").arg(st->errorRate() * 100.0, 0, 'f', 1) : QString());
}

void StationsWindow::poller_Polled(const PollRecord &record)
{
    // The trend takes samples from replies only, and from those only channels that have a value.
    // The recorder below is given every record, failed polls included.
    if (record.outcome == ModbusOutcome::Reply) {
        const qint64 at = record.time.toMSecsSinceEpoch();
        for (int ch = 0; ch < 2; ++ch) {
            if (record.channel[ch].hasValue())
                trend->addSample(record.station, ch, at, record.channel[ch].celsius());
        }
    }
    if (m_recorder.isOpen() && !m_recorder.writeRow(record)) {
        emit logLine(tr("记录: 无法写入 %1: %2").arg(QDir::toNativeSeparators(m_recorder.path()),
                                                 m_recorder.error().reason()));
        m_recorder.close();
        showStatus();
    }
}

void StationsWindow::poller_AlarmChanged(const AlarmEvent &e)
{
    const QString value = tenthsText(e.tenths);
    const QString limit = e.limit ? tenthsText(*e.limit) : QString();
    QString text;
    // Unlike the alarms mask in StationStatus, kind is compared as a whole: one event reports one
    // alarm entered or left.
    switch (e.kind) {
    case kAlarmHigh:
        text = e.entered ? tr("报警: 站 %1 CH%2 高于上限 %3: %4") : tr("报警解除: 站 %1 CH%2 回到上限 %3 以内: %4");
        break;
    case kAlarmLow:
        text = e.entered ? tr("报警: 站 %1 CH%2 低于下限 %3: %4") : tr("报警解除: 站 %1 CH%2 回到下限 %3 以内: %4");
        break;
    case kAlarmRate:
        text = e.entered ? tr("报警: 站 %1 CH%2 变化快于 %3 ℃/分: %4") : tr("报警解除: 站 %1 CH%2 变化回到 %3 ℃/分 以内: %4");
        break;
    }
    // All six texts use the same places: %1 station, %2 channel, %3 limit, %4 value. The last call
    // fills %3 and %4 together.
    emit logLine(text.arg(e.station).arg(e.channel + 1).arg(limit, value));
}

// Brings the button in line with a poller that has already stopped. A stop that was asked for is
// not logged; other reasons are.
void StationsWindow::poller_Stopped(StationPoller::StopReason reason)
{
    setRunToggle(false);
    if (reason != StationPoller::StopReason::Asked)
        emit logLine(tr("多站监视已停止"));
    showStatus();
}

void StationsWindow::portClosed()
{
    m_poller.stop();
    stopRecording();
}

// Returns true once the file is open and its header written. Failures are reported here, so
// callers need no message of their own.
bool StationsWindow::startRecording(const QString &path)
{
    if (!m_recorder.open(path)) {
        emit messageRequested(tr("无法写入 %1: %2").arg(QDir::toNativeSeparators(path), m_recorder.error().reason()));
        return false;
    }
    CsvRecorder::Header h;
    h.tool = QStringLiteral("kt60tool " KT60_VERSION);
    h.start = QDateTime::currentDateTime();
    h.port = recordingPort ? recordingPort() : QString();
    QVector<quint8> stations;
    StationList::parse(txtStations->text(), stations);
    h.stations = StationList::text(stations);
    if (!m_recorder.writeHeader(h, m_poller.clockMs())) {
        emit messageRequested(tr("无法写入 %1: %2").arg(QDir::toNativeSeparators(path), m_recorder.error().reason()));
        // Closing makes isOpen false again, so the next click on the record button offers a new
        // file instead of stopping this one.
        m_recorder.close();
        return false;
    }
    emit logLine(tr("记录: 开始记录到 %1").arg(QDir::toNativeSeparators(path)));
    cmdRecord->setText(tr("停止记录"));
    // Polling starts last, when the recorder is ready, so the first record of the run already goes
    // below the header. setChecked starts it by way of cmdRun_Toggled.
    if (!cmdRun->isChecked())
        cmdRun->setChecked(true);
    showStatus();
    return true;
}

void StationsWindow::stopRecording()
{
    // closeEvent and portClosed call this without knowing whether a recording is open; with none
    // there is nothing to log.
    if (!m_recorder.isOpen())
        return;
    // Path and row count are read before close, for the log line that follows it.
    const QString path = m_recorder.path();
    const qint64 rows = m_recorder.rows();
    m_recorder.close();
    emit logLine(tr("记录: 已停止, %1, 共 %2 行").arg(QDir::toNativeSeparators(path)).arg(rows));
    cmdRecord->setText(tr("记录..."));
    showStatus();
}

void StationsWindow::cmdRecord_Click()
{
    if (m_recorder.isOpen()) {
        stopRecording();
        return;
    }
    // The quoted parts are literal text in the date format. Without the quotes, letters such as
    // the s in stations would be replaced by parts of the time.
    const QString suggested =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(QDateTime::currentDateTime().toString(QStringLiteral("'kt60-stations-'yyyyMMdd-HHmmss'.csv'")));
    // A recordFileHook, when set, supplies the path instead of the dialog. An empty path, as from
    // a cancelled dialog, starts nothing.
    const QString path = recordFileHook
                             ? recordFileHook(suggested)
                             : QFileDialog::getSaveFileName(this, tr("记录"), suggested, tr("CSV 文件 (*.csv)"));
    if (!path.isEmpty())
        startRecording(path);
}

void StationsWindow::showStatus()
{
    QString text = m_poller.isRunning()
                       ? tr("%1 个站, 第 %2 轮, %3 次读取").arg(m_poller.stations().size())
                             .arg(m_poller.monitor().schedule().cycle())
                             .arg(m_poller.polls())
                       : tr("已停止");
    // Recording and polling are independent states, so the recording part goes in front of either
    // text, also in front of the stopped one.
    if (m_recorder.isOpen())
        text = tr("● 记录中: %1, %2 行").arg(QFileInfo(m_recorder.path()).fileName()).arg(m_recorder.rows())
               + QStringLiteral(" | ") + text;
    lblStatus->setText(text);
}
