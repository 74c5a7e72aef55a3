#include "busscandialog.h"
#include "fakeserialio.h"
#include "simmodules.h"
#include "windowharness.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace std::chrono_literals;

// "总线扫描..." from the window: the modules of a three-module line in the
// table, what is dubious apart from them, the address handed to the window,
// the table as CSV, and a scan ended by its button or by closing the port.

namespace {

constexpr int kScanWaitMs = 60000;

void openBusScan(frmMain &w)
{
    for (QAction *a : WindowControls(w).menuTools->actions()) {
        if (a->text() == QStringLiteral("总线扫描..."))
            a->trigger();
    }
}

// COM1 opened at rate and the dialog opened from the menu, the monitor empty.
BusScanDialog *openDialog(WindowHarness &h, int rate)
{
    if (!h.open(1, rate))
        return nullptr;
    h.window->setMonitorText(QString());
    openBusScan(*h.window);
    return h.window->busScanDialog();
}

QStringList column(const QTableWidget *table, int col)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, col) ? table->item(row, col)->text() : QString());
    return out;
}

} // namespace

class tst_BusScanDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void needsTheOpenPort();
    void findsThreeModules();
    void dubiousApartAndEnd_data();
    void dubiousApartAndEnd();

private:
    QTemporaryDir m_settingsDir;
};

void tst_BusScanDialog::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_BusScanDialog::needsTheOpenPort()
{
    FakeSerialIo fake;
    fake.setOpenable({1});
    WindowHarness h(&fake);
    openBusScan(*h.window);
    QCOMPARE(h.messages.size(), 1);
    QCOMPARE(h.messages.first().text, QStringLiteral("串口未打开!"));
    QVERIFY(!h.window->busScanDialog());
}

void tst_BusScanDialog::findsThreeModules()
{
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1,5,17"), QStringLiteral("--baud"),
                    QStringLiteral("115200")});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    WindowHarness h;
    frmMain &w = *h.window;
    BusScanDialog *d = openDialog(h, 115200);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->spinFrom->value(), 1);
    QCOMPARE(d->spinTo->value(), 247);
    QCOMPARE(d->spinTimeout->value(), 100);
    QCOMPARE(d->lblLine->text(), QStringLiteral("COM1 115200 8N1"));

    // The last module ends the range. Each exchange takes a few ms, but a
    // loaded machine can hold the window back for hundreds: a module whose
    // reply is read after its wait is missed, so the wait is long and the
    // range short enough that the silent addresses still pass soon.
    d->spinTo->setValue(17);
    d->spinTimeout->setValue(1000);
    d->cmdStart->click();
    QVERIFY(d->scanner()->isRunning());
    QVERIFY(!d->cmdStart->isEnabled());
    QVERIFY(d->lblRemaining->text().startsWith(QStringLiteral("剩余约 ")));
    QTRY_VERIFY_WITH_TIMEOUT(!d->scanner()->isRunning(), kScanWaitMs);

    QCOMPARE(column(d->tblModules, 0), (QStringList{"1", "5", "17"}));
    QCOMPARE(column(d->tblModules, 1), (QStringList{"14972", "14977", "14989"}));
    QCOMPARE(column(d->tblModules, 2), (QStringList{"23.5", "24.5", "25.5"}));
    QCOMPARE(column(d->tblModules, 3), (QStringList{"19.8", "20.8", "21.8"}));
    QCOMPARE(d->tblDubious->rowCount(), 0);
    QCOMPARE(d->barProgress->value(), 17);
    QVERIFY(d->cmdStart->isEnabled());

    // The monitor has what was found, not every request of the scan.
    const QString monitor = w.monitorText();
    QVERIFY2(monitor.startsWith(QStringLiteral("总线扫描: COM1 115200 8N1, 站地址 1 至 17, 响应超时 1000 ms\r\n"
                                               "总线扫描: 站地址 1 应答, ID 14972, CH1 23.5, CH2 19.8, 响应 ")),
             qPrintable(monitor));
    QVERIFY(monitor.endsWith(QStringLiteral("总线扫描完成: 3 个模块, 0 个可疑的回复\r\n")));
    QCOMPARE(h.monitorCount(QStringLiteral(" 应答, ")), 3);
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 0);
    QCOMPARE(h.monitorCount(QStringLiteral("超时: ")), 0);

    // A double click hands the module's address to the window.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    const QRect cell = d->tblModules->visualItemRect(d->tblModules->item(2, 0));
    QVERIFY(d->tblModules->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(d->tblModules->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(d->tblModules->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(h.ui.Slaveaddr->text(), QStringLiteral("17"));
    QVERIFY(w.monitorText().endsWith(QStringLiteral("站地址 17 已填入地址框\r\n")));

    const QString csvPath = QDir(sim.folder()).filePath(QStringLiteral("modules.csv"));
    QVERIFY(d->exportTo(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray data = csv.readAll();
    QVERIFY(data.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(data.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // the header, three modules, the empty end
    QCOMPARE(lines.at(0), QStringLiteral("站地址,ID,CH1(℃),CH2(℃),响应时间(ms)"));
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("5,14977,24.5,20.8,")), qPrintable(lines.at(2)));
    QVERIFY(!d->exportTo(QDir(sim.folder()).filePath(QStringLiteral("no/such/folder/modules.csv"))));
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages.first().text.startsWith(QStringLiteral("无法写入 ")));

    h.window.reset();
}

void tst_BusScanDialog::dubiousApartAndEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("line");
    QTest::newRow("by its stop button") << QStringLiteral("cmdStop") << QStringLiteral("总线扫描已停止 (站地址 ");
    QTest::newRow("by closing the port") << QStringLiteral("cmdClosePort")
                                         << QStringLiteral("总线扫描中止: 串口已关闭");
}

void tst_BusScanDialog::dubiousApartAndEnd()
{
    QFETCH(QString, how);
    QFETCH(QString, line);

    // Station 2 answers with a broken CRC; nobody else answers.
    FakeSerialIo fake;
    fake.setOpenable({1});
    fake.onWrite = [&fake](qint32 port, const QByteArray &frame) {
        if (quint8(frame.at(0)) == 2)
            fake.queueRead(port, hexBytes("02 03 02 00 02 00 00"));
    };
    WindowHarness h(&fake);
    frmMain &w = *h.window;
    BusScanDialog *d = openDialog(h, 9600);
    QVERIFY(d);
    d->cmdStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(d->scanner()->done() >= 4, kScanWaitMs);

    QCOMPARE(d->tblModules->rowCount(), 0);
    QCOMPARE(column(d->tblDubious, 0), QStringList{"2"});
    QCOMPARE(column(d->tblDubious, 2), QStringList{"02 03 02 00 02 00 00"});
    QVERIFY(w.monitorText().contains(QStringLiteral("总线扫描: 站地址 2 可疑: 回复不完整或CRC校验错误")));

    const int writes = int(fake.written(1).size());
    h.press(how);
    QVERIFY(!d->scanner()->isRunning());
    QVERIFY(d->cmdStart->isEnabled());
    QVERIFY(!d->cmdStop->isEnabled());
    QVERIFY2(w.monitorText().contains(line), qPrintable(w.monitorText()));
    // Nothing of the scan goes out after it has ended.
    QTest::qWait(500);
    QCOMPARE(int(fake.written(1).size()), writes);
    QCOMPARE(w.monitorText().count(QStringLiteral("总线扫描已停止")) + w.monitorText().count(QStringLiteral("总线扫描中止")), 1);
}

QTEST_MAIN(tst_BusScanDialog)
#include "tst_busscandialog.moc"
