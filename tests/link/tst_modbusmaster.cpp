#include "ccomm.h"
#include "fakeserialio.h"
#include "frame.h"
#include "modbusmaster.h"
#include "serialtransport.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace std::chrono_literals;

// The transaction layer against the scriptable serial layer: one request on
// the line at a time in the order asked, one outcome each, stale and late
// input never taken for a reply.

namespace {

// Generous: the layer's own timers run in real time on a loaded machine.
constexpr int kWaitMs = 10000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A read reply of one register from station 1 with its value.
QByteArray oneRegister(quint16 value, quint8 station = 1)
{
    QByteArray body;
    body.append(char(station)).append(char(0x03)).append(char(0x02));
    body.append(char(value >> 8)).append(char(value & 0xFF));
    return appendCrc(body);
}

struct Rig {
    FakeSerialIo io;
    QTimer poll;
    cComm comm{&io};
    ModbusMaster master{&comm};
    QList<ModbusResult> results;
    QList<QByteArray> discarded;
    QList<QByteArray> late;
    int outstandingAtWrite = 0; // the most requests sent and not ended at a write

    Rig()
    {
        io.setOpenable({1});
        comm.InitObject(&poll);
        QObject::connect(&master, &ModbusMaster::finished, &master,
                         [this](const ModbusResult &r) { results.append(r); });
        QObject::connect(&master, &ModbusMaster::inputDiscarded, &master,
                         [this](const QByteArray &start, qint64) { discarded.append(start); });
        QObject::connect(&master, &ModbusMaster::lateInput, &master,
                         [this](const QByteArray &start, qint64) { late.append(start); });
        master.setResponseTimeout(300ms);
    }

    bool open()
    {
        if (comm.OpenComm(1, 9600, 0, 0) != 0)
            return false;
        master.portOpened();
        return true;
    }

    // Each request is answered by reply(frame), or not at all when empty.
    void answer(std::function<QByteArray(const QByteArray &)> reply)
    {
        io.onWrite = [this, reply](qint32 port, const QByteArray &frame) {
            const int sent = io.written(port).size();
            outstandingAtWrite = std::max(outstandingAtWrite, sent - int(results.size()));
            const QByteArray r = reply(frame);
            if (!r.isEmpty())
                io.queueRead(port, r);
        };
    }

