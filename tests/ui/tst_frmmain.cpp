/*
 * Drives the main window through its controls against a fake serial library and checks the panel
 * state, the saved settings, the port list, the rate rules and the port's opening and closing. A
 * window test builds its own Fixture, which names the ports that can open, then loads the form,
 * acts on controls found through WindowControls, and compares them with the calls the fake
 * recorded and the messages the hook caught. Settings live in a temporary folder shared by the
 * whole run, so init() wipes them before every test and data row. Values a test wants restored
 * must be saved before its window loads.
 */
#include "ccomm.h"
#include "fakeserialio.h"
#include "frmmain.h"
#include "toolkit.h"
#include "windowcontrols.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One message box as the window asked for it, kept instead of being shown, so a test can count the
// messages and read them without a dialog blocking it.
struct Message {
    QString text;
    QString title;
    QMessageBox::Icon icon;
};

// A window over the fake serial library, its message boxes caught.
struct Fixture {
    // Members are initialised in declaration order: the fake must exist before the window that
    // takes its address, and the window before the controls are looked up in it. On destruction
    // the window goes before the fake, so it can still release a port.
    explicit Fixture(const QSet<qint32> &openable)
        : window(std::make_unique<frmMain>(&fake)), ui(*window)
    {
        fake.setOpenable(openable);
        // The lambda keeps the address of this Fixture, so the object must stay where it was
        // built.
        window->setMessageHook([this](const QString &text, const QString &title,
                                      QMessageBox::Icon icon) {
            messages.append({text, title, icon});
        });
    }
    // Kept out of the constructor so that the openable ports and the message hook are in place
    // first; noPortFound relies on catching a message raised while loading.
    void load() { window->Form_Load(); }

    FakeSerialIo fake;
    std::unique_ptr<frmMain> window;
    WindowControls ui;
    QList<Message> messages;
};

// Builds the same location the window uses, from its own application name, so both sides read and
// write one file. QSettings can't be copied; returning it as a fresh temporary works because the
// object is constructed directly in the caller's variable.
QSettings savedSettings()
{
    const QString app = frmMain::settingsApplicationName();
    return QSettings(QSettings::IniFormat, QSettings::UserScope, app, app);
}

// A missing key comes back as an empty string, so this can't tell "never saved" from "saved
// empty".
QString saved(const char *key)
{
    QSettings settings = savedSettings();
    return settings.value(QStringLiteral("Config/") + QLatin1String(key)).toString();
}

void save(const char *key, const QString &value)
{
    QSettings settings = savedSettings();
    settings.setValue(QStringLiteral("Config/") + QLatin1String(key), value);
    settings.sync();
}

// Collects whatever text a control can show, by its widget type. A type not listed here yields
// only its tooltip, so a new kind of control needs its own branch or its text goes unchecked.
QStringList visibleTexts(QWidget *w)
{
    QStringList texts;
    if (auto *b = qobject_cast<QPushButton *>(w))
        texts << b->text();
    else if (auto *l = qobject_cast<QLabel *>(w))
        texts << l->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        texts << g->title();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        texts << e->text();
    else if (auto *c = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < c->count(); ++i)
            texts << c->itemText(i);
        // The current text is added as well as the items, since it need not be one of them.
        texts << c->currentText();
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        texts << m->toPlainText();
    if (!w->toolTip().isEmpty())
        texts << w->toolTip();
    return texts;
}

} // namespace

// Qt Test calls the private slots in declaration order, runs init() before each test, and pairs
// savedSettingsRestored() with the rows from the slot of the same name ending in _data.
class tst_frmMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startState();
    void layoutShowsEveryText();
    void scanButtonIsClippedButReachable();
    void portListAndOpenClose();
    void savedSettingsRestored_data();
    void savedSettingsRestored();
    void rateGuard();
    void unsupportedRateLeavesPortClosed();
    void failedOpenSaysWhyAndKeepsThePanel();
    void noPortFound();
    void listIndexFromCode();
    void appendShowsLastLine();
    void closingReleasesPort();

