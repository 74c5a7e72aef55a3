#include "frmmain.h"

#include "busscandialog.h"
#include "busscanner.h"
#include "cautocomm.h"
#include "commissioning.h"
#include "frame.h"
#include "languagemenu.h"
#include "listenmode.h"
#include "linkkeeper.h"
#include "modbusmaster.h"
#include "modulesession.h"
#include "makerinfo.h"
#include "networkaddress.h"
#include "networkportdialog.h"
#include "networkscan.h"
#include "portlist.h"
#include "programinfo.h"
#include "readall.h"
#include "registermap.h"
#include "reply.h"
#include "request.h"
#include "scanadvice.h"
#include "settingsfile.h"
#include "shownvalues.h"
#include "tcpstreamtransport.h"
#include "stationswindow.h"
#include "testwindow.h"
#include "toolkit.h"
#include "usertexts.h"
#include "userfile.h"
#include "valuecodec.h"
#include "watchtools.h"
#include "moduleratetable.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kReplyWait{300};

// The window's outer size is 10665 x 6990 twips with a fixed single border.
// The client area is that less a border of 60 twips (4 pixels) on each side;
// the caption bar is the window manager's and comes on top.
constexpr int kClientWidthTwips = 10665 - 2 * 60;
constexpr int kClientHeightTwips = 6990 - 2 * 60;

constexpr qreal kWindowPoints = 14.25;

constexpr int kRate43000 = rateIndex(43000);
constexpr int kRate9600 = rateIndex(9600);
static_assert(kRate43000 >= 0 && kRate9600 >= 0);

// PendingCode while a scan owns the port.
constexpr qint32 kScanCode = -1;

// The scan's probe: five registers from 0000, to every station (address 0).
const char kScanProbe[] = "00 03 00 00 00 05";
// The probe's answer: address, function, byte count, registers 0000 to 0004
// (register 0001, the station address, in bytes 5 and 6), CRC.
constexpr int kProbeAddressHigh = 5;
constexpr int kProbeAddressLow = 6;
constexpr int kProbeAnswerMin = kProbeAddressLow + 1 + 2;
// Data bytes that reach register 0001.
constexpr int kProbeAddressBytes = 4;
constexpr int kLastStation = 247;

QString sendPrefix()
{
    return frmMain::tr("发送: \r\n");
}

QString receivePrefix()
{
    return frmMain::tr("接收: \r\n");
}

constexpr int kMinResponseTimeoutMs = 20;
constexpr int kMaxResponseTimeoutMs = 10000;

// Reads a saved list index; anything that is not an index of a list of count
// entries falls back to the first entry, and so does everything when there is
// no usable settings file.
int savedIndex(const QSettings *settings, const char *key, int count)
{
    if (!settings)
        return 0;
    bool ok = false;
    const int index =
        settings->value(QLatin1String(key), QStringLiteral("0")).toString().trimmed().toInt(&ok);
    return ok && index >= 0 && index < count ? index : 0;
}

} // namespace

frmMain::frmMain(SerialIo *io, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_io(io)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(tr("KT60 调试软件 %1").arg(QString::fromLatin1(kMakerUrl).toUpper()));
    setWindowIcon(programIcon());
    setFont(uiFont(kWindowPoints));
    // The size the layout was made for is the least the window takes.
    setMinimumSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
    resize(minimumSize());

    // Both timers keep their intervals to the millisecond: a coarse timer may
    // tick some milliseconds early, and a scan step that comes before the poll
    // it was waiting for gives up on an answer that has already arrived.
    m_session = new ModuleSession(m_io, this);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kReplyWait);

    buildLayout();

    connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Click);
    bt->installEventFilter(this);
    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(cmdScan, &QPushButton::clicked, this, &frmMain::cmdScan_Click);
    connect(chkScanParity, &QCheckBox::toggled, this, [](bool on) {
        if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
            settings->beginGroup(QLatin1String(kSettingsSection));
            settings->setValue(QLatin1String(kKeyScanParity), on ? QStringLiteral("1") : QStringLiteral("0"));
        }
    });
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(txtMonitor, &QWidget::customContextMenuRequested, this, &frmMain::showMonitorMenu);
    menuTools->addAction(tr("总线扫描..."), this, &frmMain::openBusScan);
    menuTools->addAction(tr("多站监视..."), this, &frmMain::openStations);
    menuTools->addAction(tr("测试..."), this, &frmMain::openTest);
    menuTools->addAction(tr("测试记录..."), this, &frmMain::openRecords);
    menuTools->addAction(tr("响应超时..."), this, &frmMain::chooseResponseTimeout);
    menuTools->addAction(tr("重置统计"), this, [this] {
        if (m_master)
            m_master->resetStatistics();
    });
    m_portList = new PortList(ComboPort, this);
    m_portList->mayRefresh = [this] { return mayRefreshPorts(); };
    connect(m_portList, &PortList::devicesChanged, this, [this] { refreshPorts(false); });
    QAction *refresh = menuTools->addAction(tr("刷新"), this, [this] { refreshPorts(true); });
    connect(menuTools, &QMenu::aboutToShow, refresh,
            [this, refresh] { refresh->setEnabled(mayRefreshPorts()); });
    menuTools->addAction(tr("网络端口..."), this, &frmMain::openNetworkPortDialog);
    QAction *removeNet = menuTools->addAction(tr("删除网络端口"), this,
                                              [this] { removeNetworkPort(m_portList->selectedAddress()); });
    connect(menuTools, &QMenu::aboutToShow, removeNet, [this, removeNet] {
        removeNet->setEnabled(mayRefreshPorts() && m_portList->isAdded(m_portList->selectedAddress()));
    });
    auto *language = new LanguageMenu(menuTools);
    menuTools->addMenu(language);
    connect(language, &LanguageMenu::chosen, this, [this](const QString &, bool saved) {
        if (saved)
            showMessage(tr("语言将在下次启动时生效。"), QString(), QMessageBox::Information);
        else
            showMessage(tr("无法保存设置, 语言未改变。"), QString(), QMessageBox::Information);
    });
    menuTools->addSeparator();
    menuTools->addAction(tr("关于"), this,
                         [this] { showMessage(aboutText(), tr("关于"), QMessageBox::Information); });
    bindOperations();
    m_shown = new ShownValues(this);
    m_commissioning = new Commissioning(this);
    // Nothing known of the module now: no box shows the last one's values.
    m_commissioning->knowledge().setForgetHandler([this] { m_shown->clear(); });
    connect(cmdReadAll, &QPushButton::clicked, m_commissioning->readAll(), &ReadAll::start);
    m_watch = new WatchTools(this, FrameTools, menuTools, this);
    m_listen = new ListenMode(this, this);
}

frmMain::~frmMain()
{
    // The scanners go first, while the master they hold is still there; a
    // step of theirs that is letting events run ends when they have,
    // touching nothing.
    delete oAC.data();
    for (const QPointer<cAutoComm> &scanner : std::as_const(m_retiredScanners))
        delete scanner.data();
    Form_Unload();
}

