/*
 * Checks the window's port list against a fake serial library: which entries it shows, what data
 * they carry, what hint a port gets and when the list is rebuilt. Each window test states its
 * devices through the KT60_PORTS environment variable and the fake's set of openable numbers, then
 * triggers the 刷新 entry or lets the window's timer run, and reads the result back from the combo
 * box. A device's place in the variable gives its port number, so the same device changes number
 * when one before it goes; the tests therefore follow the selection by device path.
 */
#include "fakeserialio.h"
#include "portdetails.h"
#include "portlist.h"
#include "toolkit.h"
#include "windowharness.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The place in the list, counted from 1, is the COM number, and an empty string keeps a place
// without a device: {"/dev/ttyFAKE1", "", "/dev/ttyFAKE3"} becomes "/dev/ttyFAKE1,,/dev/ttyFAKE3",
// which leaves the third device as COM3.
void setPorts(const QStringList &devices)
{
    qputenv("KT60_PORTS", devices.join(QLatin1Char(',')).toUtf8());
}

QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// With no current entry currentData gives an invalid QVariant, so the result is an empty string.
QString selectedDevice(const QComboBox *list)
{
    return list->currentData(PortList::kDeviceRole).toString();
}

// A window over the fake library whose ports lie behind the given devices,
// all openable.
struct PortWindow {
    explicit PortWindow(const QStringList &devices)
    {
        // The environment and the fake must be set before the harness builds its window, so that
        // the list is right from the start.
        plug(devices);
        harness = std::make_unique<WindowHarness>(&fake);
    }
    // The devices change as a pulled or plugged adapter changes them.
    void plug(const QStringList &devices)
    {
        setPorts(devices);
        QSet<qint32> openable;
        // Port numbers count from 1, list indexes from 0: two devices make ports 1 and 2 openable.
        // Empty entries are counted too, so a test with a gap has to set the openable ports again
        // itself.
        for (int i = 0; i < devices.size(); ++i)
            openable.insert(i + 1);
        fake.setOpenable(openable);
    }
    frmMain &window() { return *harness->window; }
    void refresh() { harness->toolsEntry(QStringLiteral("刷新"))->trigger(); }

    // Declared before the harness, which is given its address: members are destroyed in reverse
    // order, so the window goes first and the fake outlives it.
    FakeSerialIo fake;
    std::unique_ptr<WindowHarness> harness;
};

} // namespace

// Lets a QVariant hold PortDetails, which addColumn and QFETCH need to pass it from the data rows
// to the test.
Q_DECLARE_METATYPE(PortDetails)

class tst_PortList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hint_data();
    void hint();
    void byIdNameOfTheDevice();
    void entriesCarryTheirPortAndRate();
    void refreshKeepsTheSelectedDevice_data();
    void refreshKeepsTheSelectedDevice();
    void refreshFindingNothingSaysSo();
    void listFollowsDevicesOnlyWhileClosed();

private:
    QTemporaryDir m_settingsDir;
};

void tst_PortList::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

// The environment belongs to the whole process, so a list set by one test would otherwise still be
// there in the next.
void tst_PortList::init()
{
    qunsetenv("KT60_PORTS");
}

// Each row pairs the details with the full hint expected. A field left unset must leave out its
// whole line, label included, so the first row ends as the bare device path.
void tst_PortList::hint_data()
{
    QTest::addColumn<PortDetails>("details");
    QTest::addColumn<QString>("hint");
    PortDetails plain;
    plain.devicePath = QStringLiteral("/dev/ttyS0");
    QTest::newRow("a device the system knows nothing more of") << plain << QStringLiteral("/dev/ttyS0");

    PortDetails usb;
    usb.devicePath = QStringLiteral("/dev/ttyUSB0");
    usb.byIdPath = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    usb.description = QStringLiteral("FT232R USB UART");
    usb.manufacturer = QStringLiteral("FTDI");
    usb.hasUsbIds = true;
    usb.vendorId = 0x0403;
    usb.productId = 0x6001;
    usb.serialNumber = QStringLiteral("A50285BI");
    QTest::newRow("a USB adapter") << usb
                                   << QStringLiteral("/dev/ttyUSB0\n"
                                                     "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0\n"
                                                     "名称: FT232R USB UART\n"
                                                     "厂商: FTDI\n"
                                                     "USB VID:PID 0403:6001\n"
                                                     "序列号: A50285BI");
    PortDetails idsOnly;
    idsOnly.devicePath = QStringLiteral("/dev/ttyACM0");
    idsOnly.hasUsbIds = true;
    idsOnly.vendorId = 0x2e8a;
    // 0x000a must come out as "000a", not "a", and 0x2e8a shows that the hex letters are lower
    // case.
    idsOnly.productId = 0x000a;
    QTest::newRow("ids without maker, small ids keep four digits")
        << idsOnly << QStringLiteral("/dev/ttyACM0\nUSB VID:PID 2e8a:000a");
}

