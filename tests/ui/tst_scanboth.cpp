#include "simlink.h"
#include "windowharness.h"

#include <QProcess>
#include <QTest>

namespace {

// A whole scan runs for seconds: the slowest rates wait over a second each.
constexpr int kScanWaitMs = 120000;

bool scanOver(const frmMain &w)
{
    return !w.isScanning() && WindowControls(w).Command1->isEnabled();
}

} // namespace

// The window's scan and "kt60ctl scan" over the same simulated module, at
// each rate the scan tests find it at: both run the same scanner, so both
// must name the same port and rate.
class tst_ScanBoth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bothFindTheSame_data();
    void bothFindTheSame();

private:
    QTemporaryDir m_settingsDir;
};

void tst_ScanBoth::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_ScanBoth::bothFindTheSame_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        QTest::newRow(qPrintable(QStringLiteral("%1 bit/s").arg(rate))) << rate;
}

void tst_ScanBoth::bothFindTheSame()
{
    QFETCH(int, rate);
    resetWindowSettings();

    SimEngine::Config config;
    config.rateIndex = SimEngine::indexForRate(rate);
    config.address = 7;
    SimLink link(config, SimLink::Options{});
    QTemporaryDir dir;
    QString error;
    QVERIFY2(link.open(dir.path() + QStringLiteral("/com3"), &error), qPrintable(error));
    link.start();
    // COM1 and COM2 are not mapped: the module is COM3.
    const QString ports = QStringLiteral(",,") + link.linkPath();
    qputenv("KT60_PORTS", ports.toLocal8Bit());

    QString windowPort;
    QString windowRate;
    {
        WindowHarness h;
        frmMain &w = *h.window;
        const WindowControls ui(w);
        ui.Command1->click();
        QTRY_VERIFY_WITH_TIMEOUT(scanOver(w), kScanWaitMs);
        QCOMPARE(w.monitorText().count(QStringLiteral("通讯正常")), 1);
        windowPort = ui.ComboPort->currentText();
        windowRate = ui.Combt->currentText();
        QCOMPARE(ui.Slaveaddr->text(), QStringLiteral("7"));
    }

    // The simulator answers from this process's event loop: the command
    // line is waited for with it running.
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT60_PORTS"), ports);
    ctl.setProcessEnvironment(env);
    ctl.start(QStringLiteral(KT60CTL_PATH), {QStringLiteral("scan")});
    QVERIFY(ctl.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(ctl.state() == QProcess::NotRunning, kScanWaitMs);
    const QString err = QString::fromLocal8Bit(ctl.readAllStandardError());
    QVERIFY2(ctl.exitStatus() == QProcess::NormalExit && ctl.exitCode() == 0, qPrintable(err));
    const QStringList out = QString::fromLocal8Bit(ctl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(out, (QStringList{"port " + windowPort, "device " + link.linkPath(), "rate " + windowRate,
                               QStringLiteral("parity none"), QStringLiteral("address 7")}));
    QCOMPARE(windowPort, QStringLiteral("COM3"));
    QCOMPARE(windowRate, QString::number(rate));
    link.stop();
}

QTEST_MAIN(tst_ScanBoth)
#include "tst_scanboth.moc"
