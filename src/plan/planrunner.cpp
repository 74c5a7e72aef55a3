/*
 * Runs the steps of a test plan in order over a session's open line and turns the module's replies
 * into verdicts, measured values and one-line messages. run() dispatches on the step's kind and
 * ends at the first step that does not pass. The steps share m_station: find, profile and address
 * steps move it, and later requests go wherever it points. Plain reads go through read(), which
 * sorts a bad result into failed or aborted; register writes go through SettingWrite with hooks
 * built here, so that line and station follow a module whose own settings change.
 */
#include "planrunner.h"

#include "cautocomm.h"
#include "frame.h"
#include "moduleregisters.h"
#include "modulesession.h"
#include "modulevalues.h"
#include "profilerun.h"
#include "readallrun.h"
#include "registerwords.h"
#include "settingwrite.h"

#include <QElapsedTimer>
#include <QJsonArray>

namespace {

// The module takes up new line settings once its reply has left.
constexpr std::chrono::milliseconds kSettleTime{50};
// The scan's probe: five registers from 0000 to address 0; register 0001 of
// the reply is the module's own address.
const QString kProbeText = QStringLiteral("00 03 00 00 00 05");
// Address, function and byte count take three bytes, five registers ten and the CRC two: 3 + 10 +
// 2 = 15.
constexpr int kProbeReplyLength = 15;

// Station and count are narrowed to the widths of the frame, so a station has to lie in 0 to 255
// before it gets here.
ModbusRequest readRequest(int station, quint16 reg, int count)
{
    ModbusRequest r = ModbusRequest::readRegisters(quint8(station), reg, quint16(count));
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

// Divides the outcomes by whether the module said anything. Silence or a lost port proves nothing
// about it and aborts; a reply that is wrong in some way counts against it. The switch has no
// default, so that the compiler can point out an outcome added later.
bool abortsRun(ModbusOutcome outcome)
{
    switch (outcome) {
    case ModbusOutcome::Timeout:
    case ModbusOutcome::LineLost:
    case ModbusOutcome::Cancelled:
    case ModbusOutcome::QueueFull:
        return true;
    case ModbusOutcome::Reply:
    case ModbusOutcome::Exception:
    case ModbusOutcome::CrcError:
    case ModbusOutcome::WrongStation:
    case ModbusOutcome::WrongReply:
        break;
    }
    return false;
}

// The text goes behind a prefix such as "read id", so it stays a fragment without a capital or
// full stop.
QString describe(const ModbusResult &r)
{
    switch (r.outcome) {
    case ModbusOutcome::Timeout:
        return QStringLiteral("no answer from station %1").arg(r.request.address());
    case ModbusOutcome::Exception:
        // The code is padded to two hex digits: exception 2 reads "exception 02".
        return QStringLiteral("exception %1 from station %2")
            .arg(r.exceptionCode, 2, 16, QLatin1Char('0'))
            .arg(r.request.address());
    case ModbusOutcome::LineLost:
        return QStringLiteral("the port's device went away");
    case ModbusOutcome::Cancelled:
        // A stop, or the port closed under the request as its device went.
        return QStringLiteral("ended with the port closed");
    default:
        return outcomeName(r.outcome);
    }
}

// The register is a signed number of tenths. Without the cast, raw 65526 would read 6552.6 degrees
// instead of -1.0.
double degrees(quint16 raw)
{
    return qint16(raw) / 10.0;
}

QJsonValue temperatureJson(quint16 raw)
{
    return valueJson(ValueKind::Temperature, raw);
}

// valueJson gives a string instead of a number for a sensor fault. Asking it keeps the fault's raw
// code in one place, the module's value table.
bool isFault(quint16 raw)
{
    return valueJson(ValueKind::Temperature, raw).isString();
}

// The module layer's setting writes over the session: each request waited
// for, the station followed, a new address read at first.
SettingWrite::Hooks writeHooks(ModuleSession &line, int &station)
{
    // What follow saves and lookBack restores. It is shared because both hooks live on after
    // writeHooks has returned; line and station are held by reference and have to outlive the
    // hooks.
    struct Before
    {
        ModuleSession::Settings line;
        int station = 1;
    };
    auto before = std::make_shared<Before>();
    SettingWrite::Hooks hooks;
    // transact returns the finished result, so done has already run when submit returns.
    hooks.submit = [&line](const ModbusRequest &request, SettingWrite::ResultDone done) {
        done(line.transact(request));
    };
    hooks.checkAddress = [&line](quint8 address, std::function<void(bool, const QString &)> done) {
        const ModbusResult r = line.transact(readRequest(address, registerNumber(ModuleRegister::Address), 1));
        // A timeout is the good case here: nobody lives at the address. Other aborting outcomes
        // leave the question open, and a reply of whatever kind, even an exception or a bad CRC,
        // means that something is there. Both refuse the write.
        if (r.outcome == ModbusOutcome::Timeout)
            done(true, QString());
        else if (abortsRun(r.outcome))
            done(false, QStringLiteral("station %1 could not be checked for another module: %2").arg(address).arg(describe(r)));
        else
            done(false, QStringLiteral("station %1 answers already (%2); two modules would share the address")
                            .arg(address)
                            .arg(r.ok() ? QStringLiteral("a reply") : describe(r)));
    };
    hooks.follow = [&line, &station, before](quint16 reg, quint16 raw, quint8,
                                             std::function<void(std::optional<quint8>, const QString &)> done) {
        // Saved before anything moves, and for every register, so that lookBack has a place to
        // return to even when the write changed neither line nor station.
        before->line = line.settings();
        before->station = station;
        ModuleSession::Settings s = line.settings();
        switch (ModuleRegister(reg)) {
        case ModuleRegister::Address:
            // Address 0 reaches the module whatever its own address.
            if (station != 0)
                station = raw;
            done(quint8(station), QString());
            return;
        case ModuleRegister::Rate:
            s.baud = moduleRates().value(raw);
            break;
        case ModuleRegister::Parity:
            s.parity = raw;
            break;
        case ModuleRegister::StopBits:
            // The line knows only 0 and 1 here: raw 0 stays 0, and raw 1 or 2 both become 1.
            s.stop = raw == 0 ? 0 : 1;
            break;
        // Other registers change neither where nor how the module answers, so it is still at the
        // same station.
        default:
            done(quint8(station), QString());
            return;
        }
        // Tested only after the switch, so an address can still be followed on a line whose
        // settings are not ours to change. The empty station tells the writer that the module
        // could not be followed.
        if (!line.canSetLine()) {
            done(std::nullopt, QStringLiteral("the line settings are the server's; it cannot follow the module"));
            return;
        }
        // The pause has to come before the port is reopened: a request sent at the new settings
        // too early would reach a module still listening at the old ones.
        line.pause(kSettleTime);
        QString why;
        if (!line.open(s, &why)) {
            done(std::nullopt, QStringLiteral("the port does not open at %1: %2").arg(ModuleSession::lineText(s), why));
            return;
        }
        done(quint8(station), QString());
    };
    // Reads the register where the module was before the write, to see whether it stayed there.
    // The station goes back at once; the port is reopened only if baud, parity or stop bits have
    // moved since.
    hooks.lookBack = [&line, &station, before](quint16 reg, SettingWrite::ResultDone done) {
        station = before->station;
        const ModuleSession::Settings now = line.settings();
        if (now.baud != before->line.baud || now.parity != before->line.parity || now.stop != before->line.stop) {
            line.pause(kSettleTime);
            QString why;
            if (!line.open(before->line, &why)) {
                ModbusResult closed;
                // No request went out, so there is no real result to hand on. Cancelled makes
                // describe() say that the port was closed, and abortsRun() treat it as an abort.
                closed.outcome = ModbusOutcome::Cancelled;
                done(closed);
                return;
            }
        }
        done(line.transact(readRequest(station, reg, 1)));
    };
    return hooks;
}

// Names the stage at which a write stopped, for the "result" of a profile setting and for address
// messages that come without a reason of their own.
QString stageText(SettingWrite::Stage stage)
{
    using S = SettingWrite::Stage;
    switch (stage) {
    case S::None:
    case S::ReadBefore: return QStringLiteral("read before writing");
    case S::AddressTaken: return QStringLiteral("address taken");
    case S::Write: return QStringLiteral("write");
    case S::Echo: return QStringLiteral("echo differs");
    case S::Follow: return QStringLiteral("not followed");
    case S::NotThere: return QStringLiteral("not where it said");
    case S::ReadBack: return QStringLiteral("read back");
    case S::Mismatch: return QStringLiteral("reads back another value");
    }
    return QString();
}

} // namespace

// The switch lists every verdict without a default; NotRun leaves it to share the last return with
// a value outside the enum.
QString planVerdictName(PlanVerdict verdict)
{
    switch (verdict) {
    case PlanVerdict::Pass: return QStringLiteral("pass");
    case PlanVerdict::Fail: return QStringLiteral("fail");
    case PlanVerdict::Aborted: return QStringLiteral("aborted");
    case PlanVerdict::NotRun: break;
    }
    return QStringLiteral("not run");
}

// hold() works out its waits from m_clock and spends them in m_wait. Whoever replaces one has to
// replace the other to match, or the sampling schedule comes apart. The steady clock keeps a
// change of the system time out of the measurement.
PlanRunner::PlanRunner(ModuleSession &line) : m_line(line)
{
    m_clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    m_wait = [this](std::chrono::milliseconds time) { return m_line.pause(time); };
}

// The station starts over from m_startStation on each call, so a second run does not inherit where
// the first one left the module. A plan without steps passes.
PlanOutcome PlanRunner::run(const TestPlan &plan)
{
    PlanOutcome outcome;
    m_station = m_startStation;
    m_broadcast = plan.broadcast;
    // All entries are made before the first step runs. After an early end the remaining ones are
    // still there with their limits, marked as not run.
    for (const PlanStep &step : plan.steps) {
        PlanStepOutcome o;
        o.kind = step.kind;
        o.limits = step.limits;
        outcome.steps.append(o);
    }
    outcome.verdict = PlanVerdict::Pass;
    for (int i = 0; i < plan.steps.size(); ++i) {
        PlanStepOutcome &o = outcome.steps[i];
        // A step counts as passed until its method says otherwise, so a method that simply returns
        // has passed.
        o.verdict = PlanVerdict::Pass;
        switch (plan.steps.at(i).kind) {
        case PlanStepKind::Find: find(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Id: readId(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Profile: applyProfile(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::ReadBack: readBack(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Sensors: sensors(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Hold: hold(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Board: board(plan.steps.at(i), o, outcome); break;
        case PlanStepKind::Address: giveAddress(plan.steps.at(i), o, outcome); break;
        }
        // Taken over after every step, failed ones too, so that the outcome names the last station
        // used even when the run ends here. The callback comes before the break for the same
        // reason: the failing step is reported as well.
        outcome.station = m_station;
        if (m_stepDone)
            m_stepDone(i, o);
        if (o.verdict != PlanVerdict::Pass) {
            outcome.verdict = o.verdict;
            outcome.message = QStringLiteral("%1: %2").arg(planStepName(o.kind), o.message);
            break;
        }
    }
    return outcome;
}

// Leaves the plan's ModbusOutcome alone: it stays at Reply, which is how a missed limit is told
// from a failed request. A later call replaces the message of an earlier one.
void PlanRunner::fail(PlanStepOutcome &o, const QString &message)
{
    o.verdict = PlanVerdict::Fail;
    o.message = message;
}

// A timeout at station 5 while reading the id gives Aborted with "read id: no answer from station
// 5"; an exception in the same place gives Fail. The request's outcome is passed up to the plan
// either way.
void PlanRunner::failRequest(PlanStepOutcome &o, PlanOutcome &outcome, const QString &what, const ModbusResult &result)
{
    o.verdict = abortsRun(result.outcome) ? PlanVerdict::Aborted : PlanVerdict::Fail;
    o.message = QStringLiteral("%1: %2").arg(what, describe(result));
    outcome.outcome = result.outcome;
}

// On false the verdict and message are already set and values is untouched, so a caller only has
// to return. The request goes to m_station as it stands now, after any move by an earlier step.
bool PlanRunner::read(const QString &what, quint16 reg, int count, QVector<quint16> *values, PlanStepOutcome &o,
                      PlanOutcome &outcome)
{
    const ModbusResult r = m_line.transact(readRequest(m_station, reg, count));
    if (!r.ok()) {
        failRequest(o, outcome, QStringLiteral("read %1").arg(what), r);
        return false;
    }
    *values = r.registers.mid(0, count);
    return true;
}

void PlanRunner::find(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    if (step.autoDetect) {
        findAuto(step, o, outcome);
        return;
    }
    // Set before the read, because read() speaks to m_station. It stays the station of the run and
    // is not replaced by the address read: a find at station 0 may measure address 7 and still
    // goes on talking to 0.
    m_station = step.station;
    QVector<quint16> v;
    if (!read(QStringLiteral("address"), registerNumber(ModuleRegister::Address), 1, &v, o, outcome))
        return;
    o.measured.insert(QStringLiteral("station"), m_station);
    o.measured.insert(QStringLiteral("address"), v.at(0));
    o.measured.insert(QStringLiteral("line"), ModuleSession::lineText(m_line.settings()));
}

// Lends the session's port to a scanner that tries the plan's rates with a probe, then opens the
// session again: at the settings found, or at the ones it started with.
void PlanRunner::findAuto(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    if (m_line.isNetwork()) {
        fail(o, QStringLiteral("auto-detect walks the rates of a local port; this port is a network one"));
        return;
    }
    const ModuleSession::Settings start = m_line.settings();
    cAutoComm scanner;
    scanner.setPorts(start.port, start.port);
    scanner.setRates(step.rates);
    const QByteArray probe = CompleteRequest(kProbeText);
    ModbusMaster &master = *m_line.master();
    // The scanner drives the same master object, so the session closes its port first. The
    // settings were copied above, since they are needed again for the way back.
    m_line.close();
    scanner.InitComm(&master, probe);
    std::optional<ModuleSession::Settings> found;
    int address = 0;
    int tries = 0;
    QObject::connect(&scanner, &cAutoComm::StartDetect, &scanner, [&](int, int) { ++tries; });
    QObject::connect(&scanner, &cAutoComm::RecvData, &scanner, [&](QByteArray &data, bool &isContinue) {
        // Only a module's reply to the probe ends the scan.
        const int n = int(data.size());
        // isContinue is the answer to the scanner. The length is tested first, so the function
        // byte is not looked for in a shorter reply. A Modbus exception, five bytes long, does not
        // pass and the scan goes on.
        isContinue = !(n == kProbeReplyLength && CheckCRC(data, n) && quint8(data.at(1)) == 0x03);
        if (isContinue)
            return;
        // Starts from the old settings to keep the port and changes only what the scanner was
        // using as the reply came in.
        ModuleSession::Settings s = start;
        s.baud = scanner.Baudrate();
        s.parity = scanner.lineMode().Parity;
        s.stop = scanner.lineMode().StopBit;
        found = s;
        address = readReplyRegisters(data).value(1);
    });
    bool stopped = false;
    // The scan ends on a module or on a stop. The flag is kept outside the check, so that the code
    // below can tell a stop from a scan that ran out.
    scanner.RunAutoDetect(ModuleSession::kInterruptCheck, [&] {
        stopped = m_stopped && m_stopped();
        return found || stopped;
    });
    o.measured.insert(QStringLiteral("tries"), tries);
    if (!found) {
        // The session gets its old line back, so the port is not left closed. Both cases abort;
        // outcome tells them apart, Cancelled for a stop and Timeout for no module.
        m_line.openPort(start);
        o.verdict = PlanVerdict::Aborted;
        o.message = stopped ? QStringLiteral("stopped") : QStringLiteral("auto-detect found no module");
        outcome.outcome = stopped ? ModbusOutcome::Cancelled : ModbusOutcome::Timeout;
        return;
    }
    QString why;
    if (!m_line.open(*found, &why)) {
        o.verdict = PlanVerdict::Aborted;
        o.message = QStringLiteral("the port does not open again at %1: %2").arg(ModuleSession::lineText(*found), why);
        outcome.outcome = ModbusOutcome::LineLost;
        return;
    }
    // The module's own address from the reply, not the 0 the probe was sent to, so the following
    // steps speak to this module alone.
    m_station = address;
    o.measured.insert(QStringLiteral("station"), m_station);
    o.measured.insert(QStringLiteral("line"), ModuleSession::lineText(*found));
}

void PlanRunner::readId(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    QVector<quint16> v;
    if (!read(QStringLiteral("id"), registerNumber(ModuleRegister::Id), 1, &v, o, outcome))
        return;
    const int id = v.at(0);
    // Recorded before the checks, so that a module of the wrong kind is still identified in the
    // outcome.
    outcome.moduleId = id;
    o.measured.insert(QStringLiteral("id"), id);
    // An exact id takes precedence over the range. Both ends of the range belong to it: with 100
    // to 199, modules 100 and 199 pass and 200 fails.
    if (step.expectId && id != *step.expectId)
        fail(o, QStringLiteral("module %1, not %2").arg(id).arg(*step.expectId));
    else if (!step.expectId && (id < step.idLow || id > step.idHigh))
        fail(o, QStringLiteral("module %1, outside %2 to %3").arg(id).arg(step.idLow).arg(step.idHigh));
}

// Writes the step's settings through a ProfileRun and reports each one tried with its value
// before, its read-back and a result. Failures are translated into the step's verdict here.
void PlanRunner::applyProfile(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    // Has to come before the first write, which at station 0 would change every module on the line
    // at once.
    if (m_station == 0 && !m_broadcast) {
        fail(o, QStringLiteral("station 0 is every module on the line; the plan does not say \"broadcast\": true"));
        return;
    }
    ProfileRun run(writeHooks(m_line, m_station));
    QJsonObject measured;
    // The callbacks do nothing: the results are taken from run.steps() after wait().
    run.start(quint8(m_station), step.settings, true, [](int) {}, [](bool) {});
    run.wait();
    for (const ProfileRun::Step &s : run.steps()) {
        if (!s.tried)
            continue;
        const ModuleValue *value = findModuleValue(s.setting.name);
        QJsonObject m;
        const SettingWrite::Outcome &r = s.outcome;
        if (r.before)
            m.insert(QStringLiteral("before"), valueJson(value->kind, *r.before));
        if (r.readBack)
            m.insert(QStringLiteral("read_back"), valueJson(value->kind, *r.readBack));
        m.insert(QStringLiteral("result"), r.kind == SettingWrite::Kind::Written ? QStringLiteral("written")
                                           : r.kind == SettingWrite::Kind::Equal ? QStringLiteral("equal")
                                                                                  : stageText(r.stage));
        measured.insert(s.setting.name, m);
        // Written and equal are both good: a setting that already had its value needed no write.
        if (r.kind != SettingWrite::Kind::Failed)
            continue;
        const QString what = QStringLiteral("%1 %2").arg(s.setting.name, valueText(value->kind, s.setting.raw));
        // A mismatch, a taken address, a module not followed or a differing echo are findings and
        // fail. The remaining stages broke on a request, so its result decides between failed and
        // aborted.
        if (r.stage == SettingWrite::Stage::Mismatch)
            fail(o, QStringLiteral("%1 written, reads back %2").arg(what, valueText(value->kind, r.readBack.value_or(0))));
        else if (r.stage == SettingWrite::Stage::AddressTaken || r.stage == SettingWrite::Stage::Follow)
            fail(o, QStringLiteral("%1: %2").arg(what, r.why));
        else if (r.stage == SettingWrite::Stage::Echo)
            fail(o, QStringLiteral("%1: the echo differs from the request").arg(what));
        else
            failRequest(o, outcome, what, r.result);
    }
    // A profile may hold the address itself; later steps have to go to the station where the run
    // ended.
    m_station = run.station();
    o.measured.insert(QStringLiteral("settings"), measured);
}

// Reads every setting afresh and compares raw values, so rounding in the shown text cannot hide a
// difference. The differences are collected, and the message names all of them instead of the
// first.
void PlanRunner::readBack(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    QJsonObject measured;
    QStringList differ;
    for (const ProfileSetting &s : step.settings) {
        const ModuleValue *value = findModuleValue(s.name);
        QVector<quint16> v;
        if (!read(s.name, value->reg, 1, &v, o, outcome))
            break;
        measured.insert(s.name, valueJson(value->kind, v.at(0)));
        if (v.at(0) != s.raw)
            differ << QStringLiteral("%1 reads %2, not %3")
                          .arg(s.name, valueText(value->kind, v.at(0)), valueText(value->kind, s.raw));
    }
    o.measured.insert(QStringLiteral("settings"), measured);
    // A read that broke off has already set verdict and message. Reporting the differences then
    // would turn an abort into a failure.
    if (o.verdict == PlanVerdict::Pass && !differ.isEmpty())
        fail(o, differ.join(QStringLiteral(", ")));
}

void PlanRunner::sensors(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    QVector<quint16> v;
    if (!read(QStringLiteral("sensor types"), registerNumber(ModuleRegister::SensorType1), 2, &v, o, outcome))
        return;
    QStringList differ;
    const std::optional<int> expected[] = {step.type1, step.type2};
    // One read fetches both registers: v[0] belongs to type1 and v[1] to type2.
    for (int ch = 0; ch < 2; ++ch) {
        const QString name = QStringLiteral("type%1").arg(ch + 1);
        const QString type = listEntry(RegisterList::SensorTypes, v.at(ch));
        // A code that is not in the list has no name and is recorded as its number.
        o.measured.insert(name, type.isEmpty() ? QJsonValue(int(v.at(ch))) : QJsonValue(type));
        // Without an expectation in the plan the type is only recorded.
        if (expected[ch] && *expected[ch] != v.at(ch)) {
            differ << QStringLiteral("%1 is %2, not %3")
                          .arg(name, type.isEmpty() ? QString::number(v.at(ch)) : type,
                               listEntry(RegisterList::SensorTypes, *expected[ch]));
        }
    }
    if (!differ.isEmpty())
        fail(o, differ.join(QStringLiteral(", ")));
}

// Samples both channels over the step's duration and fails at the first reading outside its band.
// A channel without a band is ignored. On every way out after the first sample's request,
// measure() writes down what was seen so far.
void PlanRunner::hold(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    const std::optional<PlanBand> bands[] = {step.ch1, step.ch2};
    // Kept as raw registers and compared as signed numbers: 65526 is -1.0 degrees and lies below
    // 5, which is 0.5.
    std::optional<quint16> low[2], high[2];
    int samples = 0;
    const std::chrono::milliseconds start = m_clock();
    std::chrono::milliseconds elapsed{0};
    const auto measure = [&] {
        for (int ch = 0; ch < 2; ++ch) {
            // low and high are set by the same first good reading, so testing one is enough. A
            // channel that gave only faults has no min and max.
            if (!bands[ch] || !low[ch])
                continue;
            QJsonObject m;
            m.insert(QStringLiteral("min"), temperatureJson(*low[ch]));
            m.insert(QStringLiteral("max"), temperatureJson(*high[ch]));
            o.measured.insert(QStringLiteral("ch%1").arg(ch + 1), m);
        }
        o.measured.insert(QStringLiteral("samples"), samples);
        o.measured.insert(QStringLiteral("seconds"), elapsed.count() / 1000.0);
    };
    // Sampled at the start and every interval after it, on a schedule of its
    // own so that the requests' time does not add up: the last at the end.
    for (int k = 0;; ++k) {
        const std::chrono::milliseconds due = start + k * step.interval;
        // With 10 s and an interval of 5 s, samples fall due at 0, 5 and 10 s; 15 s is past the
        // end, so there are three. The interval has to be above zero for due to get there.
        if (due - start > step.duration)
            break;
        const std::chrono::milliseconds now = m_clock();
        // If the last request ran past the due time, the sample is taken at once. If it took 0.2 s
        // of a 5 s interval, the wait is 4.8 s.
        if (due > now && !m_wait(due - now)) {
            elapsed = m_clock() - start;
            measure();
            o.verdict = PlanVerdict::Aborted;
            o.message = QStringLiteral("stopped");
            outcome.outcome = ModbusOutcome::Cancelled;
            return;
        }
        QVector<quint16> v;
        if (!read(QStringLiteral("channels"), registerNumber(ModuleRegister::Channel1), 2, &v, o, outcome)) {
            elapsed = m_clock() - start;
            measure();
            return;
        }
        ++samples;
        elapsed = m_clock() - start;
        for (int ch = 0; ch < 2; ++ch) {
            if (!bands[ch])
                continue;
            const quint16 raw = v.at(ch);
            // A fault is no temperature and would spoil min or max; the band check below still
            // gets it and fails the step.
            if (!isFault(raw)) {
                if (!low[ch] || qint16(raw) < qint16(*low[ch]))
                    low[ch] = raw;
                if (!high[ch] || qint16(raw) > qint16(*high[ch]))
                    high[ch] = raw;
            }
            // Checked after min and max are updated, so the offending reading appears in them too.
            if (!bands[ch]->holds(qint16(raw), isFault(raw))) {
                measure();
                o.measured.insert(QStringLiteral("outside"), QJsonObject{{QStringLiteral("channel"), ch + 1},
                                                                         {QStringLiteral("value"), temperatureJson(raw)},
                                                                         {QStringLiteral("at"), elapsed.count() / 1000.0}});
                fail(o, QStringLiteral("ch%1 %2 outside %3 after %4 s")
                            .arg(ch + 1)
                            .arg(isFault(raw) ? QStringLiteral("fault") : QString::number(degrees(raw), 'f', 1))
                            .arg(bands[ch]->text())
                            .arg(elapsed.count() / 1000.0, 0, 'f', 1));
                return;
            }
        }
    }
    measure();
}

void PlanRunner::board(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    QVector<quint16> v;
    if (!read(QStringLiteral("board"), registerNumber(ModuleRegister::Board), 1, &v, o, outcome))
        return;
    o.measured.insert(QStringLiteral("board"), temperatureJson(v.at(0)));
    // Raw 210 is 21.0 degrees and still lies in a band of 18.0 to 21.0.
    if (!step.board.holds(qint16(v.at(0)), isFault(v.at(0)))) {
        fail(o, QStringLiteral("%1 outside %2")
                    .arg(isFault(v.at(0)) ? QStringLiteral("fault") : QString::number(degrees(v.at(0)), 'f', 1),
                         step.board.text()));
    }
}

// Gives the module the next free address of the plan's range and lets m_station follow it there.
void PlanRunner::giveAddress(const PlanStep &step, PlanStepOutcome &o, PlanOutcome &outcome)
{
    // With first 10 and last 12, the module after two others gets 12. After three the sum is 13,
    // past last, and the step fails without writing.
    const int address = step.first + m_addressesGiven;
    // Entered before the range check, so the record shows the address that was due even when none
    // was left.
    o.limits.insert(QStringLiteral("address"), address);
    if (address > step.last) {
        fail(o, QStringLiteral("no address left: %1 modules took %2 to %3").arg(m_addressesGiven).arg(step.first).arg(step.last));
        return;
    }
    if (m_station == 0 && !m_broadcast) {
        fail(o, QStringLiteral("station 0 is every module on the line; the plan does not say \"broadcast\": true"));
        return;
    }
    SettingWrite::Setting setting;
    setting.station = quint8(m_station);
    setting.reg = registerNumber(ModuleRegister::Address);
    setting.value = quint16(address);
    setting.checkEcho = true;
    // The module there already is this one: nothing to check, nothing to write.
    setting.skipWhenEqual = true;
    const SettingWrite::Outcome r = runSettingWrite(writeHooks(m_line, m_station), setting);
    // Taken over on failure as well: the write may have moved the module before it went wrong.
    m_station = r.station;
    if (r.readBack)
        o.measured.insert(QStringLiteral("address"), *r.readBack);
    else if (r.kind == SettingWrite::Kind::Equal)
        o.measured.insert(QStringLiteral("address"), address);
    if (r.kind != SettingWrite::Kind::Failed)
        return;
    if (r.stage == SettingWrite::Stage::AddressTaken)
        fail(o, r.why);
    else if (r.stage == SettingWrite::Stage::Mismatch)
        fail(o, QStringLiteral("address %1 written, reads back %2").arg(address).arg(r.readBack.value_or(0)));
    else if (r.stage == SettingWrite::Stage::Echo || r.stage == SettingWrite::Stage::Follow)
        fail(o, QStringLiteral("address %1: %2").arg(address).arg(r.why.isEmpty() ? stageText(r.stage) : r.why));
    else
        failRequest(o, outcome, QStringLiteral("address %1").arg(address), r.result);
}
