/*
 * Drives the window's search for a module across ports and baud rates by clicking its buttons,
 * then compares the monitor text, the boxes and the bytes sent with what the search should give.
 * One test runs against a simulated module on a device path; the others put a fake serial layer
 * under the window, whose write hook can queue an answer as a probe goes out. Scans advance on the
 * event loop, so a test clicks, checks the immediate state, and then waits with QTRY macros. The
 * helpers at the top build the expected log in scan order and the answer frames with their CRC.
 */
#include "cautocomm.h"
#include "fakeserialio.h"
#include "simlink.h"
#include "windowharness.h"

#include <QCheckBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A whole scan runs for seconds: the slowest rates wait over a second each.
constexpr int kScanWaitMs = 120000;

// The order matters as well as the values: the expected monitor text is built by walking this list
// and compared as a whole, so it has to follow the scan's own order, slowest first.
const QList<int> kScanRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

// The two monitor lines of one probed rate without a mode suffix: start, then finish with the
// result. A probe that gets an answer logs more lines between them, so those tests write out that
// part by hand.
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

// Both conditions are needed: the scan has to have ended, and the window has to have given its
// scan button back. Waiting on this keeps later checks from reading a half-restored window.
bool scanOver(const frmMain &w)
{
    return !w.isScanning() && WindowControls(w).Command1->isEnabled();
}

// The module's answer to the probe: five registers.
const QByteArray kProbeAnswer = hexBytes("01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77");

// The answer of a module at station address station: registers 0000 to 0004.
QByteArray probeAnswer(quint16 station)
{
    // Three header bytes come first, then two bytes per register, high byte first, so register
    // 0001 sits in bytes 5 and 6. Station 300 is 0x012C: byte 5 becomes 01, byte 6 becomes 2C, and
    // the address byte keeps only 2C. The CRC is appended last because it must cover the patched
    // bytes.
    QByteArray frame = hexBytes("00 03 0A 00 00 00 00 00 00 00 05 00 00");
    frame[0] = char(station & 0xFF);
    frame[5] = char(station >> 8);
    frame[6] = char(station & 0xFF);
    return appendCrc(frame);
}

const QString kNothingFound = QStringLiteral(
    "未发现模块。请检查: 接线; RS-485 的 A/B 线是否接反; 模块是否上电; 线上是否还有其他主站; "
    "模块的校验位和停止位 (可勾选\"同时尝试校验位\")。\r\n");

// The line-mode word of a port opened 8E2, as the serial library is given it.
constexpr qint32 kEvenTwoStops = 24 | 3 | 4;

} // namespace

// Functions ending in _data supply the rows for the test of the same name; QTest pairs them by
// that suffix, so both have to be renamed together.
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
    void stopMidScan_data();
    void stopMidScan();
    void whatTheAnswerTells_data();
    void whatTheAnswerTells();
    void paritySearch_data();
    void paritySearch();

private:
    // A member, so that the directory lasts for the whole run; it is deleted with the test object.
    QTemporaryDir m_settingsDir;
};

