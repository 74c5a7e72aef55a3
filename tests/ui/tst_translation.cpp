#include "fakeserialio.h"
#include "frmsplash.h"
#include "languagemenu.h"
#include "modbusmaster.h"
#include "module1.h"
#include "toolkit.h"
#include "uilanguage.h"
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
    QString where;
    QString text;
};

QString nameOf(const QObject *o)
{
    return o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                     : o->objectName();
}

void addMenu(QList<Shown> &out, const QMenu *menu)
{
    // The language entry reads the same in both languages, on purpose.
    if (qobject_cast<const LanguageMenu *>(menu))
        return;
    out.append({nameOf(menu), menu->title()});
    const QList<QAction *> actions = menu->actions();
    for (const QAction *action : actions) {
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
    widgets.prepend(top);
    for (QWidget *w : std::as_const(widgets)) {
        const QString name = nameOf(w);
        out.append({name + QStringLiteral(" hint"), w->toolTip()});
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
            for (int i = 0; i < c->count(); ++i) {
                out.append({name + QStringLiteral(" entry"), c->itemText(i)});
                out.append({name + QStringLiteral(" entry hint"),
                            c->itemData(i, Qt::ToolTipRole).toString()});
            }
        }
    }
    return out;
}

QStringList chineseIn(const QList<Shown> &texts)
{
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
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
    }
    if (auto *t = qobject_cast<QToolButton *>(w)) {
        // The menu arrow takes its part of an instant-popup button.
        const int arrow = t->menu() ? t->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, t) : 0;
        const int frame = t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, t);
        return t->width() - arrow - 2 * frame;
    }
    if (auto *c = qobject_cast<QComboBox *>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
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
        return g->width() - label.x() - (label.width() - QFontMetrics(g->font()).horizontalAdvance(opt.text));
    }
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        const int frame = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e);
        return e->width() - 2 * frame - 4;
    }
    return w->contentsRect().width();
}

// Texts wider than their controls; hidden controls count too, for whoever
// shows them.
QStringList clippedIn(QWidget *top)
{
    QStringList clipped;
    const QList<QWidget *> widgets = top->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QStringList texts;
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            texts << b->text();
        else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->wordWrap() || Qt::mightBeRichText(l->text()) || !l->pixmap().isNull())
                continue;
            texts << l->text().split(QLatin1Char('\n'));
        } else if (auto *g = qobject_cast<QGroupBox *>(w))
            texts << g->title();
        else if (auto *c = qobject_cast<QComboBox *>(w)) {
            for (int i = 0; i < c->count(); ++i)
                texts << c->itemText(i);
            texts << c->currentText();
        } else if (auto *e = qobject_cast<QLineEdit *>(w))
            texts << e->text();
        else
            continue;
        const QFontMetrics metrics(w->font());
        const int room = textRoom(w);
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
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mainWindowHasNoChineseLeft();
    void messagesHaveNoChineseLeft();
    void splashHasNoChineseLeft();
    void nothingClipped_data();
    void nothingClipped();
    void qtsOwnButtonsFollowTheLanguage();
    void languageChoiceCountsFromTheNextStart();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Translation::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Translation::init()
{
    QVERIFY(UiLanguage::install(QLatin1String(UiLanguage::kEnglish)));
    qputenv("KT60_PORTS", "/dev/ttyUSB0,/dev/ttyUSB1,/dev/ttyS0");
}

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
        if (frame.size() >= 2 && frame.at(1) == 0x03)
            fake.queueRead(port, hexBytes("01 03 02 00 EB F8 0B"));
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("KT60 Tool ")));

    // Some life in the monitor: a read with its reply.
    QVERIFY(h.open(1, 9600));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kLineWaitMs);
    QVERIFY2(w.monitorText().contains(QStringLiteral("Sent: \r\n01 03 00 28 00 01 04 02")),
             qPrintable(w.monitorText()));
    QVERIFY(w.monitorText().contains(QStringLiteral("Received: \r\n")));

    const QStringList chinese = chineseIn(shownTexts(&w));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

void tst_Translation::messagesHaveNoChineseLeft()
{
    FakeSerialIo fake;
    fake.setOpenable({});
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    // No port at load, a read with the port closed, a list write with no
    // choice, a refused address, the about box.
    h.press(QStringLiteral("Command8"));
    h.press(QStringLiteral("Command6"));
    ui.Slaveaddr->setText(QStringLiteral("300"));
    h.press(QStringLiteral("Command9"));
    h.toolsEntry(QStringLiteral("About"))->trigger();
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
    texts << shownTexts(box.get());
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
    const QStringList chinese = chineseIn(texts);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
}

void tst_Translation::splashHasNoChineseLeft()
{
    Module1::SplashTimerOn = false;
    frmSplash splash;
    splash.showMainHook = [] {};
    QVERIFY(splash.Label1->text().startsWith(QStringLiteral("KT60 ")));
    const QStringList chinese = chineseIn(shownTexts(&splash));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(QLatin1Char('\n'))));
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
        fake.queueRead(port, hexBytes("01 03 02 00 EB F8 0B"));
    };
    QVERIFY(h.open(3, 115200));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    h.press(QStringLiteral("Command8"));
    QTRY_COMPARE_WITH_TIMEOUT(ui.CH1->text(), QStringLiteral("23.5"), kLineWaitMs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList clipped = clippedIn(&w);

    Module1::SplashTimerOn = false;
    frmSplash splash;
    splash.showMainHook = [] {};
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
    if (box->button(QMessageBox::Ok)->text() == QStringLiteral("OK"))
        QSKIP("Qt's Chinese translation (qt6-translations-l10n) is not installed");
    QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

void tst_Translation::languageChoiceCountsFromTheNextStart()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    UiLanguage::install(QLatin1String(UiLanguage::kChinese));
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    const WindowControls ui(w);
    auto *menu = w.findChild<LanguageMenu *>();
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("Language / 语言"));
    QVERIFY(menu->entry(QStringLiteral("zh"))->isChecked());

    menu->entry(QStringLiteral("en"))->trigger();
    QCOMPARE(UiLanguage::saved(), QStringLiteral("en"));
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.first().text, QStringLiteral("语言将在下次启动时生效。"));
    // Nothing changes now.
    QCOMPARE(ui.cmdOpenPort->text(), QStringLiteral("打开"));
    QCOMPARE(UiLanguage::current(), QStringLiteral("zh"));

    // The next window starts with the choice shown.
    WindowHarness next(&fake);
    QVERIFY(next.window->findChild<LanguageMenu *>()->entry(QStringLiteral("en"))->isChecked());
    next.window->findChild<LanguageMenu *>()->entry(QStringLiteral("zh"))->trigger();
    QCOMPARE(UiLanguage::saved(), QStringLiteral("zh"));
}

QTEST_MAIN(tst_Translation)
#include "tst_translation.moc"
