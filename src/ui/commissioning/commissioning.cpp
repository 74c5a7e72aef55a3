/*
 * Holds the state the commissioning tools share: what is known of the module, which lists show
 * values no reply has confirmed, and how many requests are still open. A tool asks through
 * submit(), which passes the request to the transaction layer and hands the outcome back later
 * from the event loop; master_Finished() learns separately from the results the layer reports,
 * once attach() has connected it. When a write moves the module, follow() changes the window's
 * address or reopens the port, and lookBack() tries the earlier place if the module stays silent.
 * A port opening drops the old knowledge unless reopenPort() caused it.
 */
#include "commissioning.h"

#include "frame.h"
#include "commissioningwindow.h"
#include "linkkeeper.h"
#include "modbusrequest.h"
#include "modbusmaster.h"
#include "modulesession.h"
#include "profilesession.h"
#include "readall.h"
#include "registermap.h"
#include "tcpstreamtransport.h"
#include "toolkit.h"
#include "valuecodec.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

namespace {

struct RegisterMeaning
{
    quint16 reg;
    // Only marked for translation here; meaning() translates it at each call, so the table can
    // stay constexpr.
    const char *meaning;
};

constexpr RegisterMeaning kMeanings[] = {
    {Commissioning::kRegAddress, QT_TRANSLATE_NOOP("Commissioning", "站地址")},
    {Commissioning::kRegRate, QT_TRANSLATE_NOOP("Commissioning", "波特率")},
    {Commissioning::kRegStop, QT_TRANSLATE_NOOP("Commissioning", "停止位")},
    {Commissioning::kRegParity, QT_TRANSLATE_NOOP("Commissioning", "校验")},
    {Commissioning::kRegId, QT_TRANSLATE_NOOP("Commissioning", "ID")},
    {Commissioning::kRegOffset1, QT_TRANSLATE_NOOP("Commissioning", "通道1偏移值")},
    {Commissioning::kRegOffset2, QT_TRANSLATE_NOOP("Commissioning", "通道2偏移值")},
    {registerNumber(ModuleRegister::SensorType1), QT_TRANSLATE_NOOP("Commissioning", "通道1传感器类型")},
    {registerNumber(ModuleRegister::SensorType2), QT_TRANSLATE_NOOP("Commissioning", "通道2传感器类型")},
};

// The module's stop-bit entries ("1.0", "1.5", "2.0") and the port's ("1", "2").
constexpr int kModuleStopOne = 0;
// Entry 1 (1.5 stop bits) has no constant because canFollow() refuses it.
constexpr int kModuleStopTwo = 2;
// The two lists number the same setting differently: two stop bits are entry 2 for the module and
// entry 1 for the port, so follow() has to convert.
constexpr int kPortStopTwo = 1;


} // namespace

// The controls are looked up by object name once and kept. The three tools are made last, when the
// members they reach through this object are already set.
Commissioning::Commissioning(CommissioningWindow *window)
    : QObject(window->widget())
    , m_window(window)
    , m_address(window->widget()->findChild<QLineEdit *>(QStringLiteral("Slaveaddr")))
    , m_rate(window->widget()->findChild<QComboBox *>(QStringLiteral("Combt")))
    , m_stop(window->widget()->findChild<QComboBox *>(QStringLiteral("StopBit")))
    , m_parity(window->widget()->findChild<QComboBox *>(QStringLiteral("Parity")))
{
    // A list whose value the user chose, or a reply showed, is no longer
    // one a scan or a reset left there.
    QSet<QString> lists;
    // Gathered in a set because several read rows may name the same target; each list is then
    // connected once.
    for (const ReadOperation &row : readOperations()) {
        for (const ReplyField &f : row.fields)
            lists.insert(f.target);
    }
    for (const QString &name : std::as_const(lists)) {
        // activated comes only from a choice by the user, not from setCurrentIndex(), so a value
        // that code puts into the list does not count as confirmed here.
        if (auto *list = window->widget()->findChild<QComboBox *>(name))
            connect(list, &QComboBox::activated, this, [this, name] { m_unconfirmed.remove(name); });
    }
    for (const ResetOperation &row : resetOperations()) {
        if (auto *button = window->widget()->findChild<QPushButton *>(row.button)) {
            connect(button, &QPushButton::clicked, this, [this, &row] {
                for (const Assignment &a : row.assignments)
                    markUnconfirmed(a.target);
            });
        }
    }
    m_readAll = new ReadAll(this);
    m_linkKeeper = new LinkKeeper(this);
    m_profiles = new ProfileSession(this);
}

