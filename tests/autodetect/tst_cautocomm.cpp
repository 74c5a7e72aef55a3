#include "cautocomm.h"
#include "ccomm.h"
#include "frame.h"
#include "modbusmaster.h"
#include "moduleline.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using ScanStates = cAutoComm::ScanStates;

namespace {

constexpr int kScanTimeoutMs = 60000;

// The window's probe: read five registers from 0000 at address 0.
const QByteArray kProbe = QByteArray::fromHex("0003000000058418");
// A module's answer to it (five registers, CRC included).
const QByteArray kAnswer = QByteArray::fromHex("01030A00010002000300040005CF24");

const QVector<qint32> kRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

QString startLine(int port, int rate)
{
    return QStringLiteral("start COM%1 %2").arg(port).arg(rate);
}
QString endLine(int port, int rate, bool ok)
{
    return QStringLiteral("end COM%1 %2 %3").arg(port).arg(rate).arg(ok ? "ok" : "timeout");
}
QString recvLine(const QByteArray &data)
{
    return QStringLiteral("recv ") + GetHEXString(data);
}
const QString kAllOK = QStringLiteral("allok");

// The window as the scanner meets it: one port object on a 50 ms poll timer,
// and the master over it, made when the scan starts.
struct Rig {
    QElapsedTimer clock;
    // The port object reads its clock once a poll; letting each poll see 50 ms
    // more keeps its silences exact however late a loaded machine runs them.
    quint32 pollClock = 0;
    TickSource tick = [this] { return pollClock += 50; };
    ModuleLine line;
    QTimer pollTimer;
    cComm comm{&line, tick};
    std::unique_ptr<ModbusMaster> master;
    // Goes before the master: it lets the master out of scan mode.
    std::unique_ptr<cAutoComm> scanner;
    QStringList events;
    // Rate and wait of each probe sent.
    QVector<QPair<qint32, int>> waits;
    std::function<void(bool &)> onRecv = [](bool &) {};
    bool done = false;

    Rig()
    {
        clock.start();
        comm.InitObject(&pollTimer);
    }

    void start(const QByteArray &probe = kProbe, const QVector<cAutoComm::LineMode> &modes = {})
    {
        scanner = std::make_unique<cAutoComm>();
        cAutoComm *s = scanner.get();
        QObject::connect(s, &cAutoComm::StartDetect, s,
                         [this](int port, int rate) { events << startLine(port, rate); });
        QObject::connect(s, &cAutoComm::EndDetect, s,
                         [this](int port, int rate, bool ok) { events << endLine(port, rate, ok); });
        QObject::connect(s, &cAutoComm::RecvData, s, [this](QByteArray &data, bool &isContinue) {
            events << recvLine(data);
            onRecv(isContinue);
        });
        QObject::connect(s, &cAutoComm::AllOK, s, [this] {
            events << kAllOK;
            done = true;
        });
        master = std::make_unique<ModbusMaster>(&comm);
        QObject::connect(master.get(), &ModbusMaster::requestSent, s, [this] {
            waits.append({scanner->Baudrate(), int(master->timeoutOf(master->current()).count())});
        });
        s->InitComm(master.get(), probe);
        s->setLineModes(modes);
        s->StartAutoDetect();
    }

    bool finished() const { return done; }
    bool stepping() const { return scanner && scanner->stepTimer().isActive(); }
};

// The pairs of a port that opens and stays silent at every rate before stopAt.
QStringList silentTries(int port, qint32 stopAt = 0)
{
    QStringList out;
    for (qint32 rate : kRates) {
        if (rate == stopAt)
            break;
        out << startLine(port, rate) << endLine(port, rate, false);
    }
    return out;
}

QStringList closedPorts(int from, int to)
{
    QStringList out;
    for (int p = from; p <= to; ++p)
        out << startLine(p, 300) << endLine(p, 300, false);
    return out;
}

} // namespace

class tst_cAutoComm : public QObject
{
    Q_OBJECT

private slots:
    void probeWait_data();
    void probeWait();
    void noPortOpens();
    void silentPort();
    void answer_data();
    void answer();
    void continueScan();
    void staleInputIsNoAnswer();
    void chatterEndsAsTimeout();
    void lineModes();
    void stop_data();
    void stop();
};

void tst_cAutoComm::probeWait_data()
{
    QTest::addColumn<int>("frameLen");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("waitMs");

    // 8-byte probe: 80 / rate x 4500 ms.
    QTest::newRow("8 bytes at 300") << 8 << 300 << 1200;
    QTest::newRow("8 bytes at 600") << 8 << 600 << 600;
    QTest::newRow("8 bytes at 1200") << 8 << 1200 << 300;
    QTest::newRow("8 bytes at 2400") << 8 << 2400 << 150;
    QTest::newRow("8 bytes at 4800 floored from 75") << 8 << 4800 << 100;
    QTest::newRow("8 bytes at 115200 floored") << 8 << 115200 << 100;
    QTest::newRow("7 bytes at 1100 rounds 286.36 down") << 7 << 1100 << 286;
    QTest::newRow("7 bytes at 1300 rounds 242.31 down") << 7 << 1300 << 242;
    QTest::newRow("2 bytes at 700 rounds 128.57 up") << 2 << 700 << 129;
    QTest::newRow("3 bytes at 1200 is 112.5, halves to even 112") << 3 << 1200 << 112;
    QTest::newRow("1 byte at 240 is 187.5, halves to even 188") << 1 << 240 << 188;
    QTest::newRow("empty probe floored") << 0 << 300 << 100;
}

