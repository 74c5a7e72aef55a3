#include "fakeserialio.h"
#include "simlink.h"
#include "simprocess.h"
#include "simwindow.h"
#include "windowharness.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The window on COM1, which is kt60-sim run as its own program.
struct SimProcessWindow {
    bool start(const QStringList &options)
    {
        if (!sim.start(options)) {
            qWarning("%s", qPrintable(sim.error()));
            return false;
        }
        qputenv("KT60_PORTS", sim.linkPath().toLocal8Bit());
        harness = std::make_unique<WindowHarness>();
        harness->ui.Slaveaddr->setText(QStringLiteral("1"));
        return harness->open(1, 9600);
    }
    ~SimProcessWindow() { harness.reset(); }

    SimProcess sim;
    std::unique_ptr<WindowHarness> harness;
};

// The window over the fake serial library, COM1 openable.
struct FakeWindow {
    FakeWindow()
    {
        fake.setOpenable({1});
        harness = std::make_unique<WindowHarness>(&fake);
        harness->ui.Slaveaddr->setText(QStringLiteral("1"));
    }
    bool open() { return harness->open(1, 9600); }

    FakeSerialIo fake;
    std::unique_ptr<WindowHarness> harness;
};

} // namespace

class tst_RequestCycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void everyReadRowShowsTheModulesValue_data();
    void everyReadRowShowsTheModulesValue();
    void everyWriteRowChangesTheModule_data();
    void everyWriteRowChangesTheModule();
    void normalExchangeLogsBothFrames();
    void sensorFaultShowsError();
    void negativeOffsetRoundTrips();
    void resetButtons();
    void closedPortThenStrayInputIsNoReply();
    void replyHandling_data();
    void replyHandling();
    void corruptReplyFromTheLineIsReported();
    void replyInTwoBurstsIsOneFrame();
    void clearLeavesOneBlank();
    void refusedInputSendsNothing_data();
    void refusedInputSendsNothing();
    void writeNeedsSelection_data();
    void writeNeedsSelection();

private:
    QTemporaryDir m_settingsDir;
};

void tst_RequestCycle::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_RequestCycle::init()
{
    resetWindowSettings();
}

void tst_RequestCycle::everyReadRowShowsTheModulesValue_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("before"); // inputs set before the press
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("Command8 channel 1") << "Command8" << QStringList{"CH1=old"} << QStringList{"CH1"} << QStringList{"24.7"};
    QTest::newRow("Command9 channel 2") << "Command9" << QStringList{"CH2=old"} << QStringList{"CH2"} << QStringList{"19.1"};
    QTest::newRow("Command12 both channels") << "Command12" << QStringList{"CH1=old", "CH2=old"}
                                             << QStringList{"CH1", "CH2"} << QStringList{"24.7", "19.1"};
    QTest::newRow("Command25 board temperature") << "Command25" << QStringList{} << QStringList{"NtcTemp"} << QStringList{"31.2"};
    QTest::newRow("Command20 station address") << "Command20" << QStringList{"fhGPRSaddr=99"} << QStringList{"fhGPRSaddr"} << QStringList{"1"};
    QTest::newRow("Command7 rate") << "Command7" << QStringList{"bt#0"} << QStringList{"bt"} << QStringList{"9600"};
    QTest::newRow("Command36 hardware id") << "Command36" << QStringList{} << QStringList{"random_ID"} << QStringList{"14972"};
    QTest::newRow("Command27 type 1") << "Command27" << QStringList{"Array_type_CH1#0"} << QStringList{"Array_type_CH1"} << QStringList{"PT1000"};
    QTest::newRow("Command40 type 2") << "Command40" << QStringList{"Array_type_CH2#1"} << QStringList{"Array_type_CH2"} << QStringList{"PT100"};
    QTest::newRow("Command11 both types") << "Command11" << QStringList{"Array_type_CH1#0", "Array_type_CH2#1"}
                                          << QStringList{"Array_type_CH1", "Array_type_CH2"} << QStringList{"PT1000", "PT100"};
    QTest::newRow("Command2 offset 1") << "Command2" << QStringList{"just1=5"} << QStringList{"just1"} << QStringList{"1.2"};
    QTest::newRow("Command14 offset 2") << "Command14" << QStringList{"just2=5"} << QStringList{"just2"} << QStringList{"-0.7"};
    QTest::newRow("Command22 both offsets") << "Command22" << QStringList{"just1=5", "just2=5"}
                                            << QStringList{"just1", "just2"} << QStringList{"1.2", "-0.7"};
    QTest::newRow("Command65 stop bits") << "Command65" << QStringList{"usart_stop#0"} << QStringList{"usart_stop"} << QStringList{"2.0"};
    QTest::newRow("Command55 parity") << "Command55" << QStringList{"usart_PS#0"} << QStringList{"usart_PS"} << QStringList{"EVEN"};
}

