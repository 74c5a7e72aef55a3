/*
 * Moves a module's settings between the window and a profile file. A save takes the values
 * Commissioning knows, first reading those it lacks, and writes the file once they are all there
 * and a profile can hold them. A write checks the profile, port and station before anything is
 * sent, then gives the settings to a ProfileRun, whose hooks lead back through Commissioning. Its
 * callbacks put each failure into words as it happens, and finishApply() builds the report from
 * the run's steps and those words. While requests are out m_busy turns a second save or write
 * away.
 */
#include "profilesession.h"

#include "commissioning.h"
#include "commissioningwindow.h"
#include "modbusrequest.h"
#include "modulevalues.h"
#include "request.h"
#include "usertexts.h"
#include "userfile.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonValue>
#include <QLineEdit>
#include <QMenu>

#include <memory>

namespace {

// The module's stop-bit entry that no port of the tool speaks.
constexpr quint16 kStopOneAndHalf = 1;

// Returns a reference even for an unknown name, to a static default entry, so callers read reg and
// kind without a null check.
const ModuleValue &moduleValue(const QString &name)
{
    static const ModuleValue kNone;
    const ModuleValue *v = findModuleValue(name);
    return v ? *v : kNone;
}

} // namespace

ProfileSession::ProfileSession(Commissioning *commissioning)
    : QObject(commissioning), m_commissioning(commissioning)
{
    CommissioningWindow *window = commissioning->window();
    m_saveAction = window->toolsMenu()->addAction(tr("保存配置..."), this, [this, window] {
        // Looked up when the entry is chosen, so the suggested name fits the module known by then:
        // ID 1234 gives kt60-1234.json.
        const std::optional<quint16> id = m_commissioning->known(Commissioning::kRegId);
        const QString name = id ? QStringLiteral("kt60-%1.json").arg(*id) : QStringLiteral("kt60.json");
        const QString path = QFileDialog::getSaveFileName(window->widget(), tr("保存配置..."), name,
                                                          tr("配置文件 (*.json)"));
        // A cancelled dialog gives an empty path, and then nothing happens.
        if (!path.isEmpty())
            saveTo(path);
    });
    m_saveAction->setObjectName(QStringLiteral("actSaveProfile"));
    m_applyAction = window->toolsMenu()->addAction(tr("写入配置..."), this, [this, window] {
        const QString path = QFileDialog::getOpenFileName(window->widget(), tr("写入配置..."), QString(),
                                                          tr("配置文件 (*.json)"));
        if (!path.isEmpty())
            applyFrom(path);
    });
    m_applyAction->setObjectName(QStringLiteral("actWriteProfile"));
    m_incrementAction = window->toolsMenu()->addAction(tr("站地址递增"));
    m_incrementAction->setObjectName(QStringLiteral("actIncrementAddress"));
    m_incrementAction->setCheckable(true);
    m_incrementAction->setToolTip(tr("每写入一个模块, 下一个模块的站地址加一"));
    connect(m_incrementAction, &QAction::toggled, this, &ProfileSession::setIncrement);
}

// Keeps the menu entry and m_increment in step, whichever of them changed first. When code calls
// it, setChecked() comes back here through toggled; by then isChecked() equals on, so the second
// pass repeats setOn() with the same value and ends.
void ProfileSession::setIncrement(bool on)
{
    m_increment.setOn(on);
    if (m_incrementAction->isChecked() != on)
        m_incrementAction->setChecked(on);
}

void ProfileSession::refuse(const QString &text)
{
    m_commissioning->window()->showMessage(text, tr("配置"), QMessageBox::Information);
}

// Saving.

void ProfileSession::saveTo(const QString &path)
{
    CommissioningWindow *window = m_commissioning->window();
    if (m_busy || window->isScanning())
        return;
    // Refused before the module is asked anything.
    if (const UserFileError e = UserFile::checkForWriting(path); e.failed()) {
        refuse(tr("无法写入 %1: %2").arg(path, e.reason()));
        emit saved(false);
        return;
    }
    // When every profile register is known the save needs neither an open port nor a station
    // address; those are checked below just for the reads.
    bool allKnown = true;
    for (quint16 reg : profileRegisters())
        allKnown = allKnown && m_commissioning->known(reg).has_value();
    if (allKnown) {
        saveKnown(path);
        return;
    }
    if (!m_commissioning->portOpen()) {
        window->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return;
    }
    if (!m_commissioning->station()) {
        refuse(refusalMessage(kAddressSource));
        return;
    }
    readMissingThenSave(path);
}