    static ModbusRequest read(quint16 reg)
    {
        ModbusRequest r = ModbusRequest::readRegisters(1, reg, 1);
        r.completion = ModbusRequest::Completion::Immediate;
        r.key = QString::number(reg);
        return r;
    }
};

// The master's own time-out in the tests of a request's own: far beyond
// every wait there, so that a request that ends within kWaitMs ended by its
// own.
constexpr std::chrono::milliseconds kMasterTimeout{60000};

// A read of station's address register with a time-out and grace of its own,
// as the bus scan asks.
ModbusRequest ownWait(quint8 station, std::chrono::milliseconds timeout, std::chrono::milliseconds grace)
{
    ModbusRequest r = ModbusRequest::readRegisters(station, 0x0001, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    r.timeout = timeout;
    r.grace = grace;
    return r;
}

// How a request can end while submit is still running.
enum class EndsInSubmit {
    ClosedPort,       // no port to send it on
    FullQueue,        // refused
    CancelledOnSend,  // a listener of requestSent cancels everything
};

} // namespace

Q_DECLARE_METATYPE(EndsInSubmit)

class tst_ModbusMaster : public QObject
{
    Q_OBJECT

private slots:
    void oneAtATimeInOrder();
    void sameReadAskedAgainAddsNothing();
    void queueIsBounded();
    void outcomes_data();
    void outcomes();
    void replyHeldByTheDeviceAtTheTimeoutIsTaken();
    void timeoutThenLateReplyIsNeverTaken();
    void staleInputIsNoReply();
    void lostLineEndsEveryRequest();
    // A request's own time-out and grace: a scan over many stations waits
    // each its own short time, and after a silent one goes on without the
    // grace. A request withdrawn before its turn never goes out.
    void ownTimeoutAndGrace_data();
    void ownTimeoutAndGrace();
    void lateReplyWithoutGraceMeetsNextRequest();
    void defaultsAreTheMasters();
    void withdrawnBeforeItsTurn();
    // A caller knows its outcome by the id submit gives: an outcome never
    // comes while submit runs, and the order stays the order of ending.
    void outcomeComesAfterSubmit_data();
    void outcomeComesAfterSubmit();
    void eachRequestHasItsOwnCompletion();
    void completionOfAGoneAskerIsSkipped();
    // A port scan has the line: only its probes go, any input answers them,
    // and they go to their completion alone.
    void scanModeKeepsTheLineToItsProbes();
    void probeOnTheLineEndsWithScanMode();
    void anotherTransportTakesOverTheLine();
};

namespace {
// The port scan's probe: five registers from 0 at address 0, any answer.
ModbusRequest probe(std::chrono::milliseconds settle)
{
    ModbusRequest r = ModbusRequest::readRegisters(0, 0, 5);
    r.completion = ModbusRequest::Completion::AnyInput;
    r.settle = settle;
    r.timeout = 2000ms;
    r.grace = 0ms;
    return r;
}
} // namespace

void tst_ModbusMaster::oneAtATimeInOrder()
{
    Rig rig;
    QVERIFY(rig.open());
    // Each register answers with its own number.
    rig.answer([](const QByteArray &frame) {
        return oneRegister(quint16((quint8(frame.at(2)) << 8) | quint8(frame.at(3))));
    });
    QList<quint64> ids;
    for (quint16 reg : {0x28, 0x29, 0x1F4, 0x1F5, 0x2A})
        ids.append(rig.master.submit(Rig::read(reg)));

    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 5, kWaitMs);
    QCOMPARE(rig.outstandingAtWrite, 1);
    const QList<QByteArray> written = rig.io.written(1);
    QCOMPARE(written.size(), 5);
    int i = 0;
    for (quint16 reg : {0x28, 0x29, 0x1F4, 0x1F5, 0x2A}) {
        const ModbusResult &r = rig.results.at(i);
        QCOMPARE(r.id, ids.at(i));
        QCOMPARE(r.outcome, ModbusOutcome::Reply);
        QCOMPARE(written.at(i), r.sent);
        QCOMPARE(r.reply, oneRegister(reg));
        QVERIFY(r.responseMs >= 0);
        ++i;
    }
    QCOMPARE(rig.master.statistics().requests(), 5);
    QCOMPARE(rig.master.statistics().replies(), 5);
}

void tst_ModbusMaster::sameReadAskedAgainAddsNothing()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return oneRegister(7); });
    const quint64 first = rig.master.submit(Rig::read(0x28));
    const quint64 other = rig.master.submit(Rig::read(0x29));
    // Asked again while the first is on the line, and while the second waits.
    QCOMPARE(rig.master.submit(Rig::read(0x28)), first);
    QCOMPARE(rig.master.submit(Rig::read(0x29)), other);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    QCOMPARE(rig.io.written(1).size(), 2);
}

void tst_ModbusMaster::queueIsBounded()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return QByteArray(); }); // silent
    // One on the line, the queue's worth waiting, then one too many.
    for (int i = 0; i <= ModbusMaster::kQueueLimit; ++i) {
        ModbusRequest r = Rig::read(quint16(i));
        QVERIFY(rig.master.submit(r) != 0);
    }
    QCOMPARE(rig.master.waiting(), ModbusMaster::kQueueLimit);
    QCOMPARE(rig.master.submit(Rig::read(999)), quint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::QueueFull);
    QCOMPARE(rig.master.waiting(), ModbusMaster::kQueueLimit);

    // Withdrawn: every request still asked ends, once.
    rig.master.cancelAll();
    QCOMPARE(rig.results.size(), 2 + ModbusMaster::kQueueLimit);
    for (int i = 1; i < rig.results.size(); ++i)
        QCOMPARE(rig.results.at(i).outcome, ModbusOutcome::Cancelled);
    QCOMPARE(rig.io.written(1).size(), 1);
}