void tst_RequestCycle::everyReadRowShowsTheModulesValue()
{
    QFETCH(QString, button);
    QFETCH(QStringList, before);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, expected);

    SimWindow s(distinctModule());
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(before));

    h.press(button);
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), 1, kLineWaitMs);
    for (int i = 0; i < targets.size(); ++i)
        QCOMPARE(h.shown(targets.at(i)), expected.at(i));
    QVERIFY(h.messages.isEmpty());
}

void tst_RequestCycle::everyWriteRowChangesTheModule_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QList<int>>("registers"); // register, value, register, value ...

    QTest::newRow("Command21 station address 17") << "Command21" << QStringList{"fhGPRSaddr=17"} << QList<int>{0x0001, 17};
    QTest::newRow("Command6 rate 38400") << "Command6" << QStringList{"bt#7"} << QList<int>{0x0003, 7};
    QTest::newRow("Command64 stop bits 2.0") << "Command64" << QStringList{"usart_stop#2"} << QList<int>{0x0008, 2};
    QTest::newRow("Command60 parity ODD") << "Command60" << QStringList{"usart_PS#1"} << QList<int>{0x0009, 1};
    QTest::newRow("Command3 offset 1 is -1.5") << "Command3" << QStringList{"just1=-1.5"} << QList<int>{0x01F4, 0xFFF1};
    QTest::newRow("Command13 offset 2 is 2.3") << "Command13" << QStringList{"just2=2.3"} << QList<int>{0x01F5, 23};
    QTest::newRow("Command19 both offsets") << "Command19" << QStringList{"just1=1.1", "just2=-0.5"}
                                            << QList<int>{0x01F4, 11, 0x01F5, 0xFFFB};
    QTest::newRow("Command26 type 1 PT1000") << "Command26" << QStringList{"Array_type_CH1#1"} << QList<int>{0x0258, 1};
    QTest::newRow("Command41 type 2 PT1000") << "Command41" << QStringList{"Array_type_CH2#1"} << QList<int>{0x0259, 1};
    QTest::newRow("Command15 both types") << "Command15" << QStringList{"Array_type_CH1#1", "Array_type_CH2#1"}
                                          << QList<int>{0x0258, 1, 0x0259, 1};
}

void tst_RequestCycle::everyWriteRowChangesTheModule()
{
    QFETCH(QString, button);
    QFETCH(QStringList, inputs);
    QFETCH(QList<int>, registers);

    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    h.window->setPendingCode(2);

    h.press(button);
    QCOMPARE(h.window->pendingCode(), 0);
    // The module's answer is only checked and logged.
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), 1, kLineWaitMs);
    for (int i = 0; i + 1 < registers.size(); i += 2)
        QCOMPARE(int(s.reg(quint16(registers.at(i)))), registers.at(i + 1));
    QVERIFY(h.messages.isEmpty());
}

void tst_RequestCycle::normalExchangeLogsBothFrames()
{
    SimWindow s; // channel 1 at 23.5
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.window->setMonitorText(QString());

    h.press(QStringLiteral("Command8"));
    QCOMPARE(h.window->pendingCode(), 2);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"), kLineWaitMs);
    QCOMPARE(h.window->monitorText(),
             QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n"
                            "接收: \r\n01 03 02 00 EB F8 0B\r\n"));
    QCOMPARE(h.window->replyBytes(), hexBytes("01 03 02 00 EB F8 0B"));
    QCOMPARE(h.window->lastValue(), 235.0f);
}

void tst_RequestCycle::sensorFaultShowsError()
{
    SimEngine::Config c;
    c.ch2Fault = true;
    SimWindow s(c);
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;

    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH2")), QStringLiteral("错误"), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"));
}