void tst_Scan::initTestCase()
{
    // A failed QVERIFY returns from the function, so the settings are never pointed at a directory
    // that could not be created.
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

// QTest calls this before each test function and before each data row as well, whereas
// initTestCase runs once.
void tst_Scan::init()
{
    resetWindowSettings();
}

void tst_Scan::scanFindsModuleAtCom3()
{
    // Declared before the harness, so it is destroyed after it: the window holds a pointer to the
    // fake until its own end.
    FakeSerialIo fake;
    fake.setOpenable({1, 2, 3});
    // The module is at COM3 and speaks 9600 only; COM1 and COM2 stay silent.
    fake.onWrite = [&fake](qint32 port, const QByteArray &) {
        // The answer depends on the rate the port is set to at the moment of the write, so the
        // same probe at 300 to 4800 gets silence and the sixth rate gets the reply.
        if (port == 3 && fake.sio_getbaud(3) == 9600)
            fake.queueRead(3, kProbeAnswer);
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    w.setMonitorText(QString());
    // Values put in beforehand, so that the checks after the click can tell boxes the scan empties
    // from settings it leaves alone.
    ui.CH1->setText(QStringLiteral("20.1"));
    ui.just1->setText(QStringLiteral("0.5"));
    ui.StopBit->setCurrentIndex(1);
    ui.Parity->setCurrentIndex(2);

    ui.Command1->click();
    QCOMPARE(w.pendingCode(), -1);
    QVERIFY(!ui.Command1->isEnabled());
    // Emptied for the module the scan finds, their hint in view.
    QVERIFY(ui.CH1->text().isEmpty());
    QVERIFY(ui.just1->text().isEmpty());
    QVERIFY(ui.fhGPRSaddr->text().isEmpty());
    QCOMPARE(ui.fhGPRSaddr->placeholderText(), QStringLiteral("未读取"));
    // This box already shows the first rate to be tried as soon as the click returns.
    QCOMPARE(ui.bt->currentText(), QStringLiteral("300"));
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    QString expected = silentPort(1) + silentPort(2);
    // COM3 is silent at the five rates below 9600 and the scan stops at the first answer, so no
    // faster rate and no later port may appear in the text.
    for (int rate : {300, 600, 1200, 2400, 4800})
        expected += pair(3, rate, false);
    expected += QStringLiteral("开始检测: COM-3, 波特率 = 9600\r\n"
                               "收到: \r\n    01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77\r\n"
                               "模块的站地址为 1, 已填入地址框\r\n"
                               "完成检测: COM-3, 波特率 = 9600, 通讯正常\r\n"
                               "检测完成!\r\n");
    QCOMPARE(w.monitorText(), expected);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("9600"));
    // Parity and stop bits keep the indexes set above: a scan without the parity search does not
    // write to these two boxes.
    QCOMPARE(ui.StopBit->currentIndex(), 1);
    QCOMPARE(ui.Parity->currentIndex(), 2);
    QVERIFY(!w.portObject()->PortOpen());
    // Not decoded: the scan's code stays until a button sets another.
    QCOMPARE(w.pendingCode(), -1);
    QVERIFY(h.messages.isEmpty());
    // Only probes went out.
    for (qint32 port : {1, 2, 3}) {
        // The probe is a read (03) of five registers from 0000, sent to address 0, so it needs no
        // knowledge of the module's station address.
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
    // Neither 19200 nor 4800 is the first scan rate, so the checks at the end can show that a
    // fruitless scan keeps this box but leaves the other one at 300.
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("19200")));
    ui.bt->setCurrentIndex(ui.bt->findText(QStringLiteral("4800")));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    w.setMonitorText(QString());

    ui.Command1->click();
    // While the scan owns the port, the read and write buttons wait for it.
    QVERIFY(!ui.Command8->isEnabled());
    QVERIFY(!ui.Command21->isEnabled());
    QVERIFY(!ui.Command25->isEnabled());
    // QAbstractButton::click() does nothing on a disabled button, so the pending code must still
    // be the scan's -1 afterwards.
    ui.Command8->click();
    ui.Command21->click();
    QCOMPARE(w.pendingCode(), -1);
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    // COM1 opens and is tried at 11 rates, while the 15 ports from 2 to 16 add one pair each at
    // 300: 26 pairs in all before the closing lines.
    QString expected = silentPort(1);
    // The ports that do not open are left after their first rate.
    for (int port = 2; port <= 16; ++port)
        expected += pair(port, 300, false);
    expected += QStringLiteral("检测完成!\r\n") + kNothingFound;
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
    QCOMPARE(w.pendingCode(), 2);
    // The list still holds the scan's probes, so only the last frame belongs to this click. It
    // goes to station 1, the address typed in above, and reads one register at 0028.
    QCOMPARE(fake.written(1).constLast(), hexBytes("01 03 00 28 00 01 04 02"));
}