void tst_ModbusMaster::outcomes_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ModbusOutcome>("outcome");
    QTest::addColumn<QByteArray>("taken"); // the frame the result holds
    QTest::addColumn<int>("exception");

    const QByteArray good = oneRegister(0xEB);
    QTest::newRow("good reply") << 1 << good << ModbusOutcome::Reply << good << 0;
    QTest::newRow("noise before a good reply")
        << 1 << hex("FF 00 13") + good << ModbusOutcome::Reply << good << 0;
    QTest::newRow("noise after a good reply")
        << 1 << good + hex("55 AA") << ModbusOutcome::Reply << good << 0;
    QByteArray bad = good;
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x01);
    QTest::newRow("bad CRC") << 1 << bad << ModbusOutcome::CrcError << bad << 0;
    QTest::newRow("part of a reply") << 1 << good.left(4) << ModbusOutcome::CrcError << good.left(4)
                                     << 0;
    const QByteArray exception = appendCrc(hex("01 83 02"));
    QTest::newRow("exception 02") << 1 << exception << ModbusOutcome::Exception << exception << 2;
    const QByteArray gateway = appendCrc(hex("01 83 0B"));
    QTest::newRow("exception 0B") << 1 << gateway << ModbusOutcome::Exception << gateway << 0x0B;
    const QByteArray station5 = oneRegister(0xEB, 5);
    QTest::newRow("another station") << 1 << station5 << ModbusOutcome::WrongStation << station5 << 0;
    // Address 0 reaches any single module, which answers with its own address.
    QTest::newRow("address 0 takes any station") << 0 << station5 << ModbusOutcome::Reply << station5
                                                 << 0;
    const QByteArray twoRegisters = appendCrc(hex("01 03 04 00 EB 00 C6"));
    QTest::newRow("two registers for one") << 1 << twoRegisters << ModbusOutcome::WrongReply
                                           << twoRegisters << 0;
    // The length asked, a good CRC, but a byte count that is not its data.
    const QByteArray countAbove = appendCrc(hex("01 03 04 00 EB"));
    QTest::newRow("01 03 04 00 EB: byte count above its data")
        << 1 << countAbove << ModbusOutcome::WrongReply << countAbove << 0;
    const QByteArray countBelow = appendCrc(hex("01 03 00 00 EB"));
    QTest::newRow("01 03 00 00 EB: byte count below its data")
        << 1 << countBelow << ModbusOutcome::WrongReply << countBelow << 0;
    QTest::newRow("silence") << 1 << QByteArray() << ModbusOutcome::Timeout << QByteArray() << 0;
}

void tst_ModbusMaster::outcomes()
{
    QFETCH(int, address);
    QFETCH(QByteArray, reply);
    QFETCH(ModbusOutcome, outcome);
    QFETCH(QByteArray, taken);
    QFETCH(int, exception);

    Rig rig;
    QVERIFY(rig.open());
    rig.answer([reply](const QByteArray &) { return reply; });
    ModbusRequest r = ModbusRequest::readRegisters(quint8(address), 0x28, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    rig.master.submit(r);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    const ModbusResult &result = rig.results.at(0);
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.reply, taken);
    QCOMPARE(int(result.exceptionCode), exception);
    // Every byte is shown once: in the result, or set aside once the line
    // is quiet.
    const auto seen = [&] {
        qsizetype n = rig.results.at(0).reply.size();
        for (const QByteArray &d : rig.discarded)
            n += d.size();
        return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(seen(), reply.size(), kWaitMs);
    // Nothing else ends it later.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.master.isBusy(), kWaitMs);
    QCOMPARE(rig.results.size(), 1);
}

// On a busy machine the response timer can run before the port has been
// read: a reply the device already holds then came in time, and is no
// time-out.
void tst_ModbusMaster::replyHeldByTheDeviceAtTheTimeoutIsTaken()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.poll.stop(); // nothing reads the port but the master itself
    rig.answer([](const QByteArray &) { return oneRegister(0x28); });
    rig.master.submit(Rig::read(0x28));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::Reply);
    QCOMPARE(rig.results.at(0).reply, oneRegister(0x28));
    QCOMPARE(rig.master.state(), ModbusMaster::State::Idle);
}