void tst_RequestCycle::negativeOffsetRoundTrips()
{
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;

    h.setShown(QStringLiteral("just1"), QStringLiteral("-1.5"));
    h.press(QStringLiteral("Command3"));
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), 1, kLineWaitMs);
    QCOMPARE(s.reg(0x01F4), quint16(0xFFF1));

    h.setShown(QStringLiteral("just1"), QStringLiteral("7"));
    h.press(QStringLiteral("Command2"));
    QCOMPARE(h.shown(QStringLiteral("just1")), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("just1")), QStringLiteral("-1.5"), kLineWaitMs);
    QCOMPARE(h.window->lastValue(), -15.0f);
}

void tst_RequestCycle::resetButtons()
{
    FakeWindow f;
    WindowHarness &h = f.harness.operator*();
    h.setShown(QStringLiteral("just1"), QStringLiteral("3.5"));
    h.setShown(QStringLiteral("just2"), QStringLiteral("-2"));
    h.press(QStringLiteral("Command24"));
    QCOMPARE(h.shown(QStringLiteral("just1")), QStringLiteral("0"));
    QCOMPARE(h.shown(QStringLiteral("just2")), QStringLiteral("0"));

    // The sensor type panel is hidden; its buttons still work.
    h.press(QStringLiteral("Command10"));
    QCOMPARE(h.shown(QStringLiteral("Array_type_CH1")), QStringLiteral("PT100"));
    QCOMPARE(h.shown(QStringLiteral("Array_type_CH2")), QStringLiteral("PT100"));
    QVERIFY(f.fake.calls(QStringLiteral("sio_write")).isEmpty());
}

void tst_RequestCycle::closedPortThenStrayInputIsNoReply()
{
    FakeWindow f;
    WindowHarness &h = *f.harness;
    h.setShown(QStringLiteral("CH1"), QStringLiteral("12.3"));
    // What the window had done by the time the message came.
    int codeAtMessage = 0;
    QString ch1AtMessage;
    h.window->setMessageHook([&](const QString &text, const QString &title, QMessageBox::Icon icon) {
        h.messages.append({text, title, icon});
        codeAtMessage = h.window->pendingCode();
        ch1AtMessage = h.ui.CH1->text();
    });

    h.press(QStringLiteral("Command8"));
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.at(0).text, QStringLiteral("串口未打开!"));
    QCOMPARE(h.messages.at(0).icon, QMessageBox::Information);
    QCOMPARE(codeAtMessage, 2);
    QCOMPARE(ch1AtMessage, QStringLiteral(" "));
    QVERIFY(f.fake.written(1).isEmpty());
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 0);

    // Input that comes later, unasked, is no reply: shown and dropped, never
    // decoded with the code still held.
    QVERIFY(f.open());
    f.fake.queueRead(1, hexBytes("01 03 02 00 EB F8 0B"));
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("丢弃: ")), 1, kLineWaitMs);
    QVERIFY(h.window->monitorText().contains(QStringLiteral("丢弃: 01 03 02 00 EB F8 0B")));
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral(" "));
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
}

