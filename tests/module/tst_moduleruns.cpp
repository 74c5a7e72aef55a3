/*
 * Drives the module runs (one setting written, a profile of settings, a set of reads) against a
 * simulator process. The helper Line owns the session and supplies the hooks through which a run
 * submits requests, follows the module to a new rate or address and looks back at the old
 * settings. Requests given to the submit hook are recorded, so the tests can check what was asked
 * as well as the result. Checks made by the tests themselves go straight to the session and are
 * not in that record. Each test starts the simulator, opens the Line on it and only then starts
 * the run.
 */
#include "modulesession.h"
#include "moduleregisters.h"
#include "modulevalues.h"
#include "profilerun.h"
#include "readallrun.h"
#include "settingwrite.h"
#include "simprocess.h"

#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded.
constexpr std::chrono::milliseconds kTimeout{1000};
// How long the line rests before the port is opened at a new rate.
constexpr std::chrono::milliseconds kSettle{50};
constexpr quint16 kRegAddress = registerNumber(ModuleRegister::Address);
constexpr quint16 kRegRate = registerNumber(ModuleRegister::Rate);
constexpr quint16 kRegOffset1 = registerNumber(ModuleRegister::Offset1);

// A read of a single register. The look back and the tests' own checks use it too, and neither
// passes through the submit hook.
ModbusRequest readOne(quint8 station, quint16 reg)
{
    ModbusRequest r = ModbusRequest::readRegisters(station, reg, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

// A session on the simulator and the hooks a user of the runs gives them:
// requests asked without waiting, the port opened again at a new rate, the
// station taken up, the look back at the settings before the write.
class Line
{
public:
    // Opens the simulator's link with no further options, after the session has been started and
    // its timeout set.
    bool open(SimProcess &sim)
    {
        m_session.start();
        m_session.setTimeout(kTimeout);
        return m_session.openNamed(sim.linkPath(), {}) == ModuleSession::OpenResult::Opened;
    }
    ModuleSession &session() { return m_session; }
    // Requests in the order the submit hook got them. The look back and transact() go past it,
    // which is why the expected counts below leave them out.
    QVector<ModbusRequest> asked;

    // The hooks hold a pointer to this Line, so it must outlive any run that uses them.
    // checkAddress is left unset: a test that wants the address checked adds its own.
    SettingWrite::Hooks hooks()
    {
        SettingWrite::Hooks h;
        h.submit = [this](const ModbusRequest &request, SettingWrite::ResultDone done) {
            // Recorded before it is submitted, so a request that gets no answer counts too.
            asked << request;
            m_session.master()->submit(request, &m_context, std::move(done));
        };
        // Called with the register and value that were written and the station they went to.
        // Reports the station to speak to from now on, or no station and the reason if the port
        // could not be opened.
        h.follow = [this](quint16 reg, quint16 value, quint8 station,
                          std::function<void(std::optional<quint8>, const QString &)> done) {
            // Kept before anything changes, since lookBack needs the old rate and station after
            // the port has moved.
            m_before = m_session.settings();
            m_stationBefore = station;
            // A new address leaves the line settings as they are, so the port stays open and just
            // the station changes.
            if (reg == kRegAddress) {
                done(quint8(value), QString());
                return;
            }
            ModuleSession::Settings s = m_session.settings();
            // The register holds an index into moduleRates(), not the rate itself: the index of
            // 19200 is turned back into 19200 for the port.
            if (reg == kRegRate)
                s.baud = moduleRates().value(value);
            m_session.pause(kSettle);
            QString why;
            if (!m_session.open(s, &why)) {
                done(std::nullopt, why);
                return;
            }
            done(station, QString());
        };
        // Returns the port to the settings kept by follow and reads the register at the old
        // station. The session stays there afterwards, so a failed change of rate ends at the old
        // rate.
        h.lookBack = [this](quint16 reg, SettingWrite::ResultDone done) {
            QString why;
            m_session.open(m_before, &why);
            m_session.master()->submit(readOne(m_stationBefore, reg), &m_context, std::move(done));
        };
        return h;
    }

private:
    ModuleSession m_session;
    // Passed as the context of the submitted requests. Declared after the session, it is destroyed
    // before it.
    QObject m_context;
    ModuleSession::Settings m_before;
    quint8 m_stationBefore = 1;
};

} // namespace

class tst_ModuleRuns : public QObject
{
    Q_OBJECT

private slots:
    void writesFollowsAndReadsBack_data();
    void writesFollowsAndReadsBack();
    void takenAddressIsNotWritten();
    void profileStopsAtTheFirstFailure();
    void profileFollowsTheModuleToItsNewAddress();
    void readAllGoesOnOrStops_data();
    void readAllGoesOnOrStops();
};

void tst_ModuleRuns::writesFollowsAndReadsBack_data()
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<quint16>("reg");
    QTest::addColumn<quint16>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("requests");   // asked through submit
    QTest::addColumn<int>("station");    // spoken to after the run
    QTest::addColumn<int>("baud");       // the line after the run

    // The enums travel through the table as int and are compared as int.
    const int written = int(SettingWrite::Kind::Written);
    const int failed = int(SettingWrite::Kind::Failed);
    const int none = int(SettingWrite::Stage::None);
    // Three requests: the read before, the write and the read back, the last of them at 19200.
    QTest::newRow("rate 19200, followed and read back there")
        << QStringList() << kRegRate << quint16(rateIndex(19200)) << written << none << 3 << 1 << 19200;
    // The first read finds the wanted value, so the run ends after one request with Equal.
    QTest::newRow("rate already 9600: read, nothing written")
        << QStringList() << kRegRate << quint16(rateIndex(9600)) << int(SettingWrite::Kind::Equal) << none << 1 << 1 << 9600;
    // The rate stays at 9600 and only the station moves, from 1 to 9.
    QTest::newRow("address 9, read back at 9")
        << QStringList() << kRegAddress << quint16(9) << written << none << 3 << 9 << 9600;
    // Offsets are in tenths: 15 is 1.5.
    QTest::newRow("offset 1.5, nothing to follow")
        << QStringList() << kRegOffset1 << quint16(15) << written << none << 3 << 1 << 9600;
    // With --keep-line the simulator acknowledges the new rate but stays at the old one, so the
    // read back at 19200 fails. The look back is a fourth request on the line, but it does not go
    // through submit, so the count is 3.
    QTest::newRow("acknowledged, still at the old rate: looked back, found there")
        << QStringList{QStringLiteral("--keep-line")} << kRegRate << quint16(rateIndex(19200)) << failed
        << int(SettingWrite::Stage::NotThere) << 3 << 1 << 9600;
    QTest::newRow("exception to the first read: nothing written")
        << QStringList{QStringLiteral("--exception"), QStringLiteral("2")} << kRegRate << quint16(rateIndex(19200))
        << failed << int(SettingWrite::Stage::ReadBefore) << 1 << 1 << 9600;
}