void tst_ModbusMaster::timeoutThenLateReplyIsNeverTaken()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return QByteArray(); });
    rig.master.submit(Rig::read(0x28));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::Timeout);
    QCOMPARE(rig.master.state(), ModbusMaster::State::Grace);

    // The next request waits out the grace; the late reply comes within it.
    rig.answer([](const QByteArray &) { return oneRegister(0x29); });
    rig.master.submit(Rig::read(0x29));
    rig.io.queueRead(1, oneRegister(0x28));
    QCOMPARE(rig.io.written(1).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.late.size(), 1, kWaitMs);
    QCOMPARE(rig.late.at(0), oneRegister(0x28));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    QCOMPARE(rig.io.written(1).size(), 2);
    QCOMPARE(rig.results.at(1).outcome, ModbusOutcome::Reply);
    QCOMPARE(rig.results.at(1).reply, oneRegister(0x29));
}

void tst_ModbusMaster::staleInputIsNoReply()
{
    Rig rig;
    QVERIFY(rig.open());
    // Input while nothing was asked: set aside once the line is quiet.
    rig.io.queueRead(1, hex("01 03 02 00 EB"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.discarded.size(), 1, kWaitMs);
    QCOMPARE(rig.discarded.at(0), hex("01 03 02 00 EB"));

    // Input that came just before a request is not its reply, even when it
    // looks like one.
    rig.io.queueRead(1, oneRegister(0x99));
    QTRY_COMPARE_WITH_TIMEOUT(rig.io.pendingReads(1), 0, kWaitMs);
    rig.answer([](const QByteArray &) { return oneRegister(0x28); });
    rig.master.submit(Rig::read(0x28));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.at(0).reply, oneRegister(0x28));
    QCOMPARE(rig.discarded.size(), 2);
    QCOMPARE(rig.discarded.at(1), oneRegister(0x99));
}

void tst_ModbusMaster::lostLineEndsEveryRequest()
{
    Rig rig;
    QVERIFY(rig.open());
    QSignalSpy lost(&rig.master, &ModbusMaster::lineLost);
    rig.answer([](const QByteArray &) { return QByteArray(); });
    rig.master.submit(Rig::read(0x28));
    rig.master.submit(Rig::read(0x29));
    rig.io.failCall(QStringLiteral("sio_read"), kSioLineLost);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    for (const ModbusResult &r : rig.results)
        QCOMPARE(r.outcome, ModbusOutcome::LineLost);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!rig.comm.PortOpen());
    QCOMPARE(rig.master.statistics().requests(), 2);
}

void tst_ModbusMaster::ownTimeoutAndGrace_data()
{
    QTest::addColumn<int>("graceMs");
    QTest::addColumn<ModbusMaster::State>("after");

    QTest::newRow("the master's grace after its own time-out") << -1 << ModbusMaster::State::Grace;
    QTest::newRow("a grace of its own") << 1000 << ModbusMaster::State::Grace;
    QTest::newRow("no grace") << 0 << ModbusMaster::State::Idle;
}

