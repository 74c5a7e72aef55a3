// The window's writes where they can do harm: address 0 reaches every module
// on the bus, a new station address may be another module's already, a
// module may acknowledge a move it does not make, and the window may be
// closed while a long action waits.
#include "commissioning.h"
#include "fakeserialio.h"
#include "linkkeeper.h"
#include "modbusmaster.h"
#include "profilefile.h"
#include "profilesession.h"
#include "simmodules.h"
#include "simprocess.h"
#include "simwindow.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Start of the question that a write to address 0 must raise. The tests match it as a prefix, so
// the text after it may vary with the write.
const QString kBroadcastQuestion = QStringLiteral("站地址 0: 总线上的所有模块都会收到这个写入");

// The send lines of the monitor that carry frame (hex, no CRC).
int sent(const WindowHarness &h, const char *frame)
{
    // The send label is part of the pattern because a module acknowledges a Modbus function 06
    // write by repeating the request. A search for the bytes alone could count the reply as a
    // second send.
    return int(h.window->monitorText().count(QStringLiteral("发送: \r\n%1").arg(QLatin1String(frame))));
}

// Every question gets the next of these choices (by text), and is kept.
void answerInTurn(WindowHarness &h, const QStringList &answers)
{
    // The hook outlives this call, so it shares ownership of the list and takes one answer from it
    // per question. The harness is held by reference and must live as long as the hook is in use.
    auto left = std::make_shared<QStringList>(answers);
    h.window->setQuestionHook([&h, left](const QString &text, const QString &title, const QStringList &choices) {
        h.questions.append({text, title, choices});
        // An exhausted list gives -1, and so does an answer that is not among the choices offered.
        return left->isEmpty() ? -1 : int(choices.indexOf(left->takeFirst()));
    });
}

// A module that acknowledges a move and stays where it was, behind the open
// window, which gives up on a reply after 300 ms.
SimEngine::Config moduleThatKeepsItsLine()
{
    SimEngine::Config c;
    c.keepLine = true;
    return c;
}

// The short timeout matters where silence is the expected result: a module that stays put does not
// answer at its new address or rate, and each such read has to run out before the test can go on.
bool openWithShortTimeout(SimWindow &s)
{
    if (!s.open())
        return false;
    s.harness->window->master()->setResponseTimeout(300ms);
    return true;
}

// Presses a write button, or writes the profile for "PROFILE".
void startWrite(WindowHarness &h, const QString &button, const QString &profile)
{
    // PROFILE is not a button but a mark in the data rows that selects applyFrom() with the file's
    // path. For the button rows the profile argument goes unused.
    if (button == QLatin1String("PROFILE"))
        h.window->commissioning()->profiles()->applyFrom(profile);
    else
        h.press(button);
}

} // namespace

// Drives the window's write buttons and the profile write against simulated modules or a fake
// port, and checks both what the user is asked and what goes out on the line. Answers must be in
// place before the write starts, because a question may be put and answered before the press
// returns. The last test runs the window in a child process instead, since the end of a program
// can only be seen from outside.
class tst_WriteSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void writeToStationZeroAsksFirst_data();
    void writeToStationZeroAsksFirst();
    void stationZeroIsAskedOncePerOpenPort();
    void garbledReplyToZeroPointsAtSeveralModules();

    void addressOfAnotherModule_data();
    void addressOfAnotherModule();

    void moduleThatDoesNotFollowIsLookedForWhereItWas_data();
    void moduleThatDoesNotFollowIsLookedForWhereItWas();
    void profileIntoAModuleThatDoesNotFollow();

    void lineLostDuringTheQuestionIsALostLine_data();
    void lineLostDuringTheQuestionIsALostLine();

    void closingDuringALongActionEndsTheProgram_data();
    void closingDuringALongActionEndsTheProgram();

private:
    // A member, so that the directory exists for the whole run and is removed with the test
    // object.
    QTemporaryDir m_settingsDir;
};

void tst_WriteSafety::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
    // without the isolated settings.
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

// Qt Test calls this before each data row as well as before each plain test, so rows do not depend
// on the order in which they run.
void tst_WriteSafety::init()
{
    resetWindowSettings();
}

