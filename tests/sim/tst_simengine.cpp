/*
 * Feeds raw Modbus RTU request frames to a simulated two-channel temperature module and checks its
 * answers byte by byte, with no serial port or real clock involved. Most cases are table rows, and
 * each check builds its own engine, so a write in one row cannot show up in the next. The life of
 * a request is handleRequest(), which returns the reply or nothing, then applyPending(), which
 * stands for the moment the reply has left the line. Register contents are also read directly with
 * readRegister() where the stored value matters more than the frame. Waves and noise are tested
 * through an injected clock and a fixed seed, so their results repeat from run to run.
 */
#include "frame.h"
#include "simengine.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

// Request and reply frames of the simulated module. Every CRC in these tables
// was computed apart from the program's own CRC routine.
class tst_SimEngine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs these slots by name: a slot ending in _data fills the table, then the slot
    // without the suffix runs once per row. Renaming one of a pair without the other breaks the
    // link.
    void requestReply_data();
    void requestReply();
    void writtenOffsetShowsInNextRead();
    void refusedMultipleWriteChangesNothing();
    void lineSettingsApplyAfterReply_data();
    void lineSettingsApplyAfterReply();
    void acknowledgedMoveNotTaken_data();
    void acknowledgedMoveNotTaken();
    void sensorFaultAndForcedException_data();
    void sensorFaultAndForcedException();
    void disguisedReplies_data();
    void disguisedReplies();
    void wavesFollowTheClock_data();
    void wavesFollowTheClock();
    void noiseFollowsTheSeed();
    void arbitraryFramesNeverCrash();
};

// Turns space-separated hex text into bytes and adds no CRC. Frames passed here either spell out
// their CRC or go through appendCrc() afterwards.
static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

// Register values travel high byte first and temperatures are signed tenths: 00 EB is 235, or
// 23.5, and FF FB is -5, or -0.5. An exception reply sets the top bit of the function code, so 03
// comes back as 83 and 2B as AB. In the scan probe reply, registers 0000 to 0004 read 0, 1, 0, 5,
// 0: the second is the station address and the fourth the rate index, where 5 means 9600.
void tst_SimEngine::requestReply_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // A default module: address 1, 9600, channel 1 23.5, channel 2 19.8,
    // board 25.0, hardware id 3A7C, offsets 0, both sensors PT100.
    const struct { const char *name; const char *request; const char *reply; } rows[] = {
        {"read ch1 01 03 00 28 00 01", "01 03 00 28 00 01 04 02", "01 03 02 00 EB F8 0B"},
        {"read both channels", "01 03 00 28 00 02 44 03", "01 03 04 00 EB 00 C6 0A 55"},
        {"scan probe to address 0 gets own address", "00 03 00 00 00 05 84 18",
         "01 03 0A 00 00 00 01 00 00 00 05 00 00 24 77"},
        {"hardware id to address 0", "00 03 00 21 00 01 D5 D1", "01 03 02 3A 7C AB 05"},
        {"board temperature", "01 03 00 05 00 01 94 0B", "01 03 02 00 FA 38 07"},
        {"stop bits and parity", "01 03 00 08 00 02 45 C9", "01 03 04 00 00 00 00 FA 33"},
        {"sensor types", "01 03 02 58 00 02 44 60", "01 03 04 00 00 00 00 FA 33"},
        {"other station stays silent", "02 03 00 28 00 01 04 31", ""},
        {"wrong CRC stays silent", "01 03 00 28 00 01 04 03", ""},
        {"two bytes stay silent", "01 03", ""},
        {"three bytes stay silent", "01 03 40", ""},
        {"read unmapped 0030 exception 02", "01 03 00 30 00 01 84 05", "01 83 02 C0 F1"},
        {"read run into unmapped 002A exception 02", "01 03 00 28 00 03 85 C3", "01 83 02 C0 F1"},
        {"read count 0 exception 03", "01 03 00 28 00 00 C5 C2", "01 83 03 01 31"},
        {"read count 126 exception 03", "01 03 00 00 00 7E C5 EA", "01 83 03 01 31"},
        {"read with a byte too many exception 03", "01 03 00 28 00 01 00 03 C3", "01 83 03 01 31"},
        {"read without a body exception 03", "01 03 40 21", "01 83 03 01 31"},
        {"function 04 exception 01", "01 04 00 28 00 01 B1 C2", "01 84 01 82 C0"},
        {"function 2B exception 01", "01 2B 0E 01 00 70 77", "01 AB 01 9E F0"},
        {"write offset 1 echoes", "01 06 01 F4 00 0F 89 C0", "01 06 01 F4 00 0F 89 C0"},
        {"write offset 2 to address 0 echoes own address", "00 06 01 F5 FF FB 99 A6",
         "01 06 01 F5 FF FB 98 77"},
        {"write read-only 0028 exception 02", "01 06 00 28 00 01 C8 02", "01 86 02 C3 A1"},
        {"write unmapped 0030 exception 02", "01 06 00 30 00 01 48 05", "01 86 02 C3 A1"},
        {"write address 0 exception 03", "01 06 00 01 00 00 D8 0A", "01 86 03 02 61"},
        {"write address 248 exception 03", "01 06 00 01 00 F8 D9 88", "01 86 03 02 61"},
        {"write rate index 12 exception 03", "01 06 00 03 00 0C 79 CF", "01 86 03 02 61"},
        {"write stop index 3 exception 03", "01 06 00 08 00 03 48 09", "01 86 03 02 61"},
        {"write parity index 3 exception 03", "01 06 00 09 00 03 19 C9", "01 86 03 02 61"},
        {"write sensor type 2 exception 03", "01 06 02 58 00 02 88 60", "01 86 03 02 61"},
        {"write single short exception 03", "01 06 01 F4 00 0E 48", "01 86 03 02 61"},
        {"write both offsets", "01 10 01 F4 00 02 04 00 0F FF FB C0 F8", "01 10 01 F4 00 02 01 C6"},
        {"write both types", "01 10 02 58 00 02 04 00 00 00 01 2F 95", "01 10 02 58 00 02 C1 A3"},
        {"write multiple read-only 0005 exception 02", "01 10 00 05 00 01 02 00 01 67 C5", "01 90 02 CD C1"},
        {"write multiple type 5 exception 03", "01 10 02 58 00 02 04 00 05 00 00 FE 54", "01 90 03 0C 01"},
        {"write multiple byte count short exception 03", "01 10 01 F4 00 02 02 00 0F E3 A4", "01 90 03 0C 01"},
        {"write multiple count 0 exception 03", "01 10 01 F4 00 00 00 06 A0", "01 90 03 0C 01"},
    };
    // The row name labels the result in the test output and can be given on the command line to
    // run that row alone.
    for (const auto &row : rows)
        QTest::newRow(row.name) << hex(row.request) << hex(row.reply);
}