void frmMain::showMessage(const QString &text, const QString &title, QMessageBox::Icon icon)
{
    // A closed window opens no box: the box would be the program's last
    // window, and the program would stay with no window until it is closed.
    // What the message says is in the monitor, or no longer matters.
    if (m_unloaded)
        return;
    if (messageHook)
        messageHook(text, title, icon);
    else
        showMessageBox(this, text, title, icon);
}

int frmMain::askQuestion(const QString &text, const QString &title, const QStringList &choices)
{
    // As no choice: whatever asked goes no further.
    if (m_unloaded)
        return -1;
    if (questionHook)
        return questionHook(text, title, choices);
    return showQuestionBox(this, text, title, choices);
}

// The box keeps its lines as paragraphs; the window speaks of them as lines
// ended by CR LF.
QString frmMain::monitorText() const
{
    QString text = txtMonitor->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void frmMain::setMonitorText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    txtMonitor->setPlainText(plain);
}

void frmMain::AppendMonitor(const QString &text)
{
    QString plain = text + QLatin1Char('\n');
    if (m_monitorTime)
        plain.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")));
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCursor cursor = txtMonitor->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(plain);
    moveCaretToEnd(txtMonitor);
}

QString frmMain::settingsApplicationName()
{
    return SettingsFile::applicationName();
}

void frmMain::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    AllowMonitor = true;
    setListIndex(StopBit, 0);
    setListIndex(Parity, 0);

    m_session->start();
    // The window's reply timer; the scan steps on a timer of its own.
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer, Qt::DirectConnection);

    // Every request of the window goes through the transaction layer, which
    // alone takes the port's input while no scan runs.
    m_master = m_session->master();
    m_master->setAutoReopen(true);
    connect(m_master, &ModbusMaster::requestSent, this, &frmMain::master_RequestSent);
    connect(m_master, &ModbusMaster::finished, this, &frmMain::master_Finished);
    connect(m_master, &ModbusMaster::inputDiscarded, this,
            [this](const QByteArray &start, qint64 total) {
                if (AllowMonitor)
                    AppendMonitor(tr("丢弃: ") + UserTexts::runText(start, total));
            });
    connect(m_master, &ModbusMaster::lateInput, this,
            [this](const QByteArray &start, qint64 total) {
                if (AllowMonitor)
                    AppendMonitor(tr("迟到: (超时后到达, 未采用)\r\n")
                                  + UserTexts::runText(start, total));
            });
    connect(m_master, &ModbusMaster::lineLost, this, &frmMain::master_LineLost);
    connect(m_master, &ModbusMaster::lineReopened, this, &frmMain::master_LineReopened);
    connect(m_master, &ModbusMaster::statisticsChanged, this, &frmMain::updateLinkStatus);
    m_commissioning->attach(m_master);
    m_watch->attach(m_master);

    SetButtonState();

    ComPortList = m_session->ports();
    const qint32 n = qint32(ComPortList.size());
    const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read);
    if (settings)
        settings->beginGroup(QLatin1String(kSettingsSection));
    if (settings) {
        // Only what is an address still: a hand-edited file may hold anything.
        QStringList added;
        for (const QString &text : settings->value(QLatin1String(kKeyNetworkPorts)).toStringList()) {
            const std::optional<NetworkAddress> address = NetworkAddress::parse(text.trimmed());
            if (address && !added.contains(address->toString()))
                added << address->toString();
        }
        m_portList->setAddedAddresses(added);
    }
    const int entries = n + int(m_portList->networkAddresses().size());
    if (entries <= 0) {
        showMessage(tr("未发现串口!"), tr("警告"),
                    QMessageBox::Information);
    } else {
        m_portList->fill(ComPortList.mid(0, n), savedIndex(settings.get(), kKeyComPort, entries));
        const int net = settings ? m_portList->indexOfAddress(settings->value(QLatin1String(kKeyNetworkPort)).toString())
                                 : -1;
        if (net >= 0)
            setListIndex(ComboPort, net);
    }
    setListIndex(Combt, savedIndex(settings.get(), kKeyBaudrate, Combt->count()));

    if (settings) {
        bool ok = false;
        const int timeoutMs =
            settings->value(QLatin1String(kKeyResponseTimeout)).toString().toInt(&ok);
        if (ok && timeoutMs >= kMinResponseTimeoutMs && timeoutMs <= kMaxResponseTimeoutMs)
            m_master->setResponseTimeout(std::chrono::milliseconds(timeoutMs));
        m_monitorTime =
            settings->value(QLatin1String(kKeyMonitorTime)).toString() == QLatin1String("1");
        const QSignalBlocker quiet(chkScanParity);
        chkScanParity->setChecked(
            settings->value(QLatin1String(kKeyScanParity)).toString() == QLatin1String("1"));
    }
    updateLinkStatus();
}

void frmMain::Form_Unload()
{
    if (!m_loaded || m_unloaded)
        return;
    m_unloaded = true;
    // The bus scan goes with the window, before the line it uses.
    delete m_busScan.data();
    m_watch->shutdown();
    Timer1->stop();
    m_settled.clear();
    const bool scanning = isScanning();
    if (m_master && !scanning)
        m_master->portClosing();
    // The window may be closed while a scan step lets events run: cut off at
    // once, that step ends when they have, and sends nothing more.
    releaseScanner();
    if (NetworkScan *scan = m_netScan) {
        m_netScan = nullptr;
        scan->stop();
        scan->deleteLater();
    }
    m_session->shutDown();
}

void frmMain::SetButtonState()
{
    // While a scan runs the port is the scanner's: the whole panel waits, so
    // that no port is opened or closed under it and no choice changes that
    // the scan's end would then contradict.
    // While a network port is being connected to, the event loop runs in
    // the middle of the open: the panel waits for its end likewise.
    const bool scanning = isScanning() || m_connecting;
    const bool open = m_session->isOpen();
    ComboPort->setEnabled(!open && !scanning);
    cmdOpenPort->setEnabled(!open && !scanning);
    cmdClosePort->setEnabled(open && !scanning);
    Combt->setEnabled(!scanning);
    StopBit->setEnabled(!scanning);
    Parity->setEnabled(!scanning);
    updateLinkStatus();
    if (m_watch)
        m_watch->updateState();
    if (m_stations && !open)
        m_stations->portClosed();
}

