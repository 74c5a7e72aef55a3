/*
 * Runs the continuous reading of the module and passes the results to the trend store, the trend
 * window and a CSV recording. The constructor makes the controls, but reading and recording wait
 * for attach(), which brings the master and creates the two readers. Each poll then arrives in
 * addPoll(), which stores it, wakes the trend window and, once the header is written, adds a row
 * to the file. Poll times come from the reader's steady clock shifted by m_epochBase, so samples
 * and markers share one axis. updateState() has to follow a change of the port or of a scan: it
 * stops what the new state does not allow.
 */
#include "watchtools.h"

#include "frame.h"
#include "modbusmaster.h"
#include "moduleregisters.h"
#include "registermap.h"
#include "request.h"
#include "settingsfile.h"
#include "toolkit.h"
#include "trendwindow.h"
#include "valuecodec.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include <utility>

namespace {

// The read whose request a poll is, and under whose code the window shows
// its reply in CH1 and CH2.
const QString kPollButton = QStringLiteral("Command12");

// Listed in the order of the box. Each value is also stored as the item's data, and the settings
// keep the milliseconds, not the index, so the list can be changed without giving a saved choice
// another meaning.
constexpr int kIntervalsMs[] = {0, 100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000};

// The offsets' registers: a good write to them is a marker in the trend.
constexpr quint16 kOffset1Register = registerNumber(ModuleRegister::Offset1);
constexpr quint16 kOffset2Register = registerNumber(ModuleRegister::Offset2);

// 100 gives "0.1 s" and 1000 gives "1 s": the default number format drops trailing zeros.
QString intervalText(int ms)
{
    return QStringLiteral("%1 s").arg(QString::number(ms / 1000.0));
}

} // namespace

WatchTools::WatchTools(WatchHost *host, QWidget *panel, QMenu *menu, QObject *parent)
    : QObject(parent), m_host(host), m_panel(panel)
{
    cmdContinuous = new QPushButton(tr("连续读取"), panel);
    cmdContinuous->setObjectName(QStringLiteral("cmdContinuous"));
    cmdContinuous->setCheckable(true);
    cmdContinuous->setAutoDefault(false);
    cmdContinuous->setGeometry(twips(120, 555, 1200, 300));
    // The request a poll sends, as its button's row composes it.
    cmdContinuous->setToolTip(tr("一次读取两个通道 (%1), 按所选间隔反复读取")
                                  .arg(findReadOperation(kPollButton)->text().trimmed()));

    cboInterval = new QComboBox(panel);
    cboInterval->setObjectName(QStringLiteral("cboInterval"));
    cboInterval->setGeometry(twips(1380, 555, 900, 300));
    for (int ms : kIntervalsMs)
        cboInterval->addItem(intervalText(ms), ms);
    cboInterval->setToolTip(tr("读取间隔; 0 s: 线路允许的最快速度"));
    int chosen = kDefaultIntervalMs;
    // A missing, unreadable or unlisted saved value leaves the default in place. The box is set
    // before its signal is connected, so starting up does not write the settings back.
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        bool ok = false;
        const int saved = settings->value(QLatin1String(kKeyInterval)).toString().toInt(&ok);
        if (ok && cboInterval->findData(saved) >= 0)
            chosen = saved;
    }
    cboInterval->setCurrentIndex(cboInterval->findData(chosen));

    chkErrorsOnly = new QCheckBox(tr("只记录错误"), panel);
    chkErrorsOnly->setObjectName(QStringLiteral("chkErrorsOnly"));
    chkErrorsOnly->setGeometry(twips(2320, 555, 1300, 300));
    chkErrorsOnly->setChecked(true);
    chkErrorsOnly->setToolTip(tr("连续读取时, 监视框只记录失败的读取"));

    cmdTrend = new QPushButton(tr("趋势图"), panel);
    cmdTrend->setObjectName(QStringLiteral("cmdTrend"));
    cmdTrend->setAutoDefault(false);
    cmdTrend->setGeometry(twips(3660, 555, 1340, 300));

    actRecord = menu->addAction(tr("记录..."));
    actRecord->setObjectName(QStringLiteral("actRecord"));
    actRecord->setToolTip(tr("把连续读取的每次结果记录到 CSV 文件"));
    actStopRecord = menu->addAction(tr("停止记录"));
    actStopRecord->setObjectName(QStringLiteral("actStopRecord"));
    actStopRecord->setEnabled(false);

    connect(cmdContinuous, &QPushButton::toggled, this, &WatchTools::cmdContinuous_Toggled);
    connect(cboInterval, &QComboBox::currentIndexChanged, this, &WatchTools::cboInterval_Changed);
    connect(chkErrorsOnly, &QCheckBox::toggled, this, [this](bool on) {
        if (m_reader)
            m_reader->setLogOnlyFailures(on);
    });
    connect(cmdTrend, &QPushButton::clicked, this, &WatchTools::showTrend);
    connect(actRecord, &QAction::triggered, this, &WatchTools::actRecord_Triggered);
    connect(actStopRecord, &QAction::triggered, this, &WatchTools::stopRecording);
    updateState();
}

