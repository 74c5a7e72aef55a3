#include "busscandialog.h"
#include "busscanner.h"
#include "fakeserialio.h"
#include "frame.h"
#include "frmmain.h"
#include "windowcontrols.h"
#include "frmsplash.h"
#include "module1.h"
#include "simmodules.h"
#include "stationswindow.h"
#include "planreport.h"
#include "testwindow.h"
#include "linkstatistics.h"
#include "trenddata.h"
#include "trendwindow.h"
#include "uilanguage.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>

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
    void busScan();
    void trendWindow();
    void stationsWindow();
    void testWindow();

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

void tst_Screenshots::busScan()
{
    // A module at station 3, a broken reply from station 2.
    FakeSerialIo fake;
    fake.setOpenable({1});
    fake.onWrite = [&fake](qint32 port, const QByteArray &frame) {
        const quint8 station = quint8(frame.at(0));
        const int count = quint8(frame.at(5));
        if (station == 2) {
            fake.queueRead(port, QByteArray::fromHex("02030200020000"));
        } else if (station == 3) {
            QByteArray reply = QByteArray::fromHex("0303");
            reply.append(char(2 * count));
            for (int i = 0; i < count; ++i)
                reply.append(char(0x00)).append(char(0xEB + i));
            fake.queueRead(port, appendCrc(reply));
        }
    };
    frmMain window(&fake);
    window.setMessageHook([](const QString &, const QString &, QMessageBox::Icon) {});
    window.Form_Load();
    const WindowControls ui(window);
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("9600")));
    window.cmdOpenPort_Click();
    window.openBusScan();
    BusScanDialog *dialog = window.busScanDialog();
    QVERIFY(dialog);
    dialog->spinTo->setValue(6);
    dialog->cmdStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->scanner()->isRunning(), 30000);
    dialog->hide(); // so that save sees it drawn anew
    save(dialog, QStringLiteral("busscan.png"));
}

// Twenty minutes of a channel warming up and a steady one, with an offset
// written halfway, a few failed polls and a sensor fault on channel 2.
void tst_Screenshots::trendWindow()
{
    const qint64 start = QDateTime(QDate(2024, 5, 1), QTime(10, 0)).toMSecsSinceEpoch();
    constexpr int kPolls = 1200; // one a second
    TrendData data;
    LinkStatistics stats;
    for (int i = 0; i < kPolls; ++i) {
        ChannelReading ch1;
        ChannelReading ch2;
        ModbusResult r;
        r.outcome = ModbusOutcome::Reply;
        r.responseMs = 24 + i % 3;
        if (i % 97 == 50 || (i >= 700 && i < 712)) {
            r.outcome = ModbusOutcome::Timeout;
            r.responseMs = -1;
        } else {
            ch1 = ChannelReading::fromRegister(quint16(int(std::lround(
                235 + 300 * (1 - std::exp(-i / 300.0)) + 3 * std::sin(i / 7.0) + (i >= 600 ? 12 : 0)))));
            ch2 = i >= 900 && i < 960 ? ChannelReading::fromRegister(0xF800)
                                      : ChannelReading::fromRegister(quint16(198 + (i / 40) % 3));
        }
        stats.count(r);
        data.append(start + i * 1000, ch1, ch2);
    }
    data.addMarker(start + 600 * 1000, QStringLiteral("CH1 偏移 1.2"));
    TrendWindow window(&data, [=] { return start + kPolls * 1000; });
    window.setLinkSummary([=] { return stats.summary(); });
    window.setSpanIndex(2); // 15 minutes
    window.resize(900, 560);
    save(&window, QStringLiteral("trend.png"));
}

