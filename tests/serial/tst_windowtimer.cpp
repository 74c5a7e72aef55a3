#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>

// What the scan relies on from the window timer: each tick reaches its
// listeners in the order they were attached, and a timer stopped and started
// again counts its whole interval from the new start.
class TestWindowTimer : public QObject
{
    Q_OBJECT

private slots:
    void listenersInOrderAndRestartCountsAfresh()
    {
        constexpr int kInterval = 1000;
        QTimer timer;
        timer.setInterval(kInterval);
        QElapsedTimer clock;
        QStringList order;
        qint64 restartedAt = -1;
        qint64 firstTickAt = -1;
        qint64 secondTickAt = -1;
        int ticks = 0;

        // First attached, like the window's own handler: stops the timer.
        connect(&timer, &QTimer::timeout, this, [&] {
            order << QStringLiteral("window");
            timer.stop();
        });
        // Attached later, like the scanner: finds it stopped and starts it.
        connect(&timer, &QTimer::timeout, this, [&] {
            order << QStringLiteral("scanner");
            QVERIFY(!timer.isActive());
            if (++ticks == 1) {
                firstTickAt = clock.elapsed();
                timer.start();
            } else {
                secondTickAt = clock.elapsed();
            }
        });

        clock.start();
        timer.start();
        // Half-way through the first interval: stop and start again.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= kInterval / 2, 10000);
        QVERIFY2(ticks == 0, "the machine stalled for half an interval");
        timer.stop();
        timer.start();
        restartedAt = clock.elapsed();

        QTRY_COMPARE_WITH_TIMEOUT(ticks, 2, 20000);
        QCOMPARE(order, (QStringList{"window", "scanner", "window", "scanner"}));
        // Coarse timers may fire a little early, never a whole half-interval.
        QTRY_VERIFY_WITH_TIMEOUT(secondTickAt >= 0, 1000);
        const QString times = QStringLiteral("restart at %1 ms, ticks at %2 and %3 ms")
                                  .arg(restartedAt).arg(firstTickAt).arg(secondTickAt);
        QVERIFY2(firstTickAt - restartedAt >= kInterval * 9 / 10, qPrintable(times));
        QVERIFY2(secondTickAt - firstTickAt >= kInterval * 9 / 10, qPrintable(times));
    }
};

QTEST_GUILESS_MAIN(TestWindowTimer)
#include "tst_windowtimer.moc"
