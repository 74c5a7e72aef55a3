#include "modbusmaster.h"

#include <QScopedValueRollback>

#include "ccomm.h"
#include "frame.h"

namespace {
// What the master keeps of a request's input: room for a reply after a long
// run of noise; beyond it nothing good can still be found.
constexpr int kMaxReplyInput = 2 * ModbusMaster::kLongRun;
constexpr int kExceptionLength = 5;
constexpr int kReadOverhead = 5; // address, function, byte count, CRC

// A read reply whose byte count is not the data it carries, even under a
// good CRC: the count is the reply's own word for its length.
bool countDisagrees(const QByteArray &frame)
{
    const quint8 function = frame.size() > 2 ? quint8(frame.at(1)) : 0;
    if (function != 0x03 && function != 0x04)
        return false;
    return frame.size() != kReadOverhead + quint8(frame.at(2));
}
} // namespace

void ModbusMaster::Run::add(const QByteArray &bytes)
{
    if (start.size() < kLongRun + 1)
        start.append(bytes.left(kLongRun + 1 - start.size()));
    total += bytes.size();
}

ModbusMaster::ModbusMaster(cComm *comm, QObject *parent) : QObject(parent), m_comm(comm)
{
    qRegisterMetaType<ModbusResult>();
    for (QTimer *t : {&m_responseTimer, &m_idleTimer, &m_graceTimer})
        t->setSingleShot(true);
    // Precise: a coarse timer may fire some milliseconds early.
    for (QTimer *t : {&m_responseTimer, &m_idleTimer, &m_graceTimer, &m_reopenTimer})
        t->setTimerType(Qt::PreciseTimer);
    m_idleTimer.setInterval(kIdleGap);
    m_reopenTimer.setInterval(kReopenInterval);
    connect(&m_responseTimer, &QTimer::timeout, this, &ModbusMaster::onResponseTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &ModbusMaster::onIdle);
    connect(&m_graceTimer, &QTimer::timeout, this, &ModbusMaster::onGraceOver);
    connect(&m_reopenTimer, &QTimer::timeout, this, &ModbusMaster::tryReopen);
    if (m_comm) {
        connect(m_comm, &cComm::DataArrived, this, &ModbusMaster::onDataArrived);
        connect(m_comm, &cComm::LineLost, this, &ModbusMaster::onLineLost);
    }
}

ModbusMaster::~ModbusMaster() = default;

quint64 ModbusMaster::submit(const ModbusRequest &request)
{
    quint64 id = 0;
    {
        const QScopedValueRollback<bool> submitting(m_submitting, true);
        id = enqueue(request);
    }
    // What ended in there goes out from the event loop, once the caller has
    // the id to know it by.
    if (!m_submitting && !m_outbox.isEmpty())
        scheduleOutbox();
    return id;
}

quint64 ModbusMaster::enqueue(const ModbusRequest &request)
{
    if (!request.key.isEmpty()) {
        if (m_state != State::Idle && m_state != State::Grace && m_current.request.key == request.key)
            return m_current.id;
        for (const Entry &e : std::as_const(m_queue)) {
            if (e.request.key == request.key)
                return e.id;
        }
    }
    if (m_queue.size() >= kQueueLimit) {
        ModbusResult refused;
        refused.id = 0; // as submit gives it
        refused.request = request;
        refused.outcome = ModbusOutcome::QueueFull;
        deliver(refused);
        return 0;
    }
    const quint64 id = m_nextId++;
    m_queue.enqueue({id, request});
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
        const Entry e = m_queue.takeAt(i);
        ModbusResult r;
        r.id = e.id;
        r.request = e.request;
        r.outcome = ModbusOutcome::Cancelled;
        m_stats.count(r);
        deliver(r);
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
        ModbusResult r;
        const Entry e = m_queue.dequeue();
        r.id = e.id;
        r.request = e.request;
        r.outcome = outcome;
        m_stats.count(r);
        deliver(r);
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
    const int expected = request.expectedLength > 0 ? request.expectedLength : kLongRun;
    const qint32 rate = m_comm ? m_comm->Baudrate() : 0;
    const qint64 lineMs = rate > 0 ? (qint64(expected) * 10 * 1000 + rate - 1) / rate : 0;
    return timeoutOf(request) + kIdleGap + std::chrono::milliseconds(lineMs);
}