void tst_RequestCycle::replyHandling_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("outcome"); // the monitor line the reply ends in

    const QString ok = QStringLiteral("接收: ");
    const QString crc = QStringLiteral("错误: ");
    const QString rejected = QStringLiteral("拒绝: ");
    QTest::newRow("01 03 02 00 EB F8 0B: one register to a two register read")
        << "Command12" << QStringList{"CH1=old", "CH2=old"} << hexBytes("01 03 02 00 EB F8 0B")
        << QStringList{"CH1", "CH2"} << QStringList{" ", " "} << rejected;
    QTest::newRow("01 03 06 00 EB 00 C6: the length of two registers, the byte count of three")
        << "Command12" << QStringList{"CH1=old", "CH2=old"} << appendCrc(hexBytes("01 03 06 00 EB 00 C6"))
        << QStringList{"CH1", "CH2"} << QStringList{" ", " "} << rejected;
    QTest::newRow("01 83 02: exception decodes nothing")
        << "Command8" << QStringList{} << appendCrc(hexBytes("01 83 02"))
        << QStringList{"CH1"} << QStringList{" "} << QStringLiteral("异常: 02");
    QTest::newRow("01 03 02 FF F1: negative offset")
        << "Command2" << QStringList{} << appendCrc(hexBytes("01 03 02 FF F1"))
        << QStringList{"just1"} << QStringList{"-1.5"} << ok;
    QTest::newRow("01 03 02 00 08: rate 43000 snaps to 9600")
        << "Command7" << QStringList{"bt#2"} << appendCrc(hexBytes("01 03 02 00 08"))
        << QStringList{"bt"} << QStringList{"9600"} << ok;
    QTest::newRow("01 03 02 00 0C: rate index past the list leaves bt")
        << "Command7" << QStringList{"bt#3"} << appendCrc(hexBytes("01 03 02 00 0C"))
        << QStringList{"bt"} << QStringList{"2400"} << ok;
    QTest::newRow("01 03 02 00 05: type index past the list leaves the blank")
        << "Command27" << QStringList{"Array_type_CH1#1"} << appendCrc(hexBytes("01 03 02 00 05"))
        << QStringList{"Array_type_CH1"} << QStringList{" "} << ok;
    QTest::newRow("01 03 02 00 01: stop bits 1.5")
        << "Command65" << QStringList{"usart_stop#2"} << appendCrc(hexBytes("01 03 02 00 01"))
        << QStringList{"usart_stop"} << QStringList{"1.5"} << ok;
    QTest::newRow("01 03 02 00 EB F8 0C: wrong CRC")
        << "Command8" << QStringList{} << hexBytes("01 03 02 00 EB F8 0C")
        << QStringList{"CH1"} << QStringList{" "} << crc;
    QTest::newRow("01 03: two bytes")
        << "Command8" << QStringList{} << hexBytes("01 03")
        << QStringList{"CH1"} << QStringList{" "} << crc;
    QTest::newRow("01: one byte")
        << "Command8" << QStringList{} << hexBytes("01")
        << QStringList{"CH1"} << QStringList{" "} << crc;
    QTest::newRow("05 03 02 00 EB: another station")
        << "Command8" << QStringList{} << appendCrc(hexBytes("05 03 02 00 EB"))
        << QStringList{"CH1"} << QStringList{" "} << rejected;
}

void tst_RequestCycle::replyHandling()
{
    QFETCH(QString, button);
    QFETCH(QStringList, before);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, targets);
    QFETCH(QStringList, expected);
    QFETCH(QString, outcome);

    FakeWindow f;
    WindowHarness &h = *f.harness;
    QVERIFY(f.open());
    QVERIFY(h.apply(before));
    f.fake.onWrite = [&](qint32 port, const QByteArray &) { f.fake.queueRead(port, reply); };

    h.press(button);
    QCOMPARE(f.fake.written(1).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(outcome), 1, kLineWaitMs);
    for (int i = 0; i < targets.size(); ++i)
        QCOMPARE(h.shown(targets.at(i)), expected.at(i));
    // Every byte from the line is shown once, with its outcome.
    const QString text = h.window->monitorText();
    const QString afterSend = text.mid(text.lastIndexOf(QStringLiteral("发送: ")));
    QCOMPARE(afterSend.section(QStringLiteral("\r\n"), 2).count(GetHEXString(reply).trimmed()), 1);
    if (outcome == QStringLiteral("接收: ")) {
        QCOMPARE(h.window->replyBytes(), reply);
        QVERIFY(h.window->monitorText().endsWith(QStringLiteral("接收: \r\n") + GetHEXString(reply)
                                                 + QStringLiteral("\r\n")));
    } else {
        QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
    }
}

void tst_RequestCycle::corruptReplyFromTheLineIsReported()
{
    SimProcessWindow s;
    QVERIFY(s.start({QStringLiteral("--bad-crc"), QStringLiteral("100")}));
    WindowHarness &h = *s.harness;

    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("错误: ")), 1, kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral(" "));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral(" "));
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 1);
}

void tst_RequestCycle::replyInTwoBurstsIsOneFrame()
{
    SimProcessWindow s;
    QVERIFY(s.start({QStringLiteral("--split"), QStringLiteral("50")}));
    WindowHarness &h = *s.harness;

    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), 1, kLineWaitMs);
    QCOMPARE(h.window->replyBytes().size(), 9);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral("19.8"));
}

