#include "ccomm.h"
#include "fakeserialio.h"
#include "frame.h"
#include "modbusmaster.h"

#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

// A request's own time-out and grace: a scan over many stations waits each
// one its own short time, and after a silent one goes on without the grace.
// And a request withdrawn before its turn: a scan that is stopped sends
// nothing more.

namespace {

constexpr int kWaitMs = 10000;
// The master's own time-out, far beyond every wait here: a request that ends
// within kWaitMs ended by its own.
constexpr std::chrono::milliseconds kMasterTimeout{60000};

QByteArray oneRegister(quint8 station, quint16 value)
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
    QList<QByteArray> late;

    Rig()
    {
        io.setOpenable({1});
        comm.InitObject(&poll);
        QObject::connect(&master, &ModbusMaster::finished, &master,
                         [this](const ModbusResult &r) { results.append(r); });
        QObject::connect(&master, &ModbusMaster::lateInput, &master,
                         [this](const QByteArray &start, qint64) { late.append(start); });
        master.setResponseTimeout(kMasterTimeout);
    }

    bool open()
    {
        if (comm.OpenComm(1, 9600, 0, 0) != 0)
            return false;
        master.portOpened();
        return true;
    }

    static ModbusRequest read(quint8 station, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds grace)
    {
        ModbusRequest r = ModbusRequest::readRegisters(station, 0x0001, 1);
        r.completion = ModbusRequest::Completion::Immediate;
        r.timeout = timeout;
        r.grace = grace;
        return r;
    }
};

} // namespace

class tst_RequestTimeout : public QObject
{
    Q_OBJECT

private slots:
    void ownTimeoutAndGrace_data();
    void ownTimeoutAndGrace();
    void lateReplyWithoutGraceMeetsNextRequest();
    void defaultsAreTheMasters();
    void withdrawnBeforeItsTurn();
};

void tst_RequestTimeout::ownTimeoutAndGrace_data()
{
    QTest::addColumn<int>("graceMs");
    QTest::addColumn<ModbusMaster::State>("after");

    QTest::newRow("the master's grace after its own time-out") << -1 << ModbusMaster::State::Grace;
    QTest::newRow("a grace of its own") << 1000 << ModbusMaster::State::Grace;
    QTest::newRow("no grace") << 0 << ModbusMaster::State::Idle;
}

void tst_RequestTimeout::ownTimeoutAndGrace()
{
    QFETCH(int, graceMs);
    QFETCH(ModbusMaster::State, after);

    Rig rig;
    QVERIFY(rig.open());
    const ModbusRequest silent = Rig::read(5, 100ms, std::chrono::milliseconds(graceMs));
    QCOMPARE(rig.master.timeoutOf(silent), 100ms);
    rig.master.submit(silent);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    QCOMPARE(rig.results.first().outcome, ModbusOutcome::Timeout);
    QCOMPARE(rig.master.state(), after);

    // Without a grace the next request is on the line at once.
    rig.master.submit(Rig::read(6, 100ms, std::chrono::milliseconds(graceMs)));
    QCOMPARE(rig.io.written(1).size(), after == ModbusMaster::State::Idle ? 2 : 1);
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);
    QCOMPARE(rig.io.written(1).size(), 2);
}

void tst_RequestTimeout::lateReplyWithoutGraceMeetsNextRequest()
{
    Rig rig;
    QVERIFY(rig.open());
    // Station 5 answers only once it is too late, as station 6 is asked.
    rig.io.onWrite = [&rig](qint32 port, const QByteArray &frame) {
        if (quint8(frame.at(0)) == 6)
            rig.io.queueRead(port, oneRegister(5, 5));
    };
    rig.master.submit(Rig::read(5, 100ms, 0ms));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 1, kWaitMs);
    rig.master.submit(Rig::read(6, 100ms, 0ms));
    QTRY_COMPARE_WITH_TIMEOUT(rig.results.size(), 2, kWaitMs);

    QCOMPARE(rig.results.at(0).outcome, ModbusOutcome::Timeout);
    QCOMPARE(rig.results.at(1).outcome, ModbusOutcome::WrongStation);
    QCOMPARE(rig.results.at(1).reply, oneRegister(5, 5));
    QVERIFY(rig.late.isEmpty());
}

void tst_RequestTimeout::defaultsAreTheMasters()
{
    Rig rig;
    QVERIFY(rig.open());
    // The master's grace: one more time-out, the idle gap and the 7-byte
    // reply's line time at 9600 (7.3 ms, whole milliseconds up).
    const auto lineAndGap = ModbusMaster::kIdleGap + 8ms;
    const ModbusRequest plain = ModbusRequest::readRegisters(1, 0x0028, 1);
    QCOMPARE(rig.master.timeoutOf(plain), kMasterTimeout);
    QCOMPARE(rig.master.graceOf(plain), kMasterTimeout + lineAndGap);
    rig.master.setResponseTimeout(300ms);
    QCOMPARE(rig.master.timeoutOf(plain), 300ms);
    // A request's own time-out makes its grace too, unless it has its own.
    QCOMPARE(rig.master.graceOf(Rig::read(1, 40ms, -1ms)), 40ms + lineAndGap);
    QCOMPARE(rig.master.graceOf(Rig::read(1, 40ms, 5ms)), 5ms);
}

void tst_RequestTimeout::withdrawnBeforeItsTurn()
{
    Rig rig;
    QVERIFY(rig.open());
    const quint64 onLine = rig.master.submit(Rig::read(1, 100ms, 0ms));
    const quint64 waiting = rig.master.submit(Rig::read(2, 100ms, 0ms));
    const quint64 after = rig.master.submit(Rig::read(3, 100ms, 0ms));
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

QTEST_MAIN(tst_RequestTimeout)
#include "tst_requesttimeout.moc"
