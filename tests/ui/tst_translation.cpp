/*
 * Builds the application's windows over a fake serial port, collects the texts they show, and
 * checks them for Chinese characters in English, for texts wider than their controls and for
 * messages that mix languages. One group of helpers turns a widget tree into (place, text) pairs
 * and filters those; another measures texts against the room their style leaves. Both return
 * readable lines, which a failed check prints. The interface language is shared by the whole
 * process: it goes back to English before every test and data row, and a test that needs another
 * one installs it before it builds its window.
 */
#include "fakeserialio.h"
#include "frmsplash.h"
#include "languagemenu.h"
#include "commissioning.h"
#include "modbusmaster.h"
#include "module1.h"
#include "profilesession.h"
#include "toolkit.h"
#include "uilanguage.h"
#include "usertexts.h"
#include "watchtools.h"
#include "windowharness.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QToolButton>

namespace {

// One text a person can see (or get as a hint), and where.
struct Shown {
    // The object or class name, with a role such as " entry hint" added where a widget has several
    // texts.
    QString where;
    QString text;
};

// Falls back to the class name, so that a finding in a widget without an object name still says
// what kind of widget it is.
QString nameOf(const QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                     : o->objectName();
}

// Takes the title, then the text and hint of each entry. A submenu gives just its entry here;
// shownTexts meets it as a widget of its own if it is a child in the tree. QAction returns its
// text as the hint when none was set, so a bad entry may be listed twice.
void addMenu(QList<Shown> &out, const QMenu *menu)
{
    // The language entry reads the same in both languages, on purpose.
    if (qobject_cast<const LanguageMenu *>(menu))
        return;
    out.append({nameOf(menu), menu->title()});
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
        // The parent menu's entry for the language menu carries that menu's title, so it must be
        // left out here as well. Entries without a submenu give a null cast and go on.
        if (qobject_cast<const LanguageMenu *>(action->menu()))
            continue;
        out.append({nameOf(menu) + QStringLiteral(" entry"), action->text()});
        out.append({nameOf(menu) + QStringLiteral(" entry hint"), action->toolTip()});
    }
}

// Every text of top and of the widgets in it, hints and list entries
// included; the widgets are those present now, whatever made them.
QList<Shown> shownTexts(QWidget *top)
{
    QList<Shown> out;
    out.append({QStringLiteral("window title"), top->windowTitle()});
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    // findChildren returns descendants alone; without this the hint and text of top itself would
    // be missed.
    widgets.prepend(top);
    for (QWidget *w : std::as_const(widgets)) {
        const QString name = nameOf(w);
        out.append({name + QStringLiteral(" hint"), w->toolTip()});
        // A widget takes the first branch that matches its class; one of a class not named here
        // adds no more than its hint.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            out.append({name, b->text()});
        else if (auto *l = qobject_cast<QLabel *>(w))
            out.append({name, l->text()});
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            out.append({name, g->title()});
        else if (auto *e = qobject_cast<QLineEdit *>(w))
            out.append({name, e->text() + e->placeholderText()});
        else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
            out.append({name, m->toPlainText()});
        else if (auto *menu = qobject_cast<QMenu *>(w))
            addMenu(out, menu);
        if (auto *c = qobject_cast<QComboBox *>(w)) {
            out.append({name, c->currentText()});
            out.append({name + QStringLiteral(" placeholder"), c->placeholderText()});
            // The whole list is read, since a text left over in a closed list would not show in
            // currentText. An entry without a hint gives an invalid variant, which becomes an
            // empty string.
            for (int i = 0; i < c->count(); ++i) {
                out.append({name + QStringLiteral(" entry"), c->itemText(i)});
                out.append({name + QStringLiteral(" entry hint"),
                            c->itemData(i, Qt::ToolTipRole).toString()});
            }
        }
    }
    return out;
}

