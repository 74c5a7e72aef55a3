/*
 * Stands between a write button and the module when the write could cut the link or carries a list
 * value never read from it. guard() takes the request apart, asks the user, and either leaves the
 * write to the button or takes it over. A new station address is first probed for another module;
 * then send() hands the write back to the window or runs it as a SettingWrite. That run calls back
 * into followHooks() to move the window along, and finished() tells the monitor and the listeners
 * how it ended.
 */
#include "linkkeeper.h"

#include "commissioning.h"
#include "frame.h"
#include "commissioningwindow.h"
#include "moduleregisters.h"
#include "registermap.h"
#include "registerwords.h"

#include <QStringList>

namespace {

} // namespace

LinkKeeper::LinkKeeper(Commissioning *commissioning)
    : QObject(commissioning), m_commissioning(commissioning)
{
}

// guard() offers these texts as choices and then compares the chosen text with them, so within one
// question they must be distinct and come from the same functions.
QString LinkKeeper::followChoice()
{
    return tr("设置并跟随");
}

QString LinkKeeper::writeOnlyChoice()
{
    return tr("只设置模块");
}

QString LinkKeeper::writeChoice()
{
    return tr("设置");
}

QString LinkKeeper::cancelChoice()
{
    return tr("取消");
}

bool LinkKeeper::isLinkSetting(quint16 reg)
{
    return movesModule(reg);
}

// The registers the frame writes, each with the list its value was taken from.
QVector<LinkKeeper::Change> LinkKeeper::changesOf(const WriteOperation &row, const QByteArray &frame) const
{
    QVector<Change> changes;
    const RequestRegisters asked = requestRegisters(frame);
    if (!asked.valid)
        return changes;
    // The register at position i is matched with the row's value at position i. Only an IndexGroup
    // value has a list behind it; for others the name stays empty, and guard() does not treat them
    // as list values.
    auto listOf = [&row](int i) {
        return i < row.values.size() && row.values.at(i).encoding == Encoding::IndexGroup
                   ? row.values.at(i).source
                   : QString();
    };
    // Only Modbus functions 0x06 (write one register) and 0x10 (write several) are taken apart.
    // Any other frame gives no changes, so guard() asks nothing and leaves it to the button.
    if (asked.function == 0x06 || asked.function == 0x10) {
        for (int i = 0; i < asked.values.size(); ++i)
            changes.append({quint16(asked.first + i), asked.values.at(i), listOf(i)});
    }
    return changes;
}

