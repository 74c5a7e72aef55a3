#include "busscandialog.h"
#include "modbusmaster.h"
#include "simmodules.h"
#include "stationswindow.h"
#include "stationtrend.h"
#include "windowharness.h"

#include <QFile>
#include <QLineSeries>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

// "多站监视..." from the window: sixteen simulated modules on one line in
// this process, each value under its own station in the table and the trend,
// an unplugged one shown as silent, the alarms of a limit in the monitor
// once each, the long-form recording, the list taken from the bus scan, and
// a double click that hands a station to the window.

namespace {

constexpr int kWaitMs = 60000;

QString cell(const QTableWidget *t, int row, int col)
{
    const QTableWidgetItem *item = t->item(row, col);
    return item ? item->text() : QString();
}

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

StationsWindow *openStations(WindowHarness &h)
{
    QAction *entry = h.toolsEntry(QStringLiteral("多站监视..."));
    if (!entry)
        return nullptr;
    entry->trigger();
    return h.window->stationsWindow();
}

} // namespace

class tst_StationsWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { resetWindowSettings(); }
    void sixteenStationsOnOneLine();
    void watchAllTakesTheBusScansModules();
    void badListIsRefused_data();
    void badListIsRefused();

private:
    QTemporaryDir m_settingsDir;
};

void tst_StationsWindow::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_StationsWindow::sixteenStationsOnOneLine()
{
    QTemporaryDir dir;
    const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
    {
        QFile f(unplugged);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("4\n");
    }
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1-16"), QStringLiteral("--baud"),
                    QStringLiteral("115200"), QStringLiteral("--silence-file"), unplugged});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    WindowHarness h;
    QVERIFY(h.open(1, 115200));
    h.window->master()->setResponseTimeout(std::chrono::milliseconds(300));
    h.window->setMonitorText(QString());
    StationsWindow *w = openStations(h);
    QVERIFY(w);
    QVERIFY(w->isVisible());

    w->txtStations->setText(QStringLiteral("1-16"));
    w->cboInterval->setCurrentIndex(w->cboInterval->findData(0));
    w->txtHigh[0]->setText(QStringLiteral("30"));
    w->txtLow[1]->setText(QStringLiteral("-40"));
    const QString csvPath = dir.filePath(QStringLiteral("stations.csv"));
    w->recordFileHook = [&csvPath](const QString &) { return csvPath; };
    w->cmdRecord->click(); // starts the reading too
    QVERIFY(w->cmdRun->isChecked());
    QVERIFY(w->poller()->isRunning());
    QCOMPARE(w->tblStations->rowCount(), 16);
    QTRY_VERIFY_WITH_TIMEOUT(w->poller()->monitor().schedule().cycle() >= 8, kWaitMs);
    w->cmdRun->click();
    QVERIFY(!w->poller()->isRunning());
    w->cmdRecord->click();
    QVERIFY(!w->recorder().isOpen());

    // Each row its own station's values: the simulator gives station n
    // readings n - 1 degrees above the first's. Above 30 on CH1 is marked.
    for (int r = 0; r < 16; ++r) {
        const int station = r + 1;
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColStation), QString::number(station));
        if (station == 4) {
            QCOMPARE(cell(w->tblStations, r, StationsWindow::ColState), QStringLiteral("无应答"));
            QCOMPARE(cell(w->tblStations, r, StationsWindow::ColCh1), QString());
            QCOMPARE(cell(w->tblStations, r, StationsWindow::ColErrors), QStringLiteral("100.0 %"));
            continue;
        }
        const QString ch1 = QString::number((235 + 10 * r) / 10.0);
        const bool high = 235 + 10 * r > 300;
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColCh1), high ? ch1 + QStringLiteral(" ▲") : ch1);
        QCOMPARE(w->tblStations->item(r, StationsWindow::ColCh1)->background() != QBrush(), high);
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColCh2), QString::number((198 + 10 * r) / 10.0));
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColState), QStringLiteral("正常"));
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColId), QString::number(0x3A7C + (station == 1 ? 0 : station)));
        QCOMPARE(cell(w->tblStations, r, StationsWindow::ColErrors), QStringLiteral("0.0 %"));
        QVERIFY(!cell(w->tblStations, r, StationsWindow::ColLast).isEmpty());
    }
    QCOMPARE(w->poller()->monitor().miscredited(), 0);

    // The alarms went into the monitor once each, not with every poll.
    QCOMPARE(h.monitorCount(QStringLiteral("报警: 站 ")), 9); // stations 8 to 16
    QCOMPARE(h.monitorCount(QStringLiteral("报警: 站 9 CH1 高于上限 30: 31.5")), 1);
    QCOMPARE(h.monitorCount(QStringLiteral("报警解除")), 0);

    // The trend: a line per station and channel, each sample its station's,
    // the limits as level lines.
    QCOMPARE(w->trend->lineNames().size(), 30);
    QVERIFY(!w->trend->lineNames().contains(QStringLiteral("4/CH1")));
    QCOMPARE(w->trend->levelNames(), (QStringList{"CH1 上限 30", "CH2 下限 -40"}));
    for (quint8 s = 1; s <= 16; ++s) {
        if (s == 4)
            continue;
        const QLineSeries *line = w->trend->series(s, 0);
        QVERIFY(line && line->count() > 0);
        for (const QPointF &p : line->points())
            QCOMPARE(qRound(p.y() * 10), 235 + 10 * (s - 1));
        QCOMPARE(line->pen().color(), StationTrend::stationColor(s));
    }
    QSet<QRgb> colours;
    for (quint8 s = 1; s <= 16; ++s)
        colours.insert(StationTrend::stationColor(s).rgb());
    QCOMPARE(colours.size(), 16);
    // A station taken off the trend by its check box.
    w->tblStations->item(2, StationsWindow::ColStation)->setCheckState(Qt::Unchecked);
    QVERIFY(!w->trend->lineNames().contains(QStringLiteral("3/CH1")));
    QCOMPARE(w->trend->lineNames().size(), 28);

    // The recording in long form: a row per poll, the station in its column.
    const QStringList lines = fileLines(csvPath);
    QVERIFY(lines.contains(QStringLiteral("# address 1-16")));
    const qsizetype columns = lines.indexOf(CsvRecorder::kColumns);
    QVERIFY(columns > 0);
    QVERIFY(lines.size() - columns - 1 >= 16 * 3);
    for (qsizetype i = columns + 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 8);
        const int station = cells.at(2).toInt();
        if (cells.at(5) == QLatin1String("ok"))
            QCOMPARE(qRound(cells.at(3).toDouble() * 10), 235 + 10 * (station - 1));
        else
            QCOMPARE(station, 4);
        QCOMPARE(cells.at(7), station >= 8 ? QStringLiteral("ch1-high") : QString());
    }

    // A double click hands the station to the window.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QRect place = w->tblStations->visualItemRect(w->tblStations->item(4, StationsWindow::ColCh1));
    QVERIFY(w->tblStations->viewport()->rect().contains(place.center()));
    QTest::mouseClick(w->tblStations->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(w->tblStations->viewport(), Qt::LeftButton, {}, place.center());
    QCOMPARE(h.ui.Slaveaddr->text(), QStringLiteral("5"));

    // The list and interval are remembered.
    StationsWindow again(nullptr);
    QCOMPARE(again.txtStations->text(), QStringLiteral("1-16"));
    QCOMPARE(again.cboInterval->currentData().toInt(), 0);
}

