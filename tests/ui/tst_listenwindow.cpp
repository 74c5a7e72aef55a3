#include "listenmode.h"
#include "listenwindow.h"
#include "mbpollsteps.h"
#include "simprocess.h"
#include "windowharness.h"

#include <QFile>
#include <QTableWidget>
#include <QTest>

// "监听模式" of the window on kt60-sim's tap while mbpoll polls the
// simulator: the window's port is closed and the tap opened receive-only,
// every control that would send waits with a hint, the monitor shows each
// frame with its direction, the station list and the recording what mbpoll
// read and wrote; nothing reaches the tap, not even a request the window is
// asked to send meanwhile; leaving gives the window its port and controls
// back.
class tst_ListenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { resetWindowSettings(); }
    void hearsWhatMbpollReads_data();
    void hearsWhatMbpollReads();

private:
    QTemporaryDir m_settingsDir;
};

namespace {
constexpr int kStation = 7;
constexpr int kWait = 60000;
} // namespace

void tst_ListenWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_ListenWindow::hearsWhatMbpollReads_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("9600") << 9600;
    QTest::newRow("115200") << 115200;
}

void tst_ListenWindow::hearsWhatMbpollReads()
{
    QFETCH(int, rate);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tapPath = dir.filePath(QStringLiteral("tap"));
    SimProcess sim;
    QVERIFY2(sim.start(mbpollsteps::tappedSimArguments(kStation, rate, tapPath)), qPrintable(sim.error()));
    // COM1 is the bus mbpoll polls, COM2 the second adapter.
    qputenv("KT60_PORTS", (sim.linkPath() + QLatin1Char(',') + tapPath).toLocal8Bit());
    WindowHarness h;
    const WindowControls &ui = h.ui;
    QVERIFY(h.open(2, rate));
    const QString scanHint = ui.cmdScan->toolTip();

    QAction *entry = h.toolsEntry(QStringLiteral("监听模式"));
    QVERIFY(entry);
    entry->trigger();
    ListenMode *mode = h.window->listenMode();
    QVERIFY2(mode->isListening(), qPrintable(h.messages.isEmpty() ? QString() : h.messages.last().text));
    QVERIFY(entry->isChecked());
    QVERIFY(!h.window->session()->isOpen());
    for (QWidget *w : QList<QWidget *>{ui.Command9, ui.Command3, ui.cmdOpenPort, ui.cmdScan, ui.cmdReadAll,
                                       ui.Command21, ui.Command36}) {
        QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
    }
    QCOMPARE(ui.Frame3->toolTip(), ListenMode::disabledHint());
    QCOMPARE(ui.cmdScan->toolTip(), ListenMode::disabledHint());
    QVERIFY(ui.cmdTools->isEnabled());
    QVERIFY(!h.toolsEntry(QStringLiteral("总线扫描..."))->isEnabled());

    ListenWindow *list = mode->stationWindow();
    QVERIFY(list);
    const QString csvPath = dir.filePath(QStringLiteral("heard.csv"));
    QVERIFY(list->startRecording(csvPath));
    list->showTrend();
    // Asked to send all the same, the window has no port to send on.
    h.window->SendCommand(QStringLiteral("07 03 00 28 00 02"));

    const QStringList &steps = mbpollsteps::steps();
    for (const QString &step : steps) {
        QString out;
        QVERIFY2(mbpollsteps::run(sim.linkPath(), kStation, rate, step, &out, kWait),
                 "mbpoll did not run (scripts/install-deps installs it)");
    }
    QTableWidget *table = list->table();
    QTRY_VERIFY_WITH_TIMEOUT(list->rowOf(kStation) >= 0
                                 && table->item(list->rowOf(kStation), ListenWindow::Requests)->text()
                                        == QString::number(steps.size()),
                             kWait);
    const int row = list->rowOf(kStation);
    QCOMPARE(table->rowCount(), 1);
    const auto cell = [&](int column) { return table->item(row, column)->text(); };
    // The channels of the last read, after the offsets moved channel 2 by -0.5.
    QCOMPARE(cell(ListenWindow::Ch1), QStringLiteral("21.5"));
    QCOMPARE(cell(ListenWindow::Ch2), QStringLiteral("-3.7"));
    QVERIFY2(cell(ListenWindow::Others).contains(QStringLiteral("offset1 ← 0,")), qPrintable(cell(ListenWindow::Others)));
    QVERIFY2(cell(ListenWindow::Others).contains(QStringLiteral("offset2 ← -0.5")), qPrintable(cell(ListenWindow::Others)));
    QCOMPARE(cell(ListenWindow::Answered), QString::number(steps.size() - 1));
    QCOMPARE(cell(ListenWindow::Exceptions), QStringLiteral("1"));
    QCOMPARE(cell(ListenWindow::NoReply), QStringLiteral("0"));
    QVERIFY(!cell(ListenWindow::PollInterval).isEmpty());

    // Every frame in the monitor, with its direction; the first poll's whole.
    QCOMPARE(h.monitorCount(QStringLiteral("请求: ")), int(steps.size()));
    QCOMPARE(h.monitorCount(QStringLiteral("应答: ")), int(steps.size()));
    QCOMPARE(h.monitorCount(QStringLiteral("请求: 07 03 00 28 00 02 ")), 2);
    QCOMPARE(h.monitorCount(QStringLiteral("发送: ")), 0);
    // Two channel reads and the exception's gap in the trend.
    QCOMPARE(list->trendData().size(), 3);
    QCOMPARE(list->trendData().at(0).tenths[0], qint16(215));
    QVERIFY(!list->trendData().last().hasValue(0));

    QCOMPARE(list->recordedRows(), qint64(steps.size()));
    entry->trigger();
    QVERIFY(!mode->isListening());
    QVERIFY(!entry->isChecked());
    QVERIFY(ui.Command9->isEnabled());
    QVERIFY(ui.cmdClosePort->isEnabled());
    QCOMPARE(ui.cmdScan->toolTip(), scanHint);
    QVERIFY(h.window->session()->isOpen());
    QVERIFY(!list->isRecording());
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(csv.readAll().trimmed().split('\n').size(), 4 + steps.size());

    h.window->close();
    sim.stop();
    QCOMPARE(mbpollsteps::tapBytesWrittenIn(sim.log()), qint64(0));
}

QTEST_MAIN(tst_ListenWindow)
#include "tst_listenwindow.moc"
