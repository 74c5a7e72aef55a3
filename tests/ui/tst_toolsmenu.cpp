/*
 * Checks the About message and the window icon on a real main window built by WindowHarness over a
 * fake serial port layer. Settings are redirected to a temporary directory once, then cleared
 * before each test, so no test sees what another one saved.
 */
#include "fakeserialio.h"
#include "makerinfo.h"
#include "programinfo.h"
#include "windowharness.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

} // namespace

// The entries of the tools menu that tell about the program and its ports.
class tst_ToolsMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void aboutNamesVersionQtAndLink();
    void windowHasTheDesktopEntrysIcon();

private:
    // A member, so that the directory outlasts all the tests and is removed with the test object.
    QTemporaryDir m_settingsDir;
};

void tst_ToolsMenu::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_ToolsMenu::init()
{
    // A KT60_PORTS value from the developer's shell would otherwise carry over into the tests.
    qunsetenv("KT60_PORTS");
    QSettings(QSettings::IniFormat, QSettings::UserScope, frmMain::settingsApplicationName(),
              frmMain::settingsApplicationName())
        .clear();
}

void tst_ToolsMenu::aboutNamesVersionQtAndLink()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    QAction *about = h.toolsEntry(QStringLiteral("关于"));
    QVERIFY(about);
    // Drops messages caught while the window was being set up, so the count of one below covers
    // the About entry alone.
    h.messages.clear();
    about->trigger();
    QCOMPARE(h.messages.size(), 1);
    const CaughtMessage &m = h.messages.first();
    QCOMPARE(m.title, QStringLiteral("关于"));
    QVERIFY2(m.text.contains(QStringLiteral("版本 " KT60_VERSION)), qPrintable(m.text));
    // The Qt the program was built with, and the one it runs on.
    QVERIFY2(m.text.contains(QStringLiteral("构建所用 Qt " QT_VERSION_STR)), qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("运行于 Qt ") + QLatin1String(qVersion())),
             qPrintable(m.text));
    QVERIFY2(m.text.contains(QStringLiteral("href=\"%1\"").arg(QLatin1String(kMakerUrl))),
             qPrintable(m.text));
    // Qt's automatic text format relies on this test; if it failed, the link would show as raw
    // markup.
    QVERIFY(Qt::mightBeRichText(m.text));
}

void tst_ToolsMenu::windowHasTheDesktopEntrysIcon()
{
    FakeSerialIo fake;
    WindowHarness h(&fake);
    const QIcon icon = h.window->windowIcon();
    QVERIFY(!icon.isNull());
    // Both drawn sizes are in the program, not only the scaled one.
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(48, 48), QSize(256, 256)}));
    QVERIFY(!icon.pixmap(48).toImage().isNull());
    QCOMPARE(programIcon().availableSizes(), icon.availableSizes());

    // Read from the source tree, so the test needs that tree at run time. Splitting into lines
    // makes the Icon entry match as a whole line, not as part of a longer name.
    QFile entry(QStringLiteral(KT60_SOURCE_DIR "/packaging/kt60tool.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY(QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')).contains(
        QStringLiteral("Icon=kt60tool")));
}

QTEST_MAIN(tst_ToolsMenu)
#include "tst_toolsmenu.moc"
