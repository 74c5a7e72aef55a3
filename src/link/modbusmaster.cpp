#include "modbusmaster.h"

#include <QScopedValueRollback>

#include <utility>

#include "frame.h"
#include "modbusframer.h"
#include "serialtransport.h"

namespace {
// What the master keeps of a request's input: room for a reply after a long
// run of noise; beyond it nothing good can still be found.
constexpr int kMaxReplyInput = 2 * ModbusMaster::kLongRun;
} // namespace

void ModbusMaster::Run::add(const QByteArray &bytes)
{
    if (start.size() < kLongRun + 1)
        start.append(bytes.left(kLongRun + 1 - start.size()));
    total += bytes.size();
}

ModbusMaster::ModbusMaster(cComm *comm, QObject *parent)
    : ModbusMaster(static_cast<ModbusTransport *>(nullptr), parent)
{
    setTransport(new SerialTransport(comm, this));
}

ModbusMaster::ModbusMaster(ModbusTransport *transport, QObject *parent) : QObject(parent)
{
    qRegisterMetaType<ModbusResult>();
    for (QTimer *t : {&m_responseTimer, &m_idleTimer, &m_graceTimer, &m_settleTimer})
        t->setSingleShot(true);
    // Precise: a coarse timer may fire some milliseconds early.
    for (QTimer *t : {&m_responseTimer, &m_idleTimer, &m_graceTimer, &m_reopenTimer, &m_settleTimer})
        t->setTimerType(Qt::PreciseTimer);
    m_idleTimer.setInterval(kIdleGap);
    m_reopenTimer.setInterval(kReopenInterval);
    connect(&m_responseTimer, &QTimer::timeout, this, &ModbusMaster::onResponseTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &ModbusMaster::onIdle);
    connect(&m_graceTimer, &QTimer::timeout, this, &ModbusMaster::onGraceOver);
    connect(&m_reopenTimer, &QTimer::timeout, this, &ModbusMaster::tryReopen);
    connect(&m_settleTimer, &QTimer::timeout, this, &ModbusMaster::onSettleOver);
    setTransport(transport);
}

void ModbusMaster::setTransport(ModbusTransport *transport)
{
    if (transport == m_transport)
        return;
    if (m_transport) {
        m_reopenTimer.stop();
        cancelAll(ModbusOutcome::Cancelled);
        flushStale();
        disconnect(m_transport, nullptr, this, nullptr);
    }
    m_transport = transport;
    if (!m_transport)
        return;
    connect(m_transport, &ModbusTransport::inputArrived, this, &ModbusMaster::onDataArrived);
    connect(m_transport, &ModbusTransport::lineLost, this, &ModbusMaster::onLineLost);
    connect(m_transport, &ModbusTransport::connectionSettled, this, &ModbusMaster::scheduleNext);
    connect(m_transport, &ModbusTransport::inputEnded, this, &ModbusMaster::onInputEnded);
    // What the new one holds already came before any request of ours.
    m_transport->discardInput();
    scheduleNext();
}

ModbusMaster::~ModbusMaster() = default;

const ModbusFramer &ModbusMaster::framer() const
{
    return m_transport ? m_transport->framer() : RtuFramer::instance();
}

quint64 ModbusMaster::submit(const ModbusRequest &request, const QObject *context, Completion done)
{
    Waiter waiter;
    waiter.context = context;
    waiter.hasContext = context != nullptr;
    waiter.done = std::move(done);
    quint64 id = 0;
    {
        const QScopedValueRollback<bool> submitting(m_submitting, true);
        id = enqueue(request, std::move(waiter));
    }
    // What ended in there goes out from the event loop, once the caller has
    // the id to know it by.
    if (!m_submitting && !m_outbox.isEmpty())
        scheduleOutbox();
    return id;
}