void ModbusMaster::setSuspended(bool suspended)
{
    if (m_suspended == suspended)
        return;
    m_suspended = suspended;
    if (!suspended) {
        // What the scan left behind is no answer to anything of ours.
        if (m_comm)
            m_comm->TakeData();
        scheduleNext();
    }
}

void ModbusMaster::portOpened()
{
    m_reopenTimer.stop();
    if (m_comm)
        m_comm->DiscardInput();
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
    if (m_suspended || !m_comm)
        return;
    const QByteArray bytes = m_comm->TakeData();
    if (bytes.isEmpty())
        return;
    switch (m_state) {
    case State::Awaiting:
        if (m_rx.size() < kMaxReplyInput)
            m_rx.append(bytes.left(kMaxReplyInput - m_rx.size()));
        m_rxTotal += bytes.size();
        m_responseMs = m_sentAt.elapsed();
        m_idleTimer.start();
        if (!findReply() && m_rx.size() >= kMaxReplyInput) {
            // A flood where the reply should be: nothing good can follow it.
            finish(ModbusOutcome::CrcError, m_rx);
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
    const quint8 function = req.function();
    const int expected = req.expectedLength;
    if (expected < 0)
        return false; // the idle gap ends it
    for (int i = 0; i + kExceptionLength <= m_rx.size(); ++i) {
        const quint8 f = quint8(m_rx.at(i + 1));
        int length = 0;
        if (f == (function | 0x80))
            length = kExceptionLength;
        else if (f == function)
            length = expected;
        else
            continue;
        QByteArray frame = m_rx.mid(i, length);
        bool good = frame.size() == length && CheckCRC(frame, length);
        bool wrongLength = false;
        if (good && f == function && countDisagrees(frame)) {
            wrongLength = true;
        } else if (!good && f == function && (function == 0x03 || function == 0x04)) {
            // A read reply that says another byte count than asked.
            const int told = kReadOverhead + quint8(m_rx.at(i + 2));
            if (told != expected && i + told <= m_rx.size()
                && CheckCRC(m_rx.mid(i, told), told)) {
                frame = m_rx.mid(i, told);
                good = true;
                wrongLength = true;
            }
        }
        if (!good)
            continue;

        // Bytes before the frame were noise; bytes after it are stale.
        if (i > 0) {
            m_stale.add(m_rx.left(i));
            flushStale();
        }
        const QByteArray rest = m_rx.mid(i + frame.size());
        const quint8 station = quint8(frame.at(0));
        m_rx.clear();
        if (req.address() != 0 && station != req.address()) {
            finish(ModbusOutcome::WrongStation, frame);
        } else if (wrongLength) {
            finish(ModbusOutcome::WrongReply, frame);
        } else if (length == kExceptionLength && f != function) {
            finish(ModbusOutcome::Exception, frame, quint8(frame.at(2)));
        } else if (req.completion == ModbusRequest::Completion::AfterIdleGap) {
            m_frame = frame;
            m_state = State::Settling;
            m_responseTimer.stop();
            m_idleTimer.start();
        } else {
            finish(ModbusOutcome::Reply, frame);
        }
        if (!rest.isEmpty()) {
            m_stale.add(rest);
            if (m_state == State::Idle)
                m_idleTimer.start();
        }
        return true;
    }
    return false;
}

void ModbusMaster::onIdle()
{
    switch (m_state) {
    case State::Awaiting: {
        const ModbusRequest &req = m_current.request;
        if (req.expectedLength < 0) {
            // A reply of unknown length: the silence ends it.
            const QByteArray frame = m_rx;
            const bool good = frame.size() >= 4 && CheckCRC(frame, int(frame.size()));
            if (!good)
                finish(ModbusOutcome::CrcError, frame);
            else if (req.address() != 0 && quint8(frame.at(0)) != req.address())
                finish(ModbusOutcome::WrongStation, frame);
            else if (quint8(frame.at(1)) == (req.function() | 0x80))
                finish(ModbusOutcome::Exception, frame, frame.size() > 2 ? quint8(frame.at(2)) : 0);
            else if (quint8(frame.at(1)) != req.function())
                finish(ModbusOutcome::WrongReply, frame);
            else
                finish(ModbusOutcome::Reply, frame);
        } else if (m_rx.size() >= req.expectedLength) {
            // As much as a reply and then quiet, but no good frame in it.
            finish(ModbusOutcome::CrcError, m_rx);
        }
        // Less than a reply: the rest may still come within the time-out.
        break;
    }
    case State::Settling:
        if (m_stale.total > 0)
            flushStale();
        finish(ModbusOutcome::Reply, m_frame);
        break;
    case State::Idle:
        flushStale();
        break;
    case State::Grace:
        break;
    }
}

void ModbusMaster::onResponseTimeout()
{
    if (m_state != State::Awaiting)
        return;
    // On a busy machine this timer can run before the port's notifier: a
    // reply that the device already holds came in time.
    if (m_comm && !m_suspended) {
        const quint64 id = m_current.id;
        m_comm->TakeInInput();
        if (m_state != State::Awaiting || m_current.id != id)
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
    if (m_suspended)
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
    if (m_suspended)
        return;
    if (!m_comm) {
        m_reopenTimer.stop();
        return;
    }
    if (m_comm->PortOpen() || m_comm->ReopenComm() == 0) {
        m_reopenTimer.stop();
        m_comm->DiscardInput();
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
    if (m_suspended || m_state != State::Idle || m_queue.isEmpty())
        return;
    m_current = m_queue.dequeue();
    if (!m_comm || !m_comm->PortOpen()) {
        m_state = State::Awaiting;
        // A port that is being opened again was not closed by its owner: the
        // request ends for the line lost, as those on the line did.
        finish(isReopening() ? ModbusOutcome::LineLost : ModbusOutcome::Cancelled);
        return;
    }
    // Whatever is on hand now came before the request: not its answer.
    m_stale.add(m_comm->TakeData());
    flushStale();
    m_idleTimer.stop();
    m_rx.clear();
    m_rxTotal = 0;
    m_frame.clear();
    m_responseMs = -1;
    m_state = State::Awaiting;
    m_comm->SendData(m_current.request.frame);
    emit requestSent(m_current.id, m_current.request.frame);
    m_sentAt.start();
    m_responseTimer.start(timeoutOf(m_current.request));
}

void ModbusMaster::finish(ModbusOutcome outcome, const QByteArray &frame, quint8 code)
{
    m_responseTimer.stop();
    m_idleTimer.stop();
    ModbusResult r;
    r.id = m_current.id;
    r.request = m_current.request;
    r.outcome = outcome;
    r.reply = frame;
    r.exceptionCode = code;
    r.responseMs = frame.isEmpty() ? -1 : m_responseMs;
    m_rx.clear();
    m_frame.clear();
    const std::chrono::milliseconds grace = graceOf(m_current.request);
    if (outcome == ModbusOutcome::Timeout && grace > std::chrono::milliseconds(0)) {
        m_state = State::Grace;
        m_graceTimer.start(grace);
    } else {
        m_state = State::Idle;
        scheduleNext();
    }
    m_stats.count(r);
    deliver(r);
    emit statisticsChanged();
}

void ModbusMaster::deliver(const ModbusResult &result)
{
    m_outbox.enqueue(result);
    flushOutbox();
}

void ModbusMaster::flushOutbox()
{
    // Never inside submit (a listener there may even run an event loop):
    // submit schedules what is left once it has returned.
    while (!m_submitting && !m_outbox.isEmpty())
        emit finished(m_outbox.dequeue());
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