void tst_PortList::hint()
{
    QFETCH(PortDetails, details);
    QFETCH(QString, hint);
    QCOMPARE(PortList::hintText(1, details), hint);
}

// Builds a stand-alone by-id directory in a temporary place, so that the lookup can be checked
// without any adapter on the machine.
void tst_PortList::byIdNameOfTheDevice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("by-id")));
    const QString device = root.filePath(QStringLiteral("ttyFAKE0"));
    const QString other = root.filePath(QStringLiteral("ttyFAKE1"));
    for (const QString &path : {device, other}) {
        QFile file(path);
        // Opening for writing creates the empty file, which gives the links below a target that
        // exists.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString byId = root.filePath(QStringLiteral("by-id/usb-Maker_Adapter_42-if00-port0"));
    QVERIFY(QFile::link(device, byId));
    // A link whose target does not exist must match no device. QFileInfo::canonicalFilePath gives
    // an empty string for such a path, so a lookup that compared resolved paths carelessly could
    // pair this link with the empty device asked for below.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("gone")),
                        root.filePath(QStringLiteral("by-id/usb-Gone-if00"))));
    // The port map may name the device through a link of its own.
    const QString viaLink = root.filePath(QStringLiteral("com1"));
    QVERIFY(QFile::link(device, viaLink));

    // The answers come back in the order asked, one for each path, the empty one included. A
    // device reached through a link keeps the path it was asked by, while its by-id name is found
    // through the file both links lead to.
    const QList<PortDetails> details =
        PortDetails::lookUp({device, viaLink, other, QString()}, root.filePath(QStringLiteral("by-id")));
    QCOMPARE(details.size(), 4);
    QCOMPARE(details.at(0).devicePath, device);
    QCOMPARE(details.at(0).byIdPath, byId);
    QCOMPARE(details.at(1).devicePath, viaLink);
    QCOMPARE(details.at(1).byIdPath, byId);
    QCOMPARE(details.at(2).byIdPath, QString());
    QCOMPARE(details.at(3).byIdPath, QString());
    // A file is no serial device: the system knows nothing of it.
    QVERIFY(!details.at(0).hasUsbIds);
    QCOMPARE(details.at(0).manufacturer, QString());
}

void tst_PortList::entriesCarryTheirPortAndRate()
{
    PortWindow p({QStringLiteral("/dev/ttyFAKE1"), QString(), QStringLiteral("/dev/ttyFAKE3")});
    // The constructor made ports 1 to 3 openable; port 2 has no device here, so it is taken out
    // before the list is rebuilt. The entry at index 1 is then port 3, which tells an entry's
    // index apart from its port number.
    p.fake.setOpenable({1, 3});
    p.refresh();
    frmMain &w = p.window();
    const WindowControls ui(w);
    QCOMPARE(entries(ui.ComboPort), (QStringList{"COM1", "COM3"}));
    QCOMPARE(ui.ComboPort->itemData(1, PortList::kPortRole).toInt(), 3);
    QCOMPARE(ui.ComboPort->itemData(1, PortList::kDeviceRole).toString(), QStringLiteral("/dev/ttyFAKE3"));
    QCOMPARE(ui.ComboPort->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyFAKE3"));
    for (QComboBox *rates : {ui.Combt, ui.bt}) {
        QCOMPARE(rates->count(), 12);
        for (int i = 0; i < rates->count(); ++i)
            QCOMPARE(rates->itemData(i).toInt(), rates->itemText(i).toInt());
    }

    // The port and the rate opened are those the entries carry, whatever
    // their texts say.
    QVERIFY(setListIndex(ui.ComboPort, 1));
    // Changed after the selection, so that opening by text would go wrong visibly: "COM99" is no
    // port here and "?" converts to rate 0, yet port 3 must open at 19200.
    ui.ComboPort->setItemText(1, QStringLiteral("COM99"));
    QVERIFY(setListIndex(ui.Combt, ui.Combt->findData(19200)));
    ui.Combt->setItemText(ui.Combt->currentIndex(), QStringLiteral("?"));
    w.cmdOpenPort_Click();
    QVERIFY(p.fake.isOpen(3));
    QCOMPARE(w.portObject()->Baudrate(), 19200);
}

void tst_PortList::refreshKeepsTheSelectedDevice_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selectedAfter");
    const QString a = QStringLiteral("/dev/ttyUSB0");
    const QString b = QStringLiteral("/dev/ttyUSB1");
    const QString c = QStringLiteral("/dev/ttyS0");
    // The selected b goes from index 1 to index 0, so COM2 becomes COM1. Keeping the index or the
    // text instead of the device would select c.
    QTest::newRow("the device before it pulled: the selection moves up with its device")
        << QStringList{a, b, c} << b << QStringList{b, c} << QStringList{"COM1", "COM2"} << b;
    QTest::newRow("a device plugged in before the selected one")
        << QStringList{b, c} << c << QStringList{a, b, c} << QStringList{"COM1", "COM2", "COM3"} << c;
    QTest::newRow("nothing changed") << QStringList{a, b} << b << QStringList{a, b}
                                     << QStringList{"COM1", "COM2"} << b;
    // After the pull c stands at index 1, where b was, so the expected a shows that the selection
    // goes back to the first entry and not to whatever took the old place.
    QTest::newRow("the selected device pulled: the first entry")
        << QStringList{a, b, c} << b << QStringList{a, c} << QStringList{"COM1", "COM2"} << a;
}

