#include "cautocomm.h"
#include "fakeserialio.h"
#include "simlink.h"
#include "windowharness.h"

#include <QTest>

#include <memory>

namespace {

// A whole scan runs for seconds: the slowest rates wait over a second each.
constexpr int kScanWaitMs = 120000;

const QList<int> kScanRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

QString pair(int port, int rate, bool ok)
{
    return QStringLiteral("开始检测: COM-%1, 波特率 = %2\r\n完成检测: COM-%1, 波特率 = %2, %3\r\n")
        .arg(port)
        .arg(rate)
        .arg(ok ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

// Every rate of a port that opens and stays silent.
QString silentPort(int port)
{
    QString text;
    for (int rate : kScanRates)
        text += pair(port, rate, false);
    return text;
}

bool scanOver(const frmMain &w)
{
    return !w.isScanning() && WindowControls(w).Command1->isEnabled();
}

// The module's answer to the probe: five registers.
const QByteArray kProbeAnswer = hexBytes("01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77");

} // namespace

class tst_Scan : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void scanFindsModuleAtCom3();
    void scanWithoutModule();
    void closingDuringScan();
    void findsSimulatedModuleAtEachRate_data();
    void findsSimulatedModuleAtEachRate();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Scan::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Scan::init()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope,
                       frmMain::settingsApplicationName(), frmMain::settingsApplicationName());
    settings.clear();
    settings.sync();
    qunsetenv("KT60_PORTS");
}

void tst_Scan::scanFindsModuleAtCom3()
{
    FakeSerialIo fake;
    fake.setOpenable({1, 2, 3});
    // The module is at COM3 and speaks 9600 only; COM1 and COM2 stay silent.
    fake.onWrite = [&fake](qint32 port, const QByteArray &) {
        if (port == 3 && fake.sio_getbaud(3) == 9600)
            fake.queueRead(3, kProbeAnswer);
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    frmMainTestInterface state(w);
    w.setMonitorText(QString());
    ui.CH1->setText(QStringLiteral("20.1"));
    ui.just1->setText(QStringLiteral("0.5"));
    ui.StopBit->setCurrentIndex(1);
    ui.Parity->setCurrentIndex(2);

    ui.Command1->click();
    QCOMPARE(state.pendingCode(), -1);
    QVERIFY(!ui.Command1->isEnabled());
    QCOMPARE(ui.CH1->text(), QStringLiteral(" "));
    QCOMPARE(ui.just1->text(), QStringLiteral(" "));
    QCOMPARE(ui.fhGPRSaddr->text(), QStringLiteral(" "));
    QCOMPARE(ui.bt->currentText(), QStringLiteral("300"));
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    QString expected = silentPort(1) + silentPort(2);
    for (int rate : {300, 600, 1200, 2400, 4800})
        expected += pair(3, rate, false);
    expected += QStringLiteral("开始检测: COM-3, 波特率 = 9600\r\n"
                               "收到: \r\n    01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77\r\n"
                               "完成检测: COM-3, 波特率 = 9600, 通讯正常\r\n"
                               "检测完成!\r\n");
    QCOMPARE(w.monitorText(), expected);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("9600"));
    QCOMPARE(ui.StopBit->currentIndex(), 1);
    QCOMPARE(ui.Parity->currentIndex(), 2);
    QVERIFY(!state.portObject()->PortOpen());
    // Not decoded: the scan's code stays until a button sets another.
    QCOMPARE(state.pendingCode(), -1);
    QVERIFY(h.messages.isEmpty());
    // Only probes went out.
    for (qint32 port : {1, 2, 3}) {
        for (const QByteArray &frame : fake.written(port))
            QCOMPARE(frame, hexBytes("00 03 00 00 00 05 84 18"));
    }
}

void tst_Scan::scanWithoutModule()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    frmMainTestInterface state(w);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("19200")));
    ui.bt->setCurrentIndex(ui.bt->findText(QStringLiteral("4800")));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    w.setMonitorText(QString());

    ui.Command1->click();
    // While the scan owns the port, the read and write buttons wait for it.
    QVERIFY(!ui.Command8->isEnabled());
    QVERIFY(!ui.Command21->isEnabled());
    QVERIFY(!ui.Command25->isEnabled());
    ui.Command8->click();
    ui.Command21->click();
    QCOMPARE(state.pendingCode(), -1);
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    QString expected = silentPort(1);
    // The ports that do not open are left after their first rate.
    for (int port = 2; port <= 16; ++port)
        expected += pair(port, 300, false);
    expected += QStringLiteral("检测完成!\r\n");
    QCOMPARE(w.monitorText(), expected);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("19200"));
    QCOMPARE(ui.bt->currentText(), QStringLiteral("300"));
    for (const QByteArray &frame : fake.written(1))
        QCOMPARE(frame, hexBytes("00 03 00 00 00 05 84 18"));

    // After the scan they work again.
    QVERIFY(ui.Command8->isEnabled());
    QVERIFY(h.open(1, 9600));
    ui.Command8->click();
    QCOMPARE(state.pendingCode(), 2);
    QCOMPARE(fake.written(1).constLast(), hexBytes("01 03 00 28 00 01 04 02"));
}

void tst_Scan::closingDuringScan()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    auto h = std::make_unique<WindowHarness>(&fake);
    frmMain &w = *h->window;
    const WindowControls ui(w);
    ui.Command1->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.monitorText().contains(QStringLiteral("COM-1, 波特率 = 1200")),
                             kScanWaitMs);
    QPointer<cAutoComm> scanner = frmMainTestInterface(w).scanner();
    w.close();
    QVERIFY(!w.isScanning());
    // The released scanner goes at the next turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(scanner.isNull(), kLineWaitMs);
    QVERIFY(!fake.isOpen(1));
    h.reset();
}

void tst_Scan::findsSimulatedModuleAtEachRate_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        QTest::newRow(qPrintable(QStringLiteral("%1 bit/s").arg(rate))) << rate;
}

void tst_Scan::findsSimulatedModuleAtEachRate()
{
    QFETCH(int, rate);

    SimEngine::Config config;
    config.rateIndex = SimEngine::indexForRate(rate);
    // KT60_SIM_VERBOSE set: the simulator logs every frame on stderr.
    SimLink::Options opts;
    opts.verbose = qEnvironmentVariableIsSet("KT60_SIM_VERBOSE");
    SimLink link(config, opts);
    QTemporaryDir dir;
    QString error;
    QVERIFY2(link.open(dir.path() + QStringLiteral("/com3"), &error), qPrintable(error));
    link.start();
    // COM1 and COM2 are not mapped: the module is COM3.
    qputenv("KT60_PORTS", (QStringLiteral(",,") + link.linkPath()).toLocal8Bit());

    WindowHarness h;
    frmMain &w = *h.window;
    const WindowControls ui(w);
    frmMainTestInterface state(w);
    QCOMPARE(ui.ComboPort->count(), 1);
    ui.Command1->click();
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    const QString found = QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate);
    QVERIFY2(w.monitorText().contains(found), qPrintable(w.monitorText()));
    QCOMPARE(w.monitorText().count(QStringLiteral("通讯正常")), 1);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ui.Combt->currentText(), QString::number(rate));

    // "打开" then opens the module at the rate found, and a read works.
    ui.Slaveaddr->setText(QStringLiteral("1"));
    w.cmdOpenPort_Click();
    QVERIFY(state.portObject()->PortOpen());
    ui.Command8->click();
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kScanWaitMs);
    h.window.reset();
    link.stop();
}

QTEST_MAIN(tst_Scan)
#include "tst_scan.moc"
