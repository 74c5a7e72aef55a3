#include "fakeserialio.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "module1.h"
#include "uilanguage.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

// Counts the paints a window has had, so the picture is taken after one.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

QImage picture(QWidget *window)
{
    QCoreApplication::processEvents();
    QPixmap shot;
    if (QScreen *screen = window->screen())
        shot = screen->grabWindow(window->winId());
    if (shot.isNull())
        shot = window->grab();
    return shot.toImage();
}

// A picture of one colour is a window that was never drawn.
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    }
    return seen.size();
}

} // namespace

class tst_Screenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splash();
    void mainWindow_data();
    void mainWindow();

private:
    void save(QWidget *window, const QString &name);

    QDir m_out;
    QTemporaryDir m_settingsDir;
};

void tst_Screenshots::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    const QString dir = qEnvironmentVariable("KT60_SCREENSHOT_DIR", QStringLiteral("screenshots"));
    QVERIFY(QDir().mkpath(dir));
    m_out = QDir(dir);
}

void tst_Screenshots::save(QWidget *window, const QString &name)
{
    PaintCounter counter;
    window->installEventFilter(&counter);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints > 0, 30000);
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT((image = picture(window), colours(image) > 20), 30000);
    QCOMPARE(image.size(), window->size() * window->devicePixelRatio());
    const QString path = m_out.filePath(name);
    QVERIFY2(image.save(path), qPrintable(path));
    qInfo("saved %s", qPrintable(QDir(path).absolutePath()));
    window->removeEventFilter(&counter);
}

void tst_Screenshots::splash()
{
    Module1::SplashTimerOn = false;
    frmSplash splash;
    splash.showMainHook = [] {};
    save(&splash, QStringLiteral("splash.png"));
}

void tst_Screenshots::mainWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::newRow("Chinese") << QString::fromLatin1(UiLanguage::kChinese) << QStringLiteral("main.png");
    QTest::newRow("English") << QString::fromLatin1(UiLanguage::kEnglish) << QStringLiteral("main-en.png");
}

void tst_Screenshots::mainWindow()
{
    QFETCH(QString, language);
    QFETCH(QString, file);
    QVERIFY(UiLanguage::install(language));
    FakeSerialIo fake;
    fake.setOpenable({1, 3});
    frmMain window(&fake);
    window.setMessageHook([](const QString &, const QString &, QMessageBox::Icon) {});
    save(&window, file);
    UiLanguage::install(QLatin1String(UiLanguage::kChinese));
}

QTEST_MAIN(tst_Screenshots)
#include "tst_screenshots.moc"
