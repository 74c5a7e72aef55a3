/*
 * Scans a range of station addresses on a Modbus line, one request at a time. Each address is
 * first asked for its station register; a good reply adds a module, which is then asked for its ID
 * and its channels, while any other result moves on to the next address. ask() submits a request
 * and take() receives its result and picks the next step, so the scan runs on callbacks, with
 * m_step and m_address saying where it stands. A scan ends through end() or stop(), which both
 * clear m_running before they emit finished().
 */
#include "busscanner.h"

#include "modbusmaster.h"
#include "moduleregisters.h"
#include "valuecodec.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr quint16 kStationRegister = registerNumber(ModuleRegister::Address);
constexpr quint16 kIdRegister = registerNumber(ModuleRegister::Id);
constexpr quint16 kChannelsRegister = registerNumber(ModuleRegister::Channel1); // channel 1, then channel 2
// Address 1, function 1, register 2, count 2 and CRC 2 bytes.
constexpr int kRequestBytes = 8;              // every read request: address to CRC
// A start bit, eight data bits and a stop bit.
constexpr int kBitsPerByte = 10;

} // namespace

BusScanner::BusScanner(ModbusMaster *master, QObject *parent) : QObject(parent), m_master(master)
{
    if (master) {
        connect(master, &QObject::destroyed, this, [this] {
            if (!m_running)
                return;
            // Set before end(), so that it already holds the reason when finished() is emitted.
            m_failure = ModbusOutcome::LineLost;
            end(End::LineFailed);
        });
    }
}

BusScanner::~BusScanner()
{
    // A request still waiting its turn would go out for no one.
    if (m_running && m_pending != 0 && m_master) {
        // Cleared first, so that take() ignores a result that withdraw() might hand back.
        m_running = false;
        m_master->withdraw(m_pending);
    }
}

void BusScanner::setRange(int from, int to)
{
    // Each end is clamped on its own and they are not swapped; start() refuses a range whose start
    // lies above its end.
    m_from = std::clamp(from, kFirstStation, kLastStation);
    m_to = std::clamp(to, kFirstStation, kLastStation);
}

void BusScanner::setTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = std::clamp(timeout, kMinTimeout, kMaxTimeout);
}

std::chrono::milliseconds BusScanner::requestWait(int bytes) const
{
    qint64 lineMs = 0;
    if (m_rate > 0)
        lineMs = (qint64(bytes) * kBitsPerByte * 1000 + m_rate - 1) / m_rate;
    // The line time is rounded up: 8 bytes at 9600 baud are 80 bits, 8.33 ms, so 9 ms are added to
    // the timeout. Without a known rate the timeout stands alone.
    return std::chrono::milliseconds(lineMs) + m_timeout;
}

std::chrono::milliseconds BusScanner::remaining() const
{
    if (!m_running)
        return std::chrono::milliseconds(0);
    // Counts one full wait for each address left, as if all were silent. The extra requests a
    // found module needs are not included.
    return (total() - m_done) * requestWait(kRequestBytes);
}

bool BusScanner::start()
{
    if (m_running || !m_master || m_from > m_to)
        return false;
    m_running = true;
    m_modules.clear();
    m_dubious.clear();
    m_done = 0;
    m_address = m_from;
    m_failure = ModbusOutcome::Cancelled;
    ask(Step::Station);
    return true;
}

void BusScanner::stop()
{
    if (!m_running)
        return;
    m_running = false;
    // Makes the number held by the outstanding callback stale, so its result is dropped even if a
    // new scan is running by then.
    ++m_asked;
    const quint64 pending = m_pending;
    m_pending = 0;
    // m_pending is already cleared here, so a call back into this object during the withdrawal
    // finds no request to withdraw again.
    if (pending != 0 && m_master)
        m_master->withdraw(pending);
    emit finished(End::Stopped);
}

void BusScanner::ask(Step step)
{
    if (!m_running)
        return;
    if (!m_master) {
        m_failure = ModbusOutcome::LineLost;
        end(End::LineFailed);
        return;
    }
    m_step = step;
    ModbusRequest r;
    switch (step) {
    case Step::Station:
        r = ModbusRequest::readRegisters(quint8(m_address), kStationRegister, 1);
        break;
    case Step::Id:
        r = ModbusRequest::readRegisters(quint8(m_address), kIdRegister, 1);
        break;
    case Step::Channels:
        r = ModbusRequest::readRegisters(quint8(m_address), kChannelsRegister, 2);
        break;
    }
    r.completion = ModbusRequest::Completion::Immediate;
    // The scan logs what it finds, not each of its many requests.
    r.unlogged = true;
    r.timeout = requestWait(kRequestBytes);
    // A silent station costs only its own wait: a reply that comes later meets
    // the next request and is rejected there as another station's.
    r.grace = std::chrono::milliseconds(0);

    // The callback carries its own number and is heard only while that is still the latest one.
    const quint64 asked = ++m_asked;
    m_pending = m_master->submit(r, this, [this, asked](const ModbusResult &result) {
        if (asked == m_asked)
            take(result);
    });
}

