#include "frmmain.h"

#include "toolkit.h"
#include "moduleregisters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

// The controls of the window, their places, captions and hints.

namespace {

constexpr qreal kPanelPoints = 10.5;
constexpr qreal kSmallPoints = 9;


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
    list->setCurrentIndex(-1);
    list->setGeometry(place);
    if (!hint.isEmpty())
        list->setToolTip(hint);
    return list;
}

// The rate lists of the port panel and of the module: the rate table, each
// entry carrying its rate.
QComboBox *makeRateList(QWidget *parent, const char *name, QRect place, const QString &hint)
{
    QComboBox *list = makeList(parent, name, {}, place, hint);
    for (const qint32 rate : kModuleRates)
        list->addItem(QString::number(rate), rate);
    list->setCurrentIndex(-1);
    return list;
}

} // namespace

void frmMain::buildLayout()
{
    Label5 = new QLabel(tr("KT60 调试软件"), this);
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
    Frame1 = makePanel(this, "Frame1", tr("通迅口"), twips(240, 840, 3810, 1095),
                       kSmallPoints);
    ComboPort = makeList(Frame1, "ComboPort", {}, twips(120, 240, 975, 300));
    Combt = makeRateList(Frame1, "Combt", twips(1200, 240, 1215, 330),
                         tr("不支持43000"));
    // The panel has no labels: the hints say what the two lists are.
    StopBit = makeList(Frame1, "StopBit", {QStringLiteral("1"), QStringLiteral("2")},
                       twips(2520, 240, 1215, 330), tr("停止位 (不支持1.5位)"));
    StopBit->setAccessibleName(tr("停止位"));
    Parity = makeList(Frame1, "Parity",
                      {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")},
                      twips(2520, 600, 1215, 330), tr("校验位"));
    Parity->setAccessibleName(tr("校验位"));
    cmdClosePort = makeButton(Frame1, "cmdClosePort", tr("关闭"),
                              twips(480, 600, 555, 345));
    cmdOpenPort = makeButton(Frame1, "cmdOpenPort", tr("打开"),
                             twips(1440, 585, 585, 345));
    // Beyond the panel's right edge: the panel clips it, yet it keeps its
    // place in the focus order and answers the keyboard.
    Command1 = makeButton(Frame1, "Command1", tr("自动查找"),
                          twips(4080, 225, 1455, 735));
    Command1->setToolTip(tr("请先关闭串口"));
    Command1->setFocusPolicy(Qt::StrongFocus);

    Frame15 = makePanel(this, "Frame15", tr("地址"), twips(4200, 1080, 975, 810),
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
    chkScanParity = new QCheckBox(tr("同时尝试校验位"), FrameTools);
    chkScanParity->setObjectName(QStringLiteral("chkScanParity"));
    chkScanParity->setGeometry(twips(1380, 225, 1700, 300));
    chkScanParity->setToolTip(tr("每个串口的各波特率再以其他校验位 (None, Even, Odd) 和停止位 (1, 2) 各试一遍"));
    cmdReadAll = makeButton(FrameTools, "cmdReadAll", tr("读取全部"), twips(3120, 225, 1000, 300));
    cmdReadAll->setToolTip(tr("读取温度、偏移值、ID、站地址、波特率、校验和停止位"));
    cmdTools = new QToolButton(FrameTools);
    cmdTools->setObjectName(QStringLiteral("cmdTools"));
    cmdTools->setText(tr("工具"));
    cmdTools->setGeometry(twips(4160, 225, 840, 300));
    cmdTools->setPopupMode(QToolButton::InstantPopup);
    menuTools = new QMenu(cmdTools);
    menuTools->setObjectName(QStringLiteral("menuTools"));
    cmdTools->setMenu(menuTools);
    lblLinkStatus = new QLabel(FrameTools);
    lblLinkStatus->setObjectName(QStringLiteral("lblLinkStatus"));
    lblLinkStatus->setGeometry(twips(120, 870, 4880, 210));

    Frame3 = makePanel(this, "Frame3", tr("实时温度(℃)"),
                       twips(270, 2160, 3135, 1755), kPanelPoints);
    CH1 = makeNumberBox(Frame3, "CH1", QString(), twips(105, 315, 1695, 375));
    Command8 = makeButton(Frame3, "Command8", tr("读取"), twips(2025, 315, 855, 375));
    CH2 = makeNumberBox(Frame3, "CH2", QString(), twips(90, 765, 1695, 375));
    Command9 = makeButton(Frame3, "Command9", tr("读取"), twips(2010, 765, 855, 375));
    Command12 = makeButton(Frame3, "Command12", tr("读取所有"),
                           twips(675, 1260, 1665, 375));

    Frame2 = makePanel(this, "Frame2", tr("偏移值设置"),
                       twips(3600, 2160, 3135, 1755), kPanelPoints);
    Frame2->setToolTip(QStringLiteral("(-12.8-12.7)"));
    const QString offsetHint = tr("设置范围为(-12.8~12.7)");
    Command3 = makeButton(Frame2, "Command3", tr("设置"), twips(120, 360, 855, 375));
    just1 = makeNumberBox(Frame2, "just1", QStringLiteral("0"), twips(1080, 360, 855, 375),
                          offsetHint);
    Command2 = makeButton(Frame2, "Command2", tr("读取"), twips(2160, 360, 855, 375));
    Command13 = makeButton(Frame2, "Command13", tr("设置"), twips(135, 810, 855, 375));
    just2 = makeNumberBox(Frame2, "just2", QStringLiteral("0"), twips(1095, 810, 855, 375),
                          offsetHint);
    Command14 = makeButton(Frame2, "Command14", tr("读取"),
                           twips(2175, 810, 855, 375));
    Command19 = makeButton(Frame2, "Command19", tr("设置所有"),
                           twips(135, 1260, 1350, 375));
    Command22 = makeButton(Frame2, "Command22", tr("读取所有"),
                           twips(1620, 1260, 1395, 375));
    // On the panel's top edge, over the caption line.
    Command24 = makeButton(Frame2, "Command24", QStringLiteral("Reset"), twips(2340, 0, 780, 330));
    Command24->setFont(uiFont(kSmallPoints));

    Frame8 = makePanel(this, "Frame8", QStringLiteral("ID"), twips(6960, 2040, 3135, 915),
                       kPanelPoints);
    random_ID = makeNumberBox(Frame8, "random_ID", QString(), twips(105, 360, 1695, 375),
                              tr("硬件随机编号"));
    Command36 = makeButton(Frame8, "Command36", tr("读取"),
                           twips(2025, 360, 855, 375));

    Frame7 = makePanel(this, "Frame7", tr("波特率"), twips(6960, 3000, 3135, 975),
                       kPanelPoints);
    Command6 = makeButton(Frame7, "Command6", tr("设置"), twips(120, 360, 735, 375));
    bt = makeRateList(Frame7, "bt", twips(960, 360, 1215, 330), tr("不支持43000"));
    Command7 = makeButton(Frame7, "Command7", tr("读取"), twips(2280, 360, 735, 375));

    Frame5 = makePanel(this, "Frame5", tr("站地址设置"),
                       twips(240, 4080, 3135, 975), kPanelPoints);
    Command21 = makeButton(Frame5, "Command21", tr("设置"),
                           twips(120, 360, 855, 375));
    fhGPRSaddr = makeNumberBox(Frame5, "fhGPRSaddr", QStringLiteral("1"),
                               twips(1080, 360, 855, 375));
    Command20 = makeButton(Frame5, "Command20", tr("读取"),
                           twips(2160, 360, 855, 375));

    Frame23 = makePanel(this, "Frame23", tr("校验"), twips(3600, 4080, 3135, 885),
                        kPanelPoints);
    Command60 = makeButton(Frame23, "Command60", tr("设置"),
                           twips(120, 360, 735, 375));
    usart_PS = makeList(Frame23, "usart_PS",
                        {QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")},
                        twips(960, 360, 1215, 330), tr("可设置为物理量或AD值显示"));
    Command55 = makeButton(Frame23, "Command55", tr("读取"),
                           twips(2280, 360, 735, 375));

    Frame24 = makePanel(this, "Frame24", tr("停止位"), twips(6840, 4080, 3135, 855),
                        kPanelPoints);
    Command64 = makeButton(Frame24, "Command64", tr("设置"),
                           twips(120, 360, 735, 375));
    usart_stop = makeList(Frame24, "usart_stop",
                          {QStringLiteral("1.0"), QStringLiteral("1.5"), QStringLiteral("2.0")},
                          twips(960, 360, 1215, 330),
                          tr("PC端不支持1.5，可使用2.0停止位测试"));
    Command65 = makeButton(Frame24, "Command65", tr("读取"),
                           twips(2280, 360, 735, 375));

    // Sensor types and module temperature: past the right edge and hidden.
    // Nothing shows them, but their buttons keep their behaviour.
    Frame4 = makePanel(this, "Frame4", tr("传感器类型设置"),
                       twips(10560, 2040, 3675, 1755), kPanelPoints);
    Frame4->setToolTip(QStringLiteral("(-12.8-12.7)"));
    // The module's list: a sensor type register holds an index of it.
    QStringList sensorTypes;
    for (int i = 0; i < listSize(RegisterList::SensorTypes); ++i)
        sensorTypes << listEntry(RegisterList::SensorTypes, i);
    Command26 = makeButton(Frame4, "Command26", tr("设置"),
                           twips(135, 360, 735, 375));
    Array_type_CH1 = makeList(Frame4, "Array_type_CH1", sensorTypes, twips(990, 360, 1215, 330),
                              QString(), true);
    Array_type_CH1->setEditText(tr("请选择"));
    Command27 = makeButton(Frame4, "Command27", tr("读取CH1"),
                           twips(2295, 360, 1230, 375));
    Command41 = makeButton(Frame4, "Command41", tr("设置"),
                           twips(135, 855, 735, 375));
    Array_type_CH2 = makeList(Frame4, "Array_type_CH2", sensorTypes, twips(975, 855, 1215, 330),
                              QString(), true);
    Array_type_CH2->setEditText(tr("请选择"));
    Command40 = makeButton(Frame4, "Command40", tr("读取CH2"),
                           twips(2295, 855, 1230, 375));
    Command15 = makeButton(Frame4, "Command15", tr("设置所有"),
                           twips(135, 1260, 1350, 375));
    Command11 = makeButton(Frame4, "Command11", tr("读取所有"),
                           twips(1620, 1260, 1395, 375));
    Command10 = makeButton(Frame4, "Command10", QStringLiteral("Reset"), twips(2745, 0, 780, 330));
    Command10->setFont(uiFont(kSmallPoints));
    Frame4->hide();

    Frame6 = makePanel(this, "Frame6", tr("模块温度"), twips(10680, 3960, 3135, 855),
                       kPanelPoints);
    NtcTemp = makeNumberBox(Frame6, "NtcTemp", QStringLiteral("1"), twips(240, 360, 1695, 375));
    Command25 = makeButton(Frame6, "Command25", tr("读取"),
                           twips(2160, 360, 855, 375));
    Frame6->hide();

    Command23 = makeButton(this, "Command23", QStringLiteral("CLR"), twips(9240, 5040, 825, 330));

    txtMonitor = new QPlainTextEdit(this);
    txtMonitor->setObjectName(QStringLiteral("txtMonitor"));
    m_monitorPlace = twips(240, 5160, 10230, 1605);
    txtMonitor->setGeometry(m_monitorPlace);
    txtMonitor->setFont(uiFont(kSmallPoints));
    txtMonitor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMonitor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A log: selectable and copyable, never typed into, and bounded.
    txtMonitor->setReadOnly(true);
    txtMonitor->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtMonitor->setMaximumBlockCount(kMonitorLineLimit);
    txtMonitor->setContextMenuPolicy(Qt::CustomContextMenu);
    setMonitorText(tr("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"));

    // The CLR button sits on the monitor's top edge and must stay clickable.
    Command23->raise();

    // Outside the window a control is known by the name the table gives it.
#define CHECK_CONTROL_NAME(Class, name) Q_ASSERT(name->objectName() == QLatin1String(#name));
    FRMMAIN_CONTROLS(CHECK_CONTROL_NAME)
#undef CHECK_CONTROL_NAME
}

void frmMain::resizeEvent(QResizeEvent *event)
{
    // The layout is one of fixed places; only the monitor grows, down and to
    // the right, so that nothing else moves under the user's hand.
    const QSize extra = (event->size() - minimumSize()).expandedTo(QSize(0, 0));
    txtMonitor->setGeometry(m_monitorPlace.adjusted(0, 0, extra.width(), extra.height()));
    QWidget::resizeEvent(event);
}
