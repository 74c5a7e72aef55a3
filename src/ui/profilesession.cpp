/*
 * Saves a module's settings to a profile file and writes a profile into a module. Saving uses the
 * values already known and reads just the missing ones first. Applying is a chain of callbacks:
 * nextStep() reads a setting, stepRead() skips it or leads to stepWrite(), stepWritten() follows
 * the module if it moved, and stepReadBack() confirms and goes on. The first failure ends the run
 * through failStep(), and finishApply() reports. m_steps and m_index hold the progress, and m_busy
 * keeps a second save or run from starting meanwhile.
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

// The address a module takes may not pass the last a module has.
constexpr int kLastStation = 247;
// The module's stop-bit entry that no port of the tool speaks.
constexpr quint16 kStopOneAndHalf = 1;

const ModuleValue &moduleValue(const QString &name)
{
    static const ModuleValue kNone;
    const ModuleValue *v = findModuleValue(name);
    return v ? *v : kNone;
}

// What a profile keeps of a module: its settings and its id.
QVector<quint16> savedRegisters()
{
    QVector<quint16> regs;
    for (const QString &name : Profile::settingNames())
        regs << moduleValue(name).reg;
    // The profile keeps the id apart from its settings, so its register is added by hand.
    regs << Commissioning::kRegId;
    return regs;
}

} // namespace

ProfileSession::ProfileSession(Commissioning *commissioning)
    : QObject(commissioning), m_commissioning(commissioning)
{
    CommissioningWindow *window = commissioning->window();
    m_saveAction = window->toolsMenu()->addAction(tr("保存配置..."), this, [this, window] {
        // The proposed file name carries the id when it is known: id 12 gives kt60-12.json.
        const std::optional<quint16> id = m_commissioning->known(Commissioning::kRegId);
        const QString name = id ? QStringLiteral("kt60-%1.json").arg(*id) : QStringLiteral("kt60.json");
        const QString path = QFileDialog::getSaveFileName(window->widget(), tr("保存配置..."), name,
                                                          tr("配置文件 (*.json)"));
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

void ProfileSession::setIncrement(bool on)
{
    // The count restarts only when the mode goes from off to on, not when it is set on again.
    if (on && !m_increment)
        m_done = 0;
    m_increment = on;
    // setChecked() comes back here through toggled. By then m_increment and the check mark both
    // equal on, so the second pass changes nothing and the calls end.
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
    // A call during another save, a run or a scan is dropped.
    if (m_busy || window->isScanning())
        return;
    // Refused before the module is asked anything.
    if (const UserFileError e = UserFile::checkForWriting(path); e.failed()) {
        refuse(tr("无法写入 %1: %2").arg(path, e.reason()));
        emit saved(false);
        return;
    }
    // When every value is known the file is written straight away, and the port need not be open.
    bool allKnown = true;
    for (quint16 reg : savedRegisters())
        allKnown = allKnown && m_commissioning->known(reg).has_value();
    if (allKnown) {
        saveKnown(path);
        return;
    }
    if (!m_commissioning->portOpen()) {
        window->showMessage(tr("串口未打开!"), QString(), QMessageBox::Information);
        return;
    }
    // readMissingThenSave() dereferences the station without a check of its own, so it must be
    // known by here.
    if (!m_commissioning->station()) {
        refuse(refusalMessage(kAddressSource));
        return;
    }
    readMissingThenSave(path);
}

void ProfileSession::readMissingThenSave(const QString &path)
{
    const quint8 station = *m_commissioning->station();
    QVector<quint16> missing;
    for (quint16 reg : savedRegisters()) {
        if (!m_commissioning->known(reg))
            missing << reg;
    }
    // Stays set until the last read has answered.
    m_busy = true;
    // Counted across the reads; the last one to answer saves or refuses.
    auto left = std::make_shared<int>(int(missing.size()));
    // The callbacks share both objects by pointer, since they can run after this function has
    // returned; the last callback to go frees them.
    auto failures = std::make_shared<QStringList>();
    for (quint16 reg : std::as_const(missing)) {
        m_commissioning->submit(Commissioning::readRequest(station, reg),
                                [this, path, reg, left, failures](const ModbusResult &result) {
                                    if (!result.ok()) {
                                        *failures << Commissioning::meaning(reg) + QStringLiteral(" (")
                                                         + Commissioning::outcomeText(result)
                                                         + QLatin1Char(')');
                                    }
                                    // Good and bad replies both count down. With 3 registers
                                    // missing, the first two replies leave here (2, then 1 left)
                                    // and the third goes on.
                                    if (--*left > 0)
                                        return;
                                    m_busy = false;
                                    if (!failures->isEmpty()) {
                                        refuse(tr("无法读取模块的设置, 配置未保存: %1")
                                                   .arg(failures->join(QStringLiteral(", "))));
                                        emit saved(false);
                                        return;
                                    }
                                    // The callbacks hand over no values: saveKnown() takes them
                                    // from known(), so a read's value must be recorded there
                                    // before its callback runs.
                                    saveKnown(path);
                                });
    }
}

void ProfileSession::saveKnown(const QString &path)
{
    Profile profile;
    profile.id = m_commissioning->known(Commissioning::kRegId).value_or(0);
    for (const QString &name : Profile::settingNames()) {
        const ModuleValue &v = moduleValue(name);
        const quint16 raw = m_commissioning->known(v.reg).value_or(0);
        // Only what a profile can hold and a module can take again.
        quint16 again = 0;
        // A round trip from the raw number to JSON and back. The save is refused when the text is
        // not accepted or comes back as another number.
        if (!parseValueJson(v, valueJson(v.kind, raw), again, nullptr) || again != raw) {
            refuse(tr("模块的%1为 %2, 不能存入配置 (可用的值: %3); 配置未保存")
                       .arg(Commissioning::meaning(v.reg), m_commissioning->valueText(v.reg, raw),
                            UserTexts::acceptedValues(v.kind)));
            emit saved(false);
            return;
        }
        profile.settings.append({name, raw});
    }
    // Reached once all settings have passed, so a refused value leaves an existing file untouched.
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
    Profile profile = reading.profile;
    // The count belongs to m_donePath. Another file starts at zero, so its first module gets the
    // address exactly as the file has it.
    if (m_donePath != path)
        m_done = 0;
    if (reading.ok) {
        for (ProfileSetting &s : profile.settings) {
            if (s.name == QLatin1String("stop") && s.raw == kStopOneAndHalf) {
                field = QStringLiteral("settings.stop");
                why = tr("1.5 停止位本机串口不支持, 写入后无法再与模块通讯");
            }
            if (s.name == QLatin1String("address") && m_increment) {
                // Each module already done adds one: address 10 after two modules gives 12.
                // Address 246 would give 248, past the last station, and the file is refused.
                const int address = s.raw + m_done;
                if (address > kLastStation) {
                    field = QStringLiteral("settings.address");
                    why = tr("递增后的站地址 %1 超出 1 到 %2").arg(address).arg(kLastStation);
                }
                // Changes the copy in profile, from which the steps are built below; the file
                // keeps its own address.
                s.raw = quint16(address);
            }
        }
    }
    // field and why serve as flags: a profile that was read well is still refused if one of the
    // checks above filled them. This comes before the first request, so a refused file changes
    // nothing in the module.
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

    m_busy = true;
    // A run that failed between a move and its read-back can leave this set; stepReadBack() would
    // then look back for a step that never moved.
    m_beforeMove.reset();
    m_path = path;
    m_profileId = profile.id;
    m_station = *station;
    m_steps.clear();
    // The steps keep the profile's order and start as NotDone, so those cut off by a failure are
    // reported as not written.
    for (const ProfileSetting &s : std::as_const(profile.settings))
        m_steps.append({s, moduleValue(s.name).reg, State::NotDone, std::nullopt, QString()});
    m_index = 0;
    // Noted before the first step, because writing an address or line setting changes the place.
    // finishApply() returns here for the next module of a series.
    m_start = m_commissioning->place();
    window->AppendMonitor(tr("配置: 写入 %1 到 %2").arg(QFileInfo(path).fileName(), m_commissioning->lineText()));
    nextStep();
}

std::optional<quint16> ProfileSession::registerValue(const ModbusResult &result)
{
    // A failed exchange and a reply without registers both give nothing, so callers treat them
    // alike as a failed read.
    if (!result.ok() || result.registers.isEmpty())
        return std::nullopt;
    return result.registers.first();
}

// Each setting: read it; written only when it differs; read back after.
void ProfileSession::nextStep()
{
    // All steps have passed. A profile without settings gets here at once and ends without a
    // failure.
    if (m_index >= m_steps.size()) {
        finishApply();
        return;
    }
    m_commissioning->submit(Commissioning::readRequest(m_station, m_steps.at(m_index).reg),
                            [this](const ModbusResult &r) { stepRead(r); });
}

void ProfileSession::stepRead(const ModbusResult &result)
{
    Step &step = m_steps[m_index];
    // Kept for the report as well, which shows the old value next to the new one.
    step.before = registerValue(result);
    if (!step.before) {
        failStep(tr("读取失败 (%1)").arg(Commissioning::outcomeText(result)));
        return;
    }
    // Nothing is written for an equal value, so the module does not move and no read-back is
    // needed.
    if (*step.before == step.setting.raw) {
        step.state = State::Equal;
        ++m_index;
        nextStep();
        return;
    }
    // A new address where a module answers already would give two modules one.
    if (step.reg == Commissioning::kRegAddress && step.setting.raw != m_station && step.setting.raw <= 0xFF) {
        // The answer comes through the callback, so the write continues from there and this
        // function must return. The cast keeps the value, as the condition above limits it to
        // 0xFF.
        m_commissioning->checkAddressFree(quint8(step.setting.raw), [this](bool free, const QString &why) {
            if (free)
                stepWrite();
            else
                failStep(tr("未写入, %1").arg(why));
        });
        return;
    }
    stepWrite();
}

void ProfileSession::stepWrite()
{
    const Step &step = m_steps.at(m_index);
    // m_station is the module's present address, which an earlier step of the same run may have
    // changed.
    m_commissioning->submit(Commissioning::writeRequest(m_station, step.reg, step.setting.raw),
                            [this](const ModbusResult &r) { stepWritten(r); });
}

void ProfileSession::stepWritten(const ModbusResult &result)
{
    const Step &step = m_steps.at(m_index);
    if (!result.ok()) {
        failStep(tr("写入失败 (%1)").arg(Commissioning::outcomeText(result)));
        return;
    }
    // The line settings and the address move the module: the window follows.
    if (step.reg == Commissioning::kRegAddress || step.reg == Commissioning::kRegRate
        || step.reg == Commissioning::kRegParity || step.reg == Commissioning::kRegStop) {
        // Both are noted before follow() changes the place. A filled m_beforeMove also tells
        // stepReadBack() that this step moved the module.
        m_beforeMove = m_commissioning->place();
        m_stationBeforeMove = m_station;
        if (!m_commissioning->follow(step.reg, step.setting.raw, m_station)) {
            failStep(tr("已写入, 但本机无法以 %1 通讯").arg(m_commissioning->lineText()));
            return;
        }
        // Later requests must go to the address the module has now; if none is given, the previous
        // one stays in use.
        m_station = m_commissioning->station().value_or(m_station);
    }
    // After a move this read goes out with the new settings, so it confirms both the value and
    // that the module answers there.
    m_commissioning->submit(Commissioning::readRequest(m_station, step.reg),
                            [this](const ModbusResult &r) { stepReadBack(r); });
}

void ProfileSession::stepReadBack(const ModbusResult &result)
{
    Step &step = m_steps[m_index];
    const std::optional<quint16> now = registerValue(result);
    if (!now && m_beforeMove) {
        // Acknowledged, but not where it said: once where it was.
        const Commissioning::Place before = *m_beforeMove;
        // Cleared before looking back, so this is tried once for a step; the copy in before stays
        // valid for the call.
        m_beforeMove.reset();
        // Turned into text now, because the callback can run after result is gone.
        const QString why = Commissioning::outcomeText(result);
        m_commissioning->lookBack(before, m_stationBeforeMove, step.reg,
                                  [this, why](const ModbusResult &atBefore, const QString &beforeText) {
                                      if (atBefore.ok()) {
                                          // The module still answers at its old place, so its old
                                          // station number holds again.
                                          m_station = m_stationBeforeMove;
                                          failStep(tr("已写入, 但模块在新设置无应答 (%1); 在原设置 %2 应答, 仍为 %3")
                                                       .arg(why, beforeText,
                                                            m_commissioning->knownText(m_steps.at(m_index).reg)));
                                      } else {
                                          failStep(tr("已写入, 但模块在新设置无应答 (%1), 在原设置 %2 也无应答")
                                                       .arg(why, beforeText));
                                      }
                                  });
        return;
    }
    m_beforeMove.reset();
    if (!now) {
        failStep(tr("已写入, 读回失败 (%1)").arg(Commissioning::outcomeText(result)));
        return;
    }
    // An acknowledged write is not taken as proof: a register that holds another value afterwards
    // fails the step.
    if (*now != step.setting.raw) {
        failStep(tr("读回 %1").arg(m_commissioning->valueText(step.reg, *now)));
        return;
    }
    step.state = State::Written;
    ++m_index;
    nextStep();
}

void ProfileSession::failStep(const QString &why)
{
    // m_index is not advanced, and the steps after it stay NotDone.
    m_steps[m_index].state = State::Failed;
    m_steps[m_index].why = why;
    // What follows would go to a module in an unknown state: it waits.
    finishApply();
}

QString ProfileSession::stepLine(const Step &step) const
{
    const QString meaning = Commissioning::meaning(step.reg);
    const QString target = m_commissioning->valueText(step.reg, step.setting.raw);
    // Empty if the first read failed. A written step has a value here, since stepRead() goes on to
    // the write only with one.
    const QString before = step.before ? m_commissioning->valueText(step.reg, *step.before) : QString();
    switch (step.state) {
    case State::Written:
        return tr("%1: 已写入 (%2 → %3)").arg(meaning, before, target);
    case State::Equal:
        return tr("%1: 已相同 (%2)").arg(meaning, target);
    case State::Failed:
        return tr("%1: 失败, %2 (应为 %3)").arg(meaning, step.why, target);
    case State::NotDone:
        break;
    }
    return tr("%1: 未写入 (%2)").arg(meaning, target);
}

void ProfileSession::finishApply()
{
    CommissioningWindow *window = m_commissioning->window();
    int written = 0;
    int equal = 0;
    int failed = 0;
    QStringList lines;
    lines << tr("配置 %1 (来自 ID %2 的模块):").arg(QFileInfo(m_path).fileName()).arg(m_profileId);
    for (const Step &step : std::as_const(m_steps)) {
        // Each comparison adds 0 or 1. Steps not reached count as failed: if the third of five
        // settings fails after two were written, the report says 2 written, 0 equal, 3 failed.
        written += step.state == State::Written;
        equal += step.state == State::Equal;
        failed += step.state == State::Failed || step.state == State::NotDone;
        lines << stepLine(step);
    }
    const bool ok = failed == 0;
    lines << tr("已写入 %1 项, 已相同 %2 项, 失败 %3 项").arg(written).arg(equal).arg(failed);
    // Copied before more lines are added: the monitor gets this one line, the message box the
    // whole report.
    const QString summary = lines.constLast();

    // A failed run leaves the count as it is, so a retry uses the same address: with two modules
    // done, the third is again given the file's address plus 2.
    if (ok) {
        if (m_donePath != m_path)
            m_done = 0;
        m_donePath = m_path;
        ++m_done;
    }
    if (m_increment) {
        lines << tr("站地址递增: 已完成 %1 个模块").arg(m_done);
        if (ok) {
            // The next new module answers where this one did before, and
            // nothing known of this one holds for it.
            m_commissioning->goTo(m_start);
            m_commissioning->knowledge().forget();
            // Read after goTo(), so the text names the settings the next module is expected at.
            lines << tr("请接上下一个模块 (本机: %1)").arg(m_commissioning->lineText());
        }
    }
    // Cleared before the message and the signal, so whoever receives applied() can start the next
    // run at once.
    m_busy = false;
    m_report = lines.join(QLatin1Char('\n'));
    window->AppendMonitor(tr("配置: ") + summary
                          + (m_increment ? tr(", 已完成 %1 个模块").arg(m_done) : QString()));
    window->showMessage(m_report, tr("写入配置"),
                        ok ? QMessageBox::Information : QMessageBox::Warning);
    emit applied(ok);
}