void tst_ModbusMaster::ownTimeoutAndGrace()
{
    QFETCH(int, graceMs);
    QFETCH(ModbusMaster::State, after);

    Rig rig;
    QVERIFY(rig.open());
    rig.master.setResponseTimeout(kMasterTimeout);
    const ModbusRequest silent = ownWait(5, 100ms, std::chrono::milliseconds(graceMs));
    QCOMPARE(rig.master.timeoutOf(silent), 100ms);
    rig.master.submit(silent);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.first().outcome, ModbusOutcome::Timeout);
    QCOMPARE(rig.master.state(), after);

    // Without a grace the next request is on the line at once.
    rig.master.submit(ownWait(6, 100ms, std::chrono::milliseconds(graceMs)));
    QCOMPARE(rig.io.written(1).size(), after == ModbusMaster::State::Idle ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    QCOMPARE(rig.io.written(1).size(), 2);
}

void tst_ModbusMaster::lateReplyWithoutGraceMeetsNextRequest()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.master.setResponseTimeout(kMasterTimeout);
    // Station 5 answers only once it is too late, as station 6 is asked.
    rig.answer([](const QByteArray &frame) {
        return quint8(frame.at(0)) == 6 ? oneRegister(5, 5) : QByteArray();
    });
    rig.master.submit(ownWait(5, 100ms, 0ms));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    rig.master.submit(ownWait(6, 100ms, 0ms));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);

    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::Timeout);
    QCOMPARE(rig.results.at(1).outcome, ModbusOutcome::WrongStation);
    QCOMPARE(rig.results.at(1).reply, oneRegister(5, 5));
    QVERIFY(rig.late.isEmpty());
}

void tst_ModbusMaster::defaultsAreTheMasters()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.master.setResponseTimeout(kMasterTimeout);
    // The master's grace: one more time-out, the idle gap and the 7-byte
    // reply's line time at 9600 (7.3 ms, whole milliseconds up).
    const auto lineAndGap = ModbusMaster::kIdleGap + 8ms;
    const ModbusRequest plain = ModbusRequest::readRegisters(1, 0x0028, 1);
    QCOMPARE(rig.master.timeoutOf(plain), kMasterTimeout);
    QCOMPARE(rig.master.graceOf(plain), kMasterTimeout + lineAndGap);
    rig.master.setResponseTimeout(300ms);
    QCOMPARE(rig.master.timeoutOf(plain), 300ms);
    // A request's own time-out makes its grace too, unless it has its own.
    QCOMPARE(rig.master.graceOf(ownWait(1, 40ms, -1ms)), 40ms + lineAndGap);
    QCOMPARE(rig.master.graceOf(ownWait(1, 40ms, 5ms)), 5ms);
}

void tst_ModbusMaster::withdrawnBeforeItsTurn()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.master.setResponseTimeout(kMasterTimeout);
    const quint64 onLine = rig.master.submit(ownWait(1, 100ms, 0ms));
    const quint64 waiting = rig.master.submit(ownWait(2, 100ms, 0ms));
    const quint64 after = rig.master.submit(ownWait(3, 100ms, 0ms));
    QCOMPARE(rig.io.written(1).size(), 1);

    // The one on the line cannot be taken back.
    QVERIFY(!rig.master.withdraw(onLine));
    QVERIFY(rig.master.withdraw(waiting));
    QCOMPARE(rig.results.size(), 1);
    QCOMPARE(rig.results.first().id, waiting);
    QCOMPARE(rig.results.first().outcome, ModbusOutcome::Cancelled);
    QVERIFY(!rig.master.withdraw(waiting));

    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 3, kWaitMs);
    QCOMPARE(rig.results.at(1).id, onLine);
    QCOMPARE(rig.results.at(2).id, after);
    // Station 2 was never asked.
    const QList<QByteArray> written = rig.io.written(1);
    QCOMPARE(written.size(), 2);
    QCOMPARE(quint8(written.at(0).at(0)), quint8(1));
    QCOMPARE(quint8(written.at(1).at(0)), quint8(3));
}

