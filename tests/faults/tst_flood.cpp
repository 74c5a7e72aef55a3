#include "loopwatch.h"
#include "simlink.h"
#include "windowharness.h"

#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

// A mebibyte of random bytes at the port right after a reply, while the
// window waits for it. The port object takes at most a chunk per poll (about
// 20 KB/s) and keeps at most its buffer's worth, so the flood takes most of a
// minute to drain; all the while the window must keep turning, show nothing,
// and hold no more of the flood than a bounded amount; once the line is quiet
// the next read works.

namespace {

constexpr int kFloodBytes = 1 << 20;
constexpr qint64 kLoopBoundMs = 200;
// The drain takes about 52 s; a loaded machine gets three times that.
constexpr int kDrainWaitMs = 180000;
// Between what the module has put on the line and what the port object has
// taken: the pseudo-terminal's own buffers (some 64 KiB) and the serial
// layer's. Far below the flood: the layer must not swallow the line whole.
constexpr qint64 kInFlightBound = 256 * 1024;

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
    w.Slaveaddr->setText(QStringLiteral("1"));
    QStringList shown;
    connect(w.CH1, &QLineEdit::textChanged, w.CH1, [&](const QString &t) { shown.append(t); });
    connect(w.CH2, &QLineEdit::textChanged, w.CH2, [&](const QString &t) { shown.append(t); });
    qint64 taken = 0;
    qint64 inFlight = 0;
    qint64 replyBytes = 0; // the reply that went before the flood
    // After the port object's own poll: each poll's count.
    connect(w.timerPCComm, &QTimer::timeout, w.timerPCComm, [&] {
        if (!w.oComm)
            return;
        taken += std::max(0, w.oComm->LastReadCount());
        inFlight = std::max(inFlight, link.floodSent() + replyBytes - taken);
    });
    LoopWatch watch;
    watch.start();
    QVERIFY(h.open(1, 9600));

    h.press(QStringLiteral("Command12"));
    QTRY_VERIFY_WITH_TIMEOUT(link.repliesSent() == 1, kLineWaitMs);
    replyBytes = 9;
    QTRY_VERIFY_WITH_TIMEOUT(link.floodSent() == kFloodBytes && taken >= kFloodBytes + replyBytes
                                 && w.oComm->IdleSignalled() && !w.Timer1->isActive(),
                             kDrainWaitMs);
    watch.pause();
    qInfo("flood drained: %lld bytes taken, at most %lld in flight, the loop stood still for %lld ms "
          "at most",
          taken, inFlight, qint64(watch.longestMs()));

    // The reply and the flood's start made one frame, which the CRC refused.
    QCOMPARE(w.ReplyBytes.size(), cComm::kRxBufSize);
    QCOMPARE(w.ReplyBytes.left(9), link.withEngine([](SimEngine &e) {
        return e.handleRequest(CompleteRequest(QStringLiteral("01 03 00 28 00 02")));
    }));
    QCOMPARE(h.monitorCount(QStringLiteral("接收: ")), 0);
    for (const QString &t : shown)
        QCOMPARE(t, QStringLiteral(" "));
    QVERIFY2(inFlight < kInFlightBound, qPrintable(QString::number(inFlight)));
    QVERIFY2(watch.longestMs() < kLoopBoundMs, qPrintable(QString::number(watch.longestMs())));
    QVERIFY(watch.ticks() > 0);
    QVERIFY(h.messages.isEmpty());

    // The flood came once: the next read, on the same open port, works.
    watch.start();
    h.press(QStringLiteral("Command12"));
    QTRY_COMPARE_WITH_TIMEOUT(h.shown(QStringLiteral("CH2")), QStringLiteral("19.8"), kLineWaitMs);
    QCOMPARE(h.shown(QStringLiteral("CH1")), QStringLiteral("23.5"));
    watch.pause();
    QVERIFY2(watch.longestMs() < kLoopBoundMs, qPrintable(QString::number(watch.longestMs())));

    harness.reset();
    link.stop();
}

QTEST_MAIN(tst_Flood)
#include "tst_flood.moc"
