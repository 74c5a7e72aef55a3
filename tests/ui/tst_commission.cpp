/*
 * Drives the main window against simulated modules: reading all settings, the question before a
 * write that could cut the link, following a module to its new line settings, and applying a
 * profile file. SimWindow joins a WindowHarness, which presses buttons and collects messages and
 * questions, with a line on which a SimEngine answers. A test sets h.answer before the press that
 * raises a question, then compares the boxes, the monitor text and the engine's registers. Replies
 * arrive through the event loop, so results are waited for, and a fixed 300 ms is allowed where
 * nothing may be sent.
 */
#include "commissioning.h"
#include "linkkeeper.h"
#include "modbusmaster.h"
#include "profile.h"
#include "profilesession.h"
#include "readall.h"
#include "simwindow.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The settings the simulated module listens with: address, rate, parity
// index, stop-bit index.
QList<int> listening(SimLink &line)
{
    // Parity and stop bits come as list indexes, not values: 0 is none and 2 even, 0 is one stop
    // bit and 2 is two, so 9600 8N1 at station 1 reads {1, 9600, 0, 0}.
    return line.withEngine([](SimEngine &e) {
        return QList<int>{e.address(), e.rate(), e.parityIndex(), e.stopIndex()};
    });
}

// The registers a profile holds, as a module has them.
QList<int> profileRegisters(SimWindow &s, int port)
{
    // One register for each of the six settings a profile can carry; 0x0001 is the station
    // address, 0x0003 the rate as an index, and 0x01F4 and 0x01F5 are the offsets in tenths.
    QList<int> values;
    for (quint16 reg : {0x0001, 0x0003, 0x0008, 0x0009, 0x01F4, 0x01F5})
        values << s.reg(reg, port);
    return values;
}

// A short write counts as failure. The QFile closes when it goes out of scope, so the whole
// content is in the file before the path goes to applyFrom().
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Presses 读取全部 and waits until it has ended, however long a loaded machine
// takes over its nine requests; then its summary line, wherever other lines
// put it in the monitor. Empty when it did not end.
QString readAllSummary(WindowHarness &h)
{
    // Must exist before the press, or a run ending inside press() would be missed.
    QSignalSpy done(h.window->commissioning()->readAll(), &ReadAll::done);
    h.press(QStringLiteral("cmdReadAll"));
    // wait() looks only for a signal emitted from now on; isEmpty() covers a run that had already
    // ended when it was called.
    if (!done.wait(4 * kLineWaitMs) && done.isEmpty())
        return QString();
    const QStringList lines = h.window->monitorText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Backwards, so that the summary of the latest run is found, not one from an earlier run.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        if (line->startsWith(QStringLiteral("读取全部: ")))
            return *line;
    }
    return QString();
}

} // namespace

class tst_Commission : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readAllFillsEveryBox();
    void readAllSumsUpFailures();
    void readAllRefusesABadAddressBeforeAnyChange();

    void declinedWriteSendsNothing_data();
    void declinedWriteSendsNothing();
    void writesThatCannotCutTheLinkDoNotAsk_data();
    void writesThatCannotCutTheLinkDoNotAsk();
    void rateListFilledByAScanAsks();
    void followedWriteKeepsTheLink_data();
    void followedWriteKeepsTheLink();
    void writeWithoutFollowingLeavesTheWindow();

    void profileFromOneModuleIntoAnother();
    void badProfileIsRefusedBeforeAnyFrame_data();
    void badProfileIsRefusedBeforeAnyFrame();
    void incrementAcrossThreeModules();
    void incrementStopsAtTheLastStation();

private:
    // Has to live as long as the test object: the folder is deleted with it, and the settings are
    // directed into it once for all tests.
    QTemporaryDir m_settingsDir;
};

void tst_Commission::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

// Runs before each test and each data row, so that what one window stores is not there for the
// next.
void tst_Commission::init()
{
    resetWindowSettings();
}