void tst_ModbusMaster::outcomeComesAfterSubmit_data()
{
    QTest::addColumn<EndsInSubmit>("how");
    QTest::addColumn<ModbusOutcome>("outcome");

    QTest::newRow("closed port") << EndsInSubmit::ClosedPort << ModbusOutcome::Cancelled;
    QTest::newRow("full queue") << EndsInSubmit::FullQueue << ModbusOutcome::QueueFull;
    QTest::newRow("cancelled as it is sent") << EndsInSubmit::CancelledOnSend << ModbusOutcome::Cancelled;
}

void tst_ModbusMaster::outcomeComesAfterSubmit()
{
    QFETCH(EndsInSubmit, how);
    QFETCH(ModbusOutcome, outcome);

    Rig rig;
    if (how != EndsInSubmit::ClosedPort) {
        QVERIFY(rig.open());
        rig.answer([](const QByteArray &) { return QByteArray(); }); // silent
    }
    int waitingBefore = 0;
    if (how == EndsInSubmit::FullQueue) {
        for (int i = 0; i <= ModbusMaster::kQueueLimit; ++i)
            QVERIFY(rig.master.submit(Rig::read(quint16(i))) != 0);
        waitingBefore = ModbusMaster::kQueueLimit + 1;
    }
    if (how == EndsInSubmit::CancelledOnSend) {
        QObject::connect(&rig.master, &ModbusMaster::requestSent, &rig.master,
                         [&rig] { rig.master.cancelAll(); });
    }
    bool submitting = false;
    int duringSubmit = 0;
    QObject::connect(&rig.master, &ModbusMaster::finished, &rig.master, [&] {
        if (submitting)
            ++duringSubmit;
    });

    submitting = true;
    const quint64 id = rig.master.submit(Rig::read(0x1F4));
    submitting = false;
    QCOMPARE(duringSubmit, 0);
    QCOMPARE(rig.results.size(), 0);
    QCOMPARE(id == 0, how == EndsInSubmit::FullQueue);

    // What is ended afterwards, outside submit, comes after it.
    rig.master.cancelAll();
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), waitingBefore + 1, kWaitMs);
    const ModbusResult &first = rig.results.first();
    QCOMPARE(first.id, id);
    QCOMPARE(first.outcome, outcome);
    QCOMPARE(first.request.first, quint16(0x1F4));
    for (int i = 1; i < rig.results.size(); ++i) {
        QCOMPARE(rig.results.at(i).outcome, ModbusOutcome::Cancelled);
        if (i > 1)
            QVERIFY(rig.results.at(i - 1).id < rig.results.at(i).id);
    }
    // Exactly one each, and nothing more later.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.master.isBusy(), kWaitMs);
    QCOMPARE(rig.results.size(), waitingBefore + 1);
    QCOMPARE(duringSubmit, 0);
    if (how == EndsInSubmit::ClosedPort)
        QVERIFY(rig.io.written(1).isEmpty());
}