void frmMain::cmdOpenPort_Click()
{
    // Also when reached other than by the disabled button.
    if (isScanning() || m_connecting)
        return;
    const QString address = m_portList->selectedAddress();
    const qint32 port = m_portList->selectedPort();
    if ((port <= 0 && address.isEmpty()) || !m_session->isStarted())
        return;
    const qint32 rate = Combt->currentData().toInt();
    const auto saveChoice = [this, &address] {
        // The choice is kept also when the open failed.
        if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
            settings->beginGroup(QLatin1String(kSettingsSection));
            settings->setValue(QLatin1String(kKeyComPort), QString::number(ComboPort->currentIndex()));
            settings->setValue(QLatin1String(kKeyBaudrate), QString::number(Combt->currentIndex()));
            settings->setValue(QLatin1String(kKeyNetworkPort), address);
        }
    };
    if (!address.isEmpty()) {
        const bool opened = openNetworkPort(address, {0, rate, Parity->currentIndex(), StopBit->currentIndex()});
        if (m_unloaded)
            return;
        SetButtonState();
        saveChoice();
        if (!opened) {
            const TcpStreamTransport *net = m_session->networkTransport();
            const QString why = net && !net->lastError().isEmpty() ? net->lastError() : m_session->openFailure();
            showMessage(tr("无法连接 %1: %2").arg(address, why), QString(), QMessageBox::Information);
            return;
        }
        m_commissioning->portOpened();
        setScanEnabled(false);
        return;
    }
    // A local port after a network one: the session's port object again.
    const ModuleSession::Settings line{port, rate, Parity->currentIndex(), StopBit->currentIndex()};
    const ModuleSession::OpenResult result = m_session->isNetwork()
                                                 ? m_session->openNamed(QStringLiteral("COM%1").arg(port), line)
                                                 : m_session->openPort(line);
    SetButtonState();
    saveChoice();

    if (result != ModuleSession::OpenResult::Opened) {
        // The panel stays as it was, the scan within reach.
        if (result == ModuleSession::OpenResult::RateRefused)
            showMessage(tr("不支持波特率 %1").arg(rate), QString(), QMessageBox::Information);
        else
            showMessage(openFailureText(port), QString(), QMessageBox::Information);
        return;
    }
    m_commissioning->portOpened();
    setScanEnabled(false);
}

void frmMain::cmdClosePort_Click()
{
    if (isScanning() || m_connecting)
        return;
    Timer1->stop();
    m_settled.clear();
    m_session->close();
    SetButtonState();
    setScanEnabled(true);
}

void frmMain::reopenPort()
{
    const QString address = m_portList->selectedAddress();
    if (m_session->isNetwork() && m_session->isOpen() && !address.isEmpty()) {
        // The far line moves over the connection, which stays.
        Timer1->stop();
        m_settled.clear();
        openNetworkPort(address, {0, Combt->currentData().toInt(), Parity->currentIndex(), StopBit->currentIndex()});
        SetButtonState();
        return;
    }
    cmdClosePort_Click();
    cmdOpenPort_Click();
}

void frmMain::awaitWrite()
{
    PendingCode = kWriteCode;
}

void frmMain::sendWrite(const QString &request)
{
    awaitWrite();
    SendCommand(request);
}

void frmMain::bt_Click()
{
    if (bt->currentIndex() == kRate43000)
        setListIndex(bt, kRate9600);
}

void frmMain::bt_LostFocus()
{
    bt_Click();
}

void frmMain::showEvent(QShowEvent *event)
{
    Form_Load();
    if (!m_centred && !event->spontaneous()) {
        m_centred = true;
        if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect place = rect();
            place.moveCenter(s->availableGeometry().center());
            move(place.topLeft());
        }
    }
    QWidget::showEvent(event);
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // A test run lets events run in the middle of its steps, on this
    // window's line: the window stays until the run, stopped now, has ended.
    if (m_test && m_test->isRunning()) {
        m_test->stopRun();
        connect(m_test, &TestWindow::runEnded, this, &QWidget::close,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        event->ignore();
        return;
    }
    Form_Unload();
    QWidget::closeEvent(event);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bt && event->type() == QEvent::FocusOut)
        bt_LostFocus();
    return QWidget::eventFilter(watched, event);
}

// The request and reply cycle.

namespace {

// How composition reads the window's boxes and lists.
InputSource windowInput(const QWidget *window)
{
    InputSource input;
    input.text = [window](const QString &source) {
        if (const auto *box = window->findChild<QLineEdit *>(source))
            return box->text();
        if (const auto *list = window->findChild<QComboBox *>(source))
            return list->currentText();
        return QString();
    };
    input.index = [window](const QString &source) {
        const auto *list = window->findChild<QComboBox *>(source);
        return list ? list->currentIndex() : -1;
    };
    return input;
}

} // namespace

InputSource frmMain::inputs() const
{
    return windowInput(this);
}

void frmMain::bindOperations()
{
    // Every button is found by its row's name, so a new row needs no new code.
    for (const ReadOperation &row : readOperations()) {
        if (auto *button = findChild<QPushButton *>(row.button))
            connect(button, &QPushButton::clicked, this, [this, &row] { readButton_Click(row); });
    }
    for (const WriteOperation &row : writeOperations()) {
        if (auto *button = findChild<QPushButton *>(row.button))
            connect(button, &QPushButton::clicked, this, [this, &row] { writeButton_Click(row); });
    }
    for (const ResetOperation &row : resetOperations()) {
        if (auto *button = findChild<QPushButton *>(row.button))
            connect(button, &QPushButton::clicked, this, [this, &row] { resetButton_Click(row); });
    }
}

// The clipped scan button and the visible one in the tools panel are one.
void frmMain::setScanEnabled(bool enabled)
{
    Command1->setEnabled(enabled);
    cmdScan->setEnabled(enabled);
}

void frmMain::setOperationButtonsEnabled(bool enabled)
{
    for (const ReadOperation &row : readOperations()) {
        if (auto *button = findChild<QPushButton *>(row.button))
            button->setEnabled(enabled);
    }
    for (const WriteOperation &row : writeOperations()) {
        if (auto *button = findChild<QPushButton *>(row.button))
            button->setEnabled(enabled);
    }
    cmdReadAll->setEnabled(enabled);
}

void frmMain::showReply(const DecodedReply &decoded)
{
    for (const Assignment &a : decoded.assignments) {
        if (applyAssignment(a))
            m_shown->fromModule(a.target);
    }
    if (!decoded.values.isEmpty())
        LastValue = decoded.values.constLast();
}

bool frmMain::applyAssignment(const Assignment &a)
{
    // What shows now came from elsewhere, unless a reply says otherwise.
    if (m_shown)
        m_shown->notFromModule(a.target);
    if (auto *box = findChild<QLineEdit *>(a.target)) {
        if (a.kind != Assignment::Text)
            return false;
        box->setText(a.text);
        return true;
    }
    auto *list = findChild<QComboBox *>(a.target);
    if (!list)
        return false;
    switch (a.kind) {
    case Assignment::Text:
        if (!list->isEditable())
            return false;
        list->setEditText(a.text);
        return true;
    case Assignment::Index:
        // Through the list's selection handler, so the guard on bt runs.
        return a.index >= 0 && setListIndex(list, a.index);
    case Assignment::ClearSelection:
        return setListIndex(list, -1);
    }
    return false;
}

