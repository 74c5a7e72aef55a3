/*
 * Runs BusScanner against two kinds of line. Rig stacks the port object and ModbusMaster on a
 * FakeSerialIo and lets a function answer each written frame, while threeSimulatedModules puts the
 * same layers over SimModules. A scan test opens the port, tells the master, starts the scan and
 * lets the event loop run until finished arrives, then compares the modules, the dubious answers
 * or the frames written. The request wait and the CSV text are checked without a line.
 */
#include "busscanner.h"
#include "ccomm.h"
#include "fakeserialio.h"
#include "frame.h"
#include "modbusmaster.h"
#include "simmodules.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace std::chrono_literals;
using End = BusScanner::End;

// The bus scan through the transaction layer: which answers make a module and
// which are only dubious, against the scriptable serial layer and against the
// simulator with three modules on one line; its stop and its table.

namespace {

// An upper bound only: the QTRY macros return as soon as their condition holds.
constexpr int kWaitMs = 60000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A read reply from station with the given registers.
QByteArray registers(quint8 station, const QVector<quint16> &values)
{
    // Station, function, byte count, then each register high byte first: registers(2, {235,
    // 0xF800}) gives 02 03 04 00 EB F8 00 before the CRC.
    QByteArray body;
    body.append(char(station)).append(char(0x03)).append(char(2 * values.size()));
    for (quint16 v : values)
        body.append(char(v >> 8)).append(char(v & 0xFF));
    return appendCrc(body);
}

// Bytes 2 and 3 of a read request hold its start register, so 00 21 gives 0x0021. The request must
// have at least four bytes.
quint16 registerOf(const QByteArray &request)
{
    return quint16((quint8(request.at(2)) << 8) | quint8(request.at(3)));
}

// The layer over the scriptable serial library, port 1 open at 9600; reply
// gives each request's answer (empty: none).
struct Rig {
    // The order matters: each layer takes a pointer to one declared above it, and destruction runs
    // from the bottom up, so the scanner goes before the master and the master before the port
    // object.
    FakeSerialIo io;
    QTimer poll;
    cComm comm{&io};
    ModbusMaster master{&comm};
    BusScanner scanner{&master};
    QList<End> ends;
    QList<int> progress;

    explicit Rig(std::function<QByteArray(const QByteArray &)> reply = {})
    {
        io.setOpenable({1});
        comm.InitObject(&poll);
        // reply is captured by value because the handler outlives the constructor's argument. An
        // empty answer queues nothing, which leaves the request to its time-out.
        io.onWrite = [this, reply](qint32 port, const QByteArray &frame) {
            const QByteArray r = reply ? reply(frame) : QByteArray();
            if (!r.isEmpty())
                io.queueRead(port, r);
        };
        QObject::connect(&scanner, &BusScanner::finished, &scanner, [this](End e) { ends.append(e); });
        QObject::connect(&scanner, &BusScanner::progress, &scanner,
                         [this](int address, int, int) { progress.append(address); });
        scanner.setBaudrate(9600);
    }

    bool open()
    {
        // OpenComm gives 0 on success; the master hears of the port only once it is open.
        if (comm.OpenComm(1, 9600, 0, 0) != 0)
            return false;
        master.portOpened();
        return true;
    }

    // The first byte of a frame is its station. Every frame written to port 1 counts, also one
    // that a test submitted beside the scan.
    QList<int> stationsAsked() const
    {
        QList<int> out;
        for (const QByteArray &frame : io.written(1))
            out.append(quint8(frame.at(0)));
        return out;
    }
};

QList<int> addressesOf(const QVector<BusScanner::Module> &modules)
{
    QList<int> out;
    for (const BusScanner::Module &m : modules)
        out.append(m.address);
    return out;
}

} // namespace

class tst_BusScanner : public QObject
{
    Q_OBJECT

private slots:
    void answersSorted();
    void threeSimulatedModules();
    void stop_data();
    void stop();
    void portClosedMidScan();
    void requestWait_data();
    void requestWait();
    void csvOfTheModules();
};