void tst_SimEngine::requestReply()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // Several rows write registers, so a shared engine would make later rows depend on their
    // order.
    SimEngine engine;
    // Comparing hex text instead of byte arrays makes a mismatch readable as frame bytes, and an
    // expected silence is simply an empty string on both sides.
    QCOMPARE(GetHEXString(engine.handleRequest(request)), GetHEXString(reply));
}

void tst_SimEngine::writtenOffsetShowsInNextRead()
{
    // Both requests must go to the same engine, because the offset lives in its registers.
    SimEngine engine;
    // Offset 1.5 on channel 1: 23.5 reads 25.0 (00 FA).
    QVERIFY(!engine.handleRequest(hex("01 06 01 F4 00 0F 89 C0")).isEmpty());
    QCOMPARE(GetHEXString(engine.handleRequest(hex("01 03 00 28 00 01 04 02"))),
             QStringLiteral("01 03 02 00 FA 38 07"));
}

void tst_SimEngine::refusedMultipleWriteChangesNothing()
{
    // The acceptable value comes first on purpose: an engine that stored values while still
    // checking them would already have written the 1 when it met the 7.
    SimEngine engine;
    // Type 1 = PT1000 would be fine, type 2 = 7 is not: neither is written.
    const QByteArray bad = appendCrc(hex("01 10 02 58 00 02 04 00 01 00 07"));
    QCOMPARE(GetHEXString(engine.handleRequest(bad)), QStringLiteral("01 90 03 0C 01"));
    // 0 is the default type, so a half-finished write would show here as 1.
    QCOMPARE(engine.readRegister(0x0258), quint16(0));
}