void frmMain::SendCommand(const QString &request, const QString &key)
{
    bool ok = false;
    const QByteArray frame = CompleteRequest(request, &ok);
    if (!ok)
        return;
    const std::optional<ModbusRequest> asked = ModbusRequest::fromRtuFrame(frame);
    if (!asked)
        return;
    if (m_session->isOpen() && m_master) {
        ModbusRequest r = *asked;
        r.key = key;
        // The send line comes when the layer puts the frame on the line.
        const int code = PendingCode;
        // A press again while the first still waits is the same request:
        // its reply is shown once.
        const quint64 id = m_master->submit(r, this, [this, code](const ModbusResult &result) {
            if (m_ownRequests.remove(result.id) && result.ok())
                buttonReplied(result, code);
        });
        if (id != 0)
            m_ownRequests.insert(id);
    } else {
        showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
    }
}

void frmMain::readButton_Click(const ReadOperation &row)
{
    if (isScanning())
        return;
    // The station address is checked before anything changes, so that a
    // refused address costs the user none of the values on screen.
    const Composition c = composeRead(row, windowInput(this));
    if (!c.ok) {
        showMessage(c.message, QString(), QMessageBox::Information);
        return;
    }
    for (const Assignment &a : row.blanked)
        applyAssignment(a);
    PendingCode = row.code;
    SendCommand(c.request, row.button);
}

void frmMain::writeButton_Click(const WriteOperation &row)
{
    if (isScanning())
        return;
    const InputSource input = windowInput(this);
    if (lacksSelection(row, input)) {
        showMessage(selectFirstMessage());
        return;
    }
    const Composition c = composeWrite(row, input);
    if (!c.ok) {
        showMessage(c.message, QString(), QMessageBox::Information);
        return;
    }
    // One to address 0 reaches every module on the bus; asked once per open
    // port. A closed port is SendCommand's own message.
    const std::optional<quint8> station = m_commissioning->station();
    if (m_commissioning->portOpen() && station && !m_commissioning->mayWriteTo(*station))
        return;
    // A write that can cut the link, or that sends a list no read has shown,
    // asks first.
    if (m_commissioning->linkKeeper()->guard(row, c.request))
        return;
    PendingCode = kWriteCode;
    SendCommand(c.request);
}

void frmMain::resetButton_Click(const ResetOperation &row)
{
    for (const Assignment &a : row.assignments)
        applyAssignment(a);
}

void frmMain::Command23_Click()
{
    setMonitorText(QStringLiteral(" "));
}

void frmMain::Timer1_Timer()
{
    Timer1->stop();
    if (PendingCode == kScanCode)
        return;
    // Every reply whose wait is over, in the order they came.
    while (!m_settled.isEmpty() && m_settled.head().dueMs <= m_clock.elapsed())
        ParseReply();
    Timer1->setInterval(kReplyWait);
    if (!m_settled.isEmpty())
        Timer1->start(int(std::max<qint64>(1, m_settled.head().dueMs - m_clock.elapsed())));
}

void frmMain::ParseReply()
{
    if (PendingCode == kScanCode || m_settled.isEmpty())
        return;
    const SettledReply settled = m_settled.dequeue();
    ReplyBytes = settled.result.reply;
    // Decoded for the request it answers, whatever was asked since.
    showButtonReply(settled.result, settled.code);
    if (AllowMonitor && !settled.result.request.logOnlyFailures)
        AppendMonitor(receivePrefix() + GetHEXString(ReplyBytes));
}

void frmMain::showReadReply(const ModbusResult &result)
{
    if (!result.ok() || !result.request.isRead())
        return;
    if (const ReadOperation *row = readOperationFor(result.request.first, result.request.count))
        showReply(decodeRegisters(*row, result.registers));
}

void frmMain::showButtonReply(const ModbusResult &result, int code)
{
    if (const ReadOperation *row = readOperationForCode(code); row && result.request.isRead())
        showReply(decodeRegisters(*row, result.registers));
}

void frmMain::buttonReplied(const ModbusResult &result, int code)
{
    if (result.request.completion == ModbusRequest::Completion::AfterIdleGap) {
        // The button's cycle: the value shows once its reply wait is over.
        if (!m_clock.isValid())
            m_clock.start();
        m_settled.enqueue({result, code, m_clock.elapsed() + kReplyWait.count()});
        if (!Timer1->isActive() && PendingCode != kScanCode) {
            Timer1->setInterval(kReplyWait);
            Timer1->start();
        }
    } else {
        // A write decodes nothing; its answer is still shown.
        showButtonReply(result, code);
        if (AllowMonitor && !result.request.logOnlyFailures)
            AppendMonitor(receivePrefix() + GetHEXString(result.reply));
    }
}

// The transaction layer's events.

void frmMain::master_RequestSent(quint64 id, const QByteArray &frame)
{
    // The bus scan logs what it finds, not each of its many requests.
    if (!AllowMonitor || (m_master && m_master->current().unlogged))
        return;
    // A poll that logs only its failures keeps its send line for one.
    const ModbusRequest *onLine = m_master ? m_master->requestOnLine() : nullptr;
    if (m_quietSends.contains(id) || (onLine && onLine->logOnlyFailures)) {
        m_quietSends[id] = frame;
        return;
    }
    AppendMonitor(sendPrefix() + GetHEXString(frame));
}

// Every exchange on the line, whoever asked it, for the monitor.
void frmMain::master_Finished(const ModbusResult &result)
{
    if (result.request.unlogged)
        return;
    if (result.ok()) {
        m_quietSends.remove(result.id);
        // A button's reply is logged when it is shown.
        if (!m_ownRequests.contains(result.id) && AllowMonitor && !result.request.logOnlyFailures)
            AppendMonitor(receivePrefix() + GetHEXString(result.reply));
        return;
    }
    logOutcome(result);
}

void frmMain::logOutcome(const ModbusResult &result)
{
    if (!AllowMonitor)
        return;
    // A poll that logs only its failures shows its request with the failure.
    const auto quiet = m_quietSends.constFind(result.id);
    if (quiet != m_quietSends.constEnd()) {
        if (!quiet->isEmpty())
            AppendMonitor(sendPrefix() + GetHEXString(*quiet));
        m_quietSends.erase(quiet);
    }
    const QString bytes = UserTexts::runText(result.reply, result.reply.size());
    switch (result.outcome) {
    case ModbusOutcome::Reply:
        break;
    case ModbusOutcome::Timeout:
        AppendMonitor(tr("超时: %1 ms 内无回复")
                          .arg(m_master ? m_master->timeoutOf(result.request).count() : 0));
        break;
    case ModbusOutcome::CrcError:
        AppendMonitor(tr("错误: 回复不完整或CRC校验错误\r\n") + bytes);
        // Every module answers address 0, all at once: as the scan says it.
        if (result.request.address() == 0) {
            AppendMonitor(tr("线上可能接有多个模块, 它们同时应答了地址 0 的请求。请在地址框填入模块的站地址, "
                             "或用 工具 → \"总线扫描...\" 逐个站地址查找。"));
        }
        break;
    case ModbusOutcome::Exception:
        AppendMonitor(tr("异常: %1 %2\r\n")
                          .arg(QStringLiteral("%1")
                                   .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                                   .toUpper(),
                               exceptionMeaning(result.exceptionCode))
                      + bytes);
        break;
    case ModbusOutcome::WrongStation:
        AppendMonitor(tr("拒绝: 站地址 %1 的回复, 请求的是站地址 %2\r\n")
                          .arg(result.replyStation)
                          .arg(result.request.address())
                      + bytes);
        break;
    case ModbusOutcome::WrongReply:
        AppendMonitor(tr("拒绝: 功能码或长度与请求不符\r\n") + bytes);
        break;
    case ModbusOutcome::LineLost:
        AppendMonitor(tr("断开: 请求未完成, 串口的设备已断开"));
        break;
    case ModbusOutcome::Cancelled:
        AppendMonitor(tr("取消: 请求未完成, 串口已关闭"));
        break;
    case ModbusOutcome::QueueFull:
        AppendMonitor(tr("忙: 等待的请求已达 %1 个, 此请求未发送").arg(ModbusMaster::kQueueLimit));
        break;
    }
}