// Returns "where: text" for each match, so an empty list means that nothing was found. Empty texts
// never match and need no filter before.
QStringList chineseIn(const QList<Shown> &texts)
{
    // Besides the Han characters this covers CJK punctuation and the full-width forms: a lone "。"
    // (U+3002) or "，" (U+FF0C) counts as a leftover. Signs such as "●" (U+25CF) lie outside the
    // ranges and may stay in English texts.
    static const QRegularExpression han(QStringLiteral("[\\p{Han}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}]"));
    QStringList found;
    for (const Shown &s : texts) {
        if (s.text.contains(han))
            found << s.where + QStringLiteral(": ") + s.text;
    }
    return found;
}

// The room a control gives its text, as its style lays it out.
int textRoom(QWidget *w)
{
    // Push buttons alone take this branch; check boxes and other buttons end at the contents
    // rectangle below.
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        // initFrom copies the widget's rectangle, state and font metrics; the style would
        // otherwise compute from an empty rectangle.
        opt.initFrom(b);
        opt.text = b->text();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    }
    if (auto *t = qobject_cast<QToolButton *>(w)) {
        // The menu arrow takes its part of an instant-popup button.
        const int arrow = t->menu() ? t->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, t) : 0;
        const int frame = t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, t);
        // The frame counts on both sides: a button 80 px wide with a 12 px arrow and a 2 px frame
        // leaves 80 - 12 - 4 = 64 px.
        return t->width() - arrow - 2 * frame;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        // Both flags are set by hand because initFrom fills in just what all widgets share, while
        // a style may place the edit field by them.
        opt.editable = c->isEditable();
        opt.frame = c->hasFrame();
        return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
    }
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        // The style places the caption and gives it some room beside the text.
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        opt.textAlignment = g->alignment();
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
        // The caption's own padding is taken off, not its text. In a box 200 px wide with the
        // label at x = 8, 66 px wide around a text of 60 px, the room is 200 - 8 - 6 = 186 px.
        return g->width() - label.x() - (label.width() - QFontMetrics(g->font()).horizontalAdvance(opt.text));
    }
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        // With a width of 100 and a frame of 2 this gives 100 - 4 - 4 = 92 px.
        return e->width() - 2 * frame - 4;
    }
    return w->contentsRect().width();
}

// Texts wider than their controls; hidden controls count too, for whoever
// shows them.
QStringList clippedIn(QWidget *top)
{
    // Measures the descendants of top, not top itself. Classes without a branch below, such as the
    // plain text edit, are passed over.
    QStringList clipped;
    const QList<QWidget *> widgets = top->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QStringList texts;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w)) {
            // One line's width says nothing about these labels: wrapped text breaks to fit, rich
            // text would be measured with its tags, and a pixmap is no text.
            if (l->wordWrap() || Qt::mightBeRichText(l->text()) || !l->pixmap().isNull())
                continue;
            // Lines are measured one by one; as a single string, a label of two short lines would
            // count as one long line.
            texts << l->text().split(QLatin1Char('\n'));
        } else if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        else if (auto *c = qobject_cast<QComboBox *>(w)) {
            // An entry may become the current text at any time, so each must fit and not just the
            // one chosen now.
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
            texts << c->currentText() << c->placeholderText();
        } else if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->text() << e->placeholderText();
        else
            continue;
        const QFontMetrics metrics(w->font());
        const int room = textRoom(w);
        // A text that fills the room exactly passes: 60 px in 60 px is fine, 61 px is reported.
        for (const QString &text : std::as_const(texts)) {
            const int needs = metrics.horizontalAdvance(text);
            if (needs > room)
                clipped << QStringLiteral("%1 \"%2\": %3 px in %4 px").arg(nameOf(w), text).arg(needs).arg(room);
        }
    }
    return clipped;
}

} // namespace