private:
    // Lives as long as the test object, so the settings folder outlasts every window and is
    // removed at the end of the run.
    QTemporaryDir m_settingsDir;
};

void tst_frmMain::initTestCase()
{
    // Away from the user's own saved settings.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_settingsDir.isValid());
    // Must come before the first QSettings is created, because a changed path has no effect on
    // objects that already exist.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
}

// Also runs before each data row, so a value saved by one row can't leak into the next. The port
// variable is removed because portListAndOpenClose() sets it for the whole process and leaves it
// set.
void tst_frmMain::init()
{
    QSettings settings = savedSettings();
    settings.clear();
    settings.sync();
    qunsetenv("KT60_PORTS");
}

void tst_frmMain::startState()
{
    Fixture f({1});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    QCOMPARE(w.monitorText(),
             QStringLiteral("本软件不支持43000波特率\r\n自动查找功能只能接一个设备\r\n"));
    QCOMPARE(ui.Slaveaddr->text(), QStringLiteral("0"));
    QCOMPARE(ui.fhGPRSaddr->text(), QStringLiteral("1"));
    QCOMPARE(ui.just1->text(), QStringLiteral("0"));
    QCOMPARE(ui.just2->text(), QStringLiteral("0"));
    QVERIFY(ui.CH1->text().isEmpty());
    QVERIFY(ui.CH2->text().isEmpty());
    QVERIFY(ui.random_ID->text().isEmpty());
    // Index -1 means that nothing is selected; these lists start blank, unlike the port settings
    // below, which start on a real entry.
    QCOMPARE(ui.bt->currentIndex(), -1);
    QCOMPARE(ui.usart_PS->currentIndex(), -1);
    QCOMPARE(ui.usart_stop->currentIndex(), -1);
    QCOMPARE(ui.Array_type_CH1->currentText(), QStringLiteral("请选择"));
    QCOMPARE(ui.Array_type_CH2->currentText(), QStringLiteral("请选择"));
    QCOMPARE(ui.StopBit->currentText(), QStringLiteral("1"));
    QCOMPARE(ui.Parity->currentText(), QStringLiteral("None"));
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("300"));
    QVERIFY(w.allowMonitor());

    QVERIFY(!ui.Timer1->isActive());
    QCOMPARE(ui.Timer1->interval(), 300);
    QCOMPARE(ui.timerPCComm->interval(), 50);

    QCOMPARE(w.windowTitle(), QStringLiteral("KT60 调试软件 HTTP://WWW.CORVANE.EXAMPLE"));
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    // The layout's size is the least the window takes.
    QCOMPARE(w.minimumSize(), w.size());

    QVERIFY(!ui.cmdClosePort->isEnabled());
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QVERIFY(ui.ComboPort->isEnabled());
    QVERIFY(ui.Command1->isEnabled());
    QVERIFY(f.messages.isEmpty());
}

