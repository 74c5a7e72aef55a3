/*
 * Runs the window that reads and sets a module over a serial port and logs the traffic. A click
 * composes a request from the boxes, SendCommand gives it to the transaction layer, and the answer
 * comes back through master_Finished, waits in m_settled and is shown by ParseReply on a tick of
 * Timer1. A scan borrows the same port object and timer, so the layer is suspended and the buttons
 * are locked until releaseScanner. Form_Load makes the port object and must run before any port
 * work; Form_Unload takes it away again, once.
 */
#include "frmmain.h"

#include "cautocomm.h"
#include "ccomm.h"
#include "frame.h"
#include "modbusmaster.h"
#include "makerinfo.h"
#include "portmap.h"
#include "registermap.h"
#include "reply.h"
#include "request.h"
#include "settingsfile.h"
#include "toolkit.h"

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
#include <QTimer>
#include <QToolButton>

#include <chrono>

namespace {

// Added to a button reply's arrival time: one that comes at 1000 ms on m_clock is shown from 1300
// ms on.
constexpr std::chrono::milliseconds kReplyWait{300};

// The window's outer size is 10665 x 6990 twips with a fixed single border.
// The client area is that less a border of 60 twips (4 pixels) on each side;
// the caption bar is the window manager's and comes on top.
constexpr int kClientWidthTwips = 10665 - 2 * 60;
// In numbers: 10665 - 120 = 10545 by 6990 - 120 = 6870 twips. With 60 twips to 4 pixels, that is
// 703 x 458 pixels.
constexpr int kClientHeightTwips = 6990 - 2 * 60;

constexpr qreal kWindowPoints = 14.25;
constexpr qreal kPanelPoints = 10.5;
constexpr qreal kSmallPoints = 9;

// The rate lists of the port panel and of the module share their entries.
const QStringList &rateEntries()
{
    // The order matters beyond the look of the lists: kRate43000 and kRate9600 are positions in
    // it, and the settings file stores the port panel's rate as a position too. A rate put in the
    // middle shifts them all.
    static const QStringList rates = {
        QStringLiteral("300"),   QStringLiteral("600"),   QStringLiteral("1200"),
        QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
        QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("43000"),
        QStringLiteral("56000"), QStringLiteral("57600"), QStringLiteral("115200"),
    };
    return rates;
}

// Positions in rateEntries counted from 0: 300 is 0, 9600 is 5, 43000 is 8.
constexpr int kRate43000 = 8;
constexpr int kRate9600 = 5;

// PendingCode while a scan owns the port.
constexpr qint32 kScanCode = -1;

// The scan's probe: five registers from 0000, to every station (address 0).
const char kScanProbe[] = "00 03 00 00 00 05";

const QString kSendPrefix = QStringLiteral("发送: \r\n");
const QString kReceivePrefix = QStringLiteral("接收: \r\n");

// These bounds hold both for the input dialog and for a saved value, so whatever the dialog
// accepts is also accepted at the next start.
constexpr int kMinResponseTimeoutMs = 20;
constexpr int kMaxResponseTimeoutMs = 10000;

QGroupBox *makePanel(QWidget *parent, const char *name, const QString &caption, QRect place,
                     qreal points)
{
    auto *panel = new QGroupBox(caption, parent);
    panel->setObjectName(QLatin1String(name));
    panel->setFont(uiFont(points));
    panel->setGeometry(place);
    return panel;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &caption, QRect place)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

// Boxes that show numbers centre them.
QLineEdit *makeNumberBox(QWidget *parent, const char *name, const QString &text, QRect place,
                         const QString &hint = QString())
{
    auto *box = new QLineEdit(text, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setAlignment(Qt::AlignCenter);
    if (!hint.isEmpty())
        box->setToolTip(hint);
    return box;
}

QComboBox *makeList(QWidget *parent, const char *name, const QStringList &entries, QRect place,
                    const QString &hint = QString(), bool editable = false)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(editable);
    list->addItems(entries);
    // Adding entries to an empty list selects the first one. Going back to -1 keeps the list blank
    // until the user, the settings or a reply chooses, so that a value never read is not shown as
    // if it were the module's.
    list->setCurrentIndex(-1);
    list->setGeometry(place);
    if (!hint.isEmpty())
        list->setToolTip(hint);
    return list;
}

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
    // The list of ports may be shorter than in the last run: a saved 5 in a list of 3 gives 0.
    // Text that is no number leaves ok false and gives 0 as well.
    return ok && index >= 0 && index < count ? index : 0;
}

} // namespace