Commissioning::~Commissioning() = default;

void Commissioning::attach(ModbusMaster *master)
{
    // Without a transaction layer there is nothing to listen to, so null is accepted and ignored.
    if (master)
        connect(master, &ModbusMaster::finished, this, &Commissioning::master_Finished);
}

ModbusMaster *Commissioning::master() const
{
    // Asked of the window each time rather than kept, since the window has no layer before
    // loading.
    return m_window->master();
}

void Commissioning::portOpened()
{
    // While reopenPort() runs, the module behind the port is still the same one, so both its known
    // values and the permission for address 0 stay.
    if (m_reopening)
        return;
    m_knowledge.forget();
    // Permission to write to address 0 belongs to one open port; behind the next one there may be
    // several modules.
    m_broadcastAllowed = false;
}

void Commissioning::scanStarted()
{
    m_knowledge.forget();
    markUnconfirmed(QStringLiteral("bt"));
}

void Commissioning::markUnconfirmed(const QString &list)
{
    // Targets that are not combo boxes are dropped here, so callers may pass any assignment's
    // target and the set holds only names of lists.
    if (m_window->widget()->findChild<QComboBox *>(list))
        m_unconfirmed.insert(list);
}

void Commissioning::master_Finished(const ModbusResult &result)
{
    // Failed results are passed on as well, before the check below; only the confirming of lists
    // needs a good reply.
    m_knowledge.observe(result);
    if (!result.ok())
        return;
    // The lists the reply speaks for now show the module's value.
    const ModbusRequest &asked = result.request;
    // The row is looked up by first register and count together, so a read that matches no row
    // confirms no list.
    if (asked.function == kReadFunction) {
        if (const ReadOperation *row = readOperationFor(asked.first, asked.count)) {
            for (const ReplyField &f : row->fields)
                m_unconfirmed.remove(f.target);
        }
    }
    if (asked.isWrite()) {
        // A write may span several rows, so each register is looked up alone: a write of 3
        // registers from 0x0010 confirms the lists for 0x0010, 0x0011 and 0x0012.
        for (int i = 0; i < asked.count; ++i) {
            if (const ReadOperation *row = readRowFor(quint16(asked.first + i))) {
                for (const ReplyField &f : row->fields)
                    m_unconfirmed.remove(f.target);
            }
        }
    }
}

// The handler is posted to the event loop on every path, also when there is no layer, so a caller
// can rely on it not running before submit() returns. Since the call is posted to this object, it
// is dropped if the object is destroyed first.
void Commissioning::submit(const ModbusRequest &request, Handler handler, Shown shown)
{
    // What a read of the tools tells shows in the window's boxes, before the
    // tool takes its outcome.
    // The handler runs once the layer has ended its step, so that it may
    // close the port, ask a question or ask the next request.
    ++m_pending;
    const auto later = [this, handler](const ModbusResult &result) {
        QMetaObject::invokeMethod(
            this,
            [this, handler, result] {
                // Lowered before the handler runs, so a handler that looks at pending() no longer
                // counts its own request, and one that submits again raises it anew.
                --m_pending;
                handler(result);
            },
            Qt::QueuedConnection);
    };
    ModbusMaster *m = master();
    if (!m) {
        ModbusResult cancelled;
        cancelled.request = request;
        cancelled.outcome = ModbusOutcome::Cancelled;
        later(cancelled);
        return;
    }
    m->submit(request, this, [this, shown, later](const ModbusResult &result) {
        // Runs at once inside the layer's callback, while the handler is queued; the boxes are
        // therefore filled before the tool sees the result.
        if (shown == Shown::InWindow)
            m_window->showReadReply(result);
        later(result);
    });
}