// Every text of the window is drawn from real glyphs, fits its control, and
// every visible control lies inside the window and inside its panel.
void tst_frmMain::layoutShowsEveryText()
{
    Fixture f({1, 3});
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    frmMain &w = *f.window;
    const WindowControls ui(w);

    const QList<QWidget *> all = w.findChildren<QWidget *>();
    const QStringList names = {
        "Label5", "Frame1", "Frame15", "Frame3", "Frame2", "Frame8", "Frame7", "Frame5",
        "Frame23", "Frame24", "Frame4", "Frame6", "Command23", "txtMonitor", "ComboPort", "Combt",
        "StopBit", "Parity", "cmdClosePort", "cmdOpenPort", "Command1", "Slaveaddr", "CH1",
        "Command8", "CH2", "Command9", "Command12", "Command3", "just1", "Command2", "Command13",
        "just2", "Command14", "Command19", "Command22", "Command24", "random_ID", "Command36",
        "Command6", "bt", "Command7", "Command21", "fhGPRSaddr", "Command20", "Command60",
        "usart_PS", "Command55", "Command64", "usart_stop", "Command65", "Command26",
        "Array_type_CH1", "Command27", "Command41", "Array_type_CH2", "Command40", "Command15",
        "Command11", "Command10", "NtcTemp", "Command25"};
    // Checked up front because the loop below goes over the children that exist: a misspelt or
    // removed control would otherwise be skipped without a failure.
    for (const QString &name : names)
        QVERIFY2(w.findChild<QWidget *>(name), qPrintable(name));

    // Children outside the name list, such as the inner widgets Qt builds for lists and text
    // boxes, are passed over.
    for (QWidget *child : all) {
        if (child->objectName().isEmpty() || !names.contains(child->objectName()))
            continue;
        // Taken per control, since a control may have a font of its own.
        const QFontMetrics metrics(child->font());
        for (const QString &text : visibleTexts(child)) {
            for (const QChar c : text) {
                // Spaces and line breaks need no glyph.
                if (!c.isSpace())
                    QVERIFY2(metrics.inFont(c),
                             qPrintable(child->objectName() + ": no glyph for " + QString(c)));
            }
        }
        // Hidden panels and their contents have had their glyphs checked by now, but their
        // position doesn't matter. Command1 lies outside its panel on purpose;
        // scanButtonIsClippedButReachable() covers it.
        if (!child->isVisibleTo(&w) || child == ui.Command1)
            continue;
        // A child's geometry is in its parent's coordinates, so the parent's area starts at 0,0
        // here.
        const QRect inParent(QPoint(0, 0), child->parentWidget()->size());
        QVERIFY2(inParent.contains(child->geometry()),
                 qPrintable(child->objectName() + " is cut off by its parent"));
        if (auto *button = qobject_cast<QPushButton *>(child)) {
            QVERIFY2(metrics.horizontalAdvance(button->text()) < button->width(),
                     qPrintable(child->objectName() + "'s caption is wider than the button"));
        }
    }

    QVERIFY(ui.Frame4->isHidden());
    QVERIFY(ui.Frame6->isHidden());
    QVERIFY(ui.Frame4->x() >= w.width());
    QVERIFY(ui.Frame6->x() >= w.width());
}

void tst_frmMain::scanButtonIsClippedButReachable()
{
    Fixture f({1});
    f.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
    frmMain &w = *f.window;
    const WindowControls ui(w);

    QVERIFY(ui.Command1->isVisible());
    // isVisible() ignores clipping by the parent; the empty region is what proves that no pixel of
    // the button shows.
    QVERIFY(ui.Command1->visibleRegion().isEmpty());
    QVERIFY(ui.Command1->x() >= ui.Frame1->width());
    QCOMPARE(ui.Command1->toolTip(), QStringLiteral("请先关闭串口"));

    bool inChain = false;
    // The focus chain is a ring, so the walk ends when it comes back to the window.
    for (QWidget *next = w.nextInFocusChain(); next != &w; next = next->nextInFocusChain()) {
        if (next == ui.Command1)
            inChain = true;
    }
    QVERIFY(inChain);
    QVERIFY(ui.Command1->focusPolicy() & Qt::TabFocus);

    ui.Command1->setFocus();
    // The spy must exist before the key press, as it records only signals sent after its creation.
    QSignalSpy pressed(ui.Command1, &QPushButton::clicked);
    QTest::keyClick(ui.Command1, Qt::Key_Space);
    QCOMPARE(pressed.count(), 1);
}