// Puts wrong values in boxes first, since a box that already held the module's value would pass
// without having been filled.
void tst_Commission::readAllFillsEveryBox()
{
    SimWindow s(distinctModule());
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    for (const char *box : {"CH1", "CH2", "just1", "just2", "random_ID", "fhGPRSaddr", "NtcTemp"})
        h.setShown(QLatin1String(box), QStringLiteral("99"));
    // Index 0 is 300, while the module has 9600; the two sensor types are likewise set to what the
    // module does not have.
    h.ui.bt->setCurrentIndex(0);
    h.ui.Array_type_CH1->setCurrentIndex(0);
    h.ui.Array_type_CH2->setCurrentIndex(1);
    h.window->setMonitorText(QString());

    const QString summary = readAllSummary(h);

    const QList<QPair<const char *, const char *>> expected = {
        {"CH1", "24.7"},      {"CH2", "19.1"},      {"just1", "1.2"},       {"just2", "-0.7"},
        {"random_ID", "14972"}, {"fhGPRSaddr", "1"}, {"bt", "9600"},        {"usart_PS", "EVEN"},
        {"usart_stop", "2.0"}, {"NtcTemp", "31.2"},  {"Array_type_CH1", "PT1000"},
        {"Array_type_CH2", "PT100"},
    };
    for (const auto &[name, value] : expected)
        QCOMPARE(h.shown(QLatin1String(name)), QLatin1String(value));
    QCOMPARE(summary, QStringLiteral("读取全部: 9 项全部成功"));
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), ReadAll::buttons().size());
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), ReadAll::buttons().size());
    QVERIFY2(h.ui.random_ID->toolTip().contains(QStringLiteral("0x3A7C")),
             qPrintable(h.ui.random_ID->toolTip()));
    QVERIFY(h.ui.cmdReadAll->isEnabled());
    QVERIFY(h.messages.isEmpty());
}

// With forcedException the module answers each request, but with an exception. The count of 9
// failures shows that the run goes on after a failed item instead of stopping at the first.
void tst_Commission::readAllSumsUpFailures()
{
    SimEngine::Config c = distinctModule();
    c.forcedException = SimEngine::kIllegalAddress;
    SimWindow s(c);
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.setShown(QStringLiteral("CH1"), QStringLiteral("99"));

    const QString summary = readAllSummary(h);
    QVERIFY2(summary.startsWith(QStringLiteral("读取全部: 0 项成功, 9 项失败: ")), qPrintable(summary));
    QVERIFY2(summary.contains(QStringLiteral("波特率 (异常 非法数据地址)")), qPrintable(summary));
    // A box whose read failed keeps its blank, as after its own button.
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral(" "));
    QVERIFY(h.ui.cmdReadAll->isEnabled());
}

// 256 does not fit the single address byte of a frame. The refusal has to come before the boxes
// are blanked, so CH1 keeps 12.3.
void tst_Commission::readAllRefusesABadAddressBeforeAnyChange()
{
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.setShown(QStringLiteral("CH1"), QStringLiteral("12.3"));
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("256"));

    h.press(QStringLiteral("cmdReadAll"));
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages.at(0).text.contains(QStringLiteral("站地址")));
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("12.3"));
    // Nothing is queued or under way, so the frame count of 0 is not just one taken too early.
    QCOMPARE(h.window->master()->waiting(), 0);
    QVERIFY(!h.window->master()->isBusy());
    QCOMPARE(s.line().framesHeard(), 0);
}