// The windows in English: no Chinese left, nothing clipped; Qt's own texts
// in Chinese when the windows are.
class tst_Translation : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared. Those ending in _data are no tests; they fill
    // the table for the slot of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mainWindowHasNoChineseLeft();
    void messagesHaveNoChineseLeft();
    void splashHasNoChineseLeft();
    void recordingSaysItInEnglish();
    void eachLanguageWhole_data();
    void eachLanguageWhole();
    void nothingClipped_data();
    void nothingClipped();
    void qtsOwnButtonsFollowTheLanguage();
    void languageChoiceCountsFromTheNextStart();

private:
    // Must outlive the windows of all tests; the folder is removed when the test object is
    // destroyed.
    QTemporaryDir m_settingsDir;
};

// If a check fails here, Qt Test runs none of the tests, so none goes on without the settings
// folder.
void tst_Translation::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

// Runs before every test and every data row, so a language installed by one test does not reach
// the next. When the install fails, the test is not run.
void tst_Translation::init()
{
    QVERIFY(UiLanguage::install(QLatin1String(UiLanguage::kEnglish)));
    qputenv("KT60_PORTS", "/dev/ttyUSB0,/dev/ttyUSB1,/dev/ttyS0");
}

// Runs once after the last test, so the variable stays set between tests and init simply writes it
// again.
void tst_Translation::cleanupTestCase()
{
    UiLanguage::install(QLatin1String(UiLanguage::kChinese));
    qunsetenv("KT60_PORTS");
}

void tst_Translation::mainWindowHasNoChineseLeft()
{
    FakeSerialIo fake;
    fake.setOpenable({1, 3});
    // A module that answers every read with one register of 23.5.
    fake.onWrite = [&fake](qint32 port, const QByteArray &frame) {
        // Byte 1 of a Modbus RTU frame is the function code, 3 being a register read; the size
        // check keeps at(1) within the frame. In the reply, 00 EB is 235, shown in tenths as 23.5.
        if (frame.size() >= 2 && frame.at(1) == 0x03)
            fake.queueRead(port, hexBytes("01 03 02 00 EB F8 0B"));
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("KT60 Tool ")));

    // Some life in the monitor: a read with its reply.
    QVERIFY(h.open(1, 9600));
    // Must match the station address in the fake reply, its first byte 01.
    ui.Slaveaddr->setText(QStringLiteral("1"));
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kLineWaitMs);
    // The request in full: station 1, function 3, register 0x0028, one register, then the CRC.
    QVERIFY2(w.monitorText().contains(QStringLiteral("Sent: \r\n01 03 00 28 00 01 04 02")),
             qPrintable(w.monitorText()));
    QVERIFY(w.monitorText().contains(QStringLiteral("Received: \r\n")));

    // Collected last, so that the monitor's log and the value just read are among the texts
    // checked.
    const QStringList chinese = chineseIn(shownTexts(&w));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