void tst_RequestCycle::clearLeavesOneBlank()
{
    FakeWindow f;
    WindowHarness &h = *f.harness;
    QVERIFY(f.open());
    h.press(QStringLiteral("Command23"));
    QCOMPARE(h.window->monitorText(), QStringLiteral(" "));
    h.press(QStringLiteral("Command8"));
    QCOMPARE(h.window->monitorText(), QStringLiteral(" 发送: \r\n01 03 00 28 00 01 04 02\r\n"));
}

void tst_RequestCycle::refusedInputSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    const QString address = QStringLiteral("设备站地址无效, 设置范围为(0~255)");
    QTest::newRow("read with address abc") << "Command8" << "Slaveaddr" << "abc" << address;
    QTest::newRow("read with address 70000") << "Command12" << "Slaveaddr" << "70000" << address;
    QTest::newRow("write with empty address") << "Command21" << "Slaveaddr" << "" << address;
    // One byte above the range: cut to its low byte, 256 would reach every
    // module and 300 station 44.
    QTest::newRow("read with address 256") << "Command8" << "Slaveaddr" << "256" << address;
    QTest::newRow("write with address 300") << "Command21" << "Slaveaddr" << "300" << address;
    QTest::newRow("station address 65536") << "Command21" << "fhGPRSaddr" << "65536"
                                           << QStringLiteral("站地址设置值无效, 设置范围为(0~65535)");
    QTest::newRow("station address -1") << "Command21" << "fhGPRSaddr" << "-1"
                                        << QStringLiteral("站地址设置值无效, 设置范围为(0~65535)");
    QTest::newRow("offset 1 with a comma") << "Command3" << "just1" << "1,5"
                                           << QStringLiteral("通道1偏移值无效, 设置范围为(-3276.8~3276.7)");
    QTest::newRow("offset 2 too large") << "Command13" << "just2" << "4000"
                                        << QStringLiteral("通道2偏移值无效, 设置范围为(-3276.8~3276.7)");
    QTest::newRow("both offsets, second blank") << "Command19" << "just2" << " "
                                                << QStringLiteral("通道2偏移值无效, 设置范围为(-3276.8~3276.7)");
}

void tst_RequestCycle::refusedInputSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    FakeWindow f;
    WindowHarness &h = *f.harness;
    QVERIFY(f.open());
    h.setShown(QStringLiteral("CH1"), QStringLiteral("12.3"));
    h.setShown(QStringLiteral("CH2"), QStringLiteral("4.5"));
    h.setShown(box, typed);
    h.window->setPendingCode(31);

    h.press(button);
    QVERIFY(f.fake.written(1).isEmpty());
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.at(0).text, message);
    QCOMPARE(h.shown(box), typed);
    // Nothing the user had is lost: no box blanked, the awaited code kept.
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("12.3"));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral("4.5"));
    QCOMPARE(h.window->pendingCode(), 31);
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 0);
}

void tst_RequestCycle::writeNeedsSelection_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    QTest::newRow("Command6 bt") << "Command6" << "bt";
    QTest::newRow("Command64 usart_stop") << "Command64" << "usart_stop";
    QTest::newRow("Command60 usart_PS") << "Command60" << "usart_PS";
}

void tst_RequestCycle::writeNeedsSelection()
{
    QFETCH(QString, button);
    QFETCH(QString, list);

    FakeWindow f;
    WindowHarness &h = *f.harness;
    QVERIFY(f.open());
    h.window->findChild<QComboBox *>(list)->setCurrentIndex(-1);
    h.window->setPendingCode(2);

    h.press(button);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.at(0).text, QStringLiteral("请先选择\r\n"));
    QCOMPARE(h.messages.at(0).icon, QMessageBox::NoIcon);
    QVERIFY(f.fake.written(1).isEmpty());
    QCOMPARE(h.window->pendingCode(), 2);

    // The sensor type lists need none: FF goes out for an empty one.
    h.ui.Array_type_CH1->setCurrentIndex(-1);
    h.press(QStringLiteral("Command26"));
    QCOMPARE(f.fake.written(1).size(), 1);
    QCOMPARE(f.fake.written(1).at(0).mid(0, 6), hexBytes("01 06 02 58 00 FF"));
}

QTEST_MAIN(tst_RequestCycle)
#include "tst_requestcycle.moc"