// The inputs are steps for WindowHarness::apply(): name=text fills a box, name#index picks a list
// entry and press name presses a button. A setting read before the change gives the question its
// old value; without a read it says 未读取.
void tst_Commission::declinedWriteSendsNothing_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("asked"); // pieces of the question's text
    QTest::addColumn<bool>("followable");

    QTest::newRow("station address never read")
        << QStringList{"fhGPRSaddr=7"} << "Command21" << QStringList{"站地址: 未读取 → 7"} << true;
    QTest::newRow("station address after a read")
        << QStringList{"press Command20", "fhGPRSaddr=7"} << "Command21" << QStringList{"站地址: 1 → 7"} << true;
    QTest::newRow("rate after a read")
        << QStringList{"press Command7", "bt#6"} << "Command6" << QStringList{"波特率: 9600 → 19200"} << true;
    QTest::newRow("rate never read")
        << QStringList{"bt#0"} << "Command6" << QStringList{"波特率: 未读取 → 300", "波特率列表的值不是从模块读来的"} << true;
    // The port cannot be opened at 56000, so the window could not go with the module and following
    // is not offered.
    QTest::newRow("rate the port cannot take")
        << QStringList{"bt#9"} << "Command6" << QStringList{"波特率: 未读取 → 56000", "无法跟随"} << false;
    QTest::newRow("parity") << QStringList{"press Command55", "usart_PS#0"} << "Command60"
                            << QStringList{"校验: EVEN → NONE"} << true;
    QTest::newRow("stop bits 1.5") << QStringList{"usart_stop#1"} << "Command64"
                                   << QStringList{"停止位: 未读取 → 1.5", "无法跟随"} << false;
    // The read supplies the old value PT1000, while the box itself was filled by the reset. The
    // sensor type has no part in the link, hence there is nothing to follow.
    QTest::newRow("sensor type after a reset")
        << QStringList{"press Command11", "press Command10"} << "Command26"
        << QStringList{"通道1传感器类型: PT1000 → PT100", "来自自动查找或 Reset"} << false;
    QTest::newRow("both sensor types never read")
        << QStringList{"Array_type_CH1#1", "Array_type_CH2#1"} << "Command15"
        << QStringList{"通道1传感器类型: 未读取 → PT1000", "通道2传感器类型: 未读取 → PT1000"} << false;
}

// Cancels the question, then shows that the frames heard, the module's settings and the monitor
// are all unchanged. The wait of 300 ms catches a frame sent late.
void tst_Commission::declinedWriteSendsNothing()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(QStringList, asked);
    QFETCH(bool, followable);

    SimWindow s(distinctModule());
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    h.answer = LinkKeeper::cancelChoice();
    // Taken after the inputs, as the reads among them send frames of their own.
    const int heard = s.line().framesHeard();
    const QList<int> before = listening(s.line());
    const QString monitor = h.window->monitorText();

    h.press(button);
    QCOMPARE(h.questions.size(), 1);
    for (const QString &piece : asked)
        QVERIFY2(h.questions.at(0).text.contains(piece), qPrintable(h.questions.at(0).text));
    QCOMPARE(h.questions.at(0).choices.contains(LinkKeeper::followChoice()), followable);
    QCOMPARE(h.questions.at(0).choices.constLast(), LinkKeeper::cancelChoice());
    QVERIFY(!h.window->master()->isBusy());
    // Nothing has gone out, and nothing goes out later.
    QTest::qWait(300);
    QCOMPARE(s.line().framesHeard(), heard);
    QCOMPARE(listening(s.line()), before);
    QCOMPARE(h.window->monitorText(), monitor);
    QVERIFY(h.messages.isEmpty());
}

// Rows whose write goes out without a question: an offset, or a sensor type that was read, does
// not touch the line, and an address or rate equal to the one read changes nothing.
void tst_Commission::writesThatCannotCutTheLinkDoNotAsk_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");

    // -1.5 is sent as tenths in two's complement: -15 is 0xFFF1.
    QTest::newRow("offset") << QStringList{"just1=-1.5"} << "Command3" << 0x01F4 << 0xFFF1;
    QTest::newRow("sensor type read, then changed")
        << QStringList{"press Command27", "Array_type_CH1#0"} << "Command26" << 0x0258 << 0;
    QTest::newRow("the station address it has")
        << QStringList{"press Command20", "fhGPRSaddr=1"} << "Command21" << 0x0001 << 1;
    // 9600 has index 5 in the rate list, and the register takes the index.
    QTest::newRow("the rate it has") << QStringList{"press Command7"} << "Command6" << 0x0003 << 5;
}