void frmMain::master_LineLost()
{
    Timer1->stop();
    m_settled.clear();
    if (const TcpStreamTransport *net = m_session->networkTransport()) {
        AppendMonitor(tr("连接 %1: 连接已断开 (%2), 将自动重新连接")
                          .arg(net->endpoint(), net->lastError().isEmpty() ? tr("原因不明") : net->lastError()));
        if (m_watch)
            m_watch->lineLost();
        SetButtonState();
        return;
    }
    const qint32 port = m_session->portNumber();
    AppendMonitor(tr("断开: COM%1 (%2) 的设备已断开, 重新连接后将自动打开")
                      .arg(port)
                      .arg(ModuleSession::devicePath(port)));
    if (m_watch)
        m_watch->lineLost();
    SetButtonState();
}

void frmMain::master_LineReopened()
{
    const qint32 port = m_session->portNumber();
    if (const TcpStreamTransport *net = m_session->networkTransport())
        AppendMonitor(tr("连接 %1: 已重新连接 (%2)").arg(net->endpoint(), net->address().toString()));
    else
        AppendMonitor(tr("重连: 已重新打开 COM%1 (%2), 波特率 %3")
                          .arg(port)
                          .arg(ModuleSession::devicePath(port))
                          .arg(m_session->baudRate()));
    // Another module may be behind the device that came back.
    if (m_commissioning)
        m_commissioning->knowledge().forget();
    SetButtonState();
}

QString frmMain::openFailureText(qint32 port) const
{
    const QString path = ModuleSession::devicePath(port);
    const QString reason = m_session->openError();
    const QString head = tr("无法打开 COM%1 (%2): ").arg(port).arg(path.isEmpty() ? tr("未映射") : path);
    if (reason == QLatin1String("missing"))
        return head + tr("设备不存在");
    // A FIFO, a folder or a file named in KT60_PORTS.
    if (reason == QLatin1String("fifo") || reason == QLatin1String("directory")
        || reason == QLatin1String("file") || reason == QLatin1String("not-serial"))
        return head + tr("不是串口设备");
    if (reason == QLatin1String("busy"))
        return head + tr("串口正被其他程序使用");
    if (reason == QLatin1String("permission")) {
        return head
               + tr("没有权限。请把用户加入 dialout 组:\r\nsudo usermod -aG dialout \"$USER\"\r\n然后注销并重新登录。");
    }
    return head + tr("打开失败");
}

bool frmMain::mayRefreshPorts() const
{
    // An open port, a scan and a lost line being reopened all hold on to
    // their port number.
    return m_loaded && !m_unloaded && m_session->isStarted() && !m_session->isOpen() && !isScanning()
           && !m_connecting && !(m_master && m_master->isReopening());
}

void frmMain::refreshPorts(bool byUser)
{
    if (!mayRefreshPorts())
        return;
    ComPortList = m_session->ports();
    if (ComPortList.isEmpty() && m_portList->networkAddresses().isEmpty() && byUser)
        showMessage(tr("未发现串口!"), tr("警告"), QMessageBox::Information);
    m_portList->refill(ComPortList);
}

void frmMain::updateLinkStatus()
{
    if (!lblLinkStatus)
        return;
    QString line = portLineText() + QStringLiteral(" | ");
    // The line shows the short form, cut to fit if it must; the hint has it all.
    QString shown = line;
    // A recording under way comes first: it is what the user must not forget.
    if (m_watch && m_watch->isRecording()) {
        line.prepend(m_watch->recordingStatus(true) + QStringLiteral(" | "));
        shown.prepend(m_watch->recordingStatus() + QStringLiteral(" | "));
    }
    if (m_master) {
        line += m_master->statistics().summary();
        shown += m_master->statistics().compactSummary();
    }
    lblLinkStatus->setText(QFontMetrics(lblLinkStatus->font())
                               .elidedText(shown, Qt::ElideRight, lblLinkStatus->width()));
    lblLinkStatus->setToolTip(line);
}

QString frmMain::portLineText() const
{
    if (!m_session->isOpen())
        return tr("串口未打开");
    return m_session->lineText();
}