// Two askers on one line: each gets its own outcome, with the registers of
// its own read, whatever the other asked; an asker of the same keyed request
// gets the one outcome too; a refused request's asker hears of it.
void tst_ModbusMaster::eachRequestHasItsOwnCompletion()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &frame) {
        return oneRegister(quint16((quint8(frame.at(2)) << 8) | quint8(frame.at(3))));
    });
    QObject a;
    QObject b;
    QList<QPair<char, ModbusResult>> heard;
    const auto asker = [&heard](char who) {
        return [&heard, who](const ModbusResult &r) { heard.append({who, r}); };
    };
    bool inSubmit = true;
    int heardInSubmit = 0;
    const auto counting = [&](char who) {
        return [&, who](const ModbusResult &r) {
            if (inSubmit)
                ++heardInSubmit;
            asker(who)(r);
        };
    };
    const quint64 first = rig.master.submit(Rig::read(0x28), &a, counting('a'));
    const quint64 second = rig.master.submit(Rig::read(0x29), &b, counting('b'));
    // Asked again while it waits: the same request, both askers hear of it.
    QCOMPARE(rig.master.submit(Rig::read(0x29), &a, counting('a')), second);
    inSubmit = false;
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 3, kWaitMs);
    QCOMPARE(heardInSubmit, 0);
    QCOMPARE(heard.at(0).first, 'a');
    QCOMPARE(heard.at(0).second.id, first);
    QCOMPARE(heard.at(0).second.registers, QVector<quint16>{0x28});
    QCOMPARE(heard.at(1).second.id, second);
    QCOMPARE(heard.at(2).second.id, second);
    QCOMPARE(QSet<char>({heard.at(1).first, heard.at(2).first}), QSet<char>({'a', 'b'}));
    QCOMPARE(heard.at(1).second.registers, QVector<quint16>{0x29});
    QCOMPARE(heard.at(1).second.sent, hex("01 03 00 29 00 01 55 C2"));

    // A full queue: the refused asker hears QueueFull with id 0.
    rig.answer([](const QByteArray &) { return QByteArray(); });
    for (int i = 0; i < ModbusMaster::kQueueLimit + 1; ++i)
        rig.master.submit(Rig::read(quint16(0x100 + i)));
    heard.clear();
    QCOMPARE(rig.master.submit(Rig::read(0x200), &a, asker('a')), quint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 1, kWaitMs);
    QCOMPARE(heard.at(0).second.outcome, ModbusOutcome::QueueFull);
    QCOMPARE(heard.at(0).second.id, quint64(0));
    rig.master.cancelAll();
}

// An asker gone before its outcome is not called; the line and the others go
// on.
void tst_ModbusMaster::completionOfAGoneAskerIsSkipped()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return oneRegister(7); });
    auto gone = std::make_unique<QObject>();
    QObject stays;
    int goneCalls = 0;
    int staysCalls = 0;
    rig.master.submit(Rig::read(0x28), gone.get(), [&goneCalls](const ModbusResult &) { ++goneCalls; });
    rig.master.submit(Rig::read(0x29), &stays, [&staysCalls](const ModbusResult &) { ++staysCalls; });
    gone.reset();
    QTRY_COMPARE_WITH_TIMEOUT(staysCalls, 1, kWaitMs);
    QCOMPARE(goneCalls, 0);
    QCOMPARE(rig.results.size(), 2);
}