void tst_BusScanner::answersSorted()
{
    // 2 is a module; 3 answers with a broken CRC, 4 with station 9's reply,
    // 5 with an exception; 6 answers its station read only.
    Rig rig([](const QByteArray &req) -> QByteArray {
        const quint8 station = quint8(req.at(0));
        const quint16 reg = registerOf(req);
        switch (station) {
        case 2:
            if (reg == 0x0001)
                return registers(2, {2});
            if (reg == 0x0021)
                return registers(2, {0x3A7C});
            // The read of both channels: 23.5 degrees on the first, the sensor fault on the
            // second.
            return registers(2, {235, 0xF800});
        case 3: {
            QByteArray r = registers(3, {3});
            // XOR with a non-zero value changes the byte whatever it was, so the CRC cannot match
            // by chance.
            r[r.size() - 1] = char(r.at(r.size() - 1) ^ 0x5A);
            return r;
        }
        case 4:
            return registers(9, {9});
        case 5:
            // Function 03 with its top bit set marks an exception reply, and 02 is the exception
            // code.
            return appendCrc(hex("05 83 02"));
        case 6:
            // The station read alone makes 6 a module; silence on the follow-up reads leaves its
            // id and channels unset.
            return reg == 0x0001 ? registers(6, {6}) : QByteArray();
        default:
            return {};
        }
    });
    QVERIFY(rig.open());
    rig.scanner.setRange(1, 7);
    QSignalSpy found(&rig.scanner, &BusScanner::moduleFound);
    QVERIFY(rig.scanner.start());
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 1, kWaitMs);

    QCOMPARE(rig.ends.first(), End::Done);
    QCOMPARE(found.size(), 2);
    QCOMPARE(addressesOf(rig.scanner.modules()), (QList<int>{2, 6}));
    const BusScanner::Module &two = rig.scanner.modules().at(0);
    QCOMPARE(two.addressRegister, 2);
    QCOMPARE(two.id, std::optional<quint16>(0x3A7C));
    QCOMPARE(two.ch1, std::optional<int>(235));
    // 0xF800 read as a signed 16-bit number: 63488 - 65536 = -2048. The scanner hands the fault
    // out as this number.
    QCOMPARE(two.ch2, std::optional<int>(-2048));
    QVERIFY(two.responseMs >= 0);
    const BusScanner::Module &six = rig.scanner.modules().at(1);
    QVERIFY(!six.id && !six.ch1 && !six.ch2);

    const QVector<BusScanner::Dubious> &dubious = rig.scanner.dubious();
    QCOMPARE(dubious.size(), 3);
    QCOMPARE(dubious.at(0).address, 3);
    QCOMPARE(dubious.at(0).outcome, ModbusOutcome::CrcError);
    QCOMPARE(dubious.at(1).address, 4);
    QCOMPARE(dubious.at(1).outcome, ModbusOutcome::WrongStation);
    QCOMPARE(BusScanner::describe(dubious.at(1)), QStringLiteral("收到站地址 9 的回复 (迟到的回复或地址冲突)"));
    QCOMPARE(dubious.at(2).address, 5);
    QCOMPARE(dubious.at(2).outcome, ModbusOutcome::Exception);
    QCOMPARE(BusScanner::describe(dubious.at(2)), QStringLiteral("异常 02 非法数据地址"));

    // One station read each, and the two follow-up reads of each module.
    QCOMPARE(rig.stationsAsked(), (QList<int>{1, 2, 2, 2, 3, 4, 5, 6, 6, 6, 7}));
    // One step per address, not per request: the follow-up reads of 2 and 6 add none.
    QCOMPARE(rig.progress, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(rig.scanner.done(), 7);
    QVERIFY(!rig.scanner.isRunning());
}

void tst_BusScanner::threeSimulatedModules()
{
    // The simulator has to be up before the port is opened below, and its rate must match the one
    // given to OpenComm and the scanner.
    SimModules sim({QStringLiteral("--modules"), QStringLiteral("1,5,17"), QStringLiteral("--baud"),
                    QStringLiteral("115200")});
    QVERIFY2(sim.isRunning(), qPrintable(sim.error()));

    QTimer poll;
    cComm comm;
    comm.InitObject(&poll);
    QCOMPARE(comm.OpenComm(1, 115200, 0, 0), 0);
    ModbusMaster master(&comm);
    master.portOpened();
    BusScanner scanner(&master);
    QSignalSpy ends(&scanner, &BusScanner::finished);
    scanner.setBaudrate(115200);
    // Generous for a loaded machine: the whole exchange takes a few ms.
    scanner.setTimeout(200ms);
    scanner.setRange(1, 40);
    QVERIFY(scanner.start());
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, kWaitMs);

    QCOMPARE(ends.first().first().value<End>(), End::Done);
    QCOMPARE(addressesOf(scanner.modules()), (QList<int>{1, 5, 17}));
    // The other 37 addresses stay silent, and silence is not a dubious answer.
    QVERIFY(scanner.dubious().isEmpty());
    // Each has the first's id plus its own address, and readings a degree
    // above the module before it.
    const QVector<int> ids = {0x3A7C, 0x3A7C + 5, 0x3A7C + 17};
    for (int i = 0; i < 3; ++i) {
        const BusScanner::Module &m = scanner.modules().at(i);
        QCOMPARE(m.addressRegister, m.address);
        QCOMPARE(m.id, std::optional<quint16>(quint16(ids.at(i))));
        // The three modules read 235, 245 and 255 on the first channel and 198, 208 and 218 on the
        // second.
        QCOMPARE(m.ch1, std::optional<int>(235 + 10 * i));
        QCOMPARE(m.ch2, std::optional<int>(198 + 10 * i));
    }
    comm.CloseComm();
}

void tst_BusScanner::stop_data()
{
    QTest::addColumn<bool>("behindAnother");
    QTest::newRow("its request on the line") << false;
    QTest::newRow("its request waiting behind another's") << true;
}