// Needs a station address, which saveTo() has checked: it is dereferenced here without a test.
// Returns while the reads are still out; the outcome comes later through saved.
void ProfileSession::readMissingThenSave(const QString &path)
{
    const quint8 station = *m_commissioning->station();
    QVector<quint16> missing;
    for (quint16 reg : profileRegisters()) {
        if (!m_commissioning->known(reg))
            missing << reg;
    }
    QVector<ReadAllRun::Read> reads;
    // The read is named by the register's meaning, because the refusal text quotes that name to
    // the user.
    for (quint16 reg : std::as_const(missing))
        reads.append({Commissioning::meaning(reg), Commissioning::readRequest(station, reg), false, ModbusResult()});
    m_busy = true;
    // Made once and kept for later saves; as a child of this object it goes away with it.
    if (!m_reads) {
        m_reads = new ReadAllRun(
            [this](const ModbusRequest &request, ReadAllRun::ResultDone done) {
                m_commissioning->submit(request, std::move(done));
            },
            this);
    }
    // In the order they failed; the last read to end saves or refuses.
    auto failures = std::make_shared<QStringList>();
    m_reads->start(
        reads, ReadAllRun::Order::AllAtOnce,
        [this, failures](int i) {
            const ReadAllRun::Read &read = m_reads->reads().at(i);
            if (!read.result.ok())
                *failures << read.name + QStringLiteral(" (") + Commissioning::outcomeText(read.result)
                                 + QLatin1Char(')');
        },
        [this, path, failures] {
            // Cleared before the message and the signal, so that whoever receives saved may start
            // the next save or write at once. One failed read is enough to keep the file from
            // being written.
            m_busy = false;
            if (!failures->isEmpty()) {
                refuse(tr("无法读取模块的设置, 配置未保存: %1").arg(failures->join(QStringLiteral(", "))));
                emit saved(false);
                return;
            }
            // The read results are not passed on: saveKnown() asks Commissioning for the values
            // again.
            saveKnown(path);
        });
}

// Expects the profile's registers to be known, as both callers see to; an unknown one would be
// taken as 0 here and could pass for a real setting. The file is written after the loop, so a
// value that is refused halfway leaves no partial profile behind.
void ProfileSession::saveKnown(const QString &path)
{
    Profile profile;
    profile.id = m_commissioning->known(Commissioning::kRegId).value_or(0);
    for (const QString &name : Profile::settingNames()) {
        const ModuleValue &v = moduleValue(name);
        const quint16 raw = m_commissioning->known(v.reg).value_or(0);
        // Only what a profile can hold and a module can take again.
        if (!profileHolds(v, raw)) {
            refuse(tr("模块的%1为 %2, 不能存入配置 (可用的值: %3); 配置未保存")
                       .arg(Commissioning::meaning(v.reg), m_commissioning->valueText(v.reg, raw),
                            UserTexts::acceptedValues(v.kind)));
            emit saved(false);
            return;
        }
        profile.settings.append({name, raw});
    }
    // Can still fail although saveTo() checked the path, since reads from the module may lie
    // between the two.
    if (const UserFileError e = UserFile::write(path, writeProfile(profile)); e.failed()) {
        refuse(tr("无法写入 %1: %2").arg(path, e.reason()));
        emit saved(false);
        return;
    }
    m_commissioning->window()->AppendMonitor(
        tr("配置: 站地址 %1 的模块 (ID %2) 的设置已保存到 %3")
            .arg(m_commissioning->knownText(Commissioning::kRegAddress))
            .arg(profile.id)
            .arg(QDir::toNativeSeparators(path)));
    emit saved(true);
}

// Writing.