void tst_Commission::writesThatCannotCutTheLinkDoNotAsk()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(int, reg);
    QFETCH(int, value);

    SimWindow s(distinctModule());
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    const int received = h.monitorCount(QStringLiteral("接收: "));

    h.press(button);
    // The write has been answered once one more reply is in the monitor; before that the register
    // may still hold its old value.
    QTRY_COMPARE_WITH_TIMEOUT(h.monitorCount(QStringLiteral("接收: ")), received + 1, kLineWaitMs);
    QVERIFY(h.questions.isEmpty());
    QCOMPARE(int(s.reg(quint16(reg))), value);
}

// A scan leaves its own value in the rate list, 300, which looks like a setting but was not read
// from the module. Writing it must ask, and cancelling must leave the module at 9600.
void tst_Commission::rateListFilledByAScanAsks()
{
    SimWindow s(distinctModule());
    WindowHarness &h = *s.harness;
    h.press(QStringLiteral("cmdScan"));
    QCOMPARE(h.shown(QStringLiteral("bt")), QStringLiteral("300"));
    // The scan owns the port: 读取全部 waits with the read buttons.
    QVERIFY(!h.ui.cmdReadAll->isEnabled());
    constexpr int kScanWaitMs = 60000;
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(QStringLiteral("检测完成!")), kScanWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.window->isScanning(), kLineWaitMs);
    QVERIFY(h.ui.cmdReadAll->isEnabled());
    // Found or not, the scan leaves the port closed and 300 in the rate list.
    QCOMPARE(h.shown(QStringLiteral("bt")), QStringLiteral("300"));
    QVERIFY(h.open(1, 9600));
    h.answer = LinkKeeper::cancelChoice();
    // Counted after the scan, whose own tries may have been heard.
    const int heard = s.line().framesHeard();

    h.press(QStringLiteral("Command6"));
    QCOMPARE(h.questions.size(), 1);
    QVERIFY2(h.questions.at(0).text.contains(QStringLiteral("波特率: 未读取 → 300")),
             qPrintable(h.questions.at(0).text));
    QVERIFY2(h.questions.at(0).text.contains(QStringLiteral("来自自动查找或 Reset")),
             qPrintable(h.questions.at(0).text));
    QTest::qWait(300);
    QCOMPARE(s.line().framesHeard(), heard);
    QCOMPARE(s.line().withEngine([](SimEngine &e) { return e.rate(); }), 9600);
}

// Each row changes one line setting and leaves the other three, so a follow that loses one of them
// shows up in the module's values or in the window's line.
void tst_Commission::followedWriteKeepsTheLink_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("listening"); // address, rate, parity, stop
    QTest::addColumn<QString>("line");         // the window's line afterwards

    QTest::newRow("station address 1 to 7") << QStringList{"fhGPRSaddr=7"} << "Command21"
                                            << QList<int>{7, 9600, 0, 0} << "COM1 9600 8N1, 站地址 7";
    QTest::newRow("rate 9600 to 19200") << QStringList{"press Command7", "bt#6"} << "Command6"
                                        << QList<int>{1, 19200, 0, 0} << "COM1 19200 8N1, 站地址 1";
    QTest::newRow("rate 9600 to 1200") << QStringList{"bt#2"} << "Command6"
                                       << QList<int>{1, 1200, 0, 0} << "COM1 1200 8N1, 站地址 1";
    QTest::newRow("parity none to even") << QStringList{"usart_PS#2"} << "Command60"
                                         << QList<int>{1, 9600, 2, 0} << "COM1 9600 8E1, 站地址 1";
    QTest::newRow("stop bits 1 to 2") << QStringList{"usart_stop#2"} << "Command64"
                                      << QList<int>{1, 9600, 0, 2} << "COM1 9600 8N2, 站地址 1";
}