WatchTools::~WatchTools()
{
    // The window is created without a parent and holds a pointer to m_data, so it has to go before
    // this object's members do. If it was closed and destroyed already, the pointer is null and
    // nothing is deleted.
    delete m_trend.data();
}

TrendWindow *WatchTools::trendWindow() const
{
    return m_trend.data();
}

void WatchTools::attach(ModbusMaster *master)
{
    if (m_master || !master)
        return;
    m_master = master;
    m_reader = std::make_unique<ContinuousReader>(master);
    // The epoch time at which the reader's clock stood at 0. With the clock at 5000 and the system
    // time at T, the base is T - 5000, and a poll at 7000 falls on T + 2000 even if the system
    // time is adjusted in between.
    m_epochBase = QDateTime::currentMSecsSinceEpoch() - m_reader->clockMs();
    // The window's boxes show what each poll read.
    connect(m_reader.get(), &ContinuousReader::answered, this,
            [this](const ModbusResult &result) { m_host->showPollReply(result); });
    m_reader->setLogOnlyFailures(chkErrorsOnly->isChecked());
    m_reader->setInterval(interval());
    connect(m_reader.get(), &ContinuousReader::polled, this, &WatchTools::addPoll);
    connect(m_reader.get(), &ContinuousReader::stopped, this, &WatchTools::reader_Stopped);
    m_settingsReader = std::make_unique<ModuleSettingsReader>(master);
    connect(m_settingsReader.get(), &ModuleSettingsReader::finished, this, &WatchTools::settings_Read);
    connect(master, &ModbusMaster::finished, this, &WatchTools::master_Finished);
    connect(master, &ModbusMaster::statisticsChanged, this, [this] {
        if (m_trend)
            m_trend->dataChanged();
    });
    updateState();
}

// Markers and the live edge of the trend use the same conversion as the polls in addPoll(), which
// keeps them aligned. Before attach() there is no such clock and the system time stands in.
qint64 WatchTools::nowMs() const
{
    return m_reader ? m_epochBase + m_reader->clockMs() : QDateTime::currentMSecsSinceEpoch();
}

std::chrono::milliseconds WatchTools::interval() const
{
    return std::chrono::milliseconds(cboInterval->currentData().toInt());
}

void WatchTools::updateState()
{
    const bool open = m_host->isPortOpen();
    const bool usable = open && !m_host->scanOwnsPort() && m_reader;
    cmdContinuous->setEnabled(usable);
    // A scan that takes the port stops the reading but not the recording; a closed port stops
    // both.
    if (!usable && m_reader && m_reader->isRunning())
        m_reader->stop();
    if (!open && isRecording())
        stopRecording();
    setToggle(m_reader && m_reader->isRunning());
}

void WatchTools::shutdown()
{
    if (m_reader)
        m_reader->stop();
    stopRecording();
    if (m_trend)
        m_trend->close();
}

void WatchTools::setToggle(bool on)
{
    // toggled() would run cmdContinuous_Toggled(), which starts or stops the reader; here the
    // button just follows a state that is already reached.
    const QSignalBlocker blocker(cmdContinuous);
    cmdContinuous->setChecked(on);
}