void frmMain::setMonitorTimestamps(bool on)
{
    m_monitorTime = on;
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        settings->setValue(QLatin1String(kKeyMonitorTime), on ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

bool frmMain::saveMonitorTo(const QString &path)
{
    if (const UserFileError e = UserFile::write(path, monitorText().toUtf8()); e.failed()) {
        showMessage(tr("无法写入 %1: %2").arg(path, e.reason()), QString(), QMessageBox::Information);
        return false;
    }
    return true;
}

void frmMain::showMonitorMenu(const QPoint &pos)
{
    QMenu *menu = txtMonitor->createStandardContextMenu(pos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(tr("清除"), this, &frmMain::Command23_Click);
    menu->addAction(tr("保存到文件..."), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("保存到文件..."), QString(),
                                                          tr("文本文件 (*.txt)"));
        if (!path.isEmpty())
            saveMonitorTo(path);
    });
    QAction *time = menu->addAction(tr("显示时间"));
    time->setCheckable(true);
    time->setChecked(m_monitorTime);
    connect(time, &QAction::toggled, this, &frmMain::setMonitorTimestamps);
    menu->popup(txtMonitor->viewport()->mapToGlobal(pos));
}

template <class Tool>
void frmMain::connectToolWindow(Tool *tool)
{
    connect(tool, &Tool::logLine, this, [this](const QString &text) {
        if (AllowMonitor)
            AppendMonitor(text);
    });
    connect(tool, &Tool::messageRequested, this,
            [this](const QString &text) { showMessage(text, QString(), QMessageBox::Information); });
    connect(tool, &Tool::addressChosen, this, [this](int address) {
        Slaveaddr->setText(QString::number(address));
        AppendMonitor(frmMain::tr("站地址 %1 已填入地址框").arg(address));
    });
}

BusScanDialog *frmMain::busScanDialog() const
{
    return m_busScan.data();
}

void frmMain::openBusScan()
{
    if (!m_session->isOpen() || !m_master) {
        showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return;
    }
    if (!m_busScan) {
        // What the dialog needs of the line: how it is set, while it is open.
        const auto line = [this] {
            BusScanDialog::Line l;
            l.open = m_session->isOpen();
            if (l.open) {
                l.port = m_session->portNumber();
                l.rate = m_session->baudRate();
                l.parity = m_session->parityChoice();
                l.stop = m_session->stopChoice();
                if (m_session->isNetwork())
                    l.text = m_session->lineText();
            }
            return l;
        };
        m_busScan = new BusScanDialog(m_master, line, this);
        connectToolWindow(m_busScan.data());
    }
    m_busScan->show();
    m_busScan->raise();
    m_busScan->activateWindow();
}

StationsWindow *frmMain::stationsWindow() const
{
    return m_stations.data();
}

void frmMain::openStations()
{
    if (!m_master)
        return;
    if (!m_stations) {
        m_stations = new StationsWindow(m_master, this);
        m_stations->scannedStations = [this] {
            QVector<quint8> found;
            if (m_busScan) {
                for (const BusScanner::Module &m : m_busScan->scanner()->modules())
                    found << quint8(m.address);
            }
            return found;
        };
        m_stations->recordingPort = [this] { return recordingPort(); };
        connectToolWindow(m_stations.data());
    }
    m_stations->show();
    m_stations->raise();
    m_stations->activateWindow();
}

TestWindow *frmMain::testWindow() const
{
    return m_test.data();
}

void frmMain::makeTestWindow()
{
    if (!m_test) {
        m_test = new TestWindow(m_session, this);
        m_test->station = [this] {
            bool ok = false;
            const int typed = Slaveaddr->text().trimmed().toInt(&ok);
            return ok && typed >= 0 && typed <= kLastStation ? typed : 1;
        };
        connectToolWindow(m_test.data());
    }
}

void frmMain::openTest()
{
    makeTestWindow();
    m_test->show();
    m_test->raise();
    m_test->activateWindow();
}

void frmMain::openRecords()
{
    makeTestWindow();
    m_test->openRecords();
}

void frmMain::chooseResponseTimeout()
{
    if (!m_master)
        return;
    bool ok = false;
    const int ms = QInputDialog::getInt(this, tr("响应超时"), tr("等待回复的时间 (ms):"),
                                        int(m_master->responseTimeout().count()),
                                        kMinResponseTimeoutMs, kMaxResponseTimeoutMs, 100, &ok);
    if (!ok)
        return;
    m_master->setResponseTimeout(std::chrono::milliseconds(ms));
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        settings->setValue(QLatin1String(kKeyResponseTimeout), QString::number(ms));
    }
}

// The scan from the window.

void frmMain::forgetForScan()
{
    // What the scan finds is another module: nothing of the last one stays,
    // and these boxes go whatever they hold. The rate list shows the first
    // rate until a reply confirms one.
    m_commissioning->scanStarted();
    for (const char *box : {"CH1", "just1", "fhGPRSaddr"})
        m_shown->empty(QLatin1String(box));
    setListIndex(bt, 0);
}

void frmMain::Command1_Click()
{
    // One scan at a time: two would share the master's scan mode.
    if (!m_session->isStarted() || isScanning() || m_connecting)
        return;
    if (const QString address = m_portList->selectedAddress(); !address.isEmpty()) {
        startNetworkScan(address);
        return;
    }
    forgetForScan();

    const QByteArray probe = CompleteRequest(QLatin1String(kScanProbe));

    setScanEnabled(false);
    PendingCode = kScanCode;
    m_scanAnswered = false;

    oAC = new cAutoComm;
    if (chkScanParity->isChecked())
        oAC->setLineModes(cAutoComm::allLineModes());
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK, Qt::DirectConnection);
    // The scan owns the port: a request sent now would take its answer away.
    setOperationButtonsEnabled(false);

    // The scan takes the port over, also from the user's port when it is
    // still open or being reopened after its device went away (the button
    // waits while it is, but the handler may be reached otherwise): what that
    // port had going ends as with "关闭", and no reopening runs under the scan.
    Timer1->stop();
    m_settled.clear();
    if (m_master)
        m_master->portClosing();
    // The master has the port for the scan until its end.
    oAC->InitComm(m_master, probe);
    SetButtonState();
    // The visible button stops the scan; Command1 waits for its end.
    cmdScan->setText(tr("停止"));
    cmdScan->setEnabled(true);
    chkScanParity->setEnabled(false);
    oAC->StartAutoDetect();
}

void frmMain::cmdScan_Click()
{
    if (isScanning())
        stopScan();
    else
        Command1_Click();
}

void frmMain::stopScan()
{
    if (m_netScan) {
        NetworkScan *scan = m_netScan;
        m_netScan = nullptr;
        scan->stop();
        scan->deleteLater();
        m_session->close();
        AppendMonitor(tr("检测已停止, 串口已关闭"));
        setOperationButtonsEnabled(true);
        SetButtonState();
        restoreScanButtons();
        return;
    }
    if (!oAC)
        return;
    // Also from inside a step letting events run: the step then sends nothing.
    oAC->StopAutoDetect();
    releaseScanner();
    AppendMonitor(tr("检测已停止, 串口已关闭"));
    SetButtonState();
    restoreScanButtons();
}

void frmMain::restoreScanButtons()
{
    cmdScan->setText(tr("自动查找"));
    chkScanParity->setEnabled(true);
    setScanEnabled(true);
}

QString frmMain::scanModeText() const
{
    const cAutoComm::LineMode mode = oAC ? oAC->lineMode() : cAutoComm::LineMode{};
    if (mode == cAutoComm::LineMode{})
        return QString();
    return tr(", 校验位 = %1, 停止位 = %2")
        .arg(Parity->itemText(mode.Parity), StopBit->itemText(mode.StopBit));
}

void frmMain::reportScanAnswer(const QByteArray &answer)
{
    const int n = int(answer.size());
    if (!CheckCRC(answer, n)) {
        AppendMonitor(tr("收到的数据不是有效的回复 (CRC 错误): 线上可能接有多个模块, "
                         "它们同时应答了地址 0 的查询。请打开串口, 用 工具 → \"总线扫描...\" "
                         "逐个站地址查找。"));
        return;
    }
    if (n < kProbeAnswerMin || quint8(answer.at(1)) != kReadFunction
        || quint8(answer.at(2)) < kProbeAddressBytes) {
        AppendMonitor(tr("回复中没有站地址寄存器, 地址框未改"));
        return;
    }
    reportStation(unsignedValue(quint8(answer.at(kProbeAddressHigh)), quint8(answer.at(kProbeAddressLow))));
}