void ProfileSession::applyFrom(const QString &path)
{
    // While busy or scanning the call is dropped without a signal; the later refusals all emit
    // applied(false).
    CommissioningWindow *window = m_commissioning->window();
    if (m_busy || window->isScanning())
        return;
    QByteArray bytes;
    if (const UserFileError e = UserFile::read(path, &bytes); e.failed()) {
        refuse(tr("无法读取 %1: %2").arg(path, e.reason()));
        emit applied(false);
        return;
    }
    const ProfileReading reading = readProfile(bytes);
    QString field = reading.field;
    QString why = reading.ok ? QString() : UserTexts::profileRefusal(reading);
    // A copy to work on: the increment below changes the address that is sent, not the file.
    Profile profile = reading.profile;
    m_increment.starting(path);
    if (reading.ok) {
        // A setting that cannot be written is noted here and refused after the loop, before any
        // request goes out. If two are bad, the message names the later one.
        for (ProfileSetting &s : profile.settings) {
            if (s.name == QLatin1String("stop") && s.raw == kStopOneAndHalf) {
                field = QStringLiteral("settings.stop");
                why = tr("1.5 停止位本机串口不支持, 写入后无法再与模块通讯");
            }
            if (s.name == QLatin1String("address") && m_increment.isOn()) {
                const int address = m_increment.addressFor(s.raw);
                // Compared as int, before the cast to quint16 below could wrap it. An address that
                // is too large still lands in s.raw, but the refusal that follows keeps it from
                // being sent.
                if (address > StationIncrement::kLastStation) {
                    field = QStringLiteral("settings.address");
                    why = tr("递增后的站地址 %1 超出 1 到 %2").arg(address).arg(StationIncrement::kLastStation);
                }
                s.raw = quint16(address);
            }
        }
    }
    // A reading that failed without naming a field is reported as concerning the whole file.
    if (!reading.ok || !field.isEmpty() || !why.isEmpty()) {
        refuse(tr("配置文件 %1 被拒绝, 未写入任何设置。\n字段 %2: %3")
                   .arg(QFileInfo(path).fileName(), field.isEmpty() ? tr("(整个文件)") : field, why));
        emit applied(false);
        return;
    }
    if (!m_commissioning->portOpen()) {
        window->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        emit applied(false);
        return;
    }
    const std::optional<quint8> station = m_commissioning->station();
    if (!station) {
        refuse(refusalMessage(kAddressSource));
        emit applied(false);
        return;
    }
    if (!m_commissioning->mayWriteTo(*station)) {
        emit applied(false);
        return;
    }

    // From here on the run is under way. What the last run left must go first: an old m_beforeMove
    // would send a look back to the wrong line, and old entries in m_failures would shift the
    // texts against the steps.
    m_busy = true;
    m_beforeMove.reset();
    m_path = path;
    m_profileId = profile.id;
    m_failures.clear();
    // Taken before the run, as a step that changes the address or a line setting moves the window
    // away from here.
    m_start = m_commissioning->place();
    window->AppendMonitor(tr("配置: 写入 %1 到 %2").arg(QFileInfo(path).fileName(), m_commissioning->lineText()));
    // The run is reused: its hooks hold this object and look at its members when called, so they
    // serve later profiles too.
    if (!m_run)
        m_run = new ProfileRun(writeHooks(), this);
    m_run->start(
        *station, profile.settings, false,
        [this](int index) { m_failures << failure(m_run->steps().at(index)); },
        [this](bool ok) { finishApply(ok); });
}

// The window's way to the module for the run: its requests show in the
// window's boxes, a taken address is the user's question, and following
// moves the window's address box and port.
SettingWrite::Hooks ProfileSession::writeHooks()
{
    SettingWrite::Hooks hooks;
    hooks.submit = [this](const ModbusRequest &request, SettingWrite::ResultDone done) {
        m_commissioning->submit(request, std::move(done));
    };
    hooks.checkAddress = [this](quint8 address, std::function<void(bool, const QString &)> done) {
        m_commissioning->checkAddressFree(address, std::move(done));
    };
    // Ends in one of three ways: a text saying why the user must move the window by hand, no
    // station and no text when the window could not follow, or the station it now speaks to.
    hooks.follow = [this](quint16 reg, quint16 value, quint8 station,
                          std::function<void(std::optional<quint8>, const QString &)> done) {
        if (const QString byHand = m_commissioning->followByHand(reg); !byHand.isEmpty()) {
            done(std::nullopt, byHand);
            return;
        }
        // Must come before follow(), after which place() would give the new line and the old one
        // would be lost to the look back.
        m_beforeMove = m_commissioning->place();
        m_stationBeforeMove = station;
        if (!m_commissioning->follow(reg, value, station)) {
            done(std::nullopt, QString());
            return;
        }
        // When the address box yields no station, the one used before the move stands in.
        done(m_commissioning->station().value_or(station), QString());
    };
    hooks.lookBack = [this](quint16 reg, SettingWrite::ResultDone done) {
        const Commissioning::Place before = m_beforeMove.value_or(m_commissioning->place());
        // Used up by this look back, so that a later step cannot return to a place that belonged
        // to an earlier move.
        m_beforeMove.reset();
        m_commissioning->lookBack(before, m_stationBeforeMove, reg,
                                  [this, done](const ModbusResult &atBefore, const QString &beforeText) {
                                      // Stored before done() hands the result on, because the
                                      // texts for a module that is not there quote it.
                                      m_beforeText = beforeText;
                                      done(atBefore);
                                  });
    };
    return hooks;
}