// Each row changes one setting and lists the other at its default, so a write that disturbed the
// wrong setting would fail too.
void tst_SimEngine::lineSettingsApplyAfterReply_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("addressAfter");
    QTest::addColumn<int>("rateAfter");

    QTest::newRow("address 5") << hex("01 06 00 01 00 05 18 09") << hex("01 06 00 01 00 05 18 09") << 5 << 9600;
    QTest::newRow("rate index 6") << hex("01 06 00 03 00 06 F9 C8") << hex("01 06 00 03 00 06 F9 C8") << 1
                                  << 19200;
}

void tst_SimEngine::lineSettingsApplyAfterReply()
{
    QFETCH(QByteArray, write);
    QFETCH(QByteArray, echo);
    QFETCH(int, addressAfter);
    QFETCH(int, rateAfter);

    SimEngine engine;
    // The echo still carries address 01 even when the write asks for address 5.
    QCOMPARE(GetHEXString(engine.handleRequest(write)), GetHEXString(echo));
    // Until the reply has left, the module still listens as before, while the
    // register already reads the new value.
    QVERIFY(engine.hasPending());
    QCOMPARE(engine.address(), 1);
    QCOMPARE(engine.rate(), 9600);
    const QByteArray readAddressAt1 = hex("01 03 00 01 00 01 D5 CA");
    const QByteArray readAddressAt5 = hex("05 03 00 01 00 01 D4 4E");
    // These two reads fall between the write and applyPending(), so they also show that further
    // requests neither trigger the waiting change nor lose it.
    QVERIFY(!engine.handleRequest(readAddressAt1).isEmpty());
    QVERIFY(engine.handleRequest(readAddressAt5).isEmpty());

    engine.applyPending();
    QVERIFY(!engine.hasPending());
    QCOMPARE(engine.address(), addressAfter);
    QCOMPARE(engine.rate(), rateAfter);
    // Only the address row moves the module. In the rate row it stays at station 1, and a request
    // to station 5 would rightly get no answer.
    if (addressAfter == 5) {
        QVERIFY(engine.handleRequest(readAddressAt1).isEmpty());
        QCOMPARE(GetHEXString(engine.handleRequest(readAddressAt5)), QStringLiteral("05 03 02 00 05 89 87"));
    }
}

// The kept column holds the default where the write is acknowledged but ignored: address 1, rate
// index 5 (9600), stop and parity index 0. The offset row is the counter-example, where the
// written 15 must really be stored.
void tst_SimEngine::acknowledgedMoveNotTaken_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<quint16>("reg");
    QTest::addColumn<quint16>("kept"); // the register's value after the write

    QTest::newRow("address 5") << hex("01 06 00 01 00 05 18 09") << quint16(0x0001) << quint16(1);
    QTest::newRow("rate index 6") << hex("01 06 00 03 00 06 F9 C8") << quint16(0x0003) << quint16(5);
    QTest::newRow("stop bits 2.0") << appendCrc(hex("01 06 00 08 00 02")) << quint16(0x0008) << quint16(0);
    QTest::newRow("parity even") << appendCrc(hex("01 06 00 09 00 02")) << quint16(0x0009) << quint16(0);
    QTest::newRow("address 5 in a multiple write")
        << appendCrc(hex("01 10 00 01 00 01 02 00 05")) << quint16(0x0001) << quint16(1);
    // What moves nothing is taken as always.
    QTest::newRow("offset 1.5") << hex("01 06 01 F4 00 0F 89 C0") << quint16(0x01F4) << quint16(15);
}

void tst_SimEngine::acknowledgedMoveNotTaken()
{
    QFETCH(QByteArray, write);
    QFETCH(quint16, reg);
    QFETCH(quint16, kept);

    SimEngine::Config config;
    // With keepLine set, the module confirms a change of address, rate, stop bits or parity but
    // goes on as before.
    config.keepLine = true;
    SimEngine engine(config);
    const QByteArray echo = engine.handleRequest(write);
    QVERIFY(!echo.isEmpty());
    // Only the function code is compared, since the answer to a multiple write is shorter than its
    // request. A refusal would differ here, as 06 would come back as 86.
    QCOMPARE(quint8(echo.at(1)), quint8(write.at(1)));
    // Called even though nothing should be waiting: a change that was merely postponed would take
    // effect now and be caught by the checks below.
    engine.applyPending();
    QCOMPARE(engine.readRegister(reg), kept);
    QCOMPARE(engine.address(), 1);
    QCOMPARE(engine.rate(), 9600);
    QCOMPARE(engine.stopIndex(), 0);
    QCOMPARE(engine.parityIndex(), 0);
}

