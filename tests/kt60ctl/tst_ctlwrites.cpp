// kt60ctl's writes where they can do harm: address 0 reaches every module on
// the bus, a new station address may be another module's already, and a
// module may acknowledge a move it does not make. Against kt60-sim on a
// pseudo-terminal.
#include "ctlrun.h"
#include "profilefile.h"
#include "simprocess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The limit passed with each run of kt60ctl. At 120000 ms it lies far above the 300 ms reply
// time-out that kt60ctlOn sets, so a run with several requests fits well within it.
constexpr int kRunWaitMs = 120000;
// The limit when waiting for a line in the simulator's log. The waits end as soon as the text
// shows, so the full 30 s is spent only on a failure.
constexpr int kLogWaitMs = 30000;

using Run = CtlRun;

Run kt60ctl(const QStringList &args)
{
    // No port or time-out is added here, so this form suits calls that need no module, such as
    // --help.
    return runProgram(QStringLiteral(KT60CTL_PATH), args, kRunWaitMs);
}

// The profile path stands for "PROFILE" among the arguments; the line
// options reach the simulator and give a time-out a loaded machine keeps.
Run kt60ctlOn(SimProcess &sim, QStringList args, const QString &profile = QString())
{
    // The pattern is anchored at both ends, so only an argument that is exactly PROFILE is
    // replaced. The rows need the placeholder because they are built before the temporary
    // directory exists.
    args.replaceInStrings(QRegularExpression(QStringLiteral("^PROFILE$")), profile);
    // The line options go in front, so a row may begin with options of its own: "--address 0 write
    // offset1 1" becomes "--port X --timeout 300 --address 0 write offset1 1".
    return kt60ctl(QStringList{QStringLiteral("--port"), sim.linkPath(), QStringLiteral("--timeout"),
                               QStringLiteral("300")}
                   + args);
}

// The writes (function 06) the simulator heard, from its -v log.
int writesHeard(SimProcess &sim)
{
    // The two hex digits stand for any station, so " rx 01 06 " and a broadcast's " rx 00 06 "
    // both count, while a read with function 03 does not. The simulator must have been started
    // with -v.
    return int(sim.log().count(QRegularExpression(QStringLiteral(" rx [0-9A-F]{2} 06 "))));
}

// A run that must not have written: a read after it is the only request
// the simulator ever logs, so its log has caught up when that shows.
bool nothingWasSent(SimProcess &sim)
{
    if (kt60ctlOn(sim, {QStringLiteral("read"), QStringLiteral("ch1")}).status != 0)
        return false;
    // The simulator is another process, and its log can lag behind the end of the run that caused
    // the entry, hence a wait and not a single look.
    if (!QTest::qWaitFor([&] { return sim.log().count(QStringLiteral(" rx ")) >= 1; }, kLogWaitMs))
        return false;
    return sim.log().count(QStringLiteral(" rx ")) == 1;
}

// Variadic because the commas inside a braced option list would otherwise split it into several
// macro arguments. QVERIFY2 returns from the calling function on failure, so the macro fits only
// functions that return void.
#define START_SIM(sim, ...) QVERIFY2((sim).start(__VA_ARGS__), qPrintable((sim).error()))
// Both streams go into the message through one two-argument arg() call. They are filled in
// together, so a "%3" that happens to be in stdout is not taken for the place of stderr.
#define CHECK_STATUS(run, expected)                                                                           \
    QVERIFY2((run).status == (expected),                                                                     \
             qPrintable(QStringLiteral("status %1, stdout: %2, stderr: %3").arg((run).status).arg((run).out, (run).err)))

} // namespace

// Each test function starts a simulator of its own, since many rows move a module to another
// address; nothing of that carries over to the next row.
class tst_CtlWrites : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row.
    void stationZeroTakesBroadcast_data();
    void stationZeroTakesBroadcast();
    void garbledReplyAtZeroNamesSeveralModules();
    void addressOfAnotherModule_data();
    void addressOfAnotherModule();
    void moduleThatKeepsItsLine_data();
    void moduleThatKeepsItsLine();
    void helpNamesTheWriteOptions();
};