void tst_frmMain::portListAndOpenClose()
{
    QStringList devices;
    // The position in the list gives the port number: entry 1 is COM1, entry 12 is COM12. Entry 2
    // is left empty, so the joined text holds two commas in a row and the later numbers must not
    // shift.
    for (int i = 1; i <= 12; ++i)
        devices << (i == 2 ? QString() : QStringLiteral("/dev/ttyFAKE%1").arg(i));
    qputenv("KT60_PORTS", devices.join(QLatin1Char(',')).toUtf8());

    Fixture f({1, 3, 12});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    QCOMPARE(ui.ComboPort->count(), 3);
    QCOMPARE(ui.ComboPort->itemText(0), QStringLiteral("COM1"));
    QCOMPARE(ui.ComboPort->itemText(1), QStringLiteral("COM3"));
    QCOMPARE(ui.ComboPort->itemText(2), QStringLiteral("COM12"));
    QCOMPARE(ui.ComboPort->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyFAKE1"));
    QCOMPARE(ui.ComboPort->itemData(2, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyFAKE12"));
    QCOMPARE(ui.ComboPort->currentIndex(), 0);
    // Building the list must leave the port closed.
    QVERIFY(f.fake.isOpen(12) == false);

    QVERIFY(setListIndex(ui.ComboPort, 2));
    QVERIFY(setListIndex(ui.Combt, 5));
    QVERIFY(setListIndex(ui.StopBit, 1));
    QVERIFY(setListIndex(ui.Parity, 2));
    // Drops the calls made while loading, so that what follows belongs to the click.
    f.fake.clearCalls();
    QTest::mouseClick(ui.cmdOpenPort, Qt::LeftButton);

    QVERIFY(f.fake.isOpen(12));
    QVERIFY(w.portObject()->PortOpen());
    QCOMPARE(w.portObject()->PortSettings().Port, 12);
    // 9600 bit/s, even parity (24), eight data bits (3), two stop bits (4).
    QCOMPARE(f.fake.lastBaudCode(12), 12);
    // The parts share no bits, so the mode is 24 + 3 + 4 = 31.
    QCOMPARE(f.fake.lastMode(12), 24 | 3 | 4);
    QVERIFY(ui.cmdClosePort->isEnabled());
    QVERIFY(!ui.cmdOpenPort->isEnabled());
    QVERIFY(!ui.ComboPort->isEnabled());
    QVERIFY(ui.Combt->isEnabled());
    QVERIFY(!ui.Command1->isEnabled());
    // The list position is saved, not the port number: COM12 is the third entry, hence 2.
    QCOMPARE(saved(frmMain::kKeyComPort), QStringLiteral("2"));
    QCOMPARE(saved(frmMain::kKeyBaudrate), QStringLiteral("5"));

    QTest::mouseClick(ui.cmdClosePort, Qt::LeftButton);
    QVERIFY(!f.fake.isOpen(12));
    QVERIFY(!w.portObject()->PortOpen());
    QVERIFY(!ui.cmdClosePort->isEnabled());
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QVERIFY(ui.ComboPort->isEnabled());
    QVERIFY(ui.Command1->isEnabled());
    QVERIFY(f.messages.isEmpty());
}

void tst_frmMain::savedSettingsRestored_data()
{
    QTest::addColumn<QVariant>("comPort");
    QTest::addColumn<QVariant>("baudrate");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("rateIndex");

    // An invalid QVariant means the key isn't written at all, which differs from the "empty" row,
    // where an empty string is stored.
    QTest::newRow("nothing saved") << QVariant() << QVariant() << 0 << 0;
    QTest::newRow("port 3 of three entries falls back to the first")
        << QVariant("3") << QVariant("0") << 0 << 0;
    QTest::newRow("port 2 selects the third") << QVariant("2") << QVariant("5") << 2 << 5;
    QTest::newRow("last rate") << QVariant("1") << QVariant("11") << 1 << 11;
    QTest::newRow("rate 12 is past the list") << QVariant("0") << QVariant("12") << 0 << 0;
    QTest::newRow("not numbers") << QVariant("COM3") << QVariant("fast") << 0 << 0;
    QTest::newRow("negative") << QVariant("-1") << QVariant("-1") << 0 << 0;
    QTest::newRow("fractions") << QVariant("1.5") << QVariant("2.0") << 0 << 0;
    QTest::newRow("empty") << QVariant("") << QVariant("") << 0 << 0;
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1 and select the second rate, so the
    // expected 0 shows that an overflowing value is refused, not wrapped.
    QTest::newRow("huge") << QVariant("99999999999999999999") << QVariant("4294967297") << 0
                          << 0;
}

void tst_frmMain::savedSettingsRestored()
{
    QFETCH(QVariant, comPort);
    QFETCH(QVariant, baudrate);
    QFETCH(int, portIndex);
    QFETCH(int, rateIndex);
    if (comPort.isValid())
        save(frmMain::kKeyComPort, comPort.toString());
    if (baudrate.isValid())
        save(frmMain::kKeyBaudrate, baudrate.toString());

    // Three openable ports give valid positions 0 to 2. The values are stored before this line
    // because the window picks them up on its way to being loaded.
    Fixture f({1, 3, 12});
    f.load();
    QCOMPARE(f.ui.ComboPort->currentIndex(), portIndex);
    QCOMPARE(f.ui.Combt->currentIndex(), rateIndex);
}

void tst_frmMain::rateGuard()
{
    Fixture f({1});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    // From code, as a decoded reply sets it.
    setListIndex(ui.bt, 8);
    QCOMPARE(ui.bt->currentText(), QStringLiteral("9600"));

    // As the user picks it from the open list.
    setListIndex(ui.bt, 0);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ui.bt->setFocus();
    // Eight steps down from entry 0 pass entry 5 and reach entry 8 only with the last key, which
    // puts the selection back to 5.
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(ui.bt, Qt::Key_Down);
    QCOMPARE(ui.bt->currentIndex(), 5);

    // A selection that slipped in unnoticed is caught when the list loses the
    // focus.
    {
        // With signals blocked the change goes unannounced, so entry 8 stays selected until the
        // focus event. The block ends with this scope, before that event is sent.
        const QSignalBlocker quiet(ui.bt);
        ui.bt->setCurrentIndex(8);
    }
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    // Sent directly, so the check doesn't depend on the desktop really moving the focus.
    QCoreApplication::sendEvent(ui.bt, &focusOut);
    QCOMPARE(ui.bt->currentIndex(), 5);

    // Other rates stay.
    setListIndex(ui.bt, 9);
    QCOMPARE(ui.bt->currentText(), QStringLiteral("56000"));
}

void tst_frmMain::unsupportedRateLeavesPortClosed()
{
    Fixture f({1});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    setListIndex(ui.Combt, 8);
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("43000"));
    f.fake.clearCalls();
    w.cmdOpenPort_Click();

    // Unlike the bt list, this one keeps the refused rate selected, and the choice is saved even
    // though the port stays closed.
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("43000"));
    QVERIFY(!w.portObject()->PortOpen());
    QVERIFY(f.fake.calls(QStringLiteral("sio_open")).isEmpty());
    // Said, not silent; the scan stays within reach.
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.at(0).text.contains(QStringLiteral("43000")));
    QVERIFY(ui.Command1->isEnabled());
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QVERIFY(!ui.cmdClosePort->isEnabled());
    QCOMPARE(saved(frmMain::kKeyBaudrate), QStringLiteral("8"));
}

