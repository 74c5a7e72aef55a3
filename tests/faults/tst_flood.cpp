#include "loopwatch.h"
#include "simlink.h"
#include "windowharness.h"

#include "modbusmaster.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

// A mebibyte of random bytes at the port right after a reply, while the
// window waits for it. The reply is whole and good, so it is taken; the flood
// after it is stale input, shown short and dropped. All the while the window
// must keep turning, and once the flood ends the next read is answered.

namespace {

constexpr int kFloodBytes = 1 << 20;
// Generous for a loaded machine; the figure is printed, and a loop that
// blocks on the flood shows as seconds.
constexpr qint64 kLoopBoundMs = 500;
// The flood goes out at the pseudo-terminal's pace; a loaded machine is slow.
constexpr int kDrainWaitMs = 60000;

} // namespace

class tst_Flood : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void floodWhileReadPending();

private:
    QTemporaryDir m_settingsDir;
};

void tst_Flood::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    isolateSettings(m_settingsDir);
}

void tst_Flood::floodWhileReadPending()
{
    SimLink::Options options;
    options.floodBytes = kFloodBytes;
    SimLink link(SimEngine::Config{}, options);
    QTemporaryDir dir;
    QString error;
    QVERIFY(dir.isValid());
    QVERIFY2(link.open(dir.path() + QStringLiteral("/com1"), &error), qPrintable(error));
    link.start();
    qputenv("KT60_PORTS", link.linkPath().toLocal8Bit());

    auto harness = std::make_unique<WindowHarness>();
    WindowHarness &h = *harness;
    frmMain &w = *h.window;
    const WindowControls ui(w);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    QStringList shown;
    connect(ui.CH1, &QLineEdit::textChanged, ui.CH1, [&](const QString &t) { shown.append(t); });
    connect(ui.CH2, &QLineEdit::textChanged, ui.CH2, [&](const QString &t) { shown.append(t); });
    LoopWatch watch;
    watch.start();
    QVERIFY(h.open(1, 9600));

    h.press(QStringLiteral("Command12"));
    QTRY_VERIFY_WITH_TIMEOUT(link.floodSent() == kFloodBytes, kDrainWaitMs);
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    QTRY_VERIFY2_WITH_TIMEOUT(!w.master()->isBusy() && !ui.Timer1->isActive()
                                  && h.window->monitorText().contains(QStringLiteral("字节)")),
                              qPrintable(QStringLiteral("busy %1 timer %2 monitor: %3")
                                             .arg(w.master()->isBusy())
                                             .arg(ui.Timer1->isActive())
                                             .arg(h.window->monitorText().right(600))),
                              kDrainWaitMs);
    watch.pause();

    // The reply before the flood is the reply; what followed it is not.
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 1);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral("19.8"));
    QVERIFY(h.monitorCount(QStringLiteral("丢弃: ")) >= 1);
    // Shown short: the monitor holds a few lines, not a mebibyte.
    QVERIFY(h.window->monitorText().size() < 16 * 1024);
    for (const QString &t : shown)
        QVERIFY2(t == QStringLiteral(" ") || t == QStringLiteral("23.5") || t == QStringLiteral("19.8"),
                 qPrintable(t));
    QVERIFY2(watch.longestMs() < kLoopBoundMs, qPrintable(QString::number(watch.longestMs())));
    QVERIFY(watch.ticks() > 0);
    QVERIFY(h.messages.isEmpty());

    // The flood came once: the next read, on the same open port, works.
    watch.start();
    h.press(QStringLiteral("Command12"));
    QCOMPARE(h.shown(QStringLiteral("CH2")), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH2")), QStringLiteral("19.8"), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"));
    watch.pause();
    qInfo("a read answered %lld ms after the flood's last byte went out; the loop stood still "
          "for %lld ms at most",
          qint64(sinceFlood.elapsed()), qint64(watch.longestMs()));
    QVERIFY2(watch.longestMs() < kLoopBoundMs, qPrintable(QString::number(watch.longestMs())));

    harness.reset();
    link.stop();
}

QTEST_MAIN(tst_Flood)
#include "tst_flood.moc"