void tst_Scan::closingDuringScan()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    // Held by pointer so the test can destroy the window itself at the end, while the fake is
    // still alive.
    auto h = std::make_unique<WindowHarness>(&fake);
    frmMain &w = *h->window;
    const WindowControls ui(w);
    ui.Command1->click();
    // 1200 is the third rate, so the window is closed with the port open and the scan well under
    // way.
    QTRY_VERIFY_WITH_TIMEOUT(w.monitorText().contains(QStringLiteral("COM-1, 波特率 = 1200")),
                             kScanWaitMs);
    // A QPointer turns null when its object is deleted, which lets the test watch the scanner go
    // without owning it. It has to be taken before the window is closed.
    QPointer<cAutoComm> scanner = w.scanner();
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
    // Ten rows for the eleven rates the scan tries: 56000 has none.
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
    // The simulator has to be running and the port variable set before the window is built, since
    // the port box is checked right after construction and must hold just the one mapped port.
    link.start();
    // COM1 and COM2 are not mapped: the module is COM3.
    qputenv("KT60_PORTS", (QStringLiteral(",,") + link.linkPath()).toLocal8Bit());

    WindowHarness h;
    frmMain &w = *h.window;
    const WindowControls ui(w);
    QCOMPARE(ui.ComboPort->count(), 1);
    ui.Command1->click();
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    const QString found = QStringLiteral("完成检测: COM-3, 波特率 = %1, 通讯正常").arg(rate);
    QVERIFY2(w.monitorText().contains(found), qPrintable(w.monitorText()));
    // One success line in the whole log shows that the module answered at its own rate and at no
    // slower one tried before it.
    QCOMPARE(w.monitorText().count(QStringLiteral("通讯正常")), 1);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(ui.Combt->currentText(), QString::number(rate));

    // "打开" then opens the module at the rate found, and a read works.
    ui.Slaveaddr->setText(QStringLiteral("1"));
    // The port and rate boxes are not touched here: the port opens with what the scan left in
    // them, so the read below fails if the scan stored a wrong value.
    w.cmdOpenPort_Click();
    QVERIFY(w.portObject()->PortOpen());
    ui.Command8->click();
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kScanWaitMs);
    // The window still has the port open, so it is destroyed before the simulated line behind it
    // stops.
    h.window.reset();
    link.stop();
}

void tst_Scan::stopMidScan_data()
{
    QTest::addColumn<bool>("insideStep");
    QTest::newRow("while a probe waits") << false;
    // The press is handled in the events a step lets run after its probe.
    QTest::newRow("inside a step, right after a probe") << true;
}

void tst_Scan::stopMidScan()
{
    QFETCH(bool, insideStep);

    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    w.setMonitorText(QString());
    // Stays at -1 if the press never happens, which the comparison with 3 below would then report.
    int writesAtPress = -1;
    fake.onWrite = [&](qint32, const QByteArray &) {
        if (insideStep && fake.written(1).size() == 3) {
            // The zero timer puts the press off until events are next handled, so it does not run
            // inside the write call itself. With the button as context object, the call is dropped
            // if the button is gone by then.
            QTimer::singleShot(0, ui.cmdScan, [&] {
                writesAtPress = int(fake.written(1).size());
                ui.cmdScan->click();
            });
        }
    };

    ui.cmdScan->click();
    QVERIFY(w.isScanning());
    // This button both starts and stops a scan, so it stays enabled and changes its text, while
    // Command1 and the parity box are locked until the end.
    QCOMPARE(ui.cmdScan->text(), QStringLiteral("停止"));
    QVERIFY(ui.cmdScan->isEnabled());
    QVERIFY(!ui.Command1->isEnabled());
    QVERIFY(!ui.chkScanParity->isEnabled());
    if (!insideStep) {
        QTRY_VERIFY_WITH_TIMEOUT(w.monitorText().endsWith(QStringLiteral("开始检测: COM-1, 波特率 = 1200\r\n")),
                                 kScanWaitMs);
        writesAtPress = int(fake.written(1).size());
        ui.cmdScan->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.isScanning(), kScanWaitMs);
    // Both rows press after the third probe: 300, 600, then 1200.
    QCOMPARE(writesAtPress, 3);

    // The interrupted rate gets no finish line: its start line is followed directly by the stop
    // message.
    QVERIFY(w.monitorText().endsWith(QStringLiteral("开始检测: COM-1, 波特率 = 1200\r\n检测已停止, 串口已关闭\r\n")));
    QVERIFY(!fake.isOpen(1));
    QVERIFY(!w.portObject()->PortOpen());
    QCOMPARE(ui.cmdScan->text(), QStringLiteral("自动查找"));
    QVERIFY(ui.cmdScan->isEnabled());
    QVERIFY(ui.Command1->isEnabled());
    QVERIFY(ui.chkScanParity->isEnabled());
    QVERIFY(ui.cmdOpenPort->isEnabled());
    QVERIFY(ui.Command8->isEnabled());

    // Nothing goes out after the press, and the scan says nothing more.
    const QString monitor = w.monitorText();
    // Waiting three step intervals gives a step left scheduled by mistake time to run and show
    // itself as an extra write or an extra line.
    QTest::qWait(3 * int(cAutoComm::kStepInterval.count()));
    QCOMPARE(int(fake.written(1).size()), writesAtPress);
    QCOMPARE(w.monitorText(), monitor);
    QVERIFY(!ui.Timer1->isActive());
}