void tst_WriteSafety::writeToStationZeroAsksFirst_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button"); // PROFILE: 写入配置 of a profile with an offset

    QTest::newRow("offset") << QStringList{"just1=1.5"} << "Command3";
    QTest::newRow("station address") << QStringList{"fhGPRSaddr=7"} << "Command21";
    QTest::newRow("rate") << QStringList{"bt#6"} << "Command6";
    QTest::newRow("parity") << QStringList{"usart_PS#2"} << "Command60";
    QTest::newRow("stop bits") << QStringList{"usart_stop#2"} << "Command64";
    QTest::newRow("sensor type") << QStringList{"Array_type_CH1#1"} << "Command26";
    // No inputs here: the value to write comes from the profile file.
    QTest::newRow("profile") << QStringList{} << "PROFILE";
}

void tst_WriteSafety::writeToStationZeroAsksFirst()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QTemporaryDir dir;
    const QString profile = writeTestProfile(dir, R"({"offset1": 1.5})");
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("0"));
    h.answer = LinkKeeper::cancelChoice();

    startWrite(h, button, profile);
    // Checked without a wait, so the question has to be raised before startWrite() returns.
    QCOMPARE(h.questions.size(), 1);
    QVERIFY2(h.questions.at(0).text.startsWith(kBroadcastQuestion), qPrintable(h.questions.at(0).text));
    QCOMPARE(h.questions.at(0).choices, (QStringList{LinkKeeper::writeChoice(), LinkKeeper::cancelChoice()}));
    // Leaves time for a frame sent late to reach the simulator; a count of 0 taken at once would
    // prove little.
    QTest::qWait(300);
    QCOMPARE(s.line().framesHeard(), 0);
    QVERIFY(!h.window->master()->isBusy());
    QVERIFY(h.messages.isEmpty());
}

// One consent to write at address 0 holds for as long as the port stays open. Of three writes, the
// first asks, the second goes out silently, and the third asks again because the port was closed
// and opened in between.
void tst_WriteSafety::stationZeroIsAskedOncePerOpenPort()
{
    SimWindow s;
    QVERIFY(s.open());
    WindowHarness &h = *s.harness;
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("0"));
    h.answer = LinkKeeper::writeChoice();
    // Counts by the prefix, so other questions kept in the same list do not disturb the result.
    auto broadcastQuestions = [&h] {
        return int(std::count_if(h.questions.cbegin(), h.questions.cend(),
                                 [](const CaughtQuestion &q) { return q.text.startsWith(kBroadcastQuestion); }));
    };

    QVERIFY(h.apply({"just1=1.5", "press Command3"}));
    QCOMPARE(broadcastQuestions(), 1);
    // The register holds tenths, so 1.5 is stored as 15.
    QCOMPARE(s.reg(0x01F4), quint16(15));
    QVERIFY(h.apply({"just1=-0.5", "press Command3"}));
    QCOMPARE(broadcastQuestions(), 1);
    // Negative offsets are stored in two's complement: -0.5 becomes -5, which reads as 65531 in
    // the unsigned 16-bit register.
    QCOMPARE(s.reg(0x01F4), quint16(-5));
    // Reads at 0 never ask.
    QVERIFY(h.apply({"press Command8"}));
    QCOMPARE(broadcastQuestions(), 1);

    // Another open port may have other modules behind it.
    h.window->cmdClosePort_Click();
    QVERIFY(s.open());
    QVERIFY(h.apply({"just1=0.5", "press Command3"}));
    // The count runs over the whole test: one question from the first opening and one from the
    // second.
    QCOMPARE(broadcastQuestions(), 2);
    QCOMPARE(s.reg(0x01F4), quint16(5));
}

// Modules 1, 2 and 3 all answer a read at address 0, and the mixed replies fail the CRC check. The
// monitor must then name several modules as a possible cause and mention the bus scan, while a
// read at address 2 alone succeeds and adds no further hint.
void tst_WriteSafety::garbledReplyToZeroPointsAtSeveralModules()
{
    SimModules modules({QStringLiteral("--modules"), QStringLiteral("1,2,3")});
    QVERIFY2(modules.isRunning(), qPrintable(modules.error()));
    WindowHarness h;
    QVERIFY(h.open(1, 9600));
    const QString hint = QStringLiteral("线上可能接有多个模块, 它们同时应答了地址 0 的请求");

    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("0"));
    h.press(QStringLiteral("Command8"));
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(QStringLiteral("CRC校验错误")), kLineWaitMs);
    QVERIFY2(h.window->monitorText().contains(hint), qPrintable(h.window->monitorText()));
    QVERIFY2(h.window->monitorText().contains(QStringLiteral("总线扫描...")), qPrintable(h.window->monitorText()));

    // At one module's own address the reply is whole.
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("2"));
    QVERIFY(h.apply({"press Command8"}));
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("24.5"));
    // Still the one hint from the read at 0.
    QCOMPARE(h.window->monitorText().count(hint), 1);
    QVERIFY(h.questions.isEmpty());
}