void tst_cAutoComm::probeWait()
{
    QFETCH(int, frameLen);
    QFETCH(int, rate);
    QFETCH(int, waitMs);
    QCOMPARE(cAutoComm::ProbeWaitMs(frameLen, rate), waitMs);
}

void tst_cAutoComm::noPortOpens()
{
    Rig rig;
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    QCOMPARE(rig.events, closedPorts(1, 16) << kAllOK);
    QVERIFY(!rig.stepping());
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(rig.line.calls("sio_write").isEmpty());
}

void tst_cAutoComm::silentPort()
{
    Rig rig;
    rig.line.setOpenable({1});
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    // Every rate is tried; the port object has no 56000, which ends that try
    // alone, and the port goes on with 57600 and 115200.
    QCOMPARE(rig.events, silentTries(1) << closedPorts(2, 16) << kAllOK);
    const QVector<QPair<qint32, int>> waits = {{300, 1200},  {600, 600},    {1200, 300},
                                               {2400, 150},  {4800, 100},   {9600, 100},
                                               {19200, 100}, {38400, 100},  {57600, 100},
                                               {115200, 100}};
    QCOMPARE(rig.waits, waits);
    QCOMPARE(rig.line.written(1), QList<QByteArray>(10, kProbe));
    QVERIFY(!rig.stepping());
    QVERIFY(!rig.comm.PortOpen());
    QVERIFY(!rig.line.isOpen(1));
}

void tst_cAutoComm::answer_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QList<QByteArray>>("reads");

    const QByteArray head = kAnswer.left(3);
    const QByteArray tail = kAnswer.mid(3);
    // From 2400 up the wait is shorter than the port object takes to announce
    // a reply (more than 100 ms of silence on a 50 ms poll): the answer must
    // still be credited to the port and rate it came at, not the next ones.
    QTest::newRow("whole on the first poll at 9600 on COM2") << 2 << 9600 << QList{kAnswer};
    QTest::newRow("still arriving at the wait's end at 9600 on COM2")
        << 2 << 9600 << QList{head, QByteArray(), tail};
    QTest::newRow("split over two polls at 2400 on COM1") << 1 << 2400 << QList{head, tail};
    QTest::newRow("split over three polls at 300 on COM1")
        << 1 << 300 << QList{head, QByteArray(), tail};
    QTest::newRow("at 115200 on COM3, past the missing 56000") << 3 << 115200 << QList{kAnswer};
}

void tst_cAutoComm::answer()
{
    QFETCH(int, port);
    QFETCH(int, rate);
    QFETCH(QList<QByteArray>, reads);

    Rig rig;
    rig.line.setOpenable({port});
    rig.line.answer(port, rate, reads);
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    const QStringList expected = closedPorts(1, port - 1) << silentTries(port, rate)
                                                          << startLine(port, rate)
                                                          << recvLine(kAnswer)
                                                          << endLine(port, rate, true) << kAllOK;
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.scanner->ComPort(), port);
    QCOMPARE(rig.scanner->Baudrate(), rate);
    QVERIFY(!rig.stepping());
    QVERIFY(!rig.comm.PortOpen());
}

void tst_cAutoComm::continueScan()
{
    Rig rig;
    rig.line.setOpenable({1});
    rig.line.answer(1, 2400, {kAnswer});
    rig.line.answer(1, 4800, {kAnswer});
    int answers = 0;
    rig.onRecv = [&answers](bool &isContinue) { isContinue = (++answers == 1); };
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    const QStringList expected = silentTries(1, 2400)
                                 << startLine(1, 2400) << recvLine(kAnswer)
                                 << endLine(1, 2400, true) << startLine(1, 4800)
                                 << recvLine(kAnswer) << endLine(1, 4800, true) << kAllOK;
    QCOMPARE(rig.events, expected);
}

void tst_cAutoComm::staleInputIsNoAnswer()
{
    // The port object holds bytes from before the scan, not yet announced.
    Rig rig;
    rig.line.setOpenable({1});
    QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), 0);
    const QByteArray stale = QByteArray::fromHex("FFEE");
    rig.line.queueRead(1, stale);
    rig.comm.pollTick();
    QCOMPARE(rig.comm.DataLen(), int(stale.size()));
    QVERIFY(!rig.comm.IdleSignalled());

    rig.line.answer(1, 600, {kAnswer});
    rig.start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    const QStringList expected = silentTries(1, 600) << startLine(1, 600) << recvLine(kAnswer)
                                                     << endLine(1, 600, true) << kAllOK;
    QCOMPARE(rig.events, expected);
}