void tst_SimEngine::sensorFaultAndForcedException_data()
{
    QTest::addColumn<bool>("fault");
    QTest::addColumn<int>("forced");
    QTest::addColumn<QByteArray>("reply");

    // A forced code of 0 means no forced exception, so this row gets a normal read reply. Were the
    // offset of 15 added to the marker, the register would read F80F instead of F800.
    QTest::newRow("channel 1 in fault reads F800") << true << 0 << hex("01 03 02 F8 00 FB 84");
    // The request is a valid read of channel 1, so the exception can come only from the forced
    // code.
    QTest::newRow("forced exception 04") << false << 4 << hex("01 83 04 40 F3");
}

void tst_SimEngine::sensorFaultAndForcedException()
{
    QFETCH(bool, fault);
    QFETCH(int, forced);
    QFETCH(QByteArray, reply);

    SimEngine::Config config;
    config.ch1Fault = fault;
    config.offset1 = 15; // the fault marker ignores the offset
    config.forcedException = quint8(forced);
    SimEngine engine(config);
    QCOMPARE(GetHEXString(engine.handleRequest(hex("01 03 00 28 00 01 04 02"))), GetHEXString(reply));
}

// A reply address of -1 leaves the module's own address in place; 0 cannot serve for that, as it
// is one of the addresses tried here. The CRC covers the altered bytes: the plain reply ends in F8
// 0B, the same reading sent as station 5 in 09 CB.
void tst_SimEngine::disguisedReplies_data()
{
    QTest::addColumn<int>("replyAddress");
    QTest::addColumn<bool>("badCount");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("read answered as station 5") << 5 << false << hex("01 03 00 28 00 01 04 02")
                                                << hex("05 03 02 00 EB 09 CB");
    QTest::newRow("read answered as station 0") << 0 << false << hex("01 03 00 28 00 01 04 02")
                                                << hex("00 03 02 00 EB C5 CB");
    QTest::newRow("read answered as station 255") << 255 << false << hex("01 03 00 28 00 01 04 02")
                                                  << hex("FF 03 02 00 EB D1 DF");
    QTest::newRow("exception answered as station 5") << 5 << false << hex("01 03 00 30 00 01 84 05")
                                                     << hex("05 83 02 81 30");
    QTest::newRow("write echo answered as station 5") << 5 << false << hex("01 06 01 F4 00 0F 89 C0")
                                                      << hex("05 06 01 F4 00 0F 88 44");
    // The byte count is raised by 2 while the data stays the same length: one register gives 2
    // bytes but claims 4, two give 4 but claim 6.
    QTest::newRow("one register, count says 4") << -1 << true << hex("01 03 00 28 00 01 04 02")
                                                << hex("01 03 04 00 EB 18 0A");
    QTest::newRow("two registers, count says 6") << -1 << true << hex("01 03 00 28 00 02 44 03")
                                                 << hex("01 03 06 00 EB 00 C6 73 95");
    // Exceptions and write echoes have no byte count field, so badCount has nothing to alter in
    // them.
    QTest::newRow("exception keeps its form") << -1 << true << hex("01 03 00 30 00 01 84 05")
                                              << hex("01 83 02 C0 F1");
    QTest::newRow("write echo keeps its form") << -1 << true << hex("01 06 01 F4 00 0F 89 C0")
                                               << hex("01 06 01 F4 00 0F 89 C0");
    // It still listens only to its own address.
    QTest::newRow("request to station 5 unheard") << 5 << false << hex("05 03 00 28 00 01 05 86") << QByteArray();
}

void tst_SimEngine::disguisedReplies()
{
    QFETCH(int, replyAddress);
    QFETCH(bool, badCount);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    SimEngine::Config config;
    config.replyAddress = replyAddress;
    config.badCount = badCount;
    SimEngine engine(config);
    QCOMPARE(GetHEXString(engine.handleRequest(request)), GetHEXString(reply));
}