// Sixteen simulated modules on one line, channel 1 swinging with a station's
// own offset, a limit above 30 on it and station 6 unplugged.
void tst_Screenshots::stationsWindow()
{
    QTemporaryDir dir;
    const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
    QFile off(unplugged);
    QVERIFY(off.open(QIODevice::WriteOnly));
    off.write("6\n");
    off.close();
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1-16"), QStringLiteral("--baud"),
                    QStringLiteral("115200"), QStringLiteral("--ch1-wave"), QStringLiteral("sine:18:24:6"),
                    QStringLiteral("--silence-file"), unplugged});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    frmMain window;
    window.setMessageHook([](const QString &, const QString &, QMessageBox::Icon) {});
    window.Form_Load();
    const WindowControls ui(window);
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("115200")));
    window.cmdOpenPort_Click();
    window.openStations();
    StationsWindow *w = window.stationsWindow();
    QVERIFY(w);
    w->txtStations->setText(QStringLiteral("1-16"));
    w->cboInterval->setCurrentIndex(w->cboInterval->findData(100));
    w->txtHigh[0]->setText(QStringLiteral("30"));
    w->cmdRun->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->poller()->polls() >= 16 * 60, 60000);
    w->cmdRun->click();
    // The trend of four stations, so that the lines can be told apart.
    for (int r = 0; r < w->tblStations->rowCount(); ++r) {
        if (r != 0 && r != 5 && r != 9 && r != 13)
            w->tblStations->item(r, StationsWindow::ColStation)->setCheckState(Qt::Unchecked);
    }
    w->resize(1000, 1000);
    w->hide();
    save(w, QStringLiteral("stations.png"));
}

// The test window after a module has passed the plan, and the first page of
// the run's PDF report drawn by pdftoppm.
void tst_Screenshots::testWindow()
{
    SimModules sim({});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.json"));
    QFile f(plan);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"format": "kt60-plan", "version": 1, "name": "KT60 final test", "steps": [
        {"step": "find", "station": 1},
        {"step": "id", "low": 1, "high": 65535},
        {"step": "profile", "settings": {"offset1": 0, "offset2": 0, "rate": 9600, "parity": "none"}},
        {"step": "readback"},
        {"step": "sensors", "type1": "PT100", "type2": "PT100"},
        {"step": "hold", "ch1": {"reference": 23.5, "tolerance": 1.0}, "ch2": {"low": 18.0, "high": 22.0},
         "seconds": 3, "interval": 1},
        {"step": "board", "low": 5, "high": 60}]})");
    f.close();
    frmMain window;
    window.setMessageHook([](const QString &, const QString &, QMessageBox::Icon) {});
    window.Form_Load();
    const WindowControls ui(window);
    ui.ComboPort->setCurrentIndex(0);
    ui.Combt->setCurrentIndex(ui.Combt->findText(QStringLiteral("9600")));
    ui.Slaveaddr->setText(QStringLiteral("1"));
    window.cmdOpenPort_Click();
    window.openTest();
    TestWindow *w = window.testWindow();
    QVERIFY(w);
    w->txtPlan->setText(plan);
    w->txtRig->setText(QStringLiteral("rig 1"));
    w->txtRecords->setText(QStringLiteral("sqlite://") + dir.filePath(QStringLiteral("records.sqlite")));
    w->cmdStart->click();
    QVERIFY2(w->lblVerdict->text() == QStringLiteral("通过"), qPrintable(w->lblStatus->text()));
    QTRY_COMPARE_WITH_TIMEOUT(w->pendingRecords(), 0, 30000);
    w->resize(1100, 640);
    w->hide();
    save(w, QStringLiteral("test.png"));

    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    QVERIFY(w->saveReport(pdf));
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is not installed: scripts/install-deps installs it");
    QCOMPARE(QProcess::execute(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                          QStringLiteral("-singlefile"), pdf, m_out.filePath(QStringLiteral("report"))}),
             0);
    qInfo("saved %s", qPrintable(m_out.absoluteFilePath(QStringLiteral("report.png"))));
}

QTEST_MAIN(tst_Screenshots)
#include "tst_screenshots.moc"