bool Commissioning::portOpen() const
{
    return m_window->session()->isOpen() && master();
}

std::optional<quint8> Commissioning::station() const
{
    int address = 0;
    // Address 0 passes as a valid station. It is the broadcast address, and mayWriteTo() is what
    // asks about it.
    if (!parseWholeNumber(m_address->text(), 0, 255, address))
        return std::nullopt;
    return quint8(address);
}

std::optional<quint16> Commissioning::known(quint16 reg) const
{
    const std::optional<quint8> s = station();
    if (!s)
        return std::nullopt;
    // Knowledge is kept per station, so editing the address box changes which module's value is
    // returned.
    return m_knowledge.value(*s, reg);
}

const ReadOperation *Commissioning::readRowFor(quint16 reg)
{
    return readOperationFor(reg, 1);
}

ModbusRequest Commissioning::readRequest(quint8 station, quint16 reg)
{
    ModbusRequest r = ModbusRequest::readRegisters(station, reg, 1);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

ModbusRequest Commissioning::writeRequest(quint8 station, quint16 reg, quint16 value)
{
    ModbusRequest r = ModbusRequest::writeRegister(station, reg, value);
    r.completion = ModbusRequest::Completion::Immediate;
    return r;
}

QString Commissioning::meaning(quint16 reg)
{
    for (const RegisterMeaning &m : kMeanings) {
        if (m.reg == reg)
            return QCoreApplication::translate("Commissioning", m.meaning);
    }
    // A register without a name is shown as four hex digits: 0x1A becomes "001A".
    return QStringLiteral("%1").arg(reg, 4, 16, QLatin1Char('0')).toUpper();
}

// The decoding comes from the first field of the row that reads this register alone. Without such
// a row, or with a row without fields, the plain number is returned.
QString Commissioning::valueText(quint16 reg, quint16 value) const
{
    const ReadOperation *row = readRowFor(reg);
    if (!row || row->fields.isEmpty())
        return QString::number(value);
    const ReplyField &f = row->fields.constFirst();
    switch (f.decoding) {
    case Decoding::Temperature:
        return temperatureText(signedValue(quint8(value >> 8), quint8(value)));
    case Decoding::SignedTenths:
        return tenthsText(signedValue(quint8(value >> 8), quint8(value)));
    case Decoding::Unsigned:
        return QString::number(value);
    case Decoding::ListIndex:
        break;
    }
    // The list's own entry; a value the list lacks is shown as the number.
    const auto *list = m_window->widget()->findChild<QComboBox *>(f.target);
    const int index = f.lowByte ? (value & 0xFF) : value;
    // For a low-byte field the high byte must be zero, otherwise the entry would hide part of the
    // value: 0x0103 is shown as 259, not as entry 3.
    if (list && (!f.lowByte || value <= 0xFF) && index < list->count())
        return list->itemText(index);
    return QString::number(value);
}

QString Commissioning::knownText(quint16 reg) const
{
    const std::optional<quint16> v = known(reg);
    return v ? valueText(reg, *v) : tr("未读取");
}

QString Commissioning::outcomeText(const ModbusResult &result)
{
    switch (result.outcome) {
    case ModbusOutcome::Reply:
        return tr("成功");
    case ModbusOutcome::Timeout:
        return tr("超时");
    case ModbusOutcome::CrcError:
        return tr("CRC校验错误");
    case ModbusOutcome::Exception:
        return tr("异常 %1").arg(exceptionMeaning(result.exceptionCode));
    case ModbusOutcome::WrongStation:
        return tr("其他站地址应答");
    case ModbusOutcome::WrongReply:
        return tr("回复与请求不符");
    case ModbusOutcome::LineLost:
        return tr("串口断开");
    case ModbusOutcome::Cancelled:
        return tr("已取消");
    case ModbusOutcome::QueueFull:
        return tr("忙");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when an outcome is added and not handled.
    return QString();
}

bool Commissioning::canFollow(quint16 reg, quint16 value) const
{
    switch (reg) {
    case kRegAddress:
        return value <= 255;
    case kRegRate:
        // The value is an index into the rate list, and the entry's text is the rate itself: an
        // entry "9600" asks takesRate(9600). The bound is checked first because itemText() gives
        // an empty text past the end.
        return value < m_rate->count()
               && ModuleSession::takesRate(m_rate->itemText(value).toInt());
    case kRegParity:
        return value < m_parity->count();
    case kRegStop:
        return value == kModuleStopOne || value == kModuleStopTwo;
    default:
        return false;
    }
}

bool Commissioning::follow(quint16 reg, quint16 value, quint8 fromStation)
{
    // Checked before anything is touched, which is what leaves the window as it was when it cannot
    // follow.
    if (!canFollow(reg, value))
        return false;
    // The two line settings that do not change are passed on as they stand, since reopenPort()
    // sets all three lists.
    const int rate = m_rate->currentIndex();
    const int stop = m_stop->currentIndex();
    const int parity = m_parity->currentIndex();
    switch (reg) {
    case kRegAddress:
        m_address->setText(QString::number(value));
        // An address is part of each request and not of the port, so nothing is reopened; what was
        // known at the old station is carried over to the new one.
        m_knowledge.moveStation(fromStation, quint8(value));
        return true;
    case kRegRate:
        return reopenPort(value, stop, parity);
    case kRegParity:
        return reopenPort(rate, stop, value);
    case kRegStop:
        // Module entry 2 becomes port entry 1, and module entry 0 stays 0.
        return reopenPort(rate, value == kModuleStopTwo ? kPortStopTwo : 0, parity);
    default:
        return false;
    }
}

QString Commissioning::followByHand(quint16 reg) const
{
    // An address change is followed even over a network, so only the three line settings can need
    // the user's hand.
    if (reg != kRegRate && reg != kRegParity && reg != kRegStop)
        return QString();
    const ModuleSession *session = m_window->session();
    if (!session || !session->networkTransport() || session->canSetLine())
        return QString();
    return tr("已写入, 但 %1 的波特率、校验位和停止位由服务器一侧设定: 请手动修改服务器的设置以跟随模块 (未读取检查)")
        .arg(session->networkTransport()->address().toString());
}

bool Commissioning::reopenPort(int rateIndex, int stopIndex, int parityIndex)
{
    // The lists go first because the window opens its port with whatever the panel shows at that
    // moment.
    setListIndex(m_rate, rateIndex);
    setListIndex(m_stop, stopIndex);
    setListIndex(m_parity, parityIndex);
    // The module is the same one: what is known of it stays.
    m_reopening = true;
    m_window->reopenPort();
    m_reopening = false;
    // Reopening reports nothing itself, so success is read from the port's state afterwards.
    return portOpen();
}

QString Commissioning::lineText() const
{
    return m_window->portLineText() + QStringLiteral(", ")
           + tr("站地址 %1").arg(m_address->text().trimmed());
}

Commissioning::Place Commissioning::place() const
{
    // The address is kept as typed, not parsed, so goTo() restores the box exactly, even if it
    // held no valid address.
    return {m_address->text(), m_rate->currentIndex(), m_stop->currentIndex(),
            m_parity->currentIndex()};
}

void Commissioning::goTo(const Place &place)
{
    m_address->setText(place.address);
    // Reopening is skipped when only the address differs, as the line is then the same.
    if (m_rate->currentIndex() != place.rate || m_stop->currentIndex() != place.stop
        || m_parity->currentIndex() != place.parity)
        reopenPort(place.rate, place.stop, place.parity);
}

void Commissioning::lookBack(const Place &before, quint8 station, quint16 reg,
                             std::function<void(const ModbusResult &, const QString &)> done)
{
    ModbusResult closed;
    closed.request = readRequest(station, reg);
    closed.outcome = ModbusOutcome::Cancelled;
    // A closed window, or a port that is gone, moves nowhere.
    if (!portOpen()) {
        done(closed, lineText());
        return;
    }
    const Place after = place();
    // Differs from station only when the address itself was changed. For a module moved from 7 to
    // 9, moved is 9 and station is 7: its knowledge goes back from 9 to 7 for the question, and to
    // 9 again if nothing answers.
    const quint8 moved = this->station().value_or(station);
    // The echo said the module holds the new value; no reply says so now.
    m_knowledge.forgetValue(moved, reg);
    m_knowledge.moveStation(moved, station);
    goTo(before);
    // Taken now because the failure branch below moves the window away again, and done needs the
    // text of the place that was asked.
    const QString beforeText = lineText();
    if (!portOpen()) {
        done(closed, beforeText);
        return;
    }
    submit(closed.request, [this, after, station, moved, done, beforeText](const ModbusResult &r) {
        // Not there either: the module is where it said it would be, or
        // nowhere the window can tell; the window goes where it said.
        if (!r.ok() && portOpen()) {
            m_knowledge.moveStation(station, moved);
            goTo(after);
        }
        done(r, beforeText);
    });
}

QString Commissioning::forceChoice()
{
    return tr("仍然设置");
}

bool Commissioning::mayWriteTo(quint8 station)
{
    if (station != 0 || m_broadcastAllowed)
        return true;
    const QStringList choices{LinkKeeper::writeChoice(), LinkKeeper::cancelChoice()};
    const int answer = m_window->askQuestion(
        tr("站地址 0: 总线上的所有模块都会收到这个写入。\n"
           "线上只有这一个模块时才写入地址 0; 否则请在地址框填入模块的站地址。"),
        tr("确认写入"), choices);
    // Any answer but the first leaves the permission unset, so the next write to address 0 asks
    // again.
    m_broadcastAllowed = answer == 0;
    return m_broadcastAllowed;
}

void Commissioning::checkAddressFree(quint8 address, std::function<void(bool, const QString &)> done)
{
    ModbusRequest probe = ModbusRequest::readRegisters(address, kRegAddress, 1);
    probe.completion = ModbusRequest::Completion::Immediate;
    m_window->AppendMonitor(tr("检查: 站地址 %1 上是否已有模块").arg(address));
    // Shown in no box: the answer is another module's.
    submit(
        probe,
        [this, address, done](const ModbusResult &r) {
        switch (r.outcome) {
        // Silence is the only outcome that counts as free. A damaged or unexpected reply still
        // means that something is speaking there.
        case ModbusOutcome::Timeout:
            done(true, QString());
            return;
        case ModbusOutcome::Reply:
        case ModbusOutcome::Exception:
        case ModbusOutcome::CrcError:
        case ModbusOutcome::WrongStation:
        case ModbusOutcome::WrongReply: {
            const QStringList choices{forceChoice(), LinkKeeper::cancelChoice()};
            const int answer = m_window->askQuestion(
                tr("站地址 %1 上已有模块应答 (%2)。\n设置后两个模块使用同一个站地址, 总线上无法再区分它们。")
                    .arg(address)
                    .arg(outcomeText(r)),
                tr("站地址已被占用"), choices);
            const QString taken = tr("站地址 %1 上已有模块应答 (%2)").arg(address).arg(outcomeText(r));
            if (answer == 0)
                done(true, QString());
            else
                done(false, taken);
            return;
        }
        // These outcomes say nothing about the address, so the write is refused without a
        // question.
        case ModbusOutcome::LineLost:
        case ModbusOutcome::Cancelled:
        case ModbusOutcome::QueueFull:
            break;
        }
        done(false, tr("无法检查站地址 %1 (%2)").arg(address).arg(outcomeText(r)));
        },
        Shown::Nowhere);
}