// Returns true when the press has been dealt with here, cancelling included, and false when the
// button is to send the write itself.
bool LinkKeeper::guard(const WriteOperation &row, const QString &request)
{
    CommissioningWindow *window = m_commissioning->window();
    // A closed port is the button's own message.
    if (!m_commissioning->portOpen())
        return false;
    bool ok = false;
    const QByteArray frame = CompleteRequest(request, &ok);
    if (!ok)
        return false;
    // QByteArray holds char, which may be signed; the cast keeps stations above 127 right, so byte
    // 0xC8 is 200 and not -56.
    const quint8 station = quint8(frame.at(0));
    const QVector<Change> changes = changesOf(row, frame);

    bool ask = false;
    bool cutsLink = false;
    bool canFollow = true;
    // A line setting that the server's side holds: written, then left to the user.
    bool byHand = false;
    QStringList lines;
    QStringList notes;
    for (const Change &c : changes) {
        // Looked up at the station in the frame, which is where the write goes, and not at
        // whatever the address box shows.
        const std::optional<quint16> old = m_commissioning->knowledge().value(station, c.reg);
        const bool unconfirmed = !c.list.isEmpty() && m_commissioning->isUnconfirmed(c.list);
        const QString meaning = Commissioning::meaning(c.reg);
        // A link setting asks unless the module is known to hold this very value and the list is
        // confirmed. Another list value asks only when its old value is unknown or the list is
        // unconfirmed; a known one may change without a question. With rate entry 3 known and
        // entry 3 written from a confirmed list, nothing is asked.
        if (isLinkSetting(c.reg)) {
            // The same value again moves nothing.
            if (!old || *old != c.value || unconfirmed) {
                ask = true;
                cutsLink = true;
                // One setting the port cannot take is enough to rule out following the whole
                // write, since all of its settings take effect on the module together.
                canFollow = canFollow && m_commissioning->canFollow(c.reg, c.value);
                byHand = byHand || !m_commissioning->followByHand(c.reg).isEmpty();
            }
        } else if (!c.list.isEmpty() && (!old || unconfirmed)) {
            ask = true;
        }
        lines << tr("%1: %2 → %3")
                     .arg(meaning, old ? m_commissioning->valueText(c.reg, *old) : tr("未读取"),
                          m_commissioning->valueText(c.reg, c.value));
        if (unconfirmed)
            notes << tr("%1列表的值来自自动查找或 Reset, 未经读取确认。").arg(meaning);
        else if (!old && !c.list.isEmpty())
            notes << tr("%1列表的值不是从模块读来的。").arg(meaning);
    }
    if (!ask)
        return false;

    QStringList text;
    text << tr("设置模块 (站地址 %1):").arg(station) << lines;
    QStringList choices;
    // Comes before cutsLink, which is also set here: following is not offered when the line
    // belongs to the server's side.
    if (byHand) {
        text << tr("设置后模块只以新设置通讯。本机经网络端口通讯, 线路设置在服务器一侧: "
                   "写入后须手动修改服务器的设置, 才能再联系上模块。");
        choices << writeChoice();
    } else if (cutsLink) {
        text << tr("设置后模块只以新设置通讯, 本机的现有设置将联系不上它。");
        if (canFollow) {
            text << tr("\"%1\": 模块应答后, 本机改用新设置, 并读取检查模块是否应答。")
                        .arg(followChoice());
            choices << followChoice();
        } else {
            text << tr("本机串口不支持这一设置, 无法跟随。");
        }
        choices << writeOnlyChoice();
    } else {
        choices << writeChoice();
    }
    choices << cancelChoice();
    text << notes;

    const int answer = window->askQuestion(text.join(QLatin1Char('\n')), tr("确认设置"), choices);
    // An answer outside the list counts as cancel, so a question that ends without a choice writes
    // nothing. The text is compared rather than the index, because the position of a choice
    // depends on which ones were offered.
    const QString chosen = answer >= 0 && answer < choices.size() ? choices.at(answer) : cancelChoice();
    if (chosen == cancelChoice())
        return true;
    // Written by hand's way too: the module layer says that it is not followed.
    const bool follow = chosen == followChoice() || (byHand && chosen == writeChoice());
    // A new station address may be another module's already: that is
    // asked at it before anything is written.
    std::optional<quint16> address;
    // Writing the address the module already has needs no probe: it would answer there itself and
    // look like a second module.
    for (const Change &c : changes) {
        if (c.reg == Commissioning::kRegAddress && c.value != station && c.value <= 0xFF)
            address = c.value;
    }
    // The window awaits the write's answer from the press on, as for any write.
    window->awaitWrite();
    // Counted from here because the address check answers later from the event loop; the write is
    // under way in the meantime.
    ++m_following;
    if (!address) {
        send(frame, request, changes, follow);
        return true;
    }
    // The lambda takes copies of frame, request and changes, as guard() has returned long before
    // the check ends.
    m_commissioning->checkAddressFree(quint8(*address),
                                      [this, frame, request, changes, follow](bool free, const QString &why) {
                                          if (free) {
                                              send(frame, request, changes, follow);
                                              return;
                                          }
                                          m_commissioning->window()->AppendMonitor(tr("设置取消: %1").arg(why));
                                          --m_following;
                                          // followed is emitted only if the user chose to follow;
                                          // a plain write that is called off reports through the
                                          // monitor alone.
                                          if (follow)
                                              emit followed(false);
                                      });
    return true;
}

void LinkKeeper::send(const QByteArray &frame, const QString &request, const QVector<Change> &changes, bool follow)
{
    CommissioningWindow *window = m_commissioning->window();
    // Nothing is tracked for a write that is not followed, so the count drops before the window
    // takes over.
    if (!follow) {
        // As the button itself sends it.
        --m_following;
        window->sendWrite(request);
        return;
    }
    // Sent here, so that the answer is known the moment it comes.
    window->awaitWrite();
    std::optional<ModbusRequest> asked = ModbusRequest::fromRtuFrame(frame);
    if (!asked)
        return;
    asked->completion = ModbusRequest::Completion::Immediate;
    // The change read back at the new settings: the last that moves the module.
    const Change *moved = nullptr;
    // With several such settings in one frame the last one wins: for address, rate and stop bits
    // in that order, the stop bits are read back. followHooks() still follows each of them.
    for (const Change &c : changes) {
        if (isLinkSetting(c.reg))
            moved = &c;
    }
    if (!moved) {
        // Nothing of it moves the module: only its answer is awaited.
        m_commissioning->submit(*asked, [this](const ModbusResult &result) {
            if (!result.ok()) {
                m_commissioning->window()->AppendMonitor(
                    tr("跟随: 模块未确认设置 (%1), 本机设置不变").arg(Commissioning::outcomeText(result)));
            }
            --m_following;
            emit followed(false);
        });
        return;
    }
    SettingWrite::Setting setting;
    setting.station = asked->station;
    setting.reg = moved->reg;
    setting.value = moved->value;
    // guard() has already compared the new value with what was known, so the run starts with the
    // write.
    setting.readFirst = false;
    setting.write = *asked;
    // Copied because moved points into the caller's list, which may be gone when the run ends.
    const Change change = *moved;
    auto *run = new SettingWrite(followHooks(changes, asked->station), this);
    run->start(setting, [this, run, change](const SettingWrite::Outcome &outcome) {
        // The run is still inside its own callback here, so it must not be deleted directly.
        run->deleteLater();
        finished(outcome, change);
    });
}