// A ramp is from + (to - from) * t / period, with t taken within the current period; a sine is the
// middle plus half the span times sin(2 pi t / period). Both work in tenths and are rounded to the
// nearest whole tenth.
void tst_SimEngine::wavesFollowTheClock_data()
{
    QTest::addColumn<int>("form"); // SimWave::Form
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("atMs");
    QTest::addColumn<int>("tenths"); // register 0028, worked out by hand

    const int ramp = int(SimWave::Form::Ramp);
    const int sine = int(SimWave::Form::Sine);
    // Ramp 0.0 to 10.0 over 10 s.
    QTest::newRow("ramp at its start") << ramp << 0 << 100 << 10000 << 0 << 0 << 0;
    QTest::newRow("ramp a quarter in") << ramp << 0 << 100 << 10000 << 0 << 2500 << 25;
    QTest::newRow("ramp at 9.9 s") << ramp << 0 << 100 << 10000 << 0 << 9900 << 99;
    QTest::newRow("ramp 0.96 rounds up to 1.0") << ramp << 0 << 100 << 10000 << 0 << 960 << 10;
    QTest::newRow("ramp 0.04 rounds down to 0.0") << ramp << 0 << 100 << 10000 << 0 << 40 << 0;
    QTest::newRow("ramp starts again after its period") << ramp << 0 << 100 << 10000 << 0 << 10000 << 0;
    QTest::newRow("ramp in its third period") << ramp << 0 << 100 << 10000 << 0 << 22500 << 25;
    // A quarter of the way from 300 to 200 is 300 - 25 = 275, so a ramp may run downwards.
    QTest::newRow("falling ramp 30 to 20 over 4 s at 1 s") << ramp << 300 << 200 << 4000 << 0 << 1000 << 275;
    // -50 + 100 * 0.123 is -37.7, which rounds to -38; cutting off the fraction would give -37.
    QTest::newRow("ramp below zero rounds away from it") << ramp << -50 << 50 << 10000 << 0 << 1230 << -38;
    QTest::newRow("ramp plus offset 1.5") << ramp << 0 << 100 << 10000 << 15 << 2500 << 40;
    // Sine 10.0 to 30.0 over 8 s.
    QTest::newRow("sine starts at its middle") << sine << 100 << 300 << 8000 << 0 << 0 << 200;
    // 200 + 100 * 0.7071 is 270.7, hence 271. At 5 s the same swing is subtracted: 129.3, hence
    // 129.
    QTest::newRow("sine at 1 s: 20 + 10 sin 45") << sine << 100 << 300 << 8000 << 0 << 1000 << 271;
    QTest::newRow("sine at its top") << sine << 100 << 300 << 8000 << 0 << 2000 << 300;
    QTest::newRow("sine at 5 s: 20 + 10 sin 225") << sine << 100 << 300 << 8000 << 0 << 5000 << 129;
    QTest::newRow("sine at its bottom") << sine << 100 << 300 << 8000 << 0 << 6000 << 100;
    QTest::newRow("sine in its second period") << sine << 100 << 300 << 8000 << 0 << 9000 << 271;
    // 32767 + 1000 is 33767, too large for a signed 16-bit register. Without the limit it would
    // wrap round to -31769.
    QTest::newRow("sine top plus offset pinned to the register")
        << sine << 30000 << 32767 << 8000 << 1000 << 2000 << 32767;
    // With both ends equal the swing is 0, so the reading stays at -55 even at the quarter period,
    // where a sine peaks.
    QTest::newRow("flat sine") << sine << -55 << -55 << 1000 << 0 << 250 << -55;
}

void tst_SimEngine::wavesFollowTheClock()
{
    QFETCH(int, form);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, periodMs);
    QFETCH(int, offset);
    QFETCH(int, atMs);
    QFETCH(int, tenths);

    SimEngine::Config config;
    config.wave1.form = SimWave::Form(form);
    config.wave1.from = from;
    config.wave1.to = to;
    config.wave1.period = std::chrono::milliseconds(periodMs);
    config.offset1 = qint16(offset);
    SimEngine engine(config);
    std::chrono::milliseconds now(atMs);
    // The engine takes its time from this function, so no test has to wait. The lambda holds a
    // reference to the local variable and must not be called after this slot returns.
    engine.setClock([&now] { return now; });
    // The register is unsigned, so a negative reading needs the cast back: -38 is stored as FFDA.
    QCOMPARE(qint16(engine.readRegister(0x0028)), qint16(tenths));
    // The other channel keeps its steady reading.
    QCOMPARE(engine.readRegister(0x0029), quint16(198));
    // A read request gives the same value.
    const QByteArray reply = engine.handleRequest(hex("01 03 00 28 00 01 04 02"));
    // Address, function, byte count, two data bytes and two CRC bytes make 7. The size is checked
    // first because at() must not be given an index past the end.
    QCOMPARE(reply.size(), 7);
    // The casts to quint8 matter where char is signed: a low byte such as DA would otherwise
    // extend its sign over the high byte.
    QCOMPARE(qint16((quint8(reply.at(3)) << 8) | quint8(reply.at(4))), qint16(tenths));
}