// Why the step failed, empty when it did not.
QString ProfileSession::failure(const ProfileRun::Step &step) const
{
    // Called when a step ends, not when the report is built: the line, the known values and
    // m_beforeText used below are those of the moment, and later steps may change them.
    const SettingWrite::Outcome &o = step.outcome;
    if (o.kind != SettingWrite::Kind::Failed)
        return QString();
    const QString why = Commissioning::outcomeText(o.result);
    switch (o.stage) {
    case SettingWrite::Stage::ReadBefore:
        return tr("读取失败 (%1)").arg(why);
    case SettingWrite::Stage::AddressTaken:
        return tr("未写入, %1").arg(o.why);
    // These stages have no wording of their own and take the general text after the switch.
    case SettingWrite::Stage::None:
    case SettingWrite::Stage::Write:
    case SettingWrite::Stage::Echo:
        break;
    case SettingWrite::Stage::Follow:
        if (!o.why.isEmpty())
            return o.why;
        return tr("已写入, 但本机无法以 %1 通讯").arg(m_commissioning->lineText());
    case SettingWrite::Stage::NotThere:
        // An answer on the old line tells the user that the module is still there to be reached;
        // with none, it answers at neither place.
        if (o.atBefore.ok()) {
            return tr("已写入, 但模块在新设置无应答 (%1); 在原设置 %2 应答, 仍为 %3")
                .arg(why, m_beforeText, m_commissioning->knownText(step.reg));
        }
        return tr("已写入, 但模块在新设置无应答 (%1), 在原设置 %2 也无应答").arg(why, m_beforeText);
    case SettingWrite::Stage::ReadBack:
        return tr("已写入, 读回失败 (%1)").arg(why);
    case SettingWrite::Stage::Mismatch:
        return tr("读回 %1").arg(m_commissioning->valueText(step.reg, o.readBack.value_or(0)));
    }
    return tr("写入失败 (%1)").arg(why);
}

QString ProfileSession::stepLine(const ProfileRun::Step &step) const
{
    const SettingWrite::Outcome &o = step.outcome;
    const QString meaning = Commissioning::meaning(step.reg);
    const QString target = m_commissioning->valueText(step.reg, step.setting.raw);
    const QString before = o.before ? m_commissioning->valueText(step.reg, *o.before) : QString();
    if (!step.tried)
        return tr("%1: 未写入 (%2)").arg(meaning, target);
    switch (o.kind) {
    case SettingWrite::Kind::Written:
        return tr("%1: 已写入 (%2 → %3)").arg(meaning, before, target);
    case SettingWrite::Kind::Equal:
        return tr("%1: 已相同 (%2)").arg(meaning, target);
    case SettingWrite::Kind::Failed:
        break;
    }
    // The index comes from the step's address, so step must be an element of the run's own list,
    // not a copy: the third element gives 2. Steps that were not tried have returned above and
    // need no failure text.
    const int index = int(&step - m_run->steps().constData());
    return tr("%1: 失败, %2 (应为 %3)").arg(meaning, m_failures.value(index), target);
}

void ProfileSession::finishApply(bool ok)
{
    CommissioningWindow *window = m_commissioning->window();
    int written = 0;
    int equal = 0;
    int failed = 0;
    QStringList lines;
    lines << tr("配置 %1 (来自 ID %2 的模块):").arg(QFileInfo(m_path).fileName()).arg(m_profileId);
    for (const ProfileRun::Step &step : m_run->steps()) {
        // The comparisons add 0 or 1. A step that was not tried counts as failed: of eight
        // settings with five written, one equal, one failed and one not reached, the line says 5,
        // 1 and 2.
        written += step.tried && step.outcome.kind == SettingWrite::Kind::Written;
        equal += step.tried && step.outcome.kind == SettingWrite::Kind::Equal;
        failed += !step.tried || step.outcome.kind == SettingWrite::Kind::Failed;
        lines << stepLine(step);
    }
    lines << tr("已写入 %1 项, 已相同 %2 项, 失败 %3 项").arg(written).arg(equal).arg(failed);
    // Kept now, while the totals are still the last line; the increment may add more below.
    const QString summary = lines.constLast();

    // Comes before done() is read, so the count shown takes this run into account.
    m_increment.finished(m_path, ok);
    if (m_increment.isOn()) {
        lines << tr("站地址递增: 已完成 %1 个模块").arg(m_increment.done());
        // After a failure the window stays on its present line and keeps what it knows, as the
        // same module is still to be dealt with.
        if (ok) {
            // The next new module answers where this one did before, and
            // nothing known of this one holds for it.
            m_commissioning->goTo(m_start);
            m_commissioning->knowledge().forget();
            lines << tr("请接上下一个模块 (本机: %1)").arg(m_commissioning->lineText());
        }
    }
    // Cleared before the message box and the signal, so that a receiver of applied can start on
    // the next module.
    m_busy = false;
    m_report = lines.join(QLatin1Char('\n'));
    window->AppendMonitor(tr("配置: ") + summary
                          + (m_increment.isOn() ? tr(", 已完成 %1 个模块").arg(m_increment.done()) : QString()));
    window->showMessage(m_report, tr("写入配置"),
                        ok ? QMessageBox::Information : QMessageBox::Warning);
    emit applied(ok);
}