void tst_Commission::followedWriteKeepsTheLink()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    // Hides the function of the same name; the comparison below has to call it as ::listening().
    QFETCH(QList<int>, listening);
    QFETCH(QString, line);

    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    h.answer = LinkKeeper::followChoice();

    h.press(button);
    QCOMPARE(h.questions.size(), 1);
    const QString followed = QStringLiteral("跟随: 模块在 %1 应答").arg(line);
    // This line reports that the module has answered on the new settings, so the engine is looked
    // at after it.
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(followed), kLineWaitMs);
    QCOMPARE(::listening(s.line()), listening);
    QVERIFY(h.messages.isEmpty());

    // The next read answers.
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"), kLineWaitMs);
}

// The write-only choice changes the module to 19200 and leaves the window at 9600, which ends the
// link.
void tst_Commission::writeWithoutFollowingLeavesTheWindow()
{
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.window->master()->setResponseTimeout(300ms);
    h.setShown(QStringLiteral("bt"), QStringLiteral("19200"));
    h.answer = LinkKeeper::writeOnlyChoice();

    h.press(QStringLiteral("Command6"));
    QTRY_COMPARE_WITH_TIMEOUT(s.line().withEngine([](SimEngine &e) { return e.rate(); }), 19200, kLineWaitMs);
    // The exchange of the write has to be over, by reply or timeout, before the next press.
    QTRY_VERIFY_WITH_TIMEOUT(!h.window->master()->isBusy(), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("Combt")), QStringLiteral("9600"));
    QVERIFY(!h.window->monitorText().contains(QStringLiteral("跟随: ")));

    // The module no longer hears the window.
    h.press(QStringLiteral("Command8"));
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(QStringLiteral("超时: ")), kLineWaitMs);
}

// Copies the settings of the module on port 1 to the one on port 2 by way of a file. The two
// differ in all six settings, so all six have to be written, and applying the file again finds all
// six equal.
void tst_Commission::profileFromOneModuleIntoAnother()
{
    SimEngine::Config from = distinctModule();
    from.address = 3;
    from.rateIndex = 6; // 19200
    from.offset1 = -15;
    from.offset2 = 127;
    SimWindow s(QList<SimEngine::Config>{from, SimEngine::Config{}});
    WindowHarness &h = *s.harness;
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("row.json"));

    // Nothing read yet: saving reads the settings first.
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("3"));
    // The window has to speak as the first module listens: station 3, 19200, even parity, two stop
    // bits.
    h.ui.Parity->setCurrentIndex(2);
    h.ui.StopBit->setCurrentIndex(1);
    QVERIFY(s.open(19200, 1));
    QSignalSpy saved(&profiles, &ProfileSession::saved);
    profiles.saveTo(path);
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, kLineWaitMs);
    QCOMPARE(saved.at(0).at(0).toBool(), true);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ProfileReading reading = readProfile(file.readAll());
    QVERIFY2(reading.ok, qPrintable(reading.error));
    QCOMPARE(reading.profile.id, 0x3A7C);
    QCOMPARE(reading.profile.settings.size(), Profile::settingNames().size());
    QCOMPARE(h.shown(QStringLiteral("random_ID")), QStringLiteral("14972"));

    // The port is closed and the window set back to station 1 and 8N1, where the second module
    // listens. Without that the requests of applyFrom() would go unanswered.
    h.window->cmdClosePort_Click();
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    h.ui.Parity->setCurrentIndex(0);
    h.ui.StopBit->setCurrentIndex(0);
    QVERIFY(s.open(9600, 2));
    QSignalSpy applied(&profiles, &ProfileSession::applied);
    profiles.applyFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, kLineWaitMs);
    QVERIFY2(applied.at(0).at(0).toBool(), qPrintable(profiles.report()));
    QCOMPARE(profileRegisters(s, 2), profileRegisters(s, 1));
    QCOMPARE(listening(s.line(2)), listening(s.line(1)));
    const QString report = profiles.report();
    QVERIFY2(report.contains(QStringLiteral("已写入 6 项, 已相同 0 项, 失败 0 项")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("通道1偏移值: 已写入 (0 → -1.5)")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("波特率: 已写入 (9600 → 19200)")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("站地址: 已写入 (1 → 3)")), qPrintable(report));
    // The window has followed the module.
    QCOMPARE(h.shown(QStringLiteral("Slaveaddr")), QStringLiteral("3"));
    QCOMPARE(h.window->portLineText(), QStringLiteral("COM2 19200 8E2"));

    // Written again, everything is already equal and nothing is written.
    const int sent = h.monitorCount(QStringLiteral("发送: "));
    profiles.applyFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 2, kLineWaitMs);
    QVERIFY(applied.at(1).at(0).toBool());
    QVERIFY2(profiles.report().contains(QStringLiteral("已写入 0 项, 已相同 6 项, 失败 0 项")),
             qPrintable(profiles.report()));
    // Six reads, one for each setting, and no write.
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), sent + 6);
    QCOMPARE(h.messages.size(), 2);

    // The next read answers, with the new offset in it.
    h.press(QStringLiteral("Command8"));
    // 23.5 with the offset -1.5 gives 22.
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH1")), QStringLiteral("22"), kLineWaitMs);
}