void tst_CtlWrites::stationZeroTakesBroadcast_data()
{
    // The placeholder PROFILE in a row becomes the path of a profile that sets offset1 to 1.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named"); // in stdout or stderr

    QTest::newRow("write to 0") << QStringList{"--address", "0", "write", "offset1", "1"} << 1 << "--broadcast";
    QTest::newRow("write of the address to 0")
        << QStringList{"--address", "0", "write", "address", "5"} << 1 << "every module on the bus";
    QTest::newRow("profile to 0") << QStringList{"--address", "0", "profile", "apply", "PROFILE"} << 1
                                  << "--broadcast";
    QTest::newRow("write to 0 with --broadcast")
        << QStringList{"--address", "0", "--broadcast", "write", "offset1", "1"} << 0 << "offset1 1 written";
    QTest::newRow("profile to 0 with --broadcast")
        << QStringList{"--address", "0", "--broadcast", "profile", "apply", "PROFILE"} << 0 << "offset1 1 written";
    // These two rows name no station 0: the option itself is refused, because the command that
    // follows it does not write.
    QTest::newRow("--broadcast is no read option") << QStringList{"--broadcast", "read"} << 1
                                                   << "option of write and profile";
    QTest::newRow("--force is no watch option") << QStringList{"--force", "watch", "--count", "1"} << 1
                                                << "option of write and profile";
}

void tst_CtlWrites::stationZeroTakesBroadcast()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, named);
    QTemporaryDir dir;
    const QString profile = writeTestProfile(dir, R"({"offset1": 1})");
    SimProcess sim;
    START_SIM(sim, {"-v"});

    // Rows without PROFILE among their arguments get the path too, but nothing in them is replaced
    // by it.
    const Run r = kt60ctlOn(sim, args, profile);
    CHECK_STATUS(r, status);
    QVERIFY2(r.out.contains(named) || r.err.contains(named), qPrintable(r.out + r.err));
    if (status != 0) {
        QCOMPARE(r.out, QString());
        QVERIFY2(nothingWasSent(sim), qPrintable(sim.log()));
    } else {
        // No --address here, so station 1 is asked: the broadcast to 0 must have changed the
        // module at its own address.
        QCOMPARE(kt60ctlOn(sim, {"read", "offset1"}).out, QStringLiteral("offset1 1\n"));
    }
}

void tst_CtlWrites::garbledReplyAtZeroNamesSeveralModules()
{
    SimProcess sim;
    // Three modules all take a request to address 0, so their replies overlap on the line.
    START_SIM(sim, {"--modules", "1,2,3"});
    const Run r = kt60ctlOn(sim, {"--address", "0", "read", "ch1"});
    CHECK_STATUS(r, 4);
    QVERIFY2(r.err.contains(QStringLiteral("several modules")) && r.err.contains(QStringLiteral("bus-scan")),
             qPrintable(r.err));
    // At its own address a module is no such case.
    const Run one = kt60ctlOn(sim, {"--address", "2", "--retries", "0", "read", "ch1"});
    // With --retries 0 the first reply must already be good; a retry could otherwise hide a
    // garbled one.
    CHECK_STATUS(one, 0);
}

void tst_CtlWrites::addressOfAnotherModule_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("addressAfter"); // where the module of station 1 answers then

    QTest::newRow("write address 7, taken") << QStringList{"write", "address", "7"} << QByteArray() << 4
                                            << "station 7 answers already" << 1;
    QTest::newRow("profile with address 7, taken")
        << QStringList{"profile", "apply", "PROFILE"} << QByteArray(R"({"offset1": 0.5, "address": 7})") << 4
        << "station 7 answers already" << 1;
    QTest::newRow("write address 9, free") << QStringList{"write", "address", "9"} << QByteArray() << 0
                                           << "address 9 written" << 9;
    // Forced, both answer at 7 at once: the read-back is garbled.
    QTest::newRow("write address 7, forced") << QStringList{"--force", "write", "address", "7"} << QByteArray() << 4
                                             << "fails its CRC check" << 7;
}