void tst_frmMain::failedOpenSaysWhyAndKeepsThePanel()
{
    Fixture f({1, 3});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    // Makes the setup call fail rather than the opening itself; the port must not be left open in
    // the fake afterwards.
    f.fake.failCall(QStringLiteral("sio_ioctl"));
    w.cmdOpenPort_Click();
    QVERIFY(!w.portObject()->PortOpen());
    QVERIFY(!f.fake.isOpen(1));
    // The panel as it was: the scan reachable, the port still to open.
    QVERIFY(ui.Command1->isEnabled());
    QVERIFY(ui.cmdScan->isEnabled());
    QVERIFY(!ui.cmdClosePort->isEnabled());
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QCOMPARE(f.messages.size(), 1);

    // An open that works takes the scan away until the close.
    f.fake.succeedCall(QStringLiteral("sio_ioctl"));
    w.cmdOpenPort_Click();
    QVERIFY(w.portObject()->PortOpen());
    QVERIFY(!ui.Command1->isEnabled());
    w.cmdClosePort_Click();
    QVERIFY(ui.Command1->isEnabled());
}

void tst_frmMain::noPortFound()
{
    save(frmMain::kKeyBaudrate, QStringLiteral("5"));
    Fixture f({});
    // With no openable port, loading must raise exactly one message and still go on to restore the
    // saved rate, here entry 5.
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);

    QCOMPARE(f.messages.size(), 1);
    QCOMPARE(f.messages.at(0).text, QStringLiteral("未发现串口!"));
    QCOMPARE(f.messages.at(0).title, QStringLiteral("警告"));
    QCOMPARE(f.messages.at(0).icon, QMessageBox::Information);
    QCOMPARE(ui.ComboPort->count(), 0);
    // The rest of the window still loads.
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui.StopBit->currentIndex(), 0);
    QVERIFY(w.allowMonitor());

    f.fake.clearCalls();
    w.cmdOpenPort_Click();
    // With an empty port list the open button must not reach the serial library at all.
    QVERIFY(f.fake.calls().isEmpty());
    QVERIFY(ui.Command1->isEnabled());
}