void tst_Translation::messagesHaveNoChineseLeft()
{
    FakeSerialIo fake;
    // With no port to open, loading the window already gives the first message, at index 0; the
    // four actions below add one each.
    fake.setOpenable({});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    // No port at load, a read with the port closed, a list write with no
    // choice, a refused address, the about box.
    h.press(QStringLiteral("Command8"));
    h.press(QStringLiteral("Command6"));
    // Above 247, the highest station address Modbus allows.
    ui.Slaveaddr->setText(QStringLiteral("300"));
    h.press(QStringLiteral("Command9"));
    h.toolsEntry(QStringLiteral("About"))->trigger();
    // Checked before the indexed reads below, which need the messages to be there.
    QCOMPARE(h.messages.size(), 5);
    QCOMPARE(h.messages.at(0).text, QStringLiteral("No serial port found!"));
    QCOMPARE(h.messages.at(0).title, QStringLiteral("Warning"));
    QCOMPARE(h.messages.at(1).text, QStringLiteral("The port is not open!"));
    QList<Shown> texts;
    for (const CaughtMessage &m : std::as_const(h.messages))
        texts << Shown{QStringLiteral("message"), m.text} << Shown{QStringLiteral("title"), m.title};

    // The box itself, as the window shows it.
    const std::unique_ptr<QMessageBox> box(
        makeMessageBox(&w, h.messages.at(0).text, h.messages.at(0).title, QMessageBox::Information));
    // The harness keeps just text and title of a message, so a real box is built to reach its
    // buttons too.
    texts << shownTexts(box.get());
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    const QStringList chinese = chineseIn(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

void tst_Translation::splashHasNoChineseLeft()
{
    // Set before the splash is built. The empty hook below makes the splash's call to it do
    // nothing.
    Module1::SplashTimerOn = false;
    frmSplash splash;
    splash.showMainHook = [] {};
    QVERIFY(splash.Label1->text().startsWith(QStringLiteral("KT60 ")));
    const QStringList chinese = chineseIn(shownTexts(&splash));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

// The recording on the status line and in the monitor, as an English user
// sees it.
void tst_Translation::recordingSaysItInEnglish()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    fake.onWrite = [&fake](qint32 port, const QByteArray &frame) {
        // Two registers this time, as a poll of the continuous reading asks for both channels: 00
        // EB is 23.5 and 00 C6 is 19.8.
        if (frame.size() >= 2 && frame.at(1) == 0x03)
            fake.queueRead(port, hexBytes("01 03 04 00 EB 00 C6 5A 7C"));
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    QVERIFY(h.open(1, 9600));
    h.ui.Slaveaddr->setText(QStringLiteral("1"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.csv"));
    WatchTools &t = *w.watchTools();
    // Starts the continuous reading as well; no button is pressed for it, yet the rows awaited
    // below come in.
    QVERIFY(t.startRecording(path));
    QTRY_VERIFY_WITH_TIMEOUT(t.recorder().rows() >= 2, kLineWaitMs);
    // Copied right after the wait. No events run before the comparison, so rows() still equals the
    // count in the text. The copy also serves the check at the end, when the label no longer shows
    // the recording.
    const QString status = h.ui.lblLinkStatus->text();
    QVERIFY2(status.startsWith(QStringLiteral("● Recording: rec.csv, %1 rows | COM1").arg(t.recorder().rows())),
             qPrintable(status));
    QVERIFY(w.monitorText().contains(QStringLiteral("Recording: started into %1\r\n").arg(path)));
    h.toolsEntry(QStringLiteral("Stop recording"))->trigger();
    QVERIFY(w.monitorText().contains(
        QStringLiteral("Recording: stopped, %1, %2 rows in all\r\n").arg(path).arg(t.recorder().rows())));
    QList<Shown> texts = shownTexts(&w);
    texts << Shown{QStringLiteral("status while recording"), status};
    const QStringList chinese = chineseIn(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

void tst_Translation::eachLanguageWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("what"); // "profile", "monitor file", "long run"
    // Depends on "what": the JSON of the profile, nothing for the monitor file, the bytes received
    // for the long run.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("shown"); // how the message ends

    const QString zh = QString::fromLatin1(UiLanguage::kChinese);
    const QString en = QString::fromLatin1(UiLanguage::kEnglish);
    // Left open on purpose: a row appends its own fields and the closing brace. Rows that need a
    // different head write the whole object.
    const QByteArray head = R"({"format": "kt60-profile", "version": 1, "id": 7, )";
    const struct {
        const char *name;
        QByteArray json;
        const char *chinese;
        const char *english;
    } profiles[] = {
        {"a field no profile has", head + R"("colour": 1, "settings": {"offset1": 0}})",
         "字段 colour: 不是配置文件的字段", "Field colour: is no field of a profile"},
        {"a parity by no name", head + R"("settings": {"parity": "fast"}})",
         "字段 settings.parity: 为 \"fast\"; 必须是 none, odd, even 之一",
         "Field settings.parity: is \"fast\"; must be one of none, odd, even"},
        {"an offset out of range", head + R"("settings": {"offset1": 20}})",
         "字段 settings.offset1: 为 20; 必须是 -12.8 到 12.7", "Field settings.offset1: is 20; must be -12.8 to 12.7"},
        {"settings as an array", R"({"format": "kt60-profile", "version": 1, "id": 7, "settings": []})",
         "字段 settings: 为 数组; 必须是对象", "Field settings: is an array; must be an object"},
        {"no version", R"({"format": "kt60-profile", "id": 7, "settings": {"offset1": 0}})",
         "字段 version: 为 缺少; 本软件读取版本 1", "Field version: is missing; this tool reads version 1"},
    };
    // Each fault gives a row per language from the same JSON, so the two messages can differ in
    // nothing but their words.
    for (const auto &p : profiles) {
        QTest::addRow("zh: %s", p.name) << zh << "profile" << p.json << QString::fromUtf8(p.chinese);
        QTest::addRow("en: %s", p.name) << en << "profile" << p.json << QString::fromUtf8(p.english);
    }
    // The system's reason in the window's words.
    QTest::newRow("zh: no such folder") << zh << "monitor file" << QByteArray() << QStringLiteral(": 没有那个文件或目录");
    QTest::newRow("en: no such folder") << en << "monitor file" << QByteArray() << QStringLiteral(": No such file or directory");
    QTest::newRow("zh: a long run") << zh << "long run" << QByteArray(300, '\x55') << QStringLiteral(" ... (共 300 字节)");
    QTest::newRow("en: a long run") << en << "long run" << QByteArray(300, '\x55') << QStringLiteral(" ... (300 bytes in all)");
}

// A message of the window is in one language, the parts that the profile
// library, the transaction layer and the system give included.
void tst_Translation::eachLanguageWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, what);
    QFETCH(QByteArray, input);
    QFETCH(QString, shown);
    // Replaces the English that init installed, before the window takes its texts.
    QVERIFY(UiLanguage::install(language));
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    QTemporaryDir dir;
    QString text;
    if (what == QLatin1String("profile")) {
        const QString path = dir.filePath(QStringLiteral("bad.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
        // Closed before it is applied, so that the buffered bytes are in the file when it is read.
        file.close();
        w.commissioning()->profiles()->applyFrom(path);
        QCOMPARE(h.messages.size(), 1);
        text = h.messages.first().text;
        QVERIFY2(text.contains(QStringLiteral("bad.json")), qPrintable(text));
    } else if (what == QLatin1String("monitor file")) {
        // The folder "gone" is never made, so opening the file fails with the system's "no such
        // file" reason.
        const QString path = dir.filePath(QStringLiteral("gone/monitor.txt"));
        QVERIFY(!w.saveMonitorTo(path));
        QCOMPARE(h.messages.size(), 1);
        text = h.messages.first().text;
        QVERIFY2(text.contains(path), qPrintable(text));
    } else {
        // Bytes nobody asked for, more than the monitor shows of a run.
        QVERIFY(h.open(1, 9600));
        // Drops what opening the port may have logged; the text compared is then the run alone.
        w.setMonitorText(QString());
        fake.queueRead(1, input);
        // A dump of 0x55 bytes has no "300" in it, so finding it means that the total has been
        // written.
        QTRY_VERIFY_WITH_TIMEOUT(w.monitorText().contains(QStringLiteral("300")), kLineWaitMs);
        // Trimmed because the line break after the entry would make endsWith fail.
        text = w.monitorText().trimmed();
        // The command line's words are its own, whatever the window speaks.
        QVERIFY(ModbusMaster::runText(input, input.size()).endsWith(QStringLiteral(" ... (300 bytes in all)")));
    }
    QVERIFY2(text.endsWith(shown), qPrintable(text));
    const QStringList chinese = chineseIn({Shown{what, text}});
    // Checked one way only: Chinese messages rightly hold Latin words such as field names, so for
    // them the expected ending is the test.
    if (language == QLatin1String(UiLanguage::kEnglish))
        QVERIFY2(chinese.isEmpty(), qPrintable(text));
}

void tst_Translation::nothingClipped_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QString::fromLatin1(UiLanguage::kEnglish);
    QTest::newRow("Chinese") << QString::fromLatin1(UiLanguage::kChinese);
}

void tst_Translation::nothingClipped()
{
    QFETCH(QString, language);
    QVERIFY(UiLanguage::install(language));
    FakeSerialIo fake;
    fake.setOpenable({1, 3});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    // The link status line at its longest: an open port and a response time.
    fake.onWrite = [&fake](qint32 port, const QByteArray &) {
        // Answers whatever is written, without a look at the frame; the test sends a single read.
        fake.queueRead(port, hexBytes("01 03 02 00 EB F8 0B"));
    };
    QVERIFY(h.open(3, 115200));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kLineWaitMs);
    w.show();
    // Layouts give the controls their final sizes when the window is shown; measured earlier, the
    // widths could be wrong.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList clipped = clippedIn(&w);

    Module1::SplashTimerOn = false;
    frmSplash splash;
    splash.showMainHook = [] {};
    // Joined with the main window's findings, so one failure lists both windows.
    clipped << clippedIn(&splash);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
    // What the status line leaves out, its hint has.
    QVERIFY2(ui.lblLinkStatus->toolTip().endsWith(w.master()->statistics().summary()),
             qPrintable(ui.lblLinkStatus->toolTip()));
}

void tst_Translation::qtsOwnButtonsFollowTheLanguage()
{
    QVERIFY(UiLanguage::install(QLatin1String(UiLanguage::kChinese)));
    const std::unique_ptr<QMessageBox> box(
        makeMessageBox(nullptr, QStringLiteral("串口未打开!"), QString(), QMessageBox::Information));
    // Qt's catalogue is a separate package. A button still reading "OK" after Chinese was
    // installed means it is absent, which skips the test instead of failing it.
    if (box->button(QMessageBox::Ok)->text() == QStringLiteral("OK"))
        QSKIP("Qt's Chinese translation (qt6-translations-l10n) is not installed");
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

void tst_Translation::languageChoiceCountsFromTheNextStart()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    // Overrides init's English, so that the choice made below differs from the language in use.
    UiLanguage::install(QLatin1String(UiLanguage::kChinese));
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    auto *menu = w.findChild<LanguageMenu *>();
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Language / 语言"));
    QVERIFY(menu->entry(QStringLiteral("zh"))->isChecked());

    menu->entry(QStringLiteral("en"))->trigger();
    // saved() is the choice kept for the next start, current() the language in use: after this
    // click they are "en" and "zh". The notice still comes in Chinese.
    QCOMPARE(UiLanguage::saved(), QStringLiteral("en"));
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.first().text, QStringLiteral("语言将在下次启动时生效。"));
    // Nothing changes now.
    QCOMPARE(ui.cmdOpenPort->text(), QStringLiteral("打开"));
    QCOMPARE(UiLanguage::current(), QStringLiteral("zh"));

    // The next window starts with the choice shown.
    WindowHarness next(&fake);
    // The tick follows the saved choice, not the language in use, which is still Chinese here.
    QVERIFY(next.window->findChild<LanguageMenu *>()->entry(QStringLiteral("en"))->isChecked());
    // Puts the saved choice back to Chinese, as it outlasts the window that made it.
    next.window->findChild<LanguageMenu *>()->entry(QStringLiteral("zh"))->trigger();
    QCOMPARE(UiLanguage::saved(), QStringLiteral("zh"));
}

// Supplies main with an application object for widgets. The moc file is included because the class
// with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(tst_Translation)
#include "tst_translation.moc"