// Composes and completes the poll's request just to learn its station, which is the first byte of
// the frame; nothing is sent from here. On failure address is left unchanged and the caller must
// not start a run.
bool WatchTools::pollStation(quint8 &address)
{
    const ReadOperation *row = findReadOperation(kPollButton);
    if (!row)
        return false;
    const Composition c = composeRead(*row, m_host->pollInputs());
    bool ok = false;
    const QByteArray frame = c.ok ? CompleteRequest(c.request, &ok) : QByteArray();
    if (!ok || frame.isEmpty()) {
        m_host->showMessage(c.message, QString(), QMessageBox::Information);
        return false;
    }
    address = quint8(frame.at(0));
    return true;
}

void WatchTools::cmdContinuous_Toggled(bool on)
{
    if (!m_reader)
        return;
    if (!on) {
        m_reader->stop();
        return;
    }
    quint8 station = 0;
    if (!pollStation(station)) {
        setToggle(false);
        return;
    }
    m_reader->setStation(station);
    m_reader->setInterval(interval());
    m_reader->setLogOnlyFailures(chkErrorsOnly->isChecked());
    // No line joins this run to the last.
    m_data.breakLine();
    m_reader->start();
    // Taken from the reader, not assumed: if start() did not get it running, the button goes back
    // up.
    setToggle(m_reader->isRunning());
}

void WatchTools::cboInterval_Changed()
{
    if (m_reader)
        m_reader->setInterval(interval());
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        settings->setValue(QLatin1String(kKeyInterval), QString::number(interval().count()));
    }
}

void WatchTools::reader_Stopped(ContinuousReader::StopReason reason)
{
    setToggle(false);
    // Said with the window's word on the lost line, which comes next.
    m_lostWhileReading = reason == ContinuousReader::StopReason::LineLost;
}

void WatchTools::lineLost()
{
    // Between two polls the line's loss ends no poll of ours.
    const bool reading = m_reader && m_reader->isRunning();
    if (reading)
        m_reader->stop();
    // Either the run was still on, or reader_Stopped() saw it end with the line; both give one
    // message, and the flag is cleared so that the next loss starts afresh.
    if (reading || m_lostWhileReading)
        m_host->AppendMonitor(tr("断开: 连续读取已停止"));
    m_lostWhileReading = false;
}

void WatchTools::addPoll(const PollRecord &record)
{
    m_data.append(record, m_epochBase + record.steadyMs);
    if (m_trend)
        m_trend->dataChanged();
    // Rows wait for the header, which comes first in the file, and for polls requested after the
    // settings reads. If m_firstRowAfter is 40, the poll with id 40 is left out and the one with
    // id 41 can be written.
    if (isRecording() && m_headerWritten && record.requestId > m_firstRowAfter) {
        if (!m_recorder.writeRow(record)) {
            recordingFailed();
        } else if (m_recorder.isDeleted()) {
            // Rows written on would reach no file: said once, and the reading goes on.
            m_host->AppendMonitor(tr("记录已停止: 记录文件 %1 已被删除").arg(m_recorder.path()));
            stopRecording();
        } else {
            m_host->recordingChanged();
        }
    }
}

void WatchTools::master_Finished(const ModbusResult &result)
{
    if (!result.ok())
        return;
    const ModbusRequest &asked = result.request;
    const quint16 reg = asked.first;
    QStringList parts;
    if (asked.function == ModbusRequest::kWriteSingle && (reg == kOffset1Register || reg == kOffset2Register)) {
        // The register holds a signed number: 65526 taken as qint16 is -10. value(0) yields 0 for
        // an empty list instead of failing.
        const int v = qint16(asked.values.value(0));
        parts << tr("CH%1 偏移 %2").arg(reg == kOffset1Register ? 1 : 2).arg(tenthsText(v));
    } else if (asked.function == ModbusRequest::kWriteMultiple && reg == kOffset1Register) {
        // A write that starts at the first offset register may cover both offsets; values beyond
        // the second belong to other registers.
        for (int i = 0; i < std::min<int>(asked.values.size(), 2); ++i)
            parts << tr("CH%1 偏移 %2").arg(i + 1).arg(tenthsText(qint16(asked.values.at(i))));
    }
    if (parts.isEmpty())
        return;
    m_data.addMarker(nowMs(), parts.join(QStringLiteral(", ")));
    if (m_trend)
        m_trend->dataChanged();
}