void frmMain::reportStation(int station)
{
    if (station < 1 || station > kLastStation) {
        AppendMonitor(tr("模块的站地址寄存器为 %1, 不是 1~247 的站地址, 地址框未改").arg(station));
        return;
    }
    Slaveaddr->setText(QString::number(station));
    AppendMonitor(tr("模块的站地址为 %1, 已填入地址框").arg(station));
}

void frmMain::releaseScanner()
{
    if (!oAC)
        return;
    cAutoComm *scanner = oAC;
    oAC = nullptr;
    disconnect(scanner, nullptr, this, nullptr);
    // The master's scan mode ends with it.
    scanner->InitComm(nullptr, QByteArray());
    scanner->deleteLater();
    m_retiredScanners.removeAll(nullptr);
    m_retiredScanners.append(scanner);
    setOperationButtonsEnabled(true);
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AppendMonitor(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate)
                  + scanModeText());
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AppendMonitor(tr("完成检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate)
                  + scanModeText() + QStringLiteral(", ")
                  + (isOK ? tr("通讯正常") : tr("通讯超时")));
}

void frmMain::oAC_RecvData(QByteArray &outData, bool &isContinue)
{
    AppendMonitor(tr("收到: \r\n    ") + GetHEXString(outData));
    isContinue = false;
    if (!oAC)
        return;
    m_scanAnswered = true;

    const int portIndex = m_portList->indexOfPort(oAC->ComPort());
    if (portIndex >= 0)
        setListIndex(ComboPort, portIndex);

    const int rateIndex = Combt->findData(oAC->Baudrate());
    if (rateIndex >= 0)
        setListIndex(Combt, rateIndex);
    // Searched for, the framing is found too; otherwise the panel's stays.
    if (oAC->lineModes().size() > 1) {
        setListIndex(StopBit, oAC->lineMode().StopBit);
        setListIndex(Parity, oAC->lineMode().Parity);
    }
    reportScanAnswer(outData);
}

void frmMain::oAC_AllOK()
{
    AppendMonitor(tr("检测完成!"));
    if (!m_scanAnswered) {
        AppendMonitor(tr("未发现模块。") + ScanAdvice::checklist(tr("可勾选\"同时尝试校验位\"")));
    }
    // Raised at the end of the scanner's step, which returns straight after.
    releaseScanner();
    // The scan leaves the port closed; the panel says so.
    SetButtonState();
    restoreScanButtons();
}

cComm *frmMain::portObject() const
{
    return m_session->portObject();
}

cAutoComm *frmMain::scanner() const
{
    return oAC.data();
}

QString frmMain::chosenPort(ModuleSession::Settings *settings) const
{
    const qint32 port = m_portList->selectedPort();
    *settings = {port, Combt->currentData().toInt(), Parity->currentIndex(), StopBit->currentIndex()};
    // A device server is heard through its address.
    const QString address = m_portList->selectedAddress();
    if (!address.isEmpty())
        return address;
    return port > 0 ? QStringLiteral("COM%1").arg(port) : QString();
}

QList<QWidget *> frmMain::sendingControls() const
{
    // The panels whole, and in the tools panel all but the menu that leaves
    // the mode and the status line.
    QList<QWidget *> controls = {Frame1, Frame15, Frame3, Frame2, Frame8, Frame7, Frame5, Frame23, Frame24, Frame4, Frame6};
    for (QWidget *w : FrameTools->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w != cmdTools && w != lblLinkStatus)
            controls << w;
    }
    return controls;
}

bool frmMain::isPortOpen() const
{
    return m_session->isOpen();
}

QString frmMain::recordingPort() const
{
    if (!m_session->isStarted())
        return QString();
    if (m_session->isNetwork() && m_session->networkTransport())
        return m_session->networkTransport()->address().toString()
               + (m_session->canSetLine() ? QStringLiteral(", ") + ModuleSession::lineText(m_session->settings())
                                          : QString());
    const int port = m_session->portNumber();
    const QString device = ModuleSession::devicePath(port);
    ModuleSession::Settings line;
    line.baud = m_session->baudRate();
    line.parity = m_session->parityChoice();
    line.stop = m_session->stopChoice();
    return QStringLiteral("COM%1%2, %3")
        .arg(port)
        .arg(device.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(device))
        .arg(ModuleSession::lineText(line));
}

InputSource frmMain::pollInputs() const
{
    return inputs();
}

QStringList frmMain::listEntries(const QString &list) const
{
    QStringList entries;
    if (const auto *box = findChild<QComboBox *>(list)) {
        for (int i = 0; i < box->count(); ++i)
            entries << box->itemText(i);
    }
    return entries;
}

// Network ports.

NetworkScan *frmMain::networkScan() const
{
    return m_netScan.data();
}

NetworkPortDialog *frmMain::networkPortDialog() const
{
    return m_networkDialog.data();
}

void frmMain::openNetworkPortDialog()
{
    if (!m_networkDialog) {
        auto *dialog = new NetworkPortDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] { addNetworkPort(dialog->address()); });
        m_networkDialog = dialog;
    }
    m_networkDialog->open();
    m_networkDialog->raise();
    m_networkDialog->activateWindow();
}

bool frmMain::addNetworkPort(const QString &text)
{
    QString error;
    const std::optional<NetworkAddress> parsed = NetworkAddress::parse(text.trimmed(), &error);
    if (!parsed) {
        showMessage(error, QString(), QMessageBox::Information);
        return false;
    }
    const QString address = parsed->toString();
    if (!m_portList->networkAddresses().contains(address)) {
        m_portList->setAddedAddresses(QStringList(m_portList->addedAddresses()) << address);
        saveNetworkPorts();
        // The entries before it stay where they are: an open port keeps its
        // entry selected.
        m_portList->refill(ComPortList);
    }
    if (mayRefreshPorts())
        setListIndex(ComboPort, m_portList->indexOfAddress(address));
    return true;
}

void frmMain::removeNetworkPort(const QString &address)
{
    if (!m_portList->isAdded(address))
        return;
    if (!mayRefreshPorts()) {
        showMessage(tr("请先关闭端口"), QString(), QMessageBox::Information);
        return;
    }
    QStringList added = m_portList->addedAddresses();
    added.removeAll(address);
    m_portList->setAddedAddresses(added);
    saveNetworkPorts();
    m_portList->refill(ComPortList);
}

void frmMain::saveNetworkPorts()
{
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        settings->setValue(QLatin1String(kKeyNetworkPorts), m_portList->addedAddresses());
    }
}