// Builds and wires the widgets but opens nothing: the port object, the transaction layer and the
// saved choices wait for Form_Load at the first show. The window flags name the title, the system
// menu and the close button only, which goes with the fixed size.
frmMain::frmMain(SerialIo *io, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_io(io)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("KT60 调试软件 ") + QString::fromLatin1(kMakerUrl).toUpper());
    setFont(uiFont(kWindowPoints));
    setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));

    // Both timers keep their intervals to the millisecond: a coarse timer may
    // tick some milliseconds early, and a scan step that comes before the poll
    // it was waiting for gives up on an answer that has already arrived.
    timerPCComm = new QTimer(this);
    timerPCComm->setObjectName(QStringLiteral("timerPCComm"));
    timerPCComm->setTimerType(Qt::PreciseTimer);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    Timer1->setInterval(kReplyWait);

    buildLayout();

    connect(bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Click);
    // QComboBox has no signal for losing the focus, so eventFilter watches the list for it.
    bt->installEventFilter(this);
    connect(cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(cmdScan, &QPushButton::clicked, this, &frmMain::Command1_Click);
    connect(Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
    connect(txtMonitor, &QWidget::customContextMenuRequested, this, &frmMain::showMonitorMenu);
    menuTools->addAction(tr("响应超时..."), this, &frmMain::chooseResponseTimeout);
    menuTools->addAction(tr("重置统计"), this, [this] {
        if (m_master)
            m_master->resetStatistics();
    });
    // Has to follow buildLayout, since the buttons are looked up among the children that exist by
    // then.
    bindOperations();
}

frmMain::~frmMain()
{
    // No scan step is running while the window is destroyed: the scanners go
    // first, while the port object and Timer1 they hold are still there.
    delete oAC.data();
    // These are guarded pointers: a scanner that the event loop has deleted already reads as null,
    // and deleting null does nothing.
    for (const QPointer<cAutoComm> &scanner : std::as_const(m_retiredScanners))
        delete scanner.data();
    // Does nothing when closeEvent has been through it already, or when the window was never
    // shown.
    Form_Unload();
    // The port object of a window closed during a scan, if the event loop has not come to delete
    // it yet.
    delete m_retiredComm.data();
}

// Creates every widget at a fixed place given in twips. The object names are part of the program's
// logic: bindOperations, windowInput and applyAssignment find widgets by them, so a name changed
// here cuts its table row off without any compile error. The order of creation gives the order in
// which Tab moves through the window.
void frmMain::buildLayout()
{
    Label5 = new QLabel(QStringLiteral("KT60 调试软件"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(twips(225, 120, 10260, 615));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setFont(uiFont(27.75, true));
    {
        QPalette palette = Label5->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        Label5->setPalette(palette);
    }

    // Port panel.
    Frame1 = makePanel(this, "Frame1", QStringLiteral("通迅口"), twips(240, 840, 3810, 1095),
                       kSmallPoints);
    // Stays empty until Form_Load has asked for the ports. The entries are "COM" and a number, a
    // form that cmdOpenPort_Click takes apart and oAC_RecvData searches for.
    ComboPort = makeList(Frame1, "ComboPort", {}, twips(120, 240, 975, 300));
    Combt = makeList(Frame1, "Combt", rateEntries(), twips(1200, 240, 1215, 330),
                     QStringLiteral("不支持43000"));
    // The position, not the text, goes to OpenComm: 0 for one stop bit, 1 for two.
    // updateLinkStatus adds 1 to the choice to show it.
    StopBit = makeList(Frame1, "StopBit", {QStringLiteral("1"), QStringLiteral("2")},
                       twips(2520, 240, 1215, 330), QStringLiteral("不支持1.5位"));
    // Handed to OpenComm by position as well. The order None, Odd, Even has to agree with the
    // letters N, O, E in updateLinkStatus.
    Parity = makeList(Frame1, "Parity",
                      {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")},
                      twips(2520, 600, 1215, 330));
    cmdClosePort = makeButton(Frame1, "cmdClosePort", QStringLiteral("关闭"),
                              twips(480, 600, 555, 345));
    cmdOpenPort = makeButton(Frame1, "cmdOpenPort", QStringLiteral("打开"),
                             twips(1440, 585, 585, 345));
    // Beyond the panel's right edge: the panel clips it, yet it keeps its
    // place in the focus order and answers the keyboard.
    Command1 = makeButton(Frame1, "Command1", QStringLiteral("自动查找"),
                          twips(4080, 225, 1455, 735));
    Command1->setToolTip(QStringLiteral("请先关闭串口"));
    Command1->setFocusPolicy(Qt::StrongFocus);

    Frame15 = makePanel(this, "Frame15", QStringLiteral("地址"), twips(4200, 1080, 975, 810),
                        kPanelPoints);
    Slaveaddr = makeNumberBox(Frame15, "Slaveaddr", QStringLiteral("0"),
                              twips(105, 315, 735, 375),
                              tr("需要配置的设备的站地址(0~255)\n"
                                 "1~247为模块的站地址, 0为任一模块都应答的地址(只接一个模块时用)"));

    // The tools panel. Rows of 300 twips: scan and menu on the first, the
    // reading tools on the second, the link status on the last.
    FrameTools = makePanel(this, "FrameTools", tr("工具"), twips(5300, 840, 5100, 1110),
                           kSmallPoints);
    cmdScan = makeButton(FrameTools, "cmdScan", tr("自动查找"), twips(120, 225, 1200, 300));
    cmdScan->setToolTip(tr("在COM1至COM16上以各波特率查找模块"));
    cmdTools = new QToolButton(FrameTools);
    cmdTools->setObjectName(QStringLiteral("cmdTools"));
    cmdTools->setText(tr("工具"));
    cmdTools->setGeometry(twips(4160, 225, 840, 300));
    // A single click opens the menu, as the button has no action of its own. The constructor adds
    // the entries after the layout is built.
    cmdTools->setPopupMode(QToolButton::InstantPopup);
    menuTools = new QMenu(cmdTools);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    cmdTools->setMenu(menuTools);
    lblLinkStatus = new QLabel(FrameTools);
    lblLinkStatus->setObjectName(QStringLiteral("lblLinkStatus"));
    lblLinkStatus->setGeometry(twips(120, 870, 4880, 210));

    Frame3 = makePanel(this, "Frame3", QStringLiteral("实时温度(℃)"),
                       twips(270, 2160, 3135, 1755), kPanelPoints);
    CH1 = makeNumberBox(Frame3, "CH1", QString(), twips(105, 315, 1695, 375));
    Command8 = makeButton(Frame3, "Command8", QStringLiteral("读取"), twips(2025, 315, 855, 375));
    CH2 = makeNumberBox(Frame3, "CH2", QString(), twips(90, 765, 1695, 375));
    Command9 = makeButton(Frame3, "Command9", QStringLiteral("读取"), twips(2010, 765, 855, 375));
    Command12 = makeButton(Frame3, "Command12", QStringLiteral("读取所有"),
                           twips(675, 1260, 1665, 375));

    Frame2 = makePanel(this, "Frame2", QStringLiteral("偏移值设置"),
                       twips(3600, 2160, 3135, 1755), kPanelPoints);
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    const QString offsetHint = QStringLiteral("设置范围为(-12.8~12.7)");
    Command3 = makeButton(Frame2, "Command3", QStringLiteral("设置"), twips(120, 360, 855, 375));
    just1 = makeNumberBox(Frame2, "just1", QStringLiteral("0"), twips(1080, 360, 855, 375),
                          offsetHint);
    Command2 = makeButton(Frame2, "Command2", QStringLiteral("读取"), twips(2160, 360, 855, 375));
    Command13 = makeButton(Frame2, "Command13", QStringLiteral("设置"), twips(135, 810, 855, 375));
    just2 = makeNumberBox(Frame2, "just2", QStringLiteral("0"), twips(1095, 810, 855, 375),
                          offsetHint);
    Command14 = makeButton(Frame2, "Command14", QStringLiteral("读取"),
                           twips(2175, 810, 855, 375));
    Command19 = makeButton(Frame2, "Command19", QStringLiteral("设置所有"),
                           twips(135, 1260, 1350, 375));
    Command22 = makeButton(Frame2, "Command22", QStringLiteral("读取所有"),
                           twips(1620, 1260, 1395, 375));
    // On the panel's top edge, over the caption line.
    Command24 = makeButton(Frame2, "Command24", QStringLiteral("Reset"), twips(2340, 0, 780, 330));
    Command24->setFont(uiFont(kSmallPoints));

    Frame8 = makePanel(this, "Frame8", QStringLiteral("ID"), twips(6960, 2040, 3135, 915),
                       kPanelPoints);
    random_ID = makeNumberBox(Frame8, "random_ID", QString(), twips(105, 360, 1695, 375),
                              QStringLiteral("硬件随机编号"));
    Command36 = makeButton(Frame8, "Command36", QStringLiteral("读取"),
                           twips(2025, 360, 855, 375));

    Frame7 = makePanel(this, "Frame7", QStringLiteral("波特率"), twips(6960, 3000, 3135, 975),
                       kPanelPoints);
    Command6 = makeButton(Frame7, "Command6", QStringLiteral("设置"), twips(120, 360, 735, 375));
    bt = makeList(Frame7, "bt", rateEntries(), twips(960, 360, 1215, 330),
                  QStringLiteral("不支持43000"));
    Command7 = makeButton(Frame7, "Command7", QStringLiteral("读取"), twips(2280, 360, 735, 375));

    Frame5 = makePanel(this, "Frame5", QStringLiteral("站地址设置"),
                       twips(240, 4080, 3135, 975), kPanelPoints);
    Command21 = makeButton(Frame5, "Command21", QStringLiteral("设置"),
                           twips(120, 360, 855, 375));
    fhGPRSaddr = makeNumberBox(Frame5, "fhGPRSaddr", QStringLiteral("1"),
                               twips(1080, 360, 855, 375));
    Command20 = makeButton(Frame5, "Command20", QStringLiteral("读取"),
                           twips(2160, 360, 855, 375));

    Frame23 = makePanel(this, "Frame23", QStringLiteral("校验"), twips(3600, 4080, 3135, 885),
                        kPanelPoints);
    Command60 = makeButton(Frame23, "Command60", QStringLiteral("设置"),
                           twips(120, 360, 735, 375));
    usart_PS = makeList(Frame23, "usart_PS",
                        {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")},
                        twips(960, 360, 1215, 330), QStringLiteral("可设置为物理量或AD值显示"));
    Command55 = makeButton(Frame23, "Command55", QStringLiteral("读取"),
                           twips(2280, 360, 735, 375));

    Frame24 = makePanel(this, "Frame24", QStringLiteral("停止位"), twips(6840, 4080, 3135, 855),
                        kPanelPoints);
    Command64 = makeButton(Frame24, "Command64", QStringLiteral("设置"),
                           twips(120, 360, 735, 375));
    usart_stop = makeList(Frame24, "usart_stop",
                          {QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0")},
                          twips(960, 360, 1215, 330),
                          QStringLiteral("PC端不支持1.5，可使用2.0停止位测试"));
    Command65 = makeButton(Frame24, "Command65", QStringLiteral("读取"),
                           twips(2280, 360, 735, 375));

    // Sensor types and module temperature: past the right edge and hidden.
    // Nothing shows them, but their buttons keep their behaviour.
    Frame4 = makePanel(this, "Frame4", QStringLiteral("传感器类型设置"),
                       twips(10560, 2040, 3675, 1755), kPanelPoints);
    Frame4->setToolTip(QStringLiteral("(-12.8-12.7)"));
    const QStringList sensorTypes = {QStringLiteral("PT100"), QStringLiteral("PT1000")};
    Command26 = makeButton(Frame4, "Command26", QStringLiteral("设置"),
                           twips(135, 360, 735, 375));
    Array_type_CH1 = makeList(Frame4, "Array_type_CH1", sensorTypes, twips(990, 360, 1215, 330),
                              QString(), true);
    // A prompt and not an entry: the list's index stays at -1, so nothing counts as chosen yet.
    // setEditText needs the list to be editable, hence the last argument above.
    Array_type_CH1->setEditText(QStringLiteral("请选择"));
    Command27 = makeButton(Frame4, "Command27", QStringLiteral("读取CH1"),
                           twips(2295, 360, 1230, 375));
    Command41 = makeButton(Frame4, "Command41", QStringLiteral("设置"),
                           twips(135, 855, 735, 375));
    Array_type_CH2 = makeList(Frame4, "Array_type_CH2", sensorTypes, twips(975, 855, 1215, 330),
                              QString(), true);
    Array_type_CH2->setEditText(QStringLiteral("请选择"));
    Command40 = makeButton(Frame4, "Command40", QStringLiteral("读取CH2"),
                           twips(2295, 855, 1230, 375));
    Command15 = makeButton(Frame4, "Command15", QStringLiteral("设置所有"),
                           twips(135, 1260, 1350, 375));
    Command11 = makeButton(Frame4, "Command11", QStringLiteral("读取所有"),
                           twips(1620, 1260, 1395, 375));
    Command10 = makeButton(Frame4, "Command10", QStringLiteral("Reset"), twips(2745, 0, 780, 330));
    Command10->setFont(uiFont(kSmallPoints));
    // Hidden widgets are still children of the window, so findChild reaches them and a reply can
    // fill them like visible ones.
    Frame4->hide();

    Frame6 = makePanel(this, "Frame6", QStringLiteral("模块温度"), twips(10680, 3960, 3135, 855),
                       kPanelPoints);
    NtcTemp = makeNumberBox(Frame6, "NtcTemp", QStringLiteral("1"), twips(240, 360, 1695, 375));
    Command25 = makeButton(Frame6, "Command25", QStringLiteral("读取"),
                           twips(2160, 360, 855, 375));
    Frame6->hide();

    Command23 = makeButton(this, "Command23", QStringLiteral("CLR"), twips(9240, 5040, 825, 330));

    txtMonitor = new QPlainTextEdit(this);
    txtMonitor->setObjectName(QStringLiteral("txtMonitor"));
    txtMonitor->setGeometry(twips(240, 5160, 10230, 1605));
    txtMonitor->setFont(uiFont(kSmallPoints));
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A log: selectable and copyable, never typed into, and bounded.
    txtMonitor->setReadOnly(true);
    // setReadOnly chooses interaction flags of its own, so these come after it; the other way
    // round they would be overwritten.
    txtMonitor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // When the limit is reached, Qt drops the oldest lines from the top as new ones are added.
    txtMonitor->setMaximumBlockCount(kMonitorLineLimit);
    txtMonitor->setContextMenuPolicy(Qt::CustomContextMenu);
    setMonitorText(QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"));

    // The CLR button sits on the monitor's top edge and must stay clickable.
    Command23->raise();
}

// With messageHook set, the message goes to it alone and no box is shown. All messages of the
// window pass through here, so the hook sees each of them.
void frmMain::showMessage(const QString &text, const QString &title, QMessageBox::Icon icon)
{
    if (messageHook)
        messageHook(text, title, icon);
    else
        showMessageBox(this, text, title, icon);
}

// The box keeps its lines as paragraphs; the window speaks of them as lines
// ended by CR LF.
QString frmMain::monitorText() const
{
    QString text = txtMonitor->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// CR LF is folded before single CRs. In the other order "a\r\nb" would become "a", an empty line
// and "b".
void frmMain::setMonitorText(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    txtMonitor->setPlainText(plain);
}

void frmMain::AppendMonitor(const QString &text)
{
    // Every entry ends its own line, so the next one starts on a fresh line. The time goes in
    // front of the whole entry once: in one of two lines, such as a heading and its bytes, the
    // second line has none.
    QString plain = text + QLatin1Char('\n');
    if (m_monitorTime)
        plain.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")));
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // textCursor returns a copy. Moving it to the end also drops the copy's selection, so the
    // insertion never replaces text the user has marked.
    QTextCursor cursor = txtMonitor->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(plain);
    moveCaretToEnd(txtMonitor);
}

QString frmMain::settingsApplicationName()
{
    return SettingsFile::applicationName();
}

// Makes the port object and the transaction layer, then fills the port panel from the ports found
// and the saved choices. showEvent calls it on each show, and m_loaded lets only the first call do
// the work; a second pass would connect Timer1 twice and replace the port object in use.
void frmMain::Form_Load()
{
    if (m_loaded)
        return;
    m_loaded = true;

    AllowMonitor = true;
    setListIndex(StopBit, 0);
    setListIndex(Parity, 0);

    oComm = std::make_unique<cComm>(m_io);
    oComm->InitObject(timerPCComm);
    // Attached here, before any scanner is handed Timer1: the window's handler
    // must run first on every tick, so that the scanner's restarts the timer.
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer, Qt::DirectConnection);

    // Every request of the window goes through the transaction layer, which
    // alone takes the port's input while no scan runs.
    m_master = new ModbusMaster(oComm.get(), this);
    // Lets the layer open a lost device again by itself; the window hears of it through lineLost
    // and lineReopened.
    m_master->setAutoReopen(true);
    connect(m_master, &ModbusMaster::requestSent, this, &frmMain::master_RequestSent);
    connect(m_master, &ModbusMaster::finished, this, &frmMain::master_Finished);
    connect(m_master, &ModbusMaster::inputDiscarded, this,
            [this](const QByteArray &start, qint64 total) {
                if (AllowMonitor)
                    AppendMonitor(tr("丢弃: ") + ModbusMaster::runText(start, total));
            });
    connect(m_master, &ModbusMaster::lateInput, this,
            [this](const QByteArray &start, qint64 total) {
                if (AllowMonitor)
                    AppendMonitor(tr("迟到: (超时后到达, 未采用)\r\n")
                                  + ModbusMaster::runText(start, total));
            });
    connect(m_master, &ModbusMaster::lineLost, this, &frmMain::master_LineLost);
    connect(m_master, &ModbusMaster::lineReopened, this, &frmMain::master_LineReopened);
    connect(m_master, &ModbusMaster::statisticsChanged, this, &frmMain::updateLinkStatus);

    SetButtonState();

    const qint32 n = oComm->GetComPortList(ComPortList);
    const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Read);
    // The store may be null. savedIndex then answers 0, while the timeout and the time display
    // keep the values they have.
    if (settings)
        settings->beginGroup(QLatin1String(kSettingsSection));
    if (n <= 0) {
        // Having no port is not fatal: the list stays empty, cmdOpenPort_Click returns on its
        // empty text, and the rest of the setup goes on.
        showMessage(QStringLiteral("未发现串口!"), QStringLiteral("警告"),
                    QMessageBox::Information);
    } else {
        ComboPort->clear();
        for (qint32 i = 0; i < n; ++i) {
            const qint32 port = ComPortList.at(i);
            ComboPort->addItem(QStringLiteral("COM") + QString::number(port));
            // The hint names the device behind the number.
            const QString device = PortMap::devicePath(port);
            if (!device.isEmpty())
                ComboPort->setItemData(ComboPort->count() - 1, device, Qt::ToolTipRole);
        }
        setListIndex(ComboPort, savedIndex(settings.get(), kKeyComPort, ComboPort->count()));
    }
    setListIndex(Combt, savedIndex(settings.get(), kKeyBaudrate, Combt->count()));

    if (settings) {
        bool ok = false;
        const int timeoutMs =
            settings->value(QLatin1String(kKeyResponseTimeout)).toString().toInt(&ok);
        // A missing or unreadable entry leaves ok false, and 19 or 10001 lies outside the bounds;
        // in these cases the layer keeps its own timeout.
        if (ok && timeoutMs >= kMinResponseTimeoutMs && timeoutMs <= kMaxResponseTimeoutMs)
            m_master->setResponseTimeout(std::chrono::milliseconds(timeoutMs));
        m_monitorTime =
            settings->value(QLatin1String(kKeyMonitorTime)).toString() == QLatin1String("1");
    }
    updateLinkStatus();
}

// Stops the work and gives up the port, from closeEvent or from the destructor, whichever comes
// first. The two flags make it do nothing before a load and on a second call. oComm is null
// afterwards, which is one reason why the handlers check it.
void frmMain::Form_Unload()
{
    if (!m_loaded || m_unloaded)
        return;
    m_unloaded = true;
    Timer1->stop();
    m_settled.clear();
    // Read before releaseScanner lets go of the scanner, because the choice between keeping and
    // deleting the port object below depends on it.
    const bool scanning = isScanning();
    // The layer hears of the closing while the port is still open. During a scan it is suspended
    // and the port is not its own, so it is not told.
    if (m_master && !scanning)
        m_master->portClosing();
    // The window may be closed while a scan step lets events run; that step
    // goes on with the port object once they have, so both must outlive it.
    releaseScanner(false);
    if (oComm)
        oComm->CloseComm();
    if (scanning && oComm) {
        // Ownership passes from the unique_ptr to the event loop, which deletes the object once
        // control is back there. m_retiredComm still points to it so that the destructor can do
        // the same sooner.
        m_retiredComm = oComm.release();
        m_retiredComm->deleteLater();
    }
    oComm.reset();
}

// Works the panel's state out afresh from the scan and the port, so a caller changes those first
// and calls this after. The scan buttons are not covered; setScanEnabled looks after them.
void frmMain::SetButtonState()
{
    // While a scan runs the port is the scanner's: the whole panel waits, so
    // that no port is opened or closed under it and no choice changes that
    // the scan's end would then contradict.
    const bool scanning = isScanning();
    const bool open = oComm && oComm->PortOpen();
    ComboPort->setEnabled(!open && !scanning);
    cmdOpenPort->setEnabled(!open && !scanning);
    cmdClosePort->setEnabled(open && !scanning);
    // Rate, stop bits and parity stay open to change while the port is open, as they are read when
    // cmdOpenPort_Click next runs.
    Combt->setEnabled(!scanning);
    StopBit->setEnabled(!scanning);
    Parity->setEnabled(!scanning);
    updateLinkStatus();
}

void frmMain::cmdOpenPort_Click()
{
    // Also when reached other than by the disabled button.
    if (isScanning())
        return;
    const QString portText = ComboPort->currentText();
    if (portText.isEmpty() || !oComm)
        return;

    bool ok = false;
    // Skips the three letters in front: "COM12" gives 12. The next test makes sure that they were
    // "COM" and that a number followed.
    const qint32 port = portText.mid(3).toInt(&ok);
    if (!portText.startsWith(QLatin1String("COM")) || !ok)
        return;
    const qint32 rate = Combt->currentText().toInt();
    // 0 means opened and 3 an unsupported rate. For any other result openFailureText asks the port
    // object for the reason.
    const qint32 result = oComm->OpenComm(port, rate, StopBit->currentIndex(), Parity->currentIndex());
    SetButtonState();
    if (result != 0) {
        // The panel stays as it was, the scan within reach.
        if (result == 3)
            showMessage(tr("不支持波特率 %1").arg(rate), QString(), QMessageBox::Information);
        else
            showMessage(openFailureText(port), QString(), QMessageBox::Information);
        return;
    }
    // Comes after the successful open, so that the layer starts on a port that is there.
    if (m_master)
        m_master->portOpened();

    // Saved only after a successful open, so a choice that failed does not come back at the next
    // start. The changes are written as the store goes at the end of this block; without a store
    // the port stays open and only the memory of the choice is lost.
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        // What is saved is the position in the list and not the port's number, so with other ports
        // found at the next start the same position can mean another port.
        settings->setValue(QLatin1String(kKeyComPort), QString::number(ComboPort->currentIndex()));
        settings->setValue(QLatin1String(kKeyBaudrate), QString::number(Combt->currentIndex()));
    }

    setScanEnabled(false);
}

// Drops the replies not yet shown, then tells the layer, and only then closes the port, so that
// the layer can settle its requests before the port is gone. The scan becomes available again at
// the end.
void frmMain::cmdClosePort_Click()
{
    if (isScanning())
        return;
    Timer1->stop();
    m_settled.clear();
    if (m_master)
        m_master->portClosing();
    if (oComm)
        oComm->CloseComm();
    SetButtonState();
    setScanEnabled(true);
}

void frmMain::bt_Click()
{
    // Turns the refused 43000, position 8, into 9600, position 5. If the change brings this
    // handler in again, it finds 5 and stops there.
    if (bt->currentIndex() == kRate43000)
        setListIndex(bt, kRate9600);
}

void frmMain::bt_LostFocus()
{
    bt_Click();
}

void frmMain::showEvent(QShowEvent *event)
{
    // Before the centring and the base handler, so the lists are filled by the time the show is
    // handled.
    Form_Load();
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. These must not move the window, and neither must a later show after the user has
    // placed it.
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
    // Done at closing rather than left to the destructor, because a closed window can live on as
    // an object and would keep the port from other programs.
    Form_Unload();
    QWidget::closeEvent(event);
}

// Only looks at the event and passes on the base class's answer, so the list still handles its
// loss of focus itself.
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
    // The functions look a widget up by name each time they are called, so they give what is on
    // the screen at that moment. They hold the window's bare pointer and must not be used after it
    // is gone.
    InputSource input;
    input.text = [window](const QString &source) {
        // A line edit is tried before a list. A name that fits neither gives empty text, the same
        // as an empty box.
        if (const auto *box = window->findChild<QLineEdit *>(source))
            return box->text();
        if (const auto *list = window->findChild<QComboBox *>(source))
            return list->currentText();
        return QString();
    };
    input.index = [window](const QString &source) {
        const auto *list = window->findChild<QComboBox *>(source);
        // A missing list and a list without a selection both give -1.
        return list ? list->currentIndex() : -1;
    };
    return input;
}

} // namespace

void frmMain::bindOperations()
{
    // Every button is found by its row's name, so a new row needs no new code.
    for (const ReadOperation &row : readOperations()) {
        // The handler keeps a reference to the table's row, so the tables must hold their rows in
        // place for as long as the window lives. A row whose button is not found is passed over in
        // silence.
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

// Locks the read and write rows for the time of a scan. The reset rows are left out on purpose of
// the lookup: they fill widgets and send nothing, so they cannot disturb the port.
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
}

// Puts one value from a table or a decoded reply into the widget it names. A line edit takes text
// only, and a list takes text only when it is editable. False means no such widget, a kind that
// does not fit it, or an index refused; a negative index is refused because clearing has a kind of
// its own.
bool frmMain::applyAssignment(const Assignment &a)
{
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

// Completes the request text into a frame and queues it. The caller sets PendingCode first: it
// travels with the request as its tag, so the reply is decoded for what was asked even if another
// click has changed PendingCode since. A text that makes no frame is dropped without a message.
void frmMain::SendCommand(const QString &request, const QString &key)
{
    bool ok = false;
    const QByteArray frame = CompleteRequest(request, &ok);
    if (!ok)
        return;
    if (oComm && oComm->PortOpen() && m_master) {
        ModbusRequest r = ModbusRequest::fromFrame(frame);
        r.tag = PendingCode;
        r.key = key;
        // The send line comes when the layer puts the frame on the line.
        m_master->submit(r);
    } else {
        showMessage(QStringLiteral("串口未打开!"), QString(), QMessageBox::Information);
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
    // The old values go before the request is sent, so that one which gets no answer leaves blanks
    // and not readings that look new.
    for (const Assignment &a : row.blanked)
        applyAssignment(a);
    // Has to be set before SendCommand, which copies it into the request.
    PendingCode = row.code;
    SendCommand(c.request, row.button);
}

void frmMain::writeButton_Click(const WriteOperation &row)
{
    if (isScanning())
        return;
    const InputSource input = windowInput(this);
    // Checked before composing, so a list with nothing chosen gets its own message and no request
    // is made from it.
    if (lacksSelection(row, input)) {
        showMessage(kSelectFirstMessage);
        return;
    }
    const Composition c = composeWrite(row, input);
    if (!c.ok) {
        showMessage(c.message, QString(), QMessageBox::Information);
        return;
    }
    // One code serves all the write rows. For requests outside the buttons' cycle, master_Finished
    // uses it to leave a write's reply undecoded.
    PendingCode = kWriteCode;
    SendCommand(c.request);
}

// Changes only what is on the screen; the module learns of the values when a set button is
// pressed. That is why it needs neither an open port nor a check for a scan.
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
    // A QTimer repeats by itself. Stopping it first makes each start count for one tick, and the
    // timer runs on only where it is started again.
    Timer1->stop();
    // During a scan the tick is the scanner's. Leaving here also keeps its interval untouched.
    if (PendingCode == kScanCode)
        return;
    // Every reply whose wait is over, in the order they came.
    while (!m_settled.isEmpty() && m_settled.head().dueMs <= m_clock.elapsed())
        ParseReply();
    // The start below stores a shorter interval in the timer, so the usual one is put back first.
    Timer1->setInterval(kReplyWait);
    // Replies that came at 1000 and 1120 ms are due at 1300 and 1420: a tick at 1300 shows the
    // first and starts the timer for the remaining 120 ms. At least 1 ms is asked for, as the
    // difference can reach zero or below while the first is being shown.
    if (!m_settled.isEmpty())
        Timer1->start(int(std::max<qint64>(1, m_settled.head().dueMs - m_clock.elapsed())));
}

// Shows the oldest waiting reply: fills the widgets, keeps its bytes in ReplyBytes and logs it. It
// does not look at the due time; Timer1_Timer has checked that before calling.
void frmMain::ParseReply()
{
    if (PendingCode == kScanCode || m_settled.isEmpty())
        return;
    const ModbusResult result = m_settled.dequeue().result;
    ReplyBytes = result.reply;
    // Decoded for the request it answers, whatever was asked since.
    const DecodedReply decoded = decodeReply(result.request.tag, ReplyBytes);
    for (const Assignment &a : decoded.assignments)
        applyAssignment(a);
    // A reply that decodes to no values leaves LastValue as it was.
    if (!decoded.values.isEmpty())
        LastValue = decoded.values.constLast();
    if (AllowMonitor && !result.request.logOnlyFailures)
        AppendMonitor(kReceivePrefix + GetHEXString(ReplyBytes));
}

// The transaction layer's events.

void frmMain::master_RequestSent(quint64 id, const QByteArray &frame)
{
    if (!AllowMonitor)
        return;
    // An id in this table belongs to a request that logs only its failures. Its frame is kept here
    // and not logged: success removes it in master_Finished, and a failure prints it in
    // logOutcome.
    if (m_quietSends.contains(id)) {
        m_quietSends[id] = frame;
        return;
    }
    AppendMonitor(kSendPrefix + GetHEXString(frame));
}

// Sorts finished requests three ways. A failure goes to the log; a reply of the buttons' cycle
// joins m_settled to be shown later; any other reply is decoded and shown at once, unless it
// answers a write.
void frmMain::master_Finished(const ModbusResult &result)
{
    if (result.ok()) {
        m_quietSends.remove(result.id);
        if (result.request.completion == ModbusRequest::Completion::AfterIdleGap) {
            // The button's cycle: the value shows once its reply wait is over.
            if (!m_clock.isValid())
                m_clock.start();
            m_settled.enqueue({result, m_clock.elapsed() + kReplyWait.count()});
            // A timer already running is left alone: it is set for an earlier reply, and
            // Timer1_Timer starts it again for this one. Starting it anew would put the earlier
            // reply off.
            if (!Timer1->isActive() && PendingCode != kScanCode) {
                Timer1->setInterval(kReplyWait);
                Timer1->start();
            }
        } else if (result.request.tag != kWriteCode) {
            const DecodedReply decoded = decodeReply(result.request.tag, result.reply);
            for (const Assignment &a : decoded.assignments)
                applyAssignment(a);
            if (!decoded.values.isEmpty())
                LastValue = decoded.values.constLast();
            if (AllowMonitor && !result.request.logOnlyFailures)
                AppendMonitor(kReceivePrefix + GetHEXString(result.reply));
        }
        return;
    }
    logOutcome(result);
}

// Writes a failed request into the monitor, one text for each outcome. It also clears the
// request's entry from m_quietSends, so that table holds no entries of requests logged here.
void frmMain::logOutcome(const ModbusResult &result)
{
    if (!AllowMonitor)
        return;
    // A poll that logs only its failures shows its request with the failure.
    const auto quiet = m_quietSends.constFind(result.id);
    if (quiet != m_quietSends.constEnd()) {
        // An empty frame means that no sending was reported for the request, so there is no send
        // line to show.
        if (!quiet->isEmpty())
            AppendMonitor(kSendPrefix + GetHEXString(*quiet));
        // Removed only after its frame has been printed, as the iterator points into the table.
        m_quietSends.erase(quiet);
    }
    const QString bytes = ModbusMaster::runText(result.reply, result.reply.size());
    switch (result.outcome) {
    case ModbusOutcome::Reply:
        break;
    case ModbusOutcome::Timeout:
        AppendMonitor(tr("超时: %1 ms 内无回复")
                          .arg(m_master ? m_master->responseTimeout().count() : 0));
        break;
    case ModbusOutcome::CrcError:
        AppendMonitor(tr("错误: 回复不完整或CRC校验错误\r\n") + bytes);
        break;
    case ModbusOutcome::Exception:
        // The code is padded to two hexadecimal digits, so 2 reads 02 and 11 reads 0B. The upper
        // case covers the whole heading, the meaning included, but not the bytes after it.
        AppendMonitor(tr("异常: %1 %2\r\n")
                          .arg(result.exceptionCode, 2, 16, QLatin1Char('0'))
                          .arg(exceptionMeaning(result.exceptionCode))
                          .toUpper()
                      + bytes);
        break;
    case ModbusOutcome::WrongStation:
        // The first byte of a reply is the station address. The cast makes it a number from 0 to
        // 255, so that 200 is printed as such; this outcome therefore needs a reply of at least
        // one byte.
        AppendMonitor(tr("拒绝: 站地址 %1 的回复, 请求的是站地址 %2\r\n")
                          .arg(quint8(result.reply.at(0)))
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
    // Replies still waiting came before the loss and are dropped unseen. The scan buttons are not
    // touched, so they stay disabled while the layer waits to open the port again.
    Timer1->stop();
    m_settled.clear();
    const qint32 port = oComm ? oComm->PortSettings().Port : 0;
    AppendMonitor(tr("断开: COM%1 (%2) 的设备已断开, 重新连接后将自动打开")
                      .arg(port)
                      .arg(PortMap::devicePath(port)));
    SetButtonState();
}

void frmMain::master_LineReopened()
{
    const qint32 port = oComm ? oComm->PortSettings().Port : 0;
    AppendMonitor(tr("重连: 已重新打开 COM%1 (%2), 波特率 %3")
                      .arg(port)
                      .arg(PortMap::devicePath(port))
                      .arg(oComm ? oComm->Baudrate() : 0));
    SetButtonState();
}

// Turns the port object's one-word reason into advice for the user. A word not listed, or no port
// object at all, ends in the general text; a port without a device path is shown as not mapped.
QString frmMain::openFailureText(qint32 port) const
{
    const QString path = PortMap::devicePath(port);
    const QString reason = oComm ? oComm->OpenError() : QString();
    const QString head = tr("无法打开 COM%1 (%2): ").arg(port).arg(path.isEmpty() ? tr("未映射") : path);
    if (reason == QLatin1String("missing"))
        return head + tr("设备不存在");
    if (reason == QLatin1String("busy"))
        return head + tr("串口正被其他程序使用");
    if (reason == QLatin1String("permission")) {
        return head
               + tr("没有权限。请把用户加入 dialout 组:\r\nsudo usermod -aG dialout \"$USER\"\r\n然后注销并重新登录。");
    }
    return head + tr("打开失败");
}

// Rebuilds the whole status line each time, from the port's present state and the layer's counts.
// It is reached both from SetButtonState and from each change of the statistics.
void frmMain::updateLinkStatus()
{
    if (!lblLinkStatus)
        return;
    QString line;
    if (oComm && oComm->PortOpen()) {
        // Indexed by the parity choice, which must be 0 to 2. Port 3 at 9600 with both choices at
        // 0 reads "COM3 9600 8N1".
        static const char kParity[] = {'N', 'O', 'E'};
        line = QStringLiteral("COM%1 %2 8%3%4 | ")
                   .arg(oComm->PortSettings().Port)
                   .arg(oComm->Baudrate())
                   .arg(QLatin1Char(kParity[oComm->ParityChoice()]))
                   .arg(oComm->StopBitChoice() + 1);
    } else {
        line = tr("串口未打开") + QStringLiteral(" | ");
    }
    if (m_master)
        line += m_master->statistics().summary();
    lblLinkStatus->setText(line);
    // The label has a fixed width, so the hint repeats the line for when its end is cut off.
    lblLinkStatus->setToolTip(line);
}

void frmMain::setMonitorTimestamps(bool on)
{
    // Counts for the entries that follow; those already in the box keep their form. It holds for
    // this run even if the settings cannot be written.
    m_monitorTime = on;
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        settings->setValue(QLatin1String(kKeyMonitorTime), on ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

bool frmMain::saveMonitorTo(const QString &path)
{
    QFile file(path);
    // Opened without the Text flag, because monitorText ends its lines with CR LF already; on
    // Windows the flag would add a second CR. A file already there is emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        showMessage(tr("无法写入 %1: %2").arg(path, file.errorString()), QString(),
                    QMessageBox::Information);
        return false;
    }
    const QByteArray data = monitorText().toUtf8();
    // write may only fill a buffer. flush pushes the bytes to the system, so that a full disk, for
    // example, is told here and not lost when the file object goes.
    if (file.write(data) != data.size() || !file.flush()) {
        showMessage(tr("无法写入 %1: %2").arg(path, file.errorString()), QString(),
                    QMessageBox::Information);
        return false;
    }
    return true;
}

void frmMain::showMonitorMenu(const QPoint &pos)
{
    QMenu *menu = txtMonitor->createStandardContextMenu(pos);
    // popup returns while the menu is still open, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSeparator();
    menu->addAction(tr("清除"), this, &frmMain::Command23_Click);
    menu->addAction(tr("保存到文件..."), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("保存到文件..."), QString(),
                                                          tr("文本文件 (*.txt)"));
        // An empty path means that the dialog was cancelled.
        if (!path.isEmpty())
            saveMonitorTo(path);
    });
    QAction *time = menu->addAction(tr("显示时间"));
    time->setCheckable(true);
    // Set before the connection is made; otherwise merely opening the menu with the time display
    // on would write the settings.
    time->setChecked(m_monitorTime);
    connect(time, &QAction::toggled, this, &frmMain::setMonitorTimestamps);
    menu->popup(txtMonitor->viewport()->mapToGlobal(pos));
}

void frmMain::chooseResponseTimeout()
{
    if (!m_master)
        return;
    bool ok = false;
    // Starts from the timeout in force and moves in steps of 100 ms. Cancelling leaves ok false,
    // and neither the layer nor the settings change.
    const int ms = QInputDialog::getInt(this, tr("响应超时"), tr("等待回复的时间 (ms):"),
                                        int(m_master->responseTimeout().count()),
                                        kMinResponseTimeoutMs, kMaxResponseTimeoutMs, 100, &ok);
    if (!ok)
        return;
    // Put in force first, so the new timeout holds for this run even when the settings cannot be
    // written.
    m_master->setResponseTimeout(std::chrono::milliseconds(ms));
    if (const std::unique_ptr<QSettings> settings = SettingsFile::open(SettingsFile::Use::Write)) {
        settings->beginGroup(QLatin1String(kSettingsSection));
        settings->setValue(QLatin1String(kKeyResponseTimeout), QString::number(ms));
    }
}

// The scan from the window.

void frmMain::Command1_Click()
{
    // One scan at a time: a scanner is never released in the middle of its
    // step, when it still uses the port object.
    if (!oComm || isScanning())
        return;
    // The old readings go before the scan, so that nothing on screen seems to come from the module
    // it may find.
    CH1->setText(QStringLiteral(" "));
    just1->setText(QStringLiteral(" "));
    fhGPRSaddr->setText(QStringLiteral(" "));
    setListIndex(bt, 0);

    const QByteArray probe = CompleteRequest(QLatin1String(kScanProbe));

    setScanEnabled(false);
    // Set before the scanner is given the timer: from here on Timer1_Timer leaves the ticks to it.
    PendingCode = kScanCode;

    // Has no parent, so the window must delete it: releaseScanner hands it to the event loop, and
    // the destructor deletes what is left.
    oAC = new cAutoComm;
    // Direct calls, because oAC_RecvData answers through a reference that the scanner reads right
    // after, and oAC_AllOK must be done before the scanner's step goes on.
    connect(oAC, &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect, Qt::DirectConnection);
    connect(oAC, &cAutoComm::RecvData, this, &frmMain::oAC_RecvData, Qt::DirectConnection);
    connect(oAC, &cAutoComm::AllOK, this, &frmMain::oAC_AllOK, Qt::DirectConnection);
    // The scan owns the port: a request sent now would take its answer away.
    setOperationButtonsEnabled(false);

    // The scanner reads the port itself until its end.
    if (m_master)
        m_master->setSuspended(true);
    // Only now, with the buttons locked and the layer suspended, does the scanner get the port,
    // the timer and the probe. Earlier, two readers could take each other's input.
    oAC->InitComm(oComm.get(), Timer1, probe);
    // Locks the port panel before the first step of the scan. StartAutoDetect comes last, since
    // its signals are handled within the call and nothing here may count on the scanner after it.
    SetButtonState();
    oAC->StartAutoDetect();
}

// Parts the window from the scanner without deleting it on the spot, as the scanner's own step may
// be the caller. With inert set, the port and the timer are taken from it, which suits a finished
// scan; Form_Unload passes false, because an interrupted step still goes on with them.
void frmMain::releaseScanner(bool inert)
{
    if (!oAC)
        return;
    cAutoComm *scanner = oAC;
    // Cleared first, so that what follows already finds the window without a scanner.
    oAC = nullptr;
    // Cuts off every signal to the window, so an interrupted step can no longer write into the
    // monitor or the lists.
    disconnect(scanner, nullptr, this, nullptr);
    if (inert)
        scanner->InitComm(nullptr, nullptr, QByteArray());
    scanner->deleteLater();
    // Forgets the scanners that the event loop has deleted, whose guarded pointers are null by
    // now, so the list does not grow with each scan.
    m_retiredScanners.removeAll(nullptr);
    m_retiredScanners.append(scanner);
    setOperationButtonsEnabled(true);
    if (m_master)
        m_master->setSuspended(false);
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    AppendMonitor(QStringLiteral("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    AppendMonitor(QStringLiteral("完成检测: COM-%1, 波特率 = %2, ").arg(CurCommPort).arg(CurBaudrate)
                  + (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

// Logs an answer to the probe and sets the port panel to where it came from, so that the user only
// has to press open. The handler reports back through isContinue.
void frmMain::oAC_RecvData(QByteArray &outData, bool &isContinue)
{
    AppendMonitor(QStringLiteral("收到: \r\n    ") + GetHEXString(outData));
    // Ends the search at the first answer. It is set before the check of oAC, so it holds on every
    // way out.
    isContinue = false;
    if (!oAC)
        return;

    const QString portName = QStringLiteral("COM") + QString::number(oAC->ComPort());
    // An exact match keeps COM1 from being found in COM11. A port that is not in the list leaves
    // the selection as it is.
    const int portIndex = ComboPort->findText(portName, Qt::MatchExactly);
    if (portIndex >= 0)
        setListIndex(ComboPort, portIndex);

    const qint32 rate = oAC->Baudrate();
    for (int i = 0; i < Combt->count(); ++i) {
        bool ok = false;
        // Compared as numbers, so the position follows from the rate: 9600 selects entry 5. ok
        // keeps an entry that is no number, which reads as 0, from matching.
        if (Combt->itemText(i).toInt(&ok) == rate && ok) {
            setListIndex(Combt, i);
            break;
        }
    }
}

// The scanner is released before the panel is worked out, since SetButtonState would otherwise
// still see a scan and keep it locked. PendingCode stays at kScanCode until the next read or write
// click sets its own.
void frmMain::oAC_AllOK()
{
    AppendMonitor(QStringLiteral("检测完成!"));
    // Raised at the end of the scanner's step, which returns straight after.
    releaseScanner(true);
    // The scan leaves the port closed; the panel says so.
    SetButtonState();
    setScanEnabled(true);
}