void tst_ModuleRuns::writesFollowsAndReadsBack()
{
    QFETCH(QStringList, simOptions);
    QFETCH(quint16, reg);
    QFETCH(quint16, value);
    QFETCH(int, kind);
    QFETCH(int, stage);
    QFETCH(int, requests);
    QFETCH(int, station);
    QFETCH(int, baud);

    SimProcess sim;
    QVERIFY2(sim.start(simOptions), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));

    SettingWrite::Setting s;
    s.reg = reg;
    s.value = value;
    s.checkEcho = true;
    const SettingWrite::Outcome o = runSettingWrite(line.hooks(), s);
    QCOMPARE(int(o.kind), kind);
    QCOMPARE(int(o.stage), stage);
    QCOMPARE(line.asked.size(), requests);
    QCOMPARE(int(o.station), station);
    QCOMPARE(line.session().settings().baud, baud);
    // A missing read back becomes 0xFFFF, a value no row writes, and so fails the comparison.
    if (o.kind == SettingWrite::Kind::Written)
        QCOMPARE(o.readBack.value_or(0xFFFF), value);
    if (o.stage == SettingWrite::Stage::NotThere) {
        // The old rate still answers, and holds the old value.
        QVERIFY(o.atBefore.ok());
        QCOMPARE(o.atBefore.registers.value(0), quint16(rateIndex(9600)));
    }
    // What the run says of the module holds: it answers where it says.
    if (o.kind != SettingWrite::Kind::Failed) {
        // Asked with the line settings and station the run ended with: this proves that they match
        // the module, not just that the run says so.
        const ModbusResult there = line.session().transact(readOne(o.station, reg));
        QVERIFY(there.ok());
        QCOMPARE(there.registers.value(0), value);
    }
}

// A module that answers at the new address already: the run asks the
// caller, and a no sends no write.
void tst_ModuleRuns::takenAddressIsNotWritten()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--modules"), QStringLiteral("1,5")}), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    SettingWrite::Hooks hooks = line.hooks();
    QVector<quint8> checked;
    // Called with the new address before the write. The test probes that address and answers true
    // if it is free, false with a reason if a module replied. Here module 5 exists, so the answer
    // is false.
    hooks.checkAddress = [&](quint8 address, std::function<void(bool, const QString &)> done) {
        checked << address;
        const bool answered = line.session().transact(readOne(address, kRegAddress)).ok();
        done(!answered, QStringLiteral("taken"));
    };
    SettingWrite::Setting s;
    s.reg = kRegAddress;
    s.value = 5;
    const SettingWrite::Outcome o = runSettingWrite(hooks, s);
    QCOMPARE(int(o.stage), int(SettingWrite::Stage::AddressTaken));
    QCOMPARE(o.why, QStringLiteral("taken"));
    QCOMPARE(checked, QVector<quint8>{5});
    // Only the read before the write went through submit. The probe used transact() and is not
    // counted.
    QCOMPARE(line.asked.size(), 1);
    QVERIFY(!line.asked.first().isWrite());
    // Module 1 still answers at its old address and holds it.
    QCOMPARE(line.session().transact(readOne(1, kRegAddress)).registers.value(0), quint16(1));
}