void tst_Scan::whatTheAnswerTells_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("line");

    QTest::newRow("station 17 fills the address box")
        << probeAnswer(17) << QStringLiteral("17") << QStringLiteral("模块的站地址为 17, 已填入地址框");
    QTest::newRow("station 247, the last")
        << probeAnswer(247) << QStringLiteral("247") << QStringLiteral("模块的站地址为 247, 已填入地址框");
    // The address box is expected to stay at 5, the value the test types in before the scan,
    // because 300 lies outside 1 to 247. The same 5 marks "unchanged" in the rows below.
    QTest::newRow("register 0001 holds 300: no station")
        << probeAnswer(300) << QStringLiteral("5")
        << QStringLiteral("模块的站地址寄存器为 300, 不是 1~247 的站地址, 地址框未改");
    // 83 is function 03 with its high bit set, the Modbus mark of an exception; the frame is valid
    // but carries no registers.
    QTest::newRow("an exception answer has no address")
        << appendCrc(hexBytes("01 83 02")) << QStringLiteral("5")
        << QStringLiteral("回复中没有站地址寄存器, 地址框未改");
    // Two modules answering address 0 at once: an AND of their answers.
    QByteArray garbled = probeAnswer(1);
    const QByteArray other = probeAnswer(5);
    // 1 & 5 is 1, so the address and register bytes come out just like a clean answer from station
    // 1. Only the two CRC bytes, also ANDed, can give the clash away, so the address may be taken
    // only after the CRC check.
    for (int i = 0; i < garbled.size(); ++i)
        garbled[i] = char(garbled.at(i) & other.at(i));
    QTest::newRow("two modules at once, no valid frame")
        << garbled << QStringLiteral("5")
        << QStringLiteral("收到的数据不是有效的回复 (CRC 错误): 线上可能接有多个模块, 它们同时应答了地址 0 的查询。"
                          "请打开串口, 用 工具 → \"总线扫描...\" 逐个站地址查找。");
}

void tst_Scan::whatTheAnswerTells()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, address);
    QFETCH(QString, line);

    FakeSerialIo fake;
    fake.setOpenable({1});
    // Each write is answered, so the scan ends at its very first probe, COM1 at 300, whatever the
    // row.
    fake.onWrite = [&](qint32 port, const QByteArray &) { fake.queueRead(port, answer); };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    ui.Slaveaddr->setText(QStringLiteral("5"));
    w.setMonitorText(QString());
    ui.cmdScan->click();
    QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

    // Only the hex dump and the line after it differ between rows. Even an exception or a frame
    // with a bad CRC ends the scan as a success, since bytes came back, and the port and rate
    // boxes are filled in.
    QCOMPARE(w.monitorText(), QStringLiteral("开始检测: COM-1, 波特率 = 300\r\n收到: \r\n    ")
                                  + GetHEXString(answer) + QStringLiteral("\r\n") + line
                                  + QStringLiteral("\r\n完成检测: COM-1, 波特率 = 300, 通讯正常\r\n检测完成!\r\n"));
    QCOMPARE(ui.Slaveaddr->text(), address);
    QCOMPARE(ui.ComboPort->currentText(), QStringLiteral("COM1"));
    QCOMPARE(ui.Combt->currentText(), QStringLiteral("300"));
}

