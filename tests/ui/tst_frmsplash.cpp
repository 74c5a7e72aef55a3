#include "frmmain.h"
#include "frmsplash.h"
#include "module1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

// Far beyond any test: the splash's own ticks never come, the test gives
// them one by one.
constexpr std::chrono::hours kNever{1};

// A splash as Main shows it, whose main window is a plain stand-in.
struct Splash {
    Splash()
    {
        Module1::SplashTimerOn = true;
        Module1::SplashTicks = 0;
        splash = new frmSplash;
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->Timer1->setInterval(kNever);
        splash->showMainHook = [this] {
            ++mainShown;
            main.show();
        };
        splash->openUrlHook = [this](const QUrl &url) { opened.append(url); };
        splash->show();
    }
    ~Splash() { delete splash.data(); }

    QPointer<frmSplash> splash;
    QWidget main;
    int mainShown = 0;
    QList<QUrl> opened;
};

} // namespace

class tst_frmSplash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void looks();
    void timeline_data();
    void timeline();
    void activationFollowsSplashTimerOn();
    void linkOpensAddressAndChangesColour();
    void clickBeforeMainEndsProgram();
    // Last: it starts the program clock, which the other cases leave unset.
    void firstTickCountsFromProgramStart();
};

void tst_frmSplash::init()
{
    Module1::SplashTimerOn = false;
    Module1::SplashTicks = 0;
}

void tst_frmSplash::looks()
{
    Splash s;
    frmSplash &w = *s.splash;
    QVERIFY(w.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(w.windowType(), Qt::SplashScreen);
    QCOMPARE(w.size(), QSize(801, 712));
    QCOMPARE(w.Label1->text(), QStringLiteral("KT60 温度变送模块调试软件 Corvane V1.0"));
    QCOMPARE(w.Frame1->title(), QStringLiteral("版权信息"));
    QCOMPARE(w.labURL->text(), QStringLiteral("http://www.corvane.example"));
    // Sized to its text, inside the panel.
    QVERIFY(w.labURL->width() >= QFontMetrics(w.labURL->font()).horizontalAdvance(w.labURL->text()));
    QVERIFY(QRect(QPoint(0, 0), w.Frame1->size()).contains(w.labURL->geometry()));
    QVERIFY(w.Frame1->geometry().bottom() >= w.height() - 10);
    QCOMPARE(w.Timer1->isActive(), true);
}

void tst_frmSplash::timeline_data()
{
    QTest::addColumn<int>("clickAt");
    QTest::addColumn<bool>("mainStays");
    QTest::addColumn<int>("closedAt");

    QTest::newRow("no click: main at the 15th tick, closed at the 20th") << 0 << true << 20;
    QTest::newRow("click at 1 s: closed, no main window") << 10 << false << 10;
    QTest::newRow("click at 1.8 s: closed, main stays") << 18 << true << 18;
}

void tst_frmSplash::timeline()
{
    QFETCH(int, clickAt);
    QFETCH(bool, mainStays);
    QFETCH(int, closedAt);

    Splash s;
    bool closed = false;
    for (int tick = 1; !closed; ++tick) {
        QVERIFY(tick <= 20);
        if (tick == clickAt) {
            // On the copyright panel: the click goes through to the splash.
            QTest::mouseClick(s.splash->Frame1, Qt::LeftButton, {}, QPoint(20, 50));
        } else {
            s.splash->Timer1_Timer();
        }
        QCOMPARE(s.mainShown, tick >= 15 ? 1 : 0);
        QCOMPARE(Module1::SplashTimerOn, tick < 15);
        closed = !s.splash->isVisible();
        QCOMPARE(closed, tick == closedAt);
    }
    QVERIFY(!s.splash->Timer1->isActive());
    QCOMPARE(s.main.isVisible(), mainStays);
    QCOMPARE(s.mainShown, mainStays ? 1 : 0);
    if (!clickAt)
        QCOMPARE(Module1::SplashTicks, 0);
    // Closed for good: it deletes itself.
    QTRY_VERIFY(s.splash.isNull());
}

void tst_frmSplash::activationFollowsSplashTimerOn()
{
    Splash s;
    QVERIFY(s.splash->Timer1->isActive());
    s.splash->Timer1->stop();
    s.splash->Form_Activate();
    QVERIFY(s.splash->Timer1->isActive());

    Module1::SplashTimerOn = false;
    s.splash->Form_Activate();
    QVERIFY(!s.splash->Timer1->isActive());
}

void tst_frmSplash::linkOpensAddressAndChangesColour()
{
    Splash s;
    frmSplash &w = *s.splash;
    QTest::mouseClick(w.labURL, Qt::LeftButton);
    QCOMPARE(s.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.corvane.example"))});
    QVERIFY(w.isVisible());

    QMouseEvent overLink(QEvent::MouseMove, QPointF(3, 3), w.labURL->mapToGlobal(QPointF(3, 3)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.labURL, &overLink);
    QCOMPARE(w.labURL->palette().color(QPalette::WindowText), QColor(Qt::blue));

    QMouseEvent overPanel(QEvent::MouseMove, QPointF(5, 40), w.Frame1->mapToGlobal(QPointF(5, 40)),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.Frame1, &overPanel);
    QCOMPARE(w.labURL->palette().color(QPalette::WindowText), QColor(Qt::black));
}

// A click before the main window came leaves no window, and the program
// ends: the event loop returns by itself.
void tst_frmSplash::clickBeforeMainEndsProgram()
{
    frmSplash *splash = Module1::Main();
    splash->Timer1->setInterval(kNever);
    bool mainAsked = false;
    splash->showMainHook = [&] { mainAsked = true; };
    QTimer::singleShot(0, splash, [splash] {
        for (int i = 0; i < 10; ++i)
            splash->Timer1_Timer();
        splash->Form_Click();
    });
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    guard.start(std::chrono::seconds(60));
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!timedOut);
    QVERIFY(!mainAsked);
}

void tst_frmSplash::firstTickCountsFromProgramStart()
{
    // The time the program took to put the splash up comes off its first
    // tick only, so the main window appears 1.5 s after the program started.
    Module1::MarkProgramStart();
    QTRY_VERIFY(Module1::MsSinceProgramStart() >= 40);
    Module1::SplashTimerOn = true;
    frmSplash splash;
    splash.showMainHook = [] {};
    const int tick = splash.Timer1->interval();
    QCOMPARE(tick, 100);
    splash.Form_Activate();
    QVERIFY(splash.Timer1->isActive());
    QVERIFY2(splash.Timer1->interval() >= 1 && splash.Timer1->interval() <= tick - 40,
             qPrintable(QString::number(splash.Timer1->interval())));
    splash.Timer1_Timer();
    QCOMPARE(splash.Timer1->interval(), tick);
    // A later start, after a deactivation, waits a whole tick.
    splash.Timer1->stop();
    splash.Form_Activate();
    QCOMPARE(splash.Timer1->interval(), tick);
    splash.Timer1->stop();
}

QTEST_MAIN(tst_frmSplash)
#include "tst_frmsplash.moc"