void tst_Commission::badProfileIsRefusedBeforeAnyFrame_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no such file
    QTest::addColumn<QString>("named");   // in the message

    // Stays open at the end: each row that uses it closes the settings and the outer object with
    // its last two braces.
    const QByteArray head = R"({"format":"kt60-profile","version":1,"id":1,"settings":)";
    QTest::newRow("no such file") << QByteArray() << "无法读取";
    QTest::newRow("not JSON") << QByteArray(R"({"format": "kt60-profile", )") << "(整个文件)";
    QTest::newRow("version 2") << QByteArray(R"({"format":"kt60-profile","version":2,"id":1,"settings":{"stop":1}})")
                               << "version";
    QTest::newRow("offset 99") << head + R"({"offset1": 99}})" << "settings.offset1";
    // offset1 is valid here and in the row for stop bits 1.5: one bad setting refuses the whole
    // file, and the good one beside it is not written.
    QTest::newRow("rate 12345") << head + R"({"offset1": 1, "rate": 12345}})" << "settings.rate";
    // 0 is the broadcast address in Modbus, not a station of its own.
    QTest::newRow("address 0") << head + R"({"address": 0}})" << "settings.address";
    QTest::newRow("parity mark") << head + R"({"parity": "mark"}})" << "settings.parity";
    QTest::newRow("stop bits 1.5") << head + R"({"offset1": 1, "stop": 1.5}})" << "settings.stop";
    QTest::newRow("a reading is no setting") << head + R"({"ch1": 20}})" << "settings.ch1";
}

void tst_Commission::badProfileIsRefusedBeforeAnyFrame()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, named);

    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("bad.json"));
    if (!json.isEmpty())
        QVERIFY(writeFile(path, json));
    const QString monitor = h.window->monitorText();
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    QSignalSpy applied(&profiles, &ProfileSession::applied);

    profiles.applyFrom(path);
    QCOMPARE(applied.size(), 1);
    QCOMPARE(applied.at(0).at(0).toBool(), false);
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages.at(0).text.contains(named), qPrintable(h.messages.at(0).text));
    QVERIFY(!profiles.isBusy());
    QVERIFY(!h.window->master()->isBusy());
    QTest::qWait(300);
    // Zero, as not even a read goes out to compare the module with the file.
    QCOMPARE(s.line().framesHeard(), 0);
    QCOMPARE(h.window->monitorText(), monitor);
}