bool frmMain::openNetworkPort(const QString &address, const ModuleSession::Settings &line)
{
    const std::optional<NetworkAddress> parsed = NetworkAddress::parse(address);
    if (!parsed || m_connecting)
        return false;
    TcpStreamTransport *net = m_session->networkTransport();
    const bool same = net && net->address() == *parsed;
    const bool connected = same && m_session->isOpen();
    if (!connected && AllowMonitor)
        AppendMonitor(tr("连接 %1: 正在连接 %2 ...").arg(parsed->endpoint(), address));
    m_connecting = true;
    SetButtonState();
    // The name lookup and the connection go on in the event loop.
    const ModuleSession::OpenResult result = same ? m_session->openPort(line) : m_session->openNetwork(address, line);
    m_connecting = false;
    if (m_unloaded)
        return false;
    net = m_session->networkTransport();
    if (net && net != m_watchedNet)
        watchTransport(net);
    const bool opened = result == ModuleSession::OpenResult::Opened;
    if (!connected && net && AllowMonitor) {
        AppendMonitor(opened ? net->stateText()
                             : tr("连接 %1: %2").arg(net->endpoint(), net->lastError().isEmpty()
                                                                        ? m_session->openFailure()
                                                                        : net->lastError()));
    }
    return opened;
}

void frmMain::watchTransport(TcpStreamTransport *transport)
{
    if (m_watchedNet)
        disconnect(m_watchedNet, nullptr, this, nullptr);
    m_watchedNet = transport;
    // A try of the reconnection that failed, with the wait before the next.
    connect(transport, &TcpStreamTransport::stateChanged, this, [this, transport](TcpStreamTransport::State state) {
        if (state == TcpStreamTransport::State::Waiting && AllowMonitor && !m_unloaded)
            AppendMonitor(transport->stateText());
    });
    connect(transport, &TcpStreamTransport::notice, this, [this, transport](const QString &text) {
        if (AllowMonitor && !m_unloaded)
            AppendMonitor(tr("连接 %1: %2").arg(transport->endpoint(), text));
    });
}

void frmMain::startNetworkScan(const QString &address)
{
    const std::optional<NetworkAddress> parsed = NetworkAddress::parse(address);
    if (!parsed || !m_master)
        return;
    forgetForScan();
    Timer1->stop();
    m_settled.clear();
    m_master->portClosing();
    setScanEnabled(false);
    setOperationButtonsEnabled(false);
    const ModuleSession::Settings line{0, Combt->currentData().toInt(), Parity->currentIndex(), StopBit->currentIndex()};
    if (!openNetworkPort(address, line)) {
        if (m_unloaded)
            return;
        setOperationButtonsEnabled(true);
        SetButtonState();
        restoreScanButtons();
        const TcpStreamTransport *net = m_session->networkTransport();
        showMessage(tr("无法连接 %1: %2").arg(address, net ? net->lastError() : m_session->openFailure()),
                    QString(), QMessageBox::Information);
        return;
    }
    PendingCode = kScanCode;
    m_scanAnswered = false;

    // Through a gateway the probe goes to the address box's station; the
    // module behind a device server answers address 0 whatever its own.
    quint8 station = 0;
    if (parsed->kind() == NetworkAddress::Kind::ModbusTcp) {
        bool ok = false;
        const int typed = Slaveaddr->text().trimmed().toInt(&ok);
        station = quint8(ok && typed >= 1 && typed <= kLastStation ? typed : 1);
    }
    auto *scan = new NetworkScan(
        m_master,
        [this](const NetworkScan::Try &t) {
            return m_session->openPort({0, t.rate, t.mode.Parity, t.mode.StopBit}) == ModuleSession::OpenResult::Opened;
        },
        this);
    m_netScan = scan;
    scan->setProbeStation(station);
    // The network's own delay on top of the line's time.
    scan->setNetworkDelay(m_master->responseTimeout() / 2);
    if (m_session->canSetLine()) {
        const QVector<cAutoComm::LineMode> modes =
            chkScanParity->isChecked() ? cAutoComm::allLineModes() : QVector<cAutoComm::LineMode>{{}};
        scan->setTries(NetworkScan::triesOf(cAutoComm().RateList(), modes));
    }
    const auto modeText = [this](const cAutoComm::LineMode &mode) {
        if (mode == cAutoComm::LineMode{})
            return QString();
        return tr(", 校验位 = %1, 停止位 = %2").arg(Parity->itemText(mode.Parity), StopBit->itemText(mode.StopBit));
    };
    const auto tryText = [this, scan, address, modeText](int index) {
        if (index < 0) {
            return scan->probeStation() == 0
                       ? tr("%1 (线路设置在服务器一侧), 站地址 0").arg(address)
                       : tr("%1 (线路设置在网关一侧), 站地址 %2").arg(address).arg(scan->probeStation());
        }
        const NetworkScan::Try &t = scan->tries().at(index);
        return tr("%1, 波特率 = %2").arg(address).arg(t.rate) + modeText(t.mode);
    };
    connect(scan, &NetworkScan::tryStarted, this,
            [this, tryText](int index) { AppendMonitor(tr("开始检测: ") + tryText(index)); });
    connect(scan, &NetworkScan::tryEnded, this, [this, scan, tryText](int index, const ModbusResult &result) {
        const bool answered = !result.reply.isEmpty();
        AppendMonitor(tr("完成检测: ") + tryText(index) + QStringLiteral(", ")
                      + (answered ? tr("通讯正常") : tr("通讯超时")));
        if (!answered)
            return;
        AppendMonitor(tr("收到: \r\n    ") + GetHEXString(result.reply));
        if (!result.ok()) {
            AppendMonitor(tr("收到的数据不是模块的有效回复 (%1), 继续检测").arg(Commissioning::outcomeText(result)));
            return;
        }
        m_scanAnswered = true;
        if (index >= 0) {
            const NetworkScan::Try &t = scan->tries().at(index);
            if (const int rate = Combt->findData(t.rate); rate >= 0)
                setListIndex(Combt, rate);
            if (scan->tries().size() > cAutoComm().RateList().size()) {
                setListIndex(StopBit, t.mode.StopBit);
                setListIndex(Parity, t.mode.Parity);
            }
        }
        reportStation(result.registers.size() > 1 ? int(result.value(1)) : -1);
    });
    connect(scan, &NetworkScan::finished, this, &frmMain::networkScanEnded);
    SetButtonState();
    cmdScan->setText(tr("停止"));
    cmdScan->setEnabled(true);
    chkScanParity->setEnabled(false);
    scan->start();
}

void frmMain::networkScanEnded(bool found)
{
    NetworkScan *scan = m_netScan;
    if (!scan)
        return;
    AppendMonitor(tr("检测完成!"));
    if (!found) {
        if (m_session->canSetLine())
            AppendMonitor(tr("未发现模块。") + ScanAdvice::checklist(tr("可勾选\"同时尝试校验位\"")));
        else
            AppendMonitor(tr("未发现模块。服务器一侧的波特率、校验位和停止位须与模块一致; 通过 Modbus TCP 网关时, "
                             "检测只询问地址框的站地址, 可用 工具 → \"总线扫描...\" 逐个站地址查找。"));
    }
    m_netScan = nullptr;
    scan->deleteLater();
    // As the port scan, the port is left closed; the panel says so.
    m_session->close();
    setOperationButtonsEnabled(true);
    SetButtonState();
    restoreScanButtons();
}