void tst_ModbusMaster::scanModeKeepsTheLineToItsProbes()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.master.setScanMode(true);
    // The user's read waits while the scan has the line.
    rig.answer([](const QByteArray &) { return QByteArray(); });
    rig.master.submit(Rig::read(0x28));
    QCOMPARE(rig.master.waiting(), 1);
    QCOMPARE(rig.master.openAt({1, 9600, 0, 0}), ModbusTransport::OpenResult::AlreadyOpen);
    rig.master.closeLine();
    QCOMPARE(rig.master.openAt({1, 19200, 0, 2}), ModbusTransport::OpenResult::Opened);
    QCOMPARE(rig.comm.Baudrate(), 19200);
    QCOMPARE(rig.comm.ParityChoice(), 2);

    // Input before the probe, and between probes, is dropped unreported.
    rig.io.queueRead(1, hex("FF EE"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.io.pendingReads(1), 0, kWaitMs);
    // Two modules answer, the second after the first's silence but within
    // the settle: all of it is the answer, CRC or not.
    const QByteArray first = hex("01 03 0A 00 01 00 02 00 03 00 04 00 05 CF 24");
    const QByteArray second = hex("02 03 0A 00 02");
    rig.io.onWrite = [&](qint32, const QByteArray &) {
        rig.io.queueRead(1, first);
        QTimer::singleShot(250, &rig.master, [&] { rig.io.queueRead(1, second); });
    };
    QList<ModbusResult> probes;
    rig.master.submitProbe(probe(600ms), &rig.master, [&](const ModbusResult &r) { probes.append(r); });
    QCOMPARE(rig.io.written(1).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(probes.size(), 1, kWaitMs);
    QCOMPARE(probes.at(0).reply, first + second);
    QCOMPARE(probes.at(0).outcome, ModbusOutcome::CrcError);
    rig.io.queueRead(1, hex("AA"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.io.pendingReads(1), 0, kWaitMs);
    QTest::qWait(3 * int(ModbusMaster::kIdleGap.count()));
    QVERIFY(rig.discarded.isEmpty());
    QVERIFY(rig.results.isEmpty());
    QCOMPARE(rig.master.statistics().requests(), 0);
    QCOMPARE(rig.master.waiting(), 1);

    // Out of scan mode the user's read has its turn.
    rig.answer([](const QByteArray &) { return oneRegister(0x28); });
    rig.master.setScanMode(false);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::Reply);
    QCOMPARE(rig.io.written(1).size(), 2);
}

void tst_ModbusMaster::probeOnTheLineEndsWithScanMode()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return QByteArray(); });
    // Out of scan mode a probe is refused, after submitProbe has returned.
    QList<ModbusResult> probes;
    const auto keep = [&](const ModbusResult &r) { probes.append(r); };
    QCOMPARE(rig.master.submitProbe(probe(0ms), &rig.master, keep), quint64(0));
    QVERIFY(probes.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(probes.size(), 1, kWaitMs);
    QCOMPARE(probes.at(0).outcome, ModbusOutcome::Cancelled);
    QVERIFY(rig.io.written(1).isEmpty());

    rig.master.setScanMode(true);
    // Whether it still awaits the input's end or settles when the scan ends.
    const quint64 id = rig.master.submitProbe(probe(5000ms), &rig.master, keep);
    QVERIFY(id != 0);
    QCOMPARE(rig.io.written(1).size(), 1);
    // Half an answer, and then the scan ends: the probe ends, cancelled.
    rig.io.queueRead(1, hex("01 03"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.io.pendingReads(1), 0, kWaitMs);
    rig.master.setScanMode(false);
    QCOMPARE(probes.size(), 2);
    QCOMPARE(probes.at(1).id, id);
    QCOMPARE(probes.at(1).outcome, ModbusOutcome::Cancelled);
    QCOMPARE(rig.master.state(), ModbusMaster::State::Idle);
    QVERIFY(rig.results.isEmpty());
}

// The window keeps its master when its port becomes another kind: the
// request on the old line ends there, a reply the old line brings afterwards
// is nobody's, and what is asked next goes out on the new one.
void tst_ModbusMaster::anotherTransportTakesOverTheLine()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.answer([](const QByteArray &) { return QByteArray(); });
    rig.master.submit(Rig::read(0x28));
    QTRY_COMPARE_WITH_TIMEOUT(rig.io.written(1).size(), 1, kWaitMs);

    FakeSerialIo otherIo;
    otherIo.setOpenable({1});
    QTimer otherPoll;
    cComm otherComm{&otherIo};
    otherComm.InitObject(&otherPoll);
    QCOMPARE(otherComm.OpenComm(1, 9600, 0, 0), 0);
    SerialTransport other(&otherComm);
    otherIo.onWrite = [&](qint32 port, const QByteArray &) { otherIo.queueRead(port, oneRegister(7)); };

    rig.master.setTransport(&other);
    QCOMPARE(rig.master.transport(), &other);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.first().outcome, ModbusOutcome::Cancelled);

    // The old line answers late; the master no longer listens to it.
    rig.io.queueRead(1, oneRegister(99));
    rig.master.submit(Rig::read(0x29));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    QCOMPARE(rig.results.at(1).outcome, ModbusOutcome::Reply);
    QCOMPARE(rig.results.at(1).registers, QVector<quint16>{7});
    QCOMPARE(otherIo.written(1).size(), 1);
    QCOMPARE(rig.io.written(1).size(), 1);
    QCOMPARE(rig.late.size(), 0);
}

QTEST_GUILESS_MAIN(tst_ModbusMaster)
#include "tst_modbusmaster.moc"
