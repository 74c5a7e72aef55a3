#include "simprocess.h"
#include "windowharness.h"

#include "ccomm.h"

#include <QTest>

#include <memory>

// The window's panels as a user meets them: what the setting boxes show
// after another module may have come on the line, the hints of the port
// panel's unlabelled lists, and the places of the controls in a window made
// larger.

namespace {

const QString kNotRead = QStringLiteral("未读取");

// Every named control's place in the window, the monitor and its parts aside.
QHash<QString, QRect> placesBut(const QWidget &window, const QWidget *monitor)
{
    QHash<QString, QRect> places;
    const QList<QWidget *> all = window.findChildren<QWidget *>();
    for (const QWidget *w : all) {
        if (!w->objectName().isEmpty() && w != monitor && !monitor->isAncestorOf(w) && !w->isWindow())
            places.insert(w->objectName(), w->geometry());
    }
    return places;
}

} // namespace

class tst_Panels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void swapLeavesNoValueOfTheLastModule_data();
    void swapLeavesNoValueOfTheLastModule();
    void portListsSayWhatTheyAre();
    void largerWindowGivesTheMonitorTheRoom();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Panels::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Panels::init()
{
    resetWindowSettings();
}

void tst_Panels::swapLeavesNoValueOfTheLastModule_data()
{
    QTest::addColumn<QString>("swap");
    QTest::newRow("断开/重连 to a module with another id") << "line";
    QTest::newRow("关闭/打开") << "port";
    QTest::newRow("自动查找") << "scan";
}

// The boxes a module's replies filled are emptied, their hint in view, when
// another module may be on the line; what the user typed stays (the scan
// empties its own boxes whatever they hold, as it always has).
void tst_Panels::swapLeavesNoValueOfTheLastModule()
{
    QFETCH(QString, swap);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--baud"), QStringLiteral("115200")}), qPrintable(sim.error()));
    qputenv("KT60_PORTS", sim.linkPath().toLocal8Bit());
    WindowHarness h;
    const WindowControls &ui = h.ui;
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    QVERIFY(h.open(1, 115200));
    QVERIFY(h.apply({QStringLiteral("press Command36"), QStringLiteral("press Command55"),
                     QStringLiteral("press Command22"), QStringLiteral("press Command9")}));
    QCOMPARE(h.shown(QStringLiteral("random_ID")), QStringLiteral("14972"));
    QCOMPARE(h.shown(QStringLiteral("usart_PS")), QStringLiteral("NONE"));
    QCOMPARE(h.shown(QStringLiteral("just1")), QStringLiteral("0"));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral("19.8"));
    // The user's own offset for channel 2, typed over the module's.
    ui.just2->selectAll();
    QTest::keyClicks(ui.just2, QStringLiteral("3.3"));
    QCOMPARE(ui.just2->text(), QStringLiteral("3.3"));

    if (swap == QLatin1String("line")) {
        sim.kill();
        QTRY_VERIFY_WITH_TIMEOUT(!h.window->portObject()->PortOpen(), kLineWaitMs);
        // Until the line is back the last module's values stay in view.
        QCOMPARE(h.shown(QStringLiteral("random_ID")), QStringLiteral("14972"));
        QVERIFY(sim.start({QStringLiteral("--baud"), QStringLiteral("115200"), QStringLiteral("--id"),
                           QStringLiteral("222")}));
        QTRY_VERIFY_WITH_TIMEOUT(h.window->portObject()->PortOpen(), kLineWaitMs);
    } else if (swap == QLatin1String("port")) {
        h.press(QStringLiteral("cmdClosePort"));
        h.press(QStringLiteral("cmdOpenPort"));
        QVERIFY(h.window->portObject()->PortOpen());
    } else {
        h.press(QStringLiteral("cmdClosePort"));
        h.press(QStringLiteral("cmdScan"));
        QVERIFY(h.window->isScanning());
    }

    for (const char *box : {"random_ID", "just1", "CH2"}) {
        auto *edit = h.window->findChild<QLineEdit *>(QLatin1String(box));
        QVERIFY2(edit->text().isEmpty(), box);
        QCOMPARE(edit->placeholderText(), kNotRead);
    }
    QCOMPARE(ui.usart_PS->currentIndex(), -1);
    QCOMPARE(ui.usart_PS->placeholderText(), kNotRead);
    QCOMPARE(ui.just2->text(), QStringLiteral("3.3"));
    if (swap == QLatin1String("scan")) {
        h.press(QStringLiteral("cmdScan")); // stops it
        QVERIFY(!h.window->isScanning());
        return;
    }
    // What is read now is the module now on the line.
    QVERIFY(h.apply({QStringLiteral("press Command36")}));
    QCOMPARE(h.shown(QStringLiteral("random_ID")),
             swap == QLatin1String("line") ? QStringLiteral("222") : QStringLiteral("14972"));
    QVERIFY(ui.CH2->text().isEmpty());
}

void tst_Panels::portListsSayWhatTheyAre()
{
    WindowHarness h;
    QVERIFY2(h.ui.StopBit->toolTip().startsWith(QStringLiteral("停止位")), qPrintable(h.ui.StopBit->toolTip()));
    QCOMPARE(h.ui.Parity->toolTip(), QStringLiteral("校验位"));
    QCOMPARE(h.ui.StopBit->accessibleName(), QStringLiteral("停止位"));
    QCOMPARE(h.ui.Parity->accessibleName(), QStringLiteral("校验位"));
}

// The window may be made larger, never smaller than its layout: the monitor
// grows with it, down and to the right; every other control keeps its place.
void tst_Panels::largerWindowGivesTheMonitorTheRoom()
{
    WindowHarness h;
    frmMain &w = *h.window;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize first = w.size();
    QCOMPARE(w.minimumSize(), first);
    QVERIFY(w.maximumSize().width() > first.width() && w.maximumSize().height() > first.height());
    const QRect monitor = h.ui.txtMonitor->geometry();
    const QHash<QString, QRect> places = placesBut(w, h.ui.txtMonitor);

    w.resize(first + QSize(240, 180));
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), first + QSize(240, 180), 5000);
    QCOMPARE(h.ui.txtMonitor->geometry(), monitor.adjusted(0, 0, 240, 180));
    QCOMPARE(placesBut(w, h.ui.txtMonitor), places);

    w.resize(first - QSize(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(w.size(), first, 5000);
    QCOMPARE(h.ui.txtMonitor->geometry(), monitor);
}

QTEST_MAIN(tst_Panels)
#include "tst_panels.moc"