void tst_BusScanner::stop()
{
    QFETCH(bool, behindAnother);

    Rig rig; // a silent line
    QVERIFY(rig.open());
    rig.master.setResponseTimeout(300ms);
    // Submitted before the scan starts, so this request goes on the line first and the scan's own
    // has to wait. Station 100 marks it among the frames written.
    if (behindAnother)
        rig.master.submit(ModbusRequest::readRegisters(100, 0x0028, 1));
    QVERIFY(rig.scanner.start());
    if (!behindAnother)
        QTRY_VERIFY_WITH_TIMEOUT(rig.io.written(1).size() >= 3, kWaitMs);
    // Counted right before stop() with no wait between, so that any later write shows as a
    // difference.
    const int writes = int(rig.io.written(1).size());
    QVERIFY(rig.scanner.remaining() > 0ms);

    rig.scanner.stop();
    // No wait stands before this check: finished has to arrive inside stop() itself.
    QCOMPARE(rig.ends, QList<End>{End::Stopped});
    QVERIFY(!rig.scanner.isRunning());
    QCOMPARE(rig.scanner.remaining(), 0ms);
    // What was on the line ends in the layer; nothing of the scan follows.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.master.isBusy(), kWaitMs);
    // Time for a leftover timer to fire: it must bring neither another write nor a second
    // finished.
    QTest::qWait(300);
    QCOMPARE(int(rig.io.written(1).size()), writes);
    if (behindAnother)
        QCOMPARE(rig.stationsAsked(), QList<int>{100});
    QCOMPARE(rig.ends.size(), 1);
}

void tst_BusScanner::portClosedMidScan()
{
    Rig rig;
    QVERIFY(rig.open());
    QVERIFY(rig.scanner.start());
    QTRY_VERIFY_WITH_TIMEOUT(rig.io.written(1).size() >= 2, kWaitMs);
    // The master is told first, while the port is still open. It cancels what it holds, and the
    // scan ends within these two calls, as the check without a wait demands.
    rig.master.portClosing();
    rig.comm.CloseComm();
    QCOMPARE(rig.ends, QList<End>{End::LineFailed});
    QCOMPARE(rig.scanner.failure(), ModbusOutcome::Cancelled);

    // A scan on the closed line ends at once, as it began.
    QVERIFY(rig.scanner.start());
    // start() accepts even on a closed line, and the failure is reported through finished as the
    // second end.
    QTRY_COMPARE_WITH_TIMEOUT(rig.ends.size(), 2, kWaitMs);
    QCOMPARE(rig.ends.last(), End::LineFailed);
}

void tst_BusScanner::requestWait_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("waitMs");

    // 8 bytes of 10 bits, whole milliseconds up, then the time-out.
    QTest::newRow("9600: 8.33 ms + 100") << 9600 << 100 << 109;
    QTest::newRow("115200: 0.69 ms + 30") << 115200 << 30 << 31;
    QTest::newRow("300: 266.7 ms + 100") << 300 << 100 << 367;
    // A rate of 0 adds no sending time, where the formula would otherwise divide by it.
    QTest::newRow("no rate: the time-out alone") << 0 << 100 << 100;
    // Sending takes 9 ms, so the expected 19 leaves 10 for the time-out in place of the 1 asked
    // for.
    QTest::newRow("a time-out below the least is raised") << 9600 << 1 << 19;
}

void tst_BusScanner::requestWait()
{
    QFETCH(int, rate);
    QFETCH(int, timeoutMs);
    QFETCH(int, waitMs);

    // The wait depends on rate, time-out and frame length alone, so no master is needed; start()
    // does need one and refuses.
    BusScanner scanner(nullptr);
    scanner.setBaudrate(rate);
    scanner.setTimeout(std::chrono::milliseconds(timeoutMs));
    QCOMPARE(scanner.requestWait(8), std::chrono::milliseconds(waitMs));
    QVERIFY(!scanner.start());
}

void tst_BusScanner::csvOfTheModules()
{
    BusScanner::Module a;
    a.address = 5;
    a.addressRegister = 5;
    a.responseMs = 12;
    a.id = 14977;
    // Tenths become a decimal in the table, -15 giving -1.5, while the fault number -2048 is
    // written as a word and not as -204.8.
    a.ch1 = -15;
    a.ch2 = -2048;
    BusScanner::Module b;
    // Values left unset become empty fields, so the columns keep their places.
    b.address = 17; // its follow-up reads failed
    b.responseMs = 9;
    QCOMPARE(BusScanner::csv({a, b}), QStringLiteral("站地址,ID,CH1(℃),CH2(℃),响应时间(ms)\r\n"
                                                     "5,14977,-1.5,错误,12\r\n"
                                                     "17,,,,9\r\n"));
    // An empty list still gives the header line.
    QCOMPARE(BusScanner::csv({}), QStringLiteral("站地址,ID,CH1(℃),CH2(℃),响应时间(ms)\r\n"));
}

// Runs on a core application: the event loop drives the timers, and no display is needed.
QTEST_GUILESS_MAIN(tst_BusScanner)
#include "tst_busscanner.moc"