void WatchTools::showTrend()
{
    if (!m_trend) {
        // Built on the first call and again after a close, since closing destroys it. The samples
        // and markers are kept in m_data, so the new window can show the earlier runs too.
        m_trend = new TrendWindow(&m_data, [this] { return nowMs(); });
        m_trend->setAttribute(Qt::WA_DeleteOnClose);
        m_trend->setLinkSummary([this] {
            return m_master ? m_master->statistics().summary() : QString();
        });
        connect(m_trend, &TrendWindow::resetStatisticsRequested, this, [this] {
            if (m_master)
                m_master->resetStatistics();
        });
        connect(m_trend, &TrendWindow::closed, this, [this] {
            if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
                settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
                settings->setValue(QLatin1String(kKeyTrendGeometry),
                                   QString::fromLatin1(m_trend->saveGeometry().toBase64()));
            }
        });
        if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read)) {
            settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
            const QByteArray geometry = QByteArray::fromBase64(
                settings->value(QLatin1String(kKeyTrendGeometry)).toString().toLatin1());
            if (!geometry.isEmpty())
                m_trend->restoreGeometry(geometry);
        }
    }
    m_trend->show();
    m_trend->raise();
    m_trend->activateWindow();
}

// Tries the folder of the last recording, then the documents folder, then the home folder. The
// time in the name runs to the second, so a later suggestion does not name the earlier file.
QString WatchTools::suggestedRecordPath() const
{
    QString folder;
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        folder = settings->value(QLatin1String(kKeyRecordFolder)).toString();
    }
    // A folder since gone is no place to suggest.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const QString name = QStringLiteral("kt60-%1.csv")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    return QDir(folder).filePath(name);
}

QString WatchTools::recordingStatus(bool full) const
{
    if (m_recordPath.isEmpty())
        return QString();
    return tr("● 记录中: %1, %2 行")
        .arg(full ? QDir::toNativeSeparators(m_recordPath) : QFileInfo(m_recordPath).fileName())
        .arg(m_recorder.rows());
}

void WatchTools::actRecord_Triggered()
{
    if (isRecording())
        return;
    if (!m_host->isPortOpen()) {
        m_host->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return;
    }
    const QString suggested = suggestedRecordPath();
    // A hook, if set, stands in for the dialog and gets the same suggestion. An empty path means
    // that no file was chosen.
    const QString path = recordFileHook
                             ? recordFileHook(suggested)
                             : QFileDialog::getSaveFileName(m_panel->window(), tr("记录..."), suggested,
                                                            tr("CSV 文件 (*.csv)"));
    if (path.isEmpty() || !startRecording(path))
        return;
    // Reached after a successful start, so a folder that could not be written to is not
    // remembered.
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(SettingsFile::kWindowSection));
        settings->setValue(QLatin1String(kKeyRecordFolder), QFileInfo(path).absolutePath());
    }
}

bool WatchTools::startRecording(const QString &path)
{
    if (isRecording() || !m_reader || !m_settingsReader)
        return false;
    // Checked here as well, because the port can close while the file dialog is open.
    if (!m_host->isPortOpen()) {
        m_host->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return false;
    }
    // A run under way keeps its station; otherwise the window's.
    quint8 station = m_reader->station();
    if (!m_reader->isRunning() && !pollStation(station))
        return false;
    if (!m_recorder.open(path)) {
        m_host->showMessage(tr("无法写入 %1: %2").arg(path, m_recorder.error().reason()), QString(),
                              QMessageBox::Information);
        return false;
    }
    // The header includes the module's settings, so it is filled in part here and written by
    // settings_Read() when they have come.
    m_headerWritten = false;
    m_header = CsvRecorder::Header();
    m_header.tool = QStringLiteral("kt60tool " KT60_VERSION);
    m_header.start = QDateTime::currentDateTime();
    m_header.port = m_host->recordingPort();
    m_header.address = station;
    // The moment of m_header.start on the reader's own clock, handed to the recorder with the
    // header.
    m_recordStartMs = m_reader->clockMs();
    m_recordPath = path;
    showRecording();
    m_host->AppendMonitor(tr("记录: 开始记录到 %1").arg(QDir::toNativeSeparators(path)));

    // The settings are asked for before a new run starts, and the id of their last request is
    // taken at once: addPoll() writes no row for polls up to it.
    m_settingsReader->start(station);
    m_firstRowAfter = m_settingsReader->lastRequestId();
    if (!m_reader->isRunning()) {
        // A recording records polls: they start with it.
        m_reader->setStation(station);
        // setToggle() sends no signal, so the handler is called by hand; it starts the run with
        // the same checks as a click.
        setToggle(true);
        cmdContinuous_Toggled(true);
    }
    return true;
}