void tst_CtlWrites::addressOfAnotherModule()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, profile);
    QFETCH(int, status);
    QFETCH(QString, named);
    QFETCH(int, addressAfter);
    QTemporaryDir dir;
    SimProcess sim;
    START_SIM(sim, {"--modules", "1,7", "-v"});

    const Run r = kt60ctlOn(sim, args, writeTestProfile(dir, profile));
    CHECK_STATUS(r, status);
    QVERIFY2(r.out.contains(named) || r.err.contains(named), qPrintable(r.out + r.err));
    // The forced row ends with status 4 as well, but its module did move to 7; addressAfter tells
    // the refused rows from it.
    if (status == 4 && addressAfter == 1) {
        // Refused before the address went out; the profile's offset before it did.
        QTRY_VERIFY_WITH_TIMEOUT(sim.log().contains(QStringLiteral(" rx 07 03 00 01 00 01")), kLogWaitMs);
        // The probe of station 7 follows the profile's offset write, so once it is in the log that
        // write is too. The plain write row must show 0 writes, the profile row 1 for offset1, and
        // neither one for the address.
        QCOMPARE(writesHeard(sim), profile.isEmpty() ? 0 : 1);
    }
    const QString at = QString::number(addressAfter);
    const Run there = kt60ctlOn(sim, {"--address", at, "read", "id"});
    if (addressAfter == 7) {
        CHECK_STATUS(there, 4); // two modules at 7 now
    } else {
        CHECK_STATUS(there, 0);
    }
    // A module that has moved must be silent at station 1, which a run without --address asks;
    // status 3 is no answer.
    if (addressAfter != 1)
        CHECK_STATUS(kt60ctlOn(sim, {"read", "id"}), 3);
}

void tst_CtlWrites::moduleThatKeepsItsLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("named");

    // The message has to give both halves: where the module was expected after the move, and where
    // it was found with the old value still in place.
    QTest::newRow("address 9") << QStringList{"write", "address", "9"} << QByteArray()
                               << "does not answer at station 9 at 9600 8N1 (no answer from station 9); it answers "
                                  "at its old station 1 at 9600 8N1, where address reads 1";
    // Only the rate changes here, so station 1 appears on both sides and the line settings tell
    // the two apart.
    QTest::newRow("rate 19200") << QStringList{"write", "rate", "19200"} << QByteArray()
                                << "does not answer at station 1 at 19200 8N1 (no answer from station 1); it "
                                   "answers at its old station 1 at 9600 8N1, where rate reads 9600";
    QTest::newRow("profile with rate 19200")
        << QStringList{"profile", "apply", "PROFILE"} << QByteArray(R"({"rate": 19200})")
        << "it answers at its old station 1 at 9600 8N1, where rate reads 9600";
}

void tst_CtlWrites::moduleThatKeepsItsLine()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, profile);
    QFETCH(QString, named);
    QTemporaryDir dir;
    SimProcess sim;
    // With --keep-line the simulator acknowledges the write but stays at its old address and rate,
    // so only a read at the new place can reveal it.
    START_SIM(sim, {"--keep-line"});

    const Run r = kt60ctlOn(sim, args, writeTestProfile(dir, profile));
    CHECK_STATUS(r, 4);
    QVERIFY2(r.err.contains(named), qPrintable(r.err));
    // The acknowledgement alone must not be reported as success.
    QVERIFY2(!r.out.contains(QStringLiteral("written")), qPrintable(r.out));
    // Nothing said that the module moved, and it answers where it was.
    QVERIFY2(!r.err.contains(QStringLiteral(" now (")), qPrintable(r.err));
    CHECK_STATUS(kt60ctlOn(sim, {"read", "id"}), 0);
}

void tst_CtlWrites::helpNamesTheWriteOptions()
{
    const Run r = kt60ctl({QStringLiteral("--help")});
    CHECK_STATUS(r, 0);
    // Each piece is also the failure message, so a failed check names the text the help lacks.
    for (const char *piece : {"--broadcast", "--force", "address 0", "answers already"})
        QVERIFY2(r.out.contains(QLatin1String(piece)), piece);
}

// This main sets up a QCoreApplication: the waits and processes get an event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(tst_CtlWrites)
#include "tst_ctlwrites.moc"