quint64 ModbusMaster::submitProbe(const ModbusRequest &request, const QObject *context, Completion done)
{
    Entry entry;
    entry.request = request;
    entry.probe = true;
    if (done)
        entry.waiters.append({context, context != nullptr, std::move(done)});
    quint64 id = 0;
    {
        const QScopedValueRollback<bool> submitting(m_submitting, true);
        if (!m_scanMode) {
            deliver(resultOf(entry, ModbusOutcome::Cancelled), std::move(entry.waiters), true);
        } else {
            id = m_nextId++;
            entry.id = id;
            // After the probes that are there already, before everyone else's.
            qsizetype at = 0;
            while (at < m_queue.size() && m_queue.at(at).probe)
                ++at;
            m_queue.insert(at, std::move(entry));
            if (m_state == State::Idle && !m_cancelling)
                startNext();
            else
                scheduleNext();
        }
    }
    if (!m_submitting && !m_outbox.isEmpty())
        scheduleOutbox();
    return id;
}

quint64 ModbusMaster::enqueue(const ModbusRequest &request, Waiter waiter)
{
    const auto join = [&waiter](Entry &e) {
        if (waiter.done)
            e.waiters.append(std::move(waiter));
        return e.id;
    };
    if (!request.key.isEmpty()) {
        if (m_state != State::Idle && m_state != State::Grace && m_current.request.key == request.key)
            return join(m_current);
        for (Entry &e : m_queue) {
            if (e.request.key == request.key)
                return join(e);
        }
    }
    Entry entry;
    entry.request = request;
    if (waiter.done) {
        entry.waiters.reserve(1); // sized once, not grown
        entry.waiters.append(std::move(waiter));
    }
    if (m_queue.size() >= kQueueLimit) {
        // id 0, as submit gives it
        deliver(resultOf(entry, ModbusOutcome::QueueFull), std::move(entry.waiters));
        return 0;
    }
    const quint64 id = m_nextId++;
    entry.id = id;
    m_queue.append(std::move(entry)); // moved in, not copied
    // A free line takes the request at once, so that its send line comes
    // with the press; otherwise it waits for the line's turn.
    if (m_state == State::Idle && !m_cancelling)
        startNext();
    else
        scheduleNext();
    return id;
}

bool ModbusMaster::withdraw(quint64 id)
{
    for (qsizetype i = 0; i < m_queue.size(); ++i) {
        if (m_queue.at(i).id != id)
            continue;
        Entry e = m_queue.takeAt(i);
        const ModbusResult r = resultOf(e, ModbusOutcome::Cancelled);
        m_stats.count(r);
        deliver(r, std::move(e.waiters));
        emit statisticsChanged();
        return true;
    }
    return false;
}

void ModbusMaster::cancelAll(ModbusOutcome outcome)
{
    const QScopedValueRollback<bool> cancelling(m_cancelling, true);
    if (m_state == State::Awaiting || m_state == State::Settling)
        finish(outcome);
    while (!m_queue.isEmpty()) {
        Entry e = m_queue.dequeue();
        const ModbusResult r = resultOf(e, outcome);
        m_stats.count(r);
        deliver(r, std::move(e.waiters));
    }
    m_graceTimer.stop();
    flushLate();
    if (m_state == State::Grace)
        m_state = State::Idle;
    emit statisticsChanged();
}

void ModbusMaster::setResponseTimeout(std::chrono::milliseconds timeout)
{
    m_timeout = std::max(timeout, std::chrono::milliseconds(1));
}

std::chrono::milliseconds ModbusMaster::timeoutOf(const ModbusRequest &request) const
{
    return request.timeout > std::chrono::milliseconds(0) ? request.timeout : m_timeout;
}

// Unless the request says otherwise: one more time-out, and the time the
// reply itself takes on the line and to be heard as ended, so that a reply
// held back by up to twice the time-out comes within it, however slow the line.
std::chrono::milliseconds ModbusMaster::graceOf(const ModbusRequest &request) const
{
    if (request.grace >= std::chrono::milliseconds(0))
        return request.grace;
    const int length = framer().expectedLength(request);
    const int expected = length > 0 ? length : kLongRun;
    const qint32 rate = m_transport ? m_transport->bitRate() : 0;
    const qint64 lineMs = rate > 0 ? (qint64(expected) * 10 * 1000 + rate - 1) / rate : 0;
    return timeoutOf(request) + kIdleGap + std::chrono::milliseconds(lineMs);
}