// What follows a failed setting would go to a module in an unknown state.
void tst_ModuleRuns::profileStopsAtTheFirstFailure()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--keep-line")}), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    ProfileRun run(line.hooks());
    QVector<int> stepsDone;
    bool ended = false;
    // The middle setting is the one that fails, because --keep-line holds the old rate. That
    // leaves one setting before it to succeed and one after it that must not be tried.
    const QVector<ProfileSetting> settings{{QStringLiteral("offset1"), 12},
                                           {QStringLiteral("rate"), quint16(rateIndex(19200))},
                                           {QStringLiteral("address"), 7}};
    run.start(1, settings, true, [&](int i) { stepsDone << i; }, [&](bool) { ended = true; });
    QVERIFY(!run.wait());
    QVERIFY(ended);
    // The callback comes for the failed step too, but not for the one never tried.
    QCOMPARE(stepsDone, (QVector<int>{0, 1}));
    QCOMPARE(int(run.steps().at(0).outcome.kind), int(SettingWrite::Kind::Written));
    QCOMPARE(int(run.steps().at(1).outcome.stage), int(SettingWrite::Stage::NotThere));
    QVERIFY(!run.steps().at(2).tried);
    QCOMPARE(int(run.station()), 1);
    // Not even a read of the address register may have gone out.
    for (const ModbusRequest &r : std::as_const(line.asked))
        QVERIFY(r.first != kRegAddress);
}

// Each setting goes to where the one before moved the module.
void tst_ModuleRuns::profileFollowsTheModuleToItsNewAddress()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    ProfileRun run(line.hooks());
    // The order matters: the address goes first, so the offset must be sent to 7 and would get no
    // answer at 1.
    const QVector<ProfileSetting> settings{{QStringLiteral("address"), 7}, {QStringLiteral("offset1"), 12}};
    run.start(1, settings, true, {}, [](bool) {});
    QVERIFY(run.wait());
    QCOMPARE(int(run.station()), 7);
    QCOMPARE(int(run.steps().at(1).outcome.kind), int(SettingWrite::Kind::Written));
    // The last request is the offset's, and it must have gone to the new station.
    QCOMPARE(int(line.asked.last().station), 7);
    QCOMPARE(line.session().transact(readOne(7, kRegOffset1)).registers.value(0), quint16(12));
}

void tst_ModuleRuns::readAllGoesOnOrStops_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("succeeded");

    // All at once, the silent station does not hold back the third read: 3 asked, 2 succeeded. One
    // after another, the run ends at the timeout: 2 asked, 1 succeeded.
    QTest::newRow("all at once: every read asked") << int(ReadAllRun::Order::AllAtOnce) << 3 << 2;
    QTest::newRow("one after another: none after the silent station")
        << int(ReadAllRun::Order::OneAfterAnother) << 2 << 1;
}

// The second read goes to a station where no module answers.
void tst_ModuleRuns::readAllGoesOnOrStops()
{
    QFETCH(int, order);
    QFETCH(int, asked);
    QFETCH(int, succeeded);

    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    Line line;
    QVERIFY(line.open(sim));
    const SettingWrite::Hooks hooks = line.hooks();
    // This run only reads, so submit is the one hook it needs.
    ReadAllRun run(hooks.submit);
    const QVector<ReadAllRun::Read> reads{{QStringLiteral("id"), readOne(1, kRegAddress), false, {}},
                                          {QStringLiteral("nobody"), readOne(9, kRegAddress), false, {}},
                                          {QStringLiteral("rate"), readOne(1, kRegRate), false, {}}};
    QStringList ended;
    int done = 0;
    run.start(reads, ReadAllRun::Order(order), [&](int i) { ended << run.reads().at(i).name; }, [&] { ++done; });
    run.wait();
    // The end is reported exactly once, whether the run went through or stopped early.
    QCOMPARE(done, 1);
    QCOMPARE(line.asked.size(), asked);
    // Each read that was asked is reported as ended, including the one that timed out.
    QCOMPARE(ended.size(), asked);
    QCOMPARE(run.succeeded(), succeeded);
    // One failure in both orders: a read that was never asked counts neither as failed nor as
    // succeeded.
    QCOMPARE(run.failed(), 1);
    QCOMPARE(int(run.reads().at(1).result.outcome), int(ModbusOutcome::Timeout));
    // The third read has ended only if all three were asked.
    QCOMPARE(run.reads().at(2).ended, asked == 3);
}

QTEST_GUILESS_MAIN(tst_ModuleRuns)
#include "tst_moduleruns.moc"