void tst_WriteSafety::addressOfAnotherModule_data()
{
    QTest::addColumn<QString>("button"); // PROFILE: a profile with offset1 0.5 and address 7
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("written"); // the address went out
    QTest::addColumn<QString>("said");

    // The button rows bring two questions, so they list two answers: first how to write, then what
    // to do about the occupied address. The profile row brings only the second one.
    QTest::newRow("followed, refused") << "Command21"
                                       << QStringList{LinkKeeper::followChoice(), LinkKeeper::cancelChoice()}
                                       << false << "设置取消: 站地址 7 上已有模块应答 (成功)";
    QTest::newRow("write only, refused") << "Command21"
                                         << QStringList{LinkKeeper::writeOnlyChoice(), LinkKeeper::cancelChoice()}
                                         << false << "设置取消: 站地址 7 上已有模块应答";
    QTest::newRow("write only, forced") << "Command21"
                                        << QStringList{LinkKeeper::writeOnlyChoice(), Commissioning::forceChoice()}
                                        << true << "接收: ";
    QTest::newRow("profile, refused") << "PROFILE" << QStringList{LinkKeeper::cancelChoice()} << false
                                      << "站地址: 失败, 未写入, 站地址 7 上已有模块应答";
}

// Modules sit at 1 and 7, and the test tries to move module 1 to 7. The window reads at 7 before
// it writes, and an answer there leads to a question whose choices are to force the write or to
// cancel it.
void tst_WriteSafety::addressOfAnotherModule()
{
    QFETCH(QString, button);
    QFETCH(QStringList, answers);
    QFETCH(bool, written);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString profile = writeTestProfile(dir, R"({"offset1": 0.5, "address": 7})");
    SimModules modules({QStringLiteral("--modules"), QStringLiteral("1,7")});
    QVERIFY2(modules.isRunning(), qPrintable(modules.error()));
    WindowHarness h;
    QVERIFY(h.open(1, 9600));
    h.window->master()->setResponseTimeout(300ms);
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    h.setShown(QStringLiteral("fhGPRSaddr"), QStringLiteral("7"));
    answerInTurn(h, answers);
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    // Connected before the write starts, so a signal that comes early is not missed.
    QSignalSpy applied(&profiles, &ProfileSession::applied);

    startWrite(h, button, profile);
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(QStringLiteral("检查: 站地址 7 上是否已有模块")),
                             kLineWaitMs);
    // The question about the occupied address comes after the read at 7, so the test waits until
    // there are as many questions as answers. Only then is the last question the one to check.
    QTRY_COMPARE_WITH_TIMEOUT(h.questions.size(), answers.size(), kLineWaitMs);
    QVERIFY2(h.questions.constLast().text.contains(QStringLiteral("站地址 7 上已有模块应答")),
             qPrintable(h.questions.constLast().text));
    QCOMPARE(h.questions.constLast().choices, (QStringList{Commissioning::forceChoice(), LinkKeeper::cancelChoice()}));
    if (button == QLatin1String("PROFILE")) {
        QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, kLineWaitMs);
        // The refused address makes the result of the whole profile false, but the offset from the
        // same file is still written and reported as such.
        QVERIFY(!applied.at(0).at(0).toBool());
        QVERIFY2(profiles.report().contains(said), qPrintable(profiles.report()));
        QVERIFY2(profiles.report().contains(QStringLiteral("通道1偏移值: 已写入")), qPrintable(profiles.report()));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(said), kLineWaitMs);
    }
    // An address write still under way would be missed by the count below, and a refused row could
    // then pass wrongly.
    QTRY_VERIFY_WITH_TIMEOUT(!h.window->master()->isBusy() && !h.window->commissioning()->linkKeeper()->isFollowing(),
                             kLineWaitMs);
    // The frame reads as station 1, function 06, register 1, value 7, which is the move itself. It
    // must go out exactly once when forced and not at all when refused.
    QCOMPARE(sent(h, "01 06 00 01 00 07"), written ? 1 : 0);

    // Refused, the module still answers at 1.
    if (!written) {
        // The box is emptied first, so the 1 checked below can only come from the reply to this
        // read.
        h.setShown(QStringLiteral("fhGPRSaddr"), QString());
        QVERIFY(h.apply({"press Command20"}));
        QCOMPARE(h.shown(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"));
    }
}

void tst_WriteSafety::moduleThatDoesNotFollowIsLookedForWhereItWas_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said");  // of the follow
    QTest::addColumn<QString>("asked"); // the next question

    // Each row changes one setting and keeps the others. The address row is looked for at station
    // 7 and then at 1, both at 9600; the rate row at 19200 and then at 9600, both at station 1.
    QTest::newRow("station address 1 to 7")
        << QStringList{"fhGPRSaddr=7"} << "Command21"
        << "跟随: 模块在 COM1 9600 8N1, 站地址 7 无应答 (超时); 在原设置 COM1 9600 8N1, 站地址 1 应答, 站地址为 1, "
           "本机已回到原设置"
        << "站地址: 1 → 7";
    QTest::newRow("rate 9600 to 19200")
        << QStringList{"bt#6"} << "Command6"
        << "跟随: 模块在 COM1 19200 8N1, 站地址 1 无应答 (超时); 在原设置 COM1 9600 8N1, 站地址 1 应答, 波特率为 "
           "9600, 本机已回到原设置"
        << "波特率: 9600 → 19200";
}