std::chrono::milliseconds ModbusMaster::replyWaitLeft() const
{
    if (m_state != State::Awaiting || m_nextScheduled || m_outboxScheduled || !m_outbox.isEmpty())
        return std::chrono::milliseconds(-1);
    // The response's own time, not its timer's: one still running for an
    // earlier request only sets itself on.
    qint64 left = m_responseDue.isForever() ? -1 : m_responseDue.remainingTime();
    for (const QTimer *t : {&m_idleTimer, &m_graceTimer, &m_reopenTimer, &m_settleTimer}) {
        if (!t->isActive())
            continue;
        const qint64 due = std::max(t->remainingTime(), 0);
        if (left < 0 || due < left)
            left = due;
    }
    return std::chrono::milliseconds(left);
}

void ModbusMaster::setScanMode(bool on)
{
    if (m_scanMode == on)
        return;
    if (on) {
        m_scanMode = true;
        // The line is the scan's now: nothing of the user's line goes on.
        m_reopenTimer.stop();
        m_graceTimer.stop();
        m_late.clear();
        m_stale.clear();
        if (m_state == State::Grace)
            m_state = State::Idle;
        return;
    }
    cancelProbes();
    m_scanMode = false;
    // What the scan left behind is no answer to anything of ours.
    m_stale.clear();
    if (m_transport)
        m_transport->discardInput();
    scheduleNext();
}

void ModbusMaster::cancelProbes()
{
    const QScopedValueRollback<bool> cancelling(m_cancelling, true);
    if ((m_state == State::Awaiting || m_state == State::Settling) && m_current.probe)
        finish(ModbusOutcome::Cancelled);
    for (qsizetype i = 0; i < m_queue.size();) {
        if (!m_queue.at(i).probe) {
            ++i;
            continue;
        }
        Entry e = m_queue.takeAt(i);
        deliver(resultOf(e, ModbusOutcome::Cancelled), std::move(e.waiters), true);
    }
}

void ModbusMaster::closeLine()
{
    cancelProbes();
    if (m_transport)
        m_transport->closeLine();
}

ModbusTransport::OpenResult ModbusMaster::openAt(const ModbusTransport::LineSettings &settings)
{
    if (!m_transport)
        return ModbusTransport::OpenResult::Refused;
    const ModbusTransport::OpenResult opened = m_transport->openAt(settings);
    if (opened == ModbusTransport::OpenResult::Opened) {
        m_transport->discardInput();
        m_stale.clear();
        scheduleNext();
    }
    return opened;
}

void ModbusMaster::portOpened()
{
    m_reopenTimer.stop();
    if (m_transport)
        m_transport->discardInput();
    m_stale.clear();
    scheduleNext();
}

void ModbusMaster::portClosing()
{
    m_reopenTimer.stop();
    cancelAll(ModbusOutcome::Cancelled);
    flushStale();
}

void ModbusMaster::resetStatistics()
{
    m_stats.reset();
    emit statisticsChanged();
}

QString ModbusMaster::runText(const QByteArray &start, qint64 total, const QString &lengthText)
{
    if (total <= kLongRun)
        return GetHEXString(start.left(int(total)));
    return GetHEXString(start.left(kShownOfLongRun)) + lengthText.arg(total);
}

void ModbusMaster::onDataArrived()
{
    if (!m_transport)
        return;
    const QByteArray bytes = m_transport->takeInput();
    if (bytes.isEmpty())
        return;
    const bool onLine = m_state == State::Awaiting || m_state == State::Settling;
    if (onLine && anyInput()) {
        // All of it is the reply; a silence ends it.
        if (m_rx.size() < kMaxAnyInput)
            m_rx.append(bytes.left(kMaxAnyInput - m_rx.size()));
        m_rxTotal += bytes.size();
        m_responseMs = m_sentAt.elapsed();
        m_idleTimer.start();
        return;
    }
    // Between a scan's probes: the scan opens the line afresh for each try.
    if (m_scanMode && !onLine)
        return;
    switch (m_state) {
    case State::Awaiting:
        if (m_rx.size() < kMaxReplyInput)
            m_rx.append(bytes.left(kMaxReplyInput - m_rx.size()));
        m_rxTotal += bytes.size();
        m_responseMs = m_sentAt.elapsed();
        if (!findReply()) {
            if (m_rx.size() >= kMaxReplyInput) {
                // A flood where the reply should be: nothing good can follow it.
                finish(ModbusOutcome::CrcError, m_rx);
            } else {
                m_idleTimer.start();
            }
        }
        break;
    case State::Settling:
        // The reply is handed on the idle gap after its own last byte,
        // whatever follows it.
        m_stale.add(bytes);
        break;
    case State::Idle:
        m_stale.add(bytes);
        m_idleTimer.start();
        break;
    case State::Grace:
        m_late.add(bytes);
        break;
    }
}