void tst_cAutoComm::chatterEndsAsTimeout()
{
    // A line that never goes quiet at 9600 cannot hold the scan: the try ends
    // as a time-out after the extra wait, and its bytes are not taken for the
    // answer that comes at the next rate.
    Rig rig;
    rig.line.setOpenable({1});
    rig.line.chatter(1, 9600);
    rig.line.answer(1, 19200, {kAnswer});
    qint64 chatterStart = -1;
    qint64 chatterEnd = -1;
    rig.start();
    QObject::connect(rig.scanner.get(), &cAutoComm::StartDetect, rig.scanner.get(), [&](int, int rate) {
        if (rate == 9600)
            chatterStart = rig.clock.elapsed();
    });
    QObject::connect(rig.scanner.get(), &cAutoComm::EndDetect, rig.scanner.get(),
                     [&](int, int rate, bool) {
                         if (rate == 9600)
                             chatterEnd = rig.clock.elapsed();
                     });
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    const QStringList expected = silentTries(1, 9600)
                                 << startLine(1, 9600) << endLine(1, 9600, false)
                                 << startLine(1, 19200) << recvLine(kAnswer)
                                 << endLine(1, 19200, true) << kAllOK;
    QCOMPARE(rig.events, expected);
    // The wait and the cap on top of it; timers may run a little early.
    QVERIFY2(chatterEnd - chatterStart >= 900,
             qPrintable(QString::number(chatterEnd - chatterStart)));
}

void tst_cAutoComm::lineModes()
{
    // The module is framed 8E2: every rate of COM2 is tried at none and one
    // stop bit, none and two, even and one, and then at even and two.
    constexpr qint32 kEvenTwoStops = 24 | 3 | 4;
    Rig rig;
    rig.line.setOpenable({2});
    rig.line.answer(2, 1200, {kAnswer}, kEvenTwoStops);
    QVector<cAutoComm::LineMode> triedAt300;
    rig.start(kProbe, cAutoComm::allLineModes());
    QObject::connect(rig.scanner.get(), &cAutoComm::StartDetect, rig.scanner.get(), [&](int port, int rate) {
        if (port == 2 && rate == 300)
            triedAt300.append(rig.scanner->lineMode());
    });
    QTRY_VERIFY_WITH_TIMEOUT(rig.finished(), kScanTimeoutMs);

    // COM1 does not open: left once, not once per mode.
    const QStringList expected = closedPorts(1, 1) << silentTries(2) << silentTries(2)
                                                   << silentTries(2) << silentTries(2, 1200)
                                                   << startLine(2, 1200) << recvLine(kAnswer)
                                                   << endLine(2, 1200, true) << kAllOK;
    QCOMPARE(rig.events, expected);
    const QVector<cAutoComm::LineMode> modes = {{0, 0}, {1, 0}, {0, 2}, {1, 2}};
    QCOMPARE(triedAt300, modes);
    QCOMPARE(rig.scanner->lineMode(), (cAutoComm::LineMode{1, 2}));
    QCOMPARE(rig.line.lastMode(2), kEvenTwoStops);
    QVERIFY(!rig.comm.PortOpen());
}

void tst_cAutoComm::stop_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("writesBefore");

    // Inside the step, between StartDetect and the port's opening.
    QTest::newRow("in StartDetect") << QStringLiteral("start") << 0;
    // Inside the step, in the events it lets run right after the probe.
    QTest::newRow("in the events after the probe") << QStringLiteral("sent") << 1;
    // Between steps, while the probe waits for its answer.
    QTest::newRow("while the probe waits") << QStringLiteral("waiting") << 1;
}

void tst_cAutoComm::stop()
{
    QFETCH(QString, when);
    QFETCH(int, writesBefore);

    Rig rig;
    rig.line.setOpenable({1});
    rig.start();
    cAutoComm *s = rig.scanner.get();
    if (when == QLatin1String("start")) {
        QObject::connect(s, &cAutoComm::StartDetect, s, [s](int, int) { s->StopAutoDetect(); });
    } else if (when == QLatin1String("sent")) {
        rig.line.onWrite = [s](qint32, const QByteArray &) {
            QTimer::singleShot(0, s, [s] { s->StopAutoDetect(); });
        };
    }
    if (when == QLatin1String("waiting")) {
        QTRY_COMPARE_WITH_TIMEOUT(s->ScanState(), ScanStates::ProbeSent, kScanTimeoutMs);
        s->StopAutoDetect();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(s->ScanState(), ScanStates::Stopped, kScanTimeoutMs);
    }
    QCOMPARE(rig.line.written(1).size(), writesBefore);
    QCOMPARE(s->ScanState(), ScanStates::Stopped);
    QVERIFY(!rig.stepping());
    QVERIFY(!rig.line.isOpen(1));

    // Nothing moves after the stop: no probe, no event, no step.
    const QStringList events = rig.events;
    QTest::qWait(2 * int(cAutoComm::kStepInterval.count()));
    QCOMPARE(rig.line.written(1).size(), writesBefore);
    QCOMPARE(rig.events, events);
    QVERIFY(!rig.events.contains(kAllOK));
    QVERIFY(!rig.stepping());
}

QTEST_GUILESS_MAIN(tst_cAutoComm)
#include "tst_cautocomm.moc"