// The module acknowledges the write but stays put, so the read at the new setting times out. The
// window then goes back to the old setting, finds the module there and reports followed with
// false. Its port line and address box must be back as well, or later reads would go where nothing
// answers.
void tst_WriteSafety::moduleThatDoesNotFollowIsLookedForWhereItWas()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(QString, said);
    QFETCH(QString, asked);
    SimWindow s(moduleThatKeepsItsLine());
    QVERIFY(openWithShortTimeout(s));
    WindowHarness &h = *s.harness;
    QVERIFY(h.apply(inputs));
    h.answer = LinkKeeper::followChoice();
    LinkKeeper &keeper = *h.window->commissioning()->linkKeeper();
    QSignalSpy followed(&keeper, &LinkKeeper::followed);

    h.press(button);
    QTRY_COMPARE_WITH_TIMEOUT(followed.size(), 1, kLineWaitMs);
    QCOMPARE(followed.at(0).at(0).toBool(), false);
    QVERIFY2(h.window->monitorText().contains(said), qPrintable(h.window->monitorText()));
    QCOMPARE(h.window->portLineText(), QStringLiteral("COM1 9600 8N1"));
    QCOMPARE(h.shown(QStringLiteral("Slaveaddr")), QStringLiteral("1"));

    // The read there showed the module's value in the box; the next question
    // knows the module as it is.
    QVERIFY(h.apply(inputs));
    h.answer = LinkKeeper::cancelChoice();
    h.press(button);
    // The first question came with the first press; this is the one raised by the second.
    QCOMPARE(h.questions.size(), 2);
    QVERIFY2(h.questions.at(1).text.contains(asked), qPrintable(h.questions.at(1).text));
    // A plain read after the cancelled write shows that window and module still share the same
    // line settings.
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"), kLineWaitMs);
}

// The same silent refusal met by a profile. The report must tell a value that was written but did
// not take effect from one that was never written, and name the setting at which the module was
// found.
void tst_WriteSafety::profileIntoAModuleThatDoesNotFollow()
{
    QTemporaryDir dir;
    const QString profile = writeTestProfile(dir, R"({"offset1": 0.5, "rate": 19200})");
    SimWindow s(moduleThatKeepsItsLine());
    QVERIFY(openWithShortTimeout(s));
    WindowHarness &h = *s.harness;
    ProfileSession &profiles = *h.window->commissioning()->profiles();
    QSignalSpy applied(&profiles, &ProfileSession::applied);

    profiles.applyFrom(profile);
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, kLineWaitMs);
    QVERIFY(!applied.at(0).at(0).toBool());
    QVERIFY2(profiles.report().contains(QStringLiteral("波特率: 失败, 已写入, 但模块在新设置无应答 (超时); 在原设置 "
                                                       "COM1 9600 8N1, 站地址 1 应答, 仍为 9600")),
             qPrintable(profiles.report()));
    QCOMPARE(h.window->portLineText(), QStringLiteral("COM1 9600 8N1"));
    // The acknowledged 19200 must not be kept as the known rate, since the module still runs at
    // 9600.
    QCOMPARE(h.window->commissioning()->knownText(Commissioning::kRegRate), QStringLiteral("9600"));
}

void tst_WriteSafety::lineLostDuringTheQuestionIsALostLine_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("said");

    // The write itself, and the read at the new address before it.
    QTest::newRow("rate") << QStringList{"bt#6"} << "Command6" << "跟随: 模块未确认设置 (串口断开)";
    QTest::newRow("station address") << QStringList{"fhGPRSaddr=7"} << "Command21"
                                     << "设置取消: 无法检查站地址 7 (串口断开)";
}