// Looks for the reply in what came: at the start, or after noise that came
// before it. True when the request has ended or its reply is settling.
bool ModbusMaster::findReply()
{
    const ModbusRequest &req = m_current.request;
    if (m_current.expectedLength < 0)
        return false; // the idle gap ends it
    const ModbusFramer::Found found = framer().find(m_rx, req, quint16(m_current.id));
    if (found.kind == ModbusFramer::Found::Nothing || found.kind == ModbusFramer::Found::Corrupt)
        return false;
    // Bytes before the frame were noise; bytes after it are stale.
    if (found.offset > 0) {
        m_stale.add(m_rx.left(found.offset));
        flushStale();
    }
    const QByteArray frame = m_rx.mid(found.offset, found.length);
    const QByteArray rest = m_rx.mid(found.offset + found.length);
    m_rx.clear();
    if (found.kind == ModbusFramer::Found::Reply && req.completion == ModbusRequest::Completion::AfterIdleGap) {
        m_frame = frame;
        m_state = State::Settling;
        disarmResponse();
        m_idleTimer.start();
    } else {
        finishFound(found, frame);
    }
    if (!rest.isEmpty()) {
        m_stale.add(rest);
        if (m_state == State::Idle)
            m_idleTimer.start();
    }
    return true;
}

void ModbusMaster::finishFound(const ModbusFramer::Found &found, const QByteArray &frame)
{
    switch (found.kind) {
    case ModbusFramer::Found::Reply:
        finish(ModbusOutcome::Reply, frame, 0, found.station);
        break;
    case ModbusFramer::Found::WrongStation:
        finish(ModbusOutcome::WrongStation, frame, 0, found.station);
        break;
    case ModbusFramer::Found::Exception:
        finish(ModbusOutcome::Exception, frame, found.code, found.station);
        break;
    case ModbusFramer::Found::WrongReply:
        finish(ModbusOutcome::WrongReply, frame, 0, found.station);
        break;
    case ModbusFramer::Found::Nothing:
    case ModbusFramer::Found::Corrupt:
        finish(ModbusOutcome::CrcError, frame);
        break;
    }
}

void ModbusMaster::onIdle()
{
    if ((m_state == State::Awaiting || m_state == State::Settling) && anyInput()) {
        anyInputQuiet();
        return;
    }
    switch (m_state) {
    case State::Awaiting: {
        if (m_current.expectedLength < 0) {
            // A reply of unknown length: the silence ends it.
            const QByteArray frame = m_rx;
            finishFound(framer().judgeWhole(frame, m_current.request), frame);
        } else if (m_rx.size() >= m_current.expectedLength) {
            // As much as a reply and then quiet, but no good frame in it.
            finish(ModbusOutcome::CrcError, m_rx);
        }
        // Less than a reply: the rest may still come within the time-out.
        break;
    }
    case State::Settling:
        if (m_stale.total > 0)
            flushStale();
        finish(ModbusOutcome::Reply, m_frame, 0, m_current.request.station);
        break;
    case State::Idle:
        flushStale();
        break;
    case State::Grace:
        break;
    }
}

void ModbusMaster::onInputEnded()
{
    // The master's own idle gap, when it is still to come, decides.
    if ((m_state == State::Awaiting || m_state == State::Settling) && anyInput() && !m_idleTimer.isActive()
        && m_rxTotal > 0)
        anyInputQuiet();
}

void ModbusMaster::anyInputQuiet()
{
    // The line's own end of the input, where it has one, is awaited too.
    if (m_transport && m_transport->inputOngoing())
        return;
    disarmResponse();
    m_lateInput = false;
    const std::chrono::milliseconds settle = m_current.request.settle;
    if (settle <= std::chrono::milliseconds(0)) {
        onSettleOver();
        return;
    }
    // Each silence starts the settle again; input alone does not.
    m_state = State::Settling;
    m_settleTimer.start(settle);
}