void tst_frmMain::listIndexFromCode()
{
    QComboBox list;
    list.addItems({QStringLiteral("NONE"), QStringLiteral("ODD"), QStringLiteral("EVEN")});
    list.setCurrentIndex(1);
    QSignalSpy changed(&list, &QComboBox::currentIndexChanged);

    // Three items allow -1 to 2. A position outside that range returns false, leaves the selection
    // alone and sends no signal.
    QVERIFY(!setListIndex(&list, 3));
    QVERIFY(!setListIndex(&list, -2));
    QCOMPARE(list.currentIndex(), 1);
    QCOMPARE(changed.count(), 0);

    QVERIFY(setListIndex(&list, 2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 2);

    // -1 is a valid request: it clears the selection.
    QVERIFY(setListIndex(&list, -1));
    QCOMPARE(list.currentIndex(), -1);
}

void tst_frmMain::appendShowsLastLine()
{
    Fixture f({1});
    f.load();
    frmMain &w = *f.window;
    const WindowControls ui(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Each call adds two lines, so 40 calls give 80, enough to overflow the box and make the
    // scroll bar range non-zero, without which the comparison below would prove nothing.
    for (int i = 0; i < 40; ++i)
        w.AppendMonitor(QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02"));
    QVERIFY(w.monitorText().endsWith(QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n")));
    QVERIFY(w.monitorText().startsWith(QStringLiteral("本软件不支持43000波特率\r\n")));
    QScrollBar *bar = ui.txtMonitor->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Retries while events are processed, since the scroll position may settle only after the
    // layout has caught up.
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The character count includes the closing paragraph mark, so the last cursor position is one
    // less.
    QCOMPARE(ui.txtMonitor->textCursor().position(), ui.txtMonitor->document()->characterCount() - 1);
}

void tst_frmMain::closingReleasesPort()
{
    Fixture f({3});
    f.load();
    f.window->show();
    f.window->cmdOpenPort_Click();
    QVERIFY(f.fake.isOpen(3));

    f.window->close();
    QVERIFY(!f.fake.isOpen(3));
    // Closing drops the port object while the Fixture still owns the window, so its click handlers
    // can still be called and have to cope with a null port.
    QVERIFY(!f.window->portObject());
    // Buttons of a closed window touch nothing.
    f.fake.clearCalls();
    f.window->cmdOpenPort_Click();
    f.window->cmdClosePort_Click();
    QVERIFY(f.fake.calls().isEmpty());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