void WatchTools::settings_Read(const ModuleSettingsReader::Settings &settings)
{
    if (!isRecording() || m_headerWritten)
        return;
    m_header.module = moduleLines(settings);
    if (!m_recorder.writeHeader(m_header, m_recordStartMs)) {
        recordingFailed();
        return;
    }
    m_headerWritten = true;
}

void WatchTools::stopRecording()
{
    m_recorder.close();
    m_headerWritten = false;
    if (m_recordPath.isEmpty())
        return;
    // Clearing the path is what ends the recording for showRecording() and recordingStatus(); the
    // local copy serves the message.
    const QString path = std::exchange(m_recordPath, QString());
    m_host->AppendMonitor(
        tr("记录: 已停止, %1, 共 %2 行").arg(QDir::toNativeSeparators(path)).arg(m_recorder.rows()));
    showRecording();
}

void WatchTools::showRecording()
{
    const bool on = !m_recordPath.isEmpty();
    actRecord->setEnabled(!on);
    actStopRecord->setEnabled(on);
    m_host->recordingChanged();
}

void WatchTools::recordingFailed()
{
    // Path and reason are copied before the recorder is closed, and the recording is stopped
    // before the box appears, so polls that come in while it is open do not fail again.
    const QString path = m_recorder.path();
    const QString why = m_recorder.error().reason();
    stopRecording();
    m_host->showMessage(tr("记录已停止, 无法写入 %1: %2").arg(path, why), QString(),
                          QMessageBox::Information);
}

QStringList WatchTools::moduleLines(const ModuleSettingsReader::Settings &s) const
{
    // The lists' own entries name the indexes, as the window shows them.
    auto entry = [this](const QString &list, int index) {
        const QStringList entries = m_host->listEntries(list);
        // An index outside the list is still recorded, as "index 9" for instance, so that an
        // unexpected module value is not lost.
        return index >= 0 && index < entries.size() ? entries.at(index)
                                                    : QStringLiteral("index %1").arg(index);
    };
    auto line = [&](const QString &item, const QString &key, const std::optional<int> &v,
                    const std::function<QString(int)> &text) {
        // A setting that could not be read still gets its line, with a dash and the reason. Both
        // offsets look up the one failure stored under "offsets".
        if (v)
            return QStringLiteral("module %1 %2").arg(key, text(*v));
        return QStringLiteral("module %1 - (%2)").arg(key, s.failures.value(item, QStringLiteral("not read")));
    };
    const auto number = [](int v) { return QString::number(v); };
    return {
        line(QStringLiteral("id"), QStringLiteral("id"), s.id, number),
        line(QStringLiteral("offsets"), QStringLiteral("offset1"), s.offset1, tenthsText),
        line(QStringLiteral("offsets"), QStringLiteral("offset2"), s.offset2, tenthsText),
        line(QStringLiteral("rate"), QStringLiteral("rate"), s.rateIndex,
             [&](int i) { return entry(QStringLiteral("bt"), i); }),
        line(QStringLiteral("parity"), QStringLiteral("parity"), s.parityIndex,
             [&](int i) { return entry(QStringLiteral("usart_PS"), i); }),
        line(QStringLiteral("stop"), QStringLiteral("stop bits"), s.stopIndex,
             [&](int i) { return entry(QStringLiteral("usart_stop"), i); }),
    };
}