void tst_PortList::refreshKeepsTheSelectedDevice()
{
    QFETCH(QStringList, before);
    QFETCH(QString, selected);
    QFETCH(QStringList, after);
    QFETCH(QStringList, shown);
    QFETCH(QString, selectedAfter);
    PortWindow p(before);
    frmMain &w = p.window();
    const WindowControls ui(w);
    // These rows have no empty devices, so an index in the device list is also the index in the
    // combo box.
    QVERIFY(setListIndex(ui.ComboPort, before.indexOf(selected)));
    QCOMPARE(selectedDevice(ui.ComboPort), selected);

    p.plug(after);
    p.refresh();
    QCOMPARE(entries(ui.ComboPort), shown);
    QCOMPARE(selectedDevice(ui.ComboPort), selectedAfter);
    QVERIFY(p.harness->messages.isEmpty());

    // 打开 opens the selected device's number.
    w.cmdOpenPort_Click();
    // Selected b in {b, c} has index 0 and so must open port 1, although it was port 2 before the
    // refresh.
    QVERIFY(p.fake.isOpen(after.indexOf(selectedAfter) + 1));
}

void tst_PortList::refreshFindingNothingSaysSo()
{
    // The window starts with one port, so the single message counted below comes from the refresh
    // that finds none.
    PortWindow p({QStringLiteral("/dev/ttyUSB0")});
    p.plug({});
    p.refresh();
    frmMain &w = p.window();
    const WindowControls ui(w);
    QCOMPARE(ui.ComboPort->count(), 0);
    QCOMPARE(p.harness->messages.size(), 1);
    QCOMPARE(p.harness->messages.first().text, QStringLiteral("未发现串口!"));
    QCOMPARE(p.harness->messages.first().title, QStringLiteral("警告"));
    // With no entry, 打开 does nothing.
    w.cmdOpenPort_Click();
    QVERIFY(!w.portObject()->PortOpen());
}

void tst_PortList::listFollowsDevicesOnlyWhileClosed()
{
    const QString a = QStringLiteral("/dev/ttyUSB0");
    const QString b = QStringLiteral("/dev/ttyUSB1");
    PortWindow p({a});
    frmMain &w = p.window();
    const WindowControls ui(w);
    auto *watch = w.findChild<QTimer *>(QStringLiteral("timerPortWatch"));
    QVERIFY(watch);
    QVERIFY(watch->isActive());
    // A short interval lets the watch tick many times within the test's waits.
    watch->setInterval(20);
    QAction *refresh = p.harness->toolsEntry(QStringLiteral("刷新"));
    QVERIFY(refresh);

    p.plug({a, b});
    // No refresh is triggered here: the timer alone has to bring in the new device.
    QTRY_COMPARE_WITH_TIMEOUT(entries(ui.ComboPort), (QStringList{"COM1", "COM2"}), kLineWaitMs);
    QCOMPARE(selectedDevice(ui.ComboPort), a);

    // With the port open the list stays as it is, and so does the menu.
    QVERIFY(p.harness->open(1, 9600));
    // The menu is never really shown, so the signal is sent by hand to let the window bring the
    // entry's enabled state up to date before it is checked.
    emit ui.menuTools->aboutToShow();
    QVERIFY(!refresh->isEnabled());
    p.plug({b});
    // An unchanged list proves something only once the watch has had its chance to change it,
    // hence the wait for five ticks, about 100 ms at this interval.
    QSignalSpy ticks(watch, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 5, kLineWaitMs);
    QCOMPARE(entries(ui.ComboPort), (QStringList{"COM1", "COM2"}));
    refresh->trigger();
    QCOMPARE(entries(ui.ComboPort), (QStringList{"COM1", "COM2"}));

    // Closed again, the list catches up by itself.
    w.cmdClosePort_Click();
    // Only b is left, now as COM1. The text COM1 stood for a before, so the device behind the
    // entry is checked as well: a is gone and the selection falls to b.
    QTRY_COMPARE_WITH_TIMEOUT(entries(ui.ComboPort), QStringList{"COM1"}, kLineWaitMs);
    QCOMPARE(selectedDevice(ui.ComboPort), b);
    emit ui.menuTools->aboutToShow();
    QVERIFY(refresh->isEnabled());
}

QTEST_MAIN(tst_PortList)
#include "tst_portlist.moc"