void tst_Scan::paritySearch_data()
{
    QTest::addColumn<bool>("search");
    QTest::newRow("searched for, the 8E2 module is found") << true;
    QTest::newRow("not asked for, every port is opened 8N1 only") << false;
}

void tst_Scan::paritySearch()
{
    QFETCH(bool, search);

    FakeSerialIo fake;
    fake.setOpenable({1});
    // The module hears only 8E2, at every rate.
    fake.onWrite = [&fake](qint32 port, const QByteArray &) {
        // The mode is looked up at each write, so probes sent in the other three modes stay
        // unanswered.
        if (fake.lastMode(port) == kEvenTwoStops)
            fake.queueRead(port, probeAnswer(9));
    };
    {
        // The inner block destroys this window before the second one is built below, so that one
        // can know the choice only from the stored settings.
        WindowHarness h(&fake);
        frmMain &w = *h.window;
        w.setMonitorText(QString());
        h.ui.chkScanParity->setChecked(search);
        h.ui.cmdScan->click();
        QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);

        const QString monitor = w.monitorText();
        if (search) {
            // Each mode runs through all rates before the next begins. The plain one comes first
            // and is logged without a suffix, then None/2 and Even/1: 33 silent probes before
            // Even/2 answers at 300.
            QString expected = silentPort(1);
            for (const char *mode : {", 校验位 = None, 停止位 = 2", ", 校验位 = Even, 停止位 = 1"}) {
                QString port = silentPort(1);
                // The mode text belongs after the rate in both lines. In the finish line it goes
                // in front of the timeout result; in the start line, where nothing follows the
                // rate, the pattern below captures the line up to the rate and puts the text
                // before the line break.
                port.replace(QStringLiteral(", 通讯超时"), QString::fromUtf8(mode) + QStringLiteral(", 通讯超时"));
                port.replace(QRegularExpression(QStringLiteral("(开始检测: COM-1, 波特率 = \\d+)\r\n")),
                             QStringLiteral("\\1") + QString::fromUtf8(mode) + QStringLiteral("\r\n"));
                expected += port;
            }
            expected += QStringLiteral("开始检测: COM-1, 波特率 = 300, 校验位 = Even, 停止位 = 2\r\n"
                                       "收到: \r\n    ")
                        + GetHEXString(probeAnswer(9))
                        + QStringLiteral("\r\n模块的站地址为 9, 已填入地址框\r\n"
                                         "完成检测: COM-1, 波特率 = 300, 校验位 = Even, 停止位 = 2, 通讯正常\r\n"
                                         "检测完成!\r\n");
            QCOMPARE(monitor, expected);
            // With the search on, the mode found is written to the parity and stop bit boxes, so a
            // later open uses it.
            QCOMPARE(h.ui.Parity->currentText(), QStringLiteral("Even"));
            QCOMPARE(h.ui.StopBit->currentText(), QStringLiteral("2"));
            QCOMPARE(h.ui.Slaveaddr->text(), QStringLiteral("9"));
        } else {
            QVERIFY2(monitor.endsWith(QStringLiteral("检测完成!\r\n") + kNothingFound), qPrintable(monitor));
            QVERIFY(!monitor.contains(QStringLiteral("校验位 =")));
            QCOMPARE(h.ui.Parity->currentText(), QStringLiteral("None"));
            QCOMPARE(h.ui.StopBit->currentText(), QStringLiteral("1"));
            // The last argument in each recorded call is the line-mode word; 3 is the plain 8N1
            // word, without the bits that kEvenTwoStops adds for parity and the second stop bit.
            for (const QString &call : fake.calls(QStringLiteral("sio_ioctl")))
                QVERIFY2(call.endsWith(QStringLiteral(" 3")), qPrintable(call));
        }
    }
    // The choice is remembered.
    WindowHarness again(&fake);
    QCOMPARE(again.ui.chkScanParity->isChecked(), search);
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// class, for its slots to be found and linked.
QTEST_MAIN(tst_Scan)
#include "tst_scan.moc"