void tst_StationsWindow::watchAllTakesTheBusScansModules()
{
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("2,5,9"), QStringLiteral("--baud"),
                    QStringLiteral("115200")});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    WindowHarness h;
    QVERIFY(h.open(1, 115200));
    StationsWindow *w = openStations(h);
    QVERIFY(w);
    // Nothing scanned yet: said, and nothing starts.
    w->cmdWatchAll->click();
    QCOMPARE(h.messages.size(), 1);
    QVERIFY(h.messages.first().text.contains(QStringLiteral("总线扫描")));
    QVERIFY(!w->poller()->isRunning());

    h.toolsEntry(QStringLiteral("总线扫描..."))->trigger();
    BusScanDialog *d = h.window->busScanDialog();
    QVERIFY(d);
    d->spinTo->setValue(10);
    d->spinTimeout->setValue(1000);
    d->cmdStart->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d->scanner()->isRunning(), kWaitMs);
    QCOMPARE(d->scanner()->modules().size(), 3);

    w->cmdWatchAll->click();
    QCOMPARE(w->txtStations->text(), QStringLiteral("2,5,9"));
    QVERIFY(w->poller()->isRunning());
    QCOMPARE(w->tblStations->rowCount(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(w->poller()->monitor().schedule().cycle() >= 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(cell(w->tblStations, 2, StationsWindow::ColCh1), QStringLiteral("25.5"), kWaitMs);
    // Closing the port ends the reading.
    h.press(QStringLiteral("cmdClosePort"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->poller()->isRunning(), kWaitMs);
    QVERIFY(!w->cmdRun->isChecked());
}

void tst_StationsWindow::badListIsRefused_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("limit"); // CH1 high, or "rate N" for the CH2 rate
    QTest::addColumn<QString>("message");

    QTest::newRow("station 0") << "0,1" << "" << "0 是广播地址";
    QTest::newRow("above 247") << "1-300" << "" << "站地址列表无效";
    QTest::newRow("a word") << "one" << "" << "站地址列表无效";
    QTest::newRow("a limit not a temperature") << "1" << "hot" << "限值 \"hot\" 不是温度";
    QTest::newRow("a rate of 0") << "1" << "rate 0" << "必须大于 0";
}

void tst_StationsWindow::badListIsRefused()
{
    QFETCH(QString, list);
    QFETCH(QString, limit);
    QFETCH(QString, message);
    SimModules sim({});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));
    WindowHarness h;
    QVERIFY(h.open(1, 9600));
    StationsWindow *w = openStations(h);
    QVERIFY(w);
    w->txtStations->setText(list);
    if (limit.startsWith(QLatin1String("rate ")))
        w->txtRate[1]->setText(limit.mid(5));
    else
        w->txtHigh[0]->setText(limit);
    w->cmdRun->click();
    QVERIFY(!w->cmdRun->isChecked());
    QVERIFY(!w->poller()->isRunning());
    QCOMPARE(h.messages.size(), 1);
    QVERIFY2(h.messages.first().text.contains(message), qPrintable(h.messages.first().text));
    QCOMPARE(h.window->master()->statistics().requests(), 0);
}

QTEST_MAIN(tst_StationsWindow)
#include "tst_stationswindow.moc"