// How the window follows the module for a write it took over: every setting
// of the write that moves the module, in its order; the look back goes to
// where the window spoke before the write.
SettingWrite::Hooks LinkKeeper::followHooks(const QVector<Change> &changes, quint8 station)
{
    SettingWrite::Hooks hooks;
    hooks.submit = [this](const ModbusRequest &request, SettingWrite::ResultDone done) {
        m_commissioning->submit(request, std::move(done));
    };
    // Taken before the write goes out, while the window still speaks the old settings; once the
    // follow hook has run, that place could no longer be read from the window.
    const Commissioning::Place before = m_commissioning->place();
    hooks.follow = [this, changes](quint16, quint16, quint8 station,
                                   std::function<void(std::optional<quint8>, const QString &)> done) {
        // All changes are checked before the first is followed, so the window is not left half
        // moved when one of them has to be set by hand.
        for (const Change &c : changes) {
            if (const QString byHand = m_commissioning->followByHand(c.reg); !byHand.isEmpty()) {
                done(std::nullopt, byHand);
                return;
            }
        }
        for (const Change &c : changes) {
            if (isLinkSetting(c.reg) && !m_commissioning->follow(c.reg, c.value, station)) {
                done(std::nullopt, tr("跟随: 本机无法以 %1 通讯").arg(m_commissioning->lineText()));
                return;
            }
        }
        // Read after the loop, so that a write with a new address reports the new station and not
        // the one it was sent to.
        const std::optional<quint8> now = m_commissioning->station();
        done(now, QString());
    };
    hooks.lookBack = [this, before, station](quint16 reg, SettingWrite::ResultDone done) {
        // Must come before lookBack(), which moves the window; afterwards lineText() would name
        // the old line instead of the one where the module was silent.
        m_notThere = m_commissioning->lineText();
        m_commissioning->lookBack(before, station, reg,
                                  [this, done](const ModbusResult &atBefore, const QString &beforeText) {
                                      m_beforeText = beforeText;
                                      done(atBefore);
                                  });
    };
    return hooks;
}

// Ends a followed write. m_notThere and m_beforeText are filled by the look-back hook, so they are
// used only for the NotThere stage.
void LinkKeeper::finished(const SettingWrite::Outcome &outcome, const Change &change)
{
    CommissioningWindow *window = m_commissioning->window();
    const QString why = Commissioning::outcomeText(outcome.result);
    bool answered = false;
    switch (outcome.stage) {
    case SettingWrite::Stage::Write:
    case SettingWrite::Stage::Echo:
        window->AppendMonitor(tr("跟随: 模块未确认设置 (%1), 本机设置不变").arg(why));
        break;
    case SettingWrite::Stage::Follow:
        if (!outcome.why.isEmpty())
            window->AppendMonitor(outcome.why);
        // A setting to be changed by hand is also shown in a message box, because the link stays
        // down until the user acts; other failures to follow go to the monitor only.
        if (!m_commissioning->followByHand(change.reg).isEmpty())
            window->showMessage(outcome.why, QString(), QMessageBox::Information);
        break;
    case SettingWrite::Stage::NotThere:
        // Acknowledged, but not where it said: looked for once where it was.
        if (outcome.atBefore.ok()) {
            window->AppendMonitor(tr("跟随: 模块在 %1 无应答 (%2); 在原设置 %3 应答, %4为 %5, 本机已回到原设置")
                                      .arg(m_notThere, why, m_beforeText, Commissioning::meaning(change.reg),
                                           m_commissioning->knownText(change.reg)));
        } else {
            window->AppendMonitor(tr("跟随: 模块在 %1 无应答 (%2), 在原设置 %3 也无应答 (%4)")
                                      .arg(m_notThere, why, m_beforeText,
                                           Commissioning::outcomeText(outcome.atBefore)));
        }
        break;
    case SettingWrite::Stage::None:
    case SettingWrite::Stage::Mismatch: {
        // Mismatch counts as answered too: followed(true) says that the module replied at the new
        // settings, not that it holds the value written.
        answered = true;
        const QString line = m_commissioning->lineText();
        const std::optional<quint16> shown = m_commissioning->known(change.reg);
        // The value is taken from the shared knowledge. If none is known there, only the fact that
        // the module answered is reported.
        if (shown && *shown != change.value) {
            window->AppendMonitor(tr("跟随: 模块在 %1 应答, 但%2为 %3")
                                      .arg(line, Commissioning::meaning(change.reg),
                                           m_commissioning->valueText(change.reg, *shown)));
        } else {
            window->AppendMonitor(tr("跟随: 模块在 %1 应答").arg(line));
        }
        break;
    }
    // These stages have no message here, but they still reach the lines below, so the count drops
    // and followed(false) is emitted.
    case SettingWrite::Stage::ReadBefore:
    case SettingWrite::Stage::AddressTaken:
    case SettingWrite::Stage::ReadBack:
        break;
    }
    --m_following;
    emit followed(answered);
}