// Applies one file to three modules in a row, each starting at station 1 and 9600. Increment mode
// adds one to the address for each module done, so 10 in the file gives 10, 11 and 12.
void tst_Commission::incrementAcrossThreeModules()
{
    SimWindow s;
    WindowHarness &h = *s.harness;
    QVERIFY(s.open(9600));
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("row.json"));
    // The id 4660 belongs to none of the three modules, and applying succeeds all the same.
    QVERIFY(writeFile(path, R"({"format": "kt60-profile", "version": 1, "id": 4660,
        "settings": {"address": 10, "rate": 19200, "parity": "even", "stop": 2,
                     "offset1": 0.5, "offset2": -0.3}})"));
    h.window->commissioning()->profiles()->incrementAction()->trigger();
    QVERIFY(profiles.increment());
    QSignalSpy applied(&profiles, &ProfileSession::applied);

    for (int module = 0; module < 3; ++module) {
        // The next new module, as it comes: station 1 at 9600.
        SimEngine::Config fresh;
        fresh.hardwareId = quint16(0x100 + module);
        // Replaces the module on the open line, as when the next one is plugged in; the test does
        // not reopen the port between modules.
        s.line().withEngine([&fresh](SimEngine &e) { e = SimEngine(fresh); });

        profiles.applyFrom(path);
        QTRY_COMPARE_WITH_TIMEOUT(applied.size(), module + 1, kLineWaitMs);
        QVERIFY2(applied.constLast().at(0).toBool(), qPrintable(profiles.report()));
        QCOMPARE(listening(s.line()), (QList<int>{10 + module, 19200, 2, 2}));
        QCOMPARE(s.reg(0x01F4), quint16(5));
        // -0.3 in tenths, stored as 0xFFFD.
        QCOMPARE(s.reg(0x01F5), quint16(-3));
        QCOMPARE(profiles.modulesDone(), module + 1);
        QVERIFY2(profiles.report().contains(QStringLiteral("已完成 %1 个模块").arg(module + 1)),
                 qPrintable(profiles.report()));
        // Back where the next new module answers.
        QCOMPARE(h.shown(QStringLiteral("Slaveaddr")), QStringLiteral("1"));
        QCOMPARE(h.window->portLineText(), QStringLiteral("COM1 9600 8N1"));
    }
    QCOMPARE(h.messages.size(), 3);
}

// 247 is the highest station address in Modbus. The first module takes it; for the second the
// address would be 248, and the file is refused before a frame goes out.
void tst_Commission::incrementStopsAtTheLastStation()
{
    SimWindow s;
    WindowHarness &h = *s.harness;
    QVERIFY(s.open(9600));
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("last.json"));
    QVERIFY(writeFile(path, R"({"format": "kt60-profile", "version": 1, "id": 1,
        "settings": {"address": 247, "offset1": 0.5}})"));
    profiles.setIncrement(true);
    QVERIFY(profiles.incrementAction()->isChecked());
    QSignalSpy applied(&profiles, &ProfileSession::applied);

    profiles.applyFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, kLineWaitMs);
    QVERIFY2(applied.at(0).at(0).toBool(), qPrintable(profiles.report()));
    QCOMPARE(s.reg(0x0001), quint16(247));

    s.line().withEngine([](SimEngine &e) { e = SimEngine(SimEngine::Config{}); });
    const int heard = s.line().framesHeard();
    profiles.applyFrom(path);
    QCOMPARE(applied.size(), 2);
    QCOMPARE(applied.at(1).at(0).toBool(), false);
    QVERIFY2(h.messages.constLast().text.contains(QStringLiteral("settings.address")),
             qPrintable(h.messages.constLast().text));
    QTest::qWait(300);
    QCOMPARE(s.line().framesHeard(), heard);
    QCOMPARE(s.reg(0x0001), quint16(1));
    // The refused module does not count as done.
    QCOMPARE(profiles.modulesDone(), 1);
}

QTEST_MAIN(tst_Commission)
#include "tst_commission.moc"