void BusScanner::nextAddress()
{
    ++m_done;
    emit progress(m_address, m_done, total());
    // A slot on progress() may have called stop(); going on would send a request for a scan that
    // has ended.
    if (!m_running)
        return;
    if (m_address >= m_to) {
        end(End::Done);
        return;
    }
    ++m_address;
    ask(Step::Station);
}

void BusScanner::take(const ModbusResult &result)
{
    if (!m_running)
        return; // of a scan stopped earlier
    m_pending = 0;

    // These outcomes concern the line or the queue and tell nothing about the station, so the
    // whole scan ends instead of going to the next address.
    if (result.outcome == ModbusOutcome::Cancelled || result.outcome == ModbusOutcome::LineLost
        || result.outcome == ModbusOutcome::QueueFull) {
        m_failure = result.outcome;
        end(End::LineFailed);
        return;
    }

    switch (m_step) {
    case Step::Station:
        if (result.ok()) {
            Module m;
            m.address = m_address;
            m.addressRegister = result.value(0);
            m.responseMs = result.responseMs;
            m_modules.append(m);
            emit moduleFound(int(m_modules.size()) - 1);
            // The module is reported before its ID and channels are known; moduleUpdated() follows
            // once both have been asked.
            ask(Step::Id);
            return;
        }
        // Silence is the normal sign of an unused address. Any other failure means something was
        // received, so it is kept for the user to look at.
        if (result.outcome != ModbusOutcome::Timeout) {
            m_dubious.append({m_address, result.outcome, result.reply, result.exceptionCode});
            emit dubiousFound(int(m_dubious.size()) - 1);
        }
        nextAddress();
        return;
    case Step::Id:
        // A failed read leaves the ID unset and the channels are still asked. last() is the right
        // module because modules are added only in the Station step.
        if (result.ok())
            m_modules.last().id = quint16(result.value(0));
        ask(Step::Channels);
        return;
    case Step::Channels:
        if (result.ok()) {
            m_modules.last().ch1 = result.value(0, true);
            m_modules.last().ch2 = result.value(1, true);
        }
        // Emitted even when the reads failed, so a listener must expect unset values.
        emit moduleUpdated(int(m_modules.size()) - 1);
        nextAddress();
        return;
    }
}

void BusScanner::end(End how)
{
    // Lets finished() go out once per scan, when a slot has already stopped it.
    if (!m_running)
        return;
    m_running = false;
    m_pending = 0;
    emit finished(how);
}

QString BusScanner::describe(const Dubious &d)
{
    switch (d.outcome) {
    case ModbusOutcome::CrcError:
        return tr("回复不完整或CRC校验错误 (多个模块同一地址?)");
    case ModbusOutcome::WrongStation:
        // The first byte of an RTU reply is the station that sent it; an empty reply shows 0.
        return tr("收到站地址 %1 的回复 (迟到的回复或地址冲突)")
            .arg(d.reply.isEmpty() ? 0 : quint8(d.reply.at(0)));
    case ModbusOutcome::Exception:
        // The code becomes two hex digits, 11 giving "0B". Upper case is applied before the
        // meaning is filled in, so that text keeps its own case.
        return tr("异常 %1 %2")
            .arg(d.exceptionCode, 2, 16, QLatin1Char('0'))
            .toUpper()
            .arg(exceptionMeaning(d.exceptionCode));
    case ModbusOutcome::WrongReply:
        return tr("功能码或长度与请求不符");
    default:
        return outcomeName(d.outcome);
    }
}

QString BusScanner::csv(const QVector<Module> &modules)
{
    QStringList lines;
    lines << tr("站地址,ID,CH1(℃),CH2(℃),响应时间(ms)");
    for (const Module &m : modules) {
        // A value that was not read leaves an empty cell, so the later columns stay in place.
        lines << QStringList{QString::number(m.address),
                             m.id ? QString::number(*m.id) : QString(),
                             m.ch1 ? temperatureText(*m.ch1) : QString(),
                             m.ch2 ? temperatureText(*m.ch2) : QString(),
                             m.responseMs >= 0 ? QString::number(m.responseMs) : QString()}
                     .join(QLatin1Char(','));
    }
    // join() puts line ends only between lines, so the last one is added here; with no modules the
    // result is the heading alone.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
