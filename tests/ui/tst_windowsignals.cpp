// The window ended by a stop signal, as a logout, a kill or a service manager
// ends it: a real window process over kt60-sim, signalled while it records.
#include "seriallock.h"
#include "simprocess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Upper bound in milliseconds for each wait on the window process: its start, its word that it
// records, and its end.
constexpr int kWaitMs = 60000;
} // namespace

class tst_WindowSignals : public QObject
{
    Q_OBJECT

private slots:
    void endsWholeOnStopSignal_data();
    void endsWholeOnStopSignal();
};

void tst_WindowSignals::endsWholeOnStopSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("modal");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM over a message box") << int(SIGTERM) << true;
}

// The port's lock file goes with the port, the recording ends on a whole
// row, and the program's status is 128 + the signal.
void tst_WindowSignals::endsWholeOnStopSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, modal);
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(QStringLiteral("run.csv"));
    // Taken from the same link path that the child gets as its port, so both sides mean the same
    // lock file.
    const QString lock = SerialLock::pathFor(sim.linkPath());

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT60_SIGNALLED_PORT"), sim.linkPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    QStringList args{csvPath};
    if (modal)
        args << QStringLiteral("--modal");
    window.start(QStringLiteral(KT60_SIGNALLED_WINDOW), args);
    QVERIFY(window.waitForStarted(kWaitMs));
    QByteArray out;
    // Each read empties the process buffer, so the output is gathered in out and the word is found
    // even when it arrives in two pieces. A process that has already ended stops the wait too, and
    // the next check then fails at once with its error output.
    QTRY_VERIFY_WITH_TIMEOUT((out += window.readAllStandardOutput()).contains("recording")
                                 || window.state() == QProcess::NotRunning,
                             kWaitMs);
    QVERIFY2(out.contains("recording"), window.readAllStandardError().constData());
    // The lock must be seen now, or its absence after the exit would prove nothing.
    QVERIFY2(QFile::exists(lock), qPrintable(lock));

    ::kill(pid_t(window.processId()), signal);
    if (!window.waitForFinished(kWaitMs))
        window.kill();
    // A process killed by the default action of a signal reports CrashExit, so NormalExit means
    // the window handled the signal and left by itself.
    QVERIFY2(window.exitStatus() == QProcess::NormalExit, window.readAllStandardError().constData());
    // SIGTERM is 15 and gives 143, SIGINT is 2 and gives 130, SIGHUP is 1 and gives 129.
    QCOMPARE(window.exitCode(), 128 + signal);
    QVERIFY(!QFile::exists(lock));

    QFile file(csvPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray csv = file.readAll();
    QVERIFY(csv.endsWith('\n'));
    const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The index must be above 0, so at least one line precedes the column header; a missing header
    // gives -1 and fails as well.
    const qsizetype columns = lines.indexOf(QStringLiteral("time,elapsed_s,station,ch1,ch2,outcome,response_ms,alarm"));
    QVERIFY(columns > 0);
    const QStringList rows = lines.mid(columns + 1);
    QVERIFY(rows.size() >= 3);
    // The anchors hold the whole row to the pattern: station 1, the values 23.5 and 19.8, the
    // outcome ok and an empty alarm field after the last comma. A row cut short fails even if a
    // newline follows it.
    const QRegularExpression row(QStringLiteral("^[^,]+,\\d+\\.\\d{3},1,23\\.5,19\\.8,ok,\\d+,$"));
    for (const QString &r : rows)
        QVERIFY2(row.match(r).hasMatch(), qPrintable(r));
}

// The window lives in the child process, so this process needs no GUI application.
QTEST_GUILESS_MAIN(tst_WindowSignals)
#include "tst_windowsignals.moc"