void ModbusMaster::onSettleOver()
{
    if ((m_state != State::Awaiting && m_state != State::Settling) || !anyInput())
        return;
    const QByteArray frame = m_rx;
    finishFound(framer().judgeWhole(frame, m_current.request), frame);
}

void ModbusMaster::armResponse(std::chrono::milliseconds timeout)
{
    m_responseDue = QDeadlineTimer(timeout, Qt::PreciseTimer);
    // A timer still running for an earlier request wakes no later than this
    // one is due, and is set on from there: a request does not cost a timer
    // of the event loop's set up and taken down.
    if (m_responseTimer.isActive() && m_responseWake.deadlineNSecs() <= m_responseDue.deadlineNSecs())
        return;
    m_responseTimer.start(timeout);
    m_responseWake = m_responseDue;
}

void ModbusMaster::disarmResponse()
{
    m_responseDue = QDeadlineTimer(QDeadlineTimer::Forever);
}

void ModbusMaster::onResponseTimeout()
{
    if (m_responseDue.isForever())
        return;
    if (!m_responseDue.hasExpired()) {
        // Woken for an earlier request: on to this one's time.
        const std::chrono::milliseconds left(m_responseDue.remainingTime());
        m_responseTimer.start(left);
        m_responseWake = QDeadlineTimer(left, Qt::PreciseTimer);
        return;
    }
    disarmResponse();
    if (m_state != State::Awaiting)
        return;
    // On a busy machine this timer can run before the port's notifier: a
    // reply that the device already holds came in time.
    if (m_transport) {
        const quint64 id = m_current.id;
        m_transport->pollInput();
        if (m_state != State::Awaiting || m_current.id != id)
            return;
    }
    if (anyInput()) {
        // Input still arriving is waited for, up to the cap; a line that
        // never goes quiet ends as a time-out.
        if (m_rxTotal > 0 && !m_lateInput) {
            m_lateInput = true;
            armResponse(kLateInputCap);
        } else {
            finish(ModbusOutcome::Timeout);
        }
        return;
    }
    if (m_rx.isEmpty()) {
        finish(ModbusOutcome::Timeout);
    } else {
        // Part of a reply, and the rest never came.
        finish(ModbusOutcome::CrcError, m_rx);
    }
}

void ModbusMaster::onGraceOver()
{
    if (m_state != State::Grace)
        return;
    flushLate();
    m_state = State::Idle;
    scheduleNext();
}

void ModbusMaster::onLineLost()
{
    // A line lost while a scan owns the port is the scan's port, not ours.
    if (m_scanMode)
        return;
    cancelAll(ModbusOutcome::LineLost);
    m_stale.clear();
    emit lineLost();
    if (m_autoReopen)
        m_reopenTimer.start();
}

void ModbusMaster::tryReopen()
{
    // Never under a scan: the port is the scan's until it ends.
    if (m_scanMode)
        return;
    if (!m_transport) {
        m_reopenTimer.stop();
        return;
    }
    if (m_transport->reopen()) {
        m_reopenTimer.stop();
        m_transport->discardInput();
        emit lineReopened();
        scheduleNext();
    }
}

void ModbusMaster::scheduleNext()
{
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    // From the event loop: a listener of finished may submit the next request
    // or close the port, and the line moves on after it has.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_nextScheduled = false;
            startNext();
        },
        Qt::QueuedConnection);
}