// The line is lost while the question is open, and the user then chooses to follow. The request
// that comes next must end as a lost line, both in the result of the action and in the monitor,
// and not as a request that was cancelled.
void tst_WriteSafety::lineLostDuringTheQuestionIsALostLine()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, button);
    QFETCH(QString, said);
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    QVERIFY(h.open(1, 9600));
    h.setShown(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
    QVERIFY(h.apply(inputs));
    // The device goes away while the user reads the question, and stays away.
    h.window->setQuestionHook([&](const QString &, const QString &, const QStringList &choices) {
        // The port is made impossible to open before the read fails; in the other order an attempt
        // to reopen could bring the line back.
        fake.setOpenable({});
        fake.failCall(QStringLiteral("sio_read"), kSioLineLost);
        // The wait runs the event loop inside the hook, so the loss is noticed before the question
        // is answered. QVERIFY returns without a value and cannot be used in a lambda that returns
        // int, so a failure is only logged here and caught by the check after the press.
        if (!QTest::qWaitFor([&] { return h.window->master()->isReopening(); }, kLineWaitMs))
            qWarning("the line was not lost");
        return int(choices.indexOf(LinkKeeper::followChoice()));
    });

    h.press(button);
    QVERIFY(h.window->master()->isReopening());
    QTRY_VERIFY_WITH_TIMEOUT(h.window->monitorText().contains(said), kLineWaitMs);
    QVERIFY2(h.window->monitorText().contains(QStringLiteral("断开: 请求未完成, 串口的设备已断开")),
             qPrintable(h.window->monitorText()));
    QVERIFY2(!h.window->monitorText().contains(QStringLiteral("取消: 请求未完成")), qPrintable(h.window->monitorText()));
}

void tst_WriteSafety::closingDuringALongActionEndsTheProgram_data()
{
    QTest::addColumn<QString>("action"); // as closingchild takes it

    // The word is passed to the child as its first argument. The second is a file path, which is
    // filled in for apply and save and stays empty for the other actions.
    QTest::newRow("写入配置") << "apply";
    QTest::newRow("保存配置") << "save";
    QTest::newRow("读取全部") << "readall";
    QTest::newRow("a write that follows") << "follow";
    QTest::newRow("the bus scan") << "busscan";
}

void tst_WriteSafety::closingDuringALongActionEndsTheProgram()
{
    QFETCH(QString, action);
    // Silent: every action waits for its first answer until the window closes.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--silent")}), qPrintable(sim.error()));
    QTemporaryDir dir;
    QString file;
    if (action == QLatin1String("apply"))
        file = writeTestProfile(dir, R"({"offset1": 0.5, "rate": 19200})");
    else if (action == QLatin1String("save"))
        file = dir.filePath(QStringLiteral("saved.json"));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT60_PORTS"), sim.linkPath());
    // On Unix QSettings looks for its files under this directory, so the child gets its own
    // configuration, which goes away with the temporary directory.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(KT60_CLOSING_CHILD), QStringList{action, file});
    QVERIFY2(child.waitForStarted(kLineWaitMs), qPrintable(child.errorString()));
    // Ended well within this: the action's time-out alone is 8 s.
    constexpr int kEndWaitMs = 60000;
    const bool ended = child.waitForFinished(kEndWaitMs);
    // A child that hangs is killed so that its output can be collected and it does not outlive the
    // test. The flag keeps the failure for the check below.
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    // Both texts go in through one arg() call, so a place marker that happens to stand in the
    // child's output is not replaced in turn.
    QVERIFY2(ended, qPrintable(QStringLiteral("still running %1 s after the close: %2 %3")
                                   .arg(kEndWaitMs / 1000)
                                   .arg(out, err)));
    // Without this word the action might have finished before the window closed, and a clean exit
    // would say nothing about closing during a wait.
    QVERIFY2(out.contains(QStringLiteral("busy at close")), qPrintable(out + err));
    QVERIFY2(out.contains(QStringLiteral("ended")), qPrintable(out + err));
    // A question raised after the close would have nobody left to answer it.
    QVERIFY2(!out.contains(QStringLiteral("asked after close")), qPrintable(out));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// The windows of most tests here live in this process, so it needs a full application object.
QTEST_MAIN(tst_WriteSafety)
#include "tst_writesafety.moc"