void tst_SimEngine::noiseFollowsTheSeed()
{
    // Noise of 0.5 degrees on a steady 23.5 and on a sine, read 2000 times.
    auto reads = [](unsigned seed, SimWave wave) {
        SimEngine::Config config;
        config.noiseTenths = 5;
        config.seed = seed;
        config.wave2 = wave;
        SimEngine engine(config);
        // The clock stands still at a quarter of the sine's period, so channel 2 has a constant
        // base of 30.0 and any scatter in the readings comes from the noise.
        engine.setClock([] { return std::chrono::milliseconds(2000); });
        QList<int> values;
        // The channels are read in turn, which puts channel 1 at even positions of the list and
        // channel 2 at odd ones; the statistics below rely on this.
        for (int i = 0; i < 2000; ++i) {
            values.append(qint16(engine.readRegister(0x0028)));
            values.append(qint16(engine.readRegister(0x0029)));
        }
        return values;
    };
    SimWave sine{SimWave::Form::Sine, 100, 300, std::chrono::milliseconds(8000)}; // 30.0 at 2 s
    const QList<int> values = reads(3, sine);
    // Two engines with the same seed, read in the same order, must agree on all 4000 values, while
    // another seed must give a different series.
    QCOMPARE(values, reads(3, sine));
    QVERIFY(values != reads(4, sine));
    // 235 is the steady channel 1 and 300 the sine's top on channel 2; the centre also selects
    // which half of the list is summed.
    for (const int centre : {235, 300}) {
        double sum = 0;
        double squares = 0;
        const int first = centre == 235 ? 0 : 1;
        for (int i = first; i < values.size(); i += 2) {
            sum += values.at(i);
            squares += double(values.at(i)) * values.at(i);
        }
        // The list holds 4000 values, so the integer division is exact and n is 2000 readings per
        // channel.
        const double n = values.size() / 2;
        const double mean = sum / n;
        // Standard deviation as the root of the mean square less the squared mean.
        const double sd = std::sqrt(squares / n - mean * mean);
        // The mean's own spread is 0.1 tenths: a miss by 1 is no bad luck.
        QVERIFY2(qAbs(mean - centre) < 1.0, qPrintable(QString::number(mean)));
        // noiseTenths is 5, so the deviation should come out near 5; rounding to whole tenths adds
        // very little (the root of 25 + 1/12 is about 5.01).
        QVERIFY2(sd > 4.0 && sd < 6.0, qPrintable(QString::number(sd)));
    }
}

void tst_SimEngine::arbitraryFramesNeverCrash()
{
    // Frames of every length with a right CRC: the reply is silence or a
    // well-formed frame from the module's own address.
    SimEngine engine;
    // The fixed seed yields the same frames on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        // The upper bound is exclusive, giving bodies of 1 to 39 bytes before the CRC. The loop
        // below fills every byte, so starting uninitialized is harmless.
        QByteArray body(random.bounded(1, 40), Qt::Uninitialized);
        for (auto &b : body)
            b = char(random.bounded(256));
        // The engine starts at station 1 and also answers requests to 0, so station 2 supplies the
        // frames meant for someone else.
        body[0] = char(random.bounded(3)); // stations 0, 1, 2
        // About half of the longer bodies get a function code the module supports. Left to chance
        // that would be 3 in 256, and most frames would end at exception 01 without reaching the
        // read and write checks. A one-byte body has no function code to set.
        if (body.size() > 1 && random.bounded(2))
            body[1] = char(QList<int>{0x03, 0x06, 0x10}.at(random.bounded(3)));
        const QByteArray reply = engine.handleRequest(appendCrc(body));
        if (reply.isEmpty())
            continue;
        QVERIFY2(CheckCRC(reply, int(reply.size())), qPrintable(GetHEXString(body)));
        // Compared with the current address rather than 1, because one engine serves the whole
        // loop and a random write may move it. The check must come before applyPending(), since
        // the reply to an address write still carries the old address.
        QCOMPARE(int(quint8(reply.at(0))), engine.address());
        engine.applyPending();
    }
}

// Runs the slots without creating an application object, as nothing here needs an event loop. The
// moc output is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(tst_SimEngine)
#include "tst_simengine.moc"