void ModbusMaster::startNext()
{
    if (m_state != State::Idle || m_queue.isEmpty())
        return;
    // In scan mode only the scan's probes go; the others keep their turn.
    if (m_scanMode != m_queue.head().probe)
        return;
    // A connection on its way: the requests keep their turn until it is made
    // (or fails, and they end as the line's).
    if (m_transport && !m_transport->isOpen() && m_transport->isConnecting())
        return;
    m_current = m_queue.dequeue();
    if (!m_transport || !m_transport->isOpen()) {
        m_state = State::Awaiting;
        // A port that is being opened again was not closed by its owner: the
        // request ends for the line lost, as those on the line did.
        finish(isReopening() ? ModbusOutcome::LineLost : ModbusOutcome::Cancelled);
        return;
    }
    // Whatever is on hand now came before the request: not its answer.
    if (m_current.probe) {
        m_transport->discardInput();
    } else {
        m_stale.add(m_transport->takeInput());
        flushStale();
    }
    m_idleTimer.stop();
    m_settleTimer.stop();
    m_lateInput = false;
    m_rx.clear();
    m_rxTotal = 0;
    m_frame.clear();
    m_responseMs = -1;
    m_state = State::Awaiting;
    const ModbusFramer &f = m_transport->framer();
    m_current.sent = f.encode(m_current.request, quint16(m_current.id));
    m_current.expectedLength = f.expectedLength(m_current.request);
    m_transport->send(m_current.sent);
    emit requestSent(m_current.id, m_current.sent);
    m_sentAt.start();
    armResponse(timeoutOf(m_current.request));
}

ModbusResult ModbusMaster::resultOf(const Entry &entry, ModbusOutcome outcome) const
{
    ModbusResult r;
    r.id = entry.id;
    r.request = entry.request;
    r.outcome = outcome;
    r.sent = entry.sent;
    r.replyStation = entry.request.station;
    return r;
}

void ModbusMaster::finish(ModbusOutcome outcome, const QByteArray &frame, quint8 code, quint8 station)
{
    disarmResponse();
    m_idleTimer.stop();
    m_settleTimer.stop();
    m_lateInput = false;
    ModbusResult r = resultOf(m_current, outcome);
    r.reply = frame;
    r.exceptionCode = code;
    if (!frame.isEmpty())
        r.replyStation = station;
    if (!frame.isEmpty())
        r.replyPdu = framer().pdu(frame);
    if (outcome == ModbusOutcome::Reply)
        r.registers = replyRegisters(r.replyPdu, r.request);
    r.responseMs = frame.isEmpty() ? -1 : m_responseMs;
    m_rx.clear();
    m_frame.clear();
    const std::chrono::milliseconds grace = graceOf(m_current.request);
    if (outcome == ModbusOutcome::Timeout && grace > std::chrono::milliseconds(0)) {
        m_state = State::Grace;
        m_graceTimer.start(grace);
    } else {
        m_state = State::Idle;
        // A request asked later goes at once on the idle line; only one
        // already waiting needs its turn.
        if (!m_queue.isEmpty())
            scheduleNext();
    }
    const bool probe = m_current.probe;
    if (!probe)
        m_stats.count(r);
    // A completion may ask the next request, which is then the current one.
    deliver(std::move(r), std::exchange(m_current.waiters, {}), probe);
    if (!probe)
        emit statisticsChanged();
}

void ModbusMaster::deliver(ModbusResult result, Waiters waiters, bool probe)
{
    // Nothing ended before it still to go out: out at once, past the outbox.
    if (!m_submitting && m_outbox.isEmpty()) {
        announce(result, waiters, probe);
        return;
    }
    m_outbox.append(Ended{std::move(result), std::move(waiters), probe}); // moved in, not copied
    flushOutbox();
}

void ModbusMaster::announce(const ModbusResult &result, const Waiters &waiters, bool probe)
{
    if (!probe)
        emit finished(result);
    for (const Waiter &w : waiters) {
        if (w.hasContext && !w.context)
            continue;
        w.done(result);
    }
}

void ModbusMaster::flushOutbox()
{
    // Never inside submit (a listener there may even run an event loop):
    // submit schedules what is left once it has returned.
    while (!m_submitting && !m_outbox.isEmpty()) {
        const Ended ended = m_outbox.dequeue();
        announce(ended.result, ended.waiters, ended.probe);
    }
}

void ModbusMaster::scheduleOutbox()
{
    if (m_outboxScheduled)
        return;
    m_outboxScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_outboxScheduled = false;
            flushOutbox();
        },
        Qt::QueuedConnection);
}

void ModbusMaster::flushStale()
{
    if (m_stale.total == 0)
        return;
    const Run run = m_stale;
    m_stale.clear();
    emit inputDiscarded(run.start, run.total);
}

void ModbusMaster::flushLate()
{
    if (m_late.total == 0)
        return;
    const Run run = m_late;
    m_late.clear();
    emit lateInput(run.start, run.total);
}
