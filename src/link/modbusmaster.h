#pragma once

#include "linkstatistics.h"
#include "modbusframer.h"
#include "modbusrequest.h"
#include "modbustransport.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>

#include <chrono>
#include <functional>

class cComm;

// The transaction layer between its users (the window, the reading tools,
// the command line) and a transport: one request on the line at a time, in
// the order asked, each ending in exactly one outcome. Requests and results
// are in registers; the transport's framer puts them in bytes and finds the
// replies.
//
// Input is taken from the port object as it arrives. Input while no request
// awaits its reply, and input left over when a request goes out, is stale: it
// is reported (inputDiscarded) and dropped. A reply is found by the length
// its function implies and a good CRC; the idle gap ends a reply of unknown
// length. After a time-out the line gets one more time-out of grace (and the
// reply's own time on the line) before the next request, and a reply in it is
// reported as late, never as an answer. Every byte that came from the line is reported once: as a reply,
// as a rejected reply, as stale or as late input.
//
// Each request's outcome goes to the completion given with it; finished
// reports every outcome to those that watch the line (the monitor, the
// statistics), just before the completion runs. Outcomes come in the order
// the requests ended, and never while submit() runs: one that ends there
// (refused, or cancelled on a closed port) comes from the event loop after
// submit has returned.
class ModbusMaster : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,      // nothing on the line; the next request may go
        Awaiting,  // a request is out, its reply awaited
        Settling,  // the reply is in; handed on once the line has been quiet
        Grace,     // after a time-out: a late reply may still come
    };
    Q_ENUM(State)

    static constexpr int kQueueLimit = 32;
    static constexpr std::chrono::milliseconds kDefaultTimeout{1000};
    static constexpr std::chrono::milliseconds kIdleGap{100};
    static constexpr std::chrono::milliseconds kReopenInterval{500};
    // An AnyInput request whose input is still arriving at its time-out
    // waits this much more for its end before it ends as a time-out.
    static constexpr std::chrono::milliseconds kLateInputCap{1000};
    // What an AnyInput reply keeps: as much as the port object gathers.
    static constexpr int kMaxAnyInput = 20480;
    // A run of input longer than this is reported by its first kShownOfLongRun
    // bytes and its length.
    static constexpr int kLongRun = 256;
    static constexpr int kShownOfLongRun = 64;

    using Completion = std::function<void(const ModbusResult &result)>;

    // RTU on the serial port comm, through a transport of the master's own.
    // comm is not owned; it must outlive the master or be destroyed with it.
    explicit ModbusMaster(cComm *comm, QObject *parent = nullptr);
    // transport is not owned.
    explicit ModbusMaster(ModbusTransport *transport, QObject *parent = nullptr);
    ~ModbusMaster() override;

    // Queues the request. done, when given, gets its outcome once, from the
    // event loop, unless context (when given) is gone by then; also when it is
    // refused or cancelled. Gives its id, the id of the same request already
    // waiting (same key: done then is added to that request's), or 0 when
    // refused for a full queue (QueueFull, with id 0). On a closed port the
    // request ends as Cancelled. Either outcome comes after this returns.
    quint64 submit(const ModbusRequest &request, const QObject *context = nullptr, Completion done = {});
    // Takes a request that still waits its turn off the queue: it ends as
    // Cancelled, before this returns (from a listener inside submit: once
    // submit has returned). False when it is on the line already or over.
    bool withdraw(quint64 id);
    // Ends the request on the line and every waiting one as outcome
    // (Cancelled or LineLost), in order, before this returns (from a listener
    // inside submit: once submit has returned).
    void cancelAll(ModbusOutcome outcome = ModbusOutcome::Cancelled);

    void setResponseTimeout(std::chrono::milliseconds timeout);
    std::chrono::milliseconds responseTimeout() const { return m_timeout; }
    // The time-out and grace a request gets: its own, or the master's.
    std::chrono::milliseconds timeoutOf(const ModbusRequest &request) const;
    std::chrono::milliseconds graceOf(const ModbusRequest &request) const;

    // Scan mode: a port scan has the line. It opens the line at each of its
    // settings (openAt) and sends its probes (submitProbe); requests of
    // others keep their turn until it ends. A line lost is the scan's: no
    // lineLost, no reopening. Probes go to their completion alone (not to
    // finished, not into the statistics), and input between them is no
    // answer to anything: it is dropped unreported, as the scan opens the
    // line afresh for each try. The owner ends what it had going
    // (portClosing) before it starts a scan. Leaving, a probe still on the
    // line or waiting ends as Cancelled.
    void setScanMode(bool on);
    bool inScanMode() const { return m_scanMode; }
    // For the scan: closes the line (its probe ends as Cancelled), and
    // opens it at settings; input from before is forgotten.
    void closeLine();
    ModbusTransport::OpenResult openAt(const ModbusTransport::LineSettings &settings);
    // In scan mode only, a probe goes before every other request; as submit
    // otherwise. Out of scan mode it ends as Cancelled.
    quint64 submitProbe(const ModbusRequest &request, const QObject *context, Completion done);

    // After the device went away, opens the port again with the same settings
    // every kReopenInterval until it comes back.
    void setAutoReopen(bool on) { m_autoReopen = on; }
    bool autoReopens() const { return m_autoReopen; }
    // True while the lost line is being tried again.
    bool isReopening() const { return m_reopenTimer.isActive(); }
    // The port was opened by its owner: input from before is not this line's.
    void portOpened();
    // The owner closes the port: waiting requests end as Cancelled and no
    // reopening is tried.
    void portClosing();

    State state() const { return m_state; }
    // The request on the line, or the last one there; requestSent's listeners
    // find it here.
    const ModbusRequest &current() const { return m_current.request; }
    ModbusTransport *transport() const { return m_transport; }
    // Sends through another transport from now on (not owned): the requests
    // on the line and waiting end as Cancelled first, and nothing the old one
    // brings counts any more. Those who hold the master keep it.
    void setTransport(ModbusTransport *transport);
    // The request on the line (sent, its outcome still to come); nullptr
    // while none is.
    const ModbusRequest *requestOnLine() const
    {
        return m_state == State::Awaiting || m_state == State::Settling ? &m_current.request : nullptr;
    }
    // While a request is on the line and nothing but input or one of the
    // master's own timers can move it on (nothing of its own waits for the
    // event loop): the time until the first of those timers is due. Negative
    // otherwise. A caller that waits on the device itself for this long, and
    // then lets the event loop run, misses nothing of the master's.
    std::chrono::milliseconds replyWaitLeft() const;
    int waiting() const { return int(m_queue.size()); }
    bool isBusy() const { return m_state != State::Idle || !m_queue.isEmpty(); }
    const LinkStatistics &statistics() const { return m_stats; }
    void resetStatistics();

    // The hex text of a run of bytes as the monitor shows it: the whole run,
    // or for a long one its start and its length in lengthText's words (%1
    // the length). The words given here are the command line's; the window
    // gives its own, in its language.
    static QString runText(const QByteArray &start, qint64 total,
                           const QString &lengthText = QStringLiteral(" ... (%1 bytes in all)"));

signals:
    // The bytes of the request as they went on the line.
    void requestSent(quint64 id, const QByteArray &frame);
    // Exactly once per request asked, for those that watch the line; the
    // asker's own completion follows it.
    void finished(const ModbusResult &result);
    // Stale input dropped: its first bytes (all of a short run) and its length.
    void inputDiscarded(const QByteArray &start, qint64 total);
    // A reply that came in the grace after a time-out.
    void lateInput(const QByteArray &start, qint64 total);
    void lineLost();
    void lineReopened();
    void statisticsChanged();

private:
    struct Waiter {
        QPointer<const QObject> context;
        bool hasContext = false;
        Completion done;
    };
    using Waiters = QVector<Waiter>;
    struct Entry {
        quint64 id = 0;
        ModbusRequest request;
        Waiters waiters;
        QByteArray sent;
        int expectedLength = -1;
        bool probe = false; // a scan's, sent in scan mode only
    };
    struct Ended {
        ModbusResult result;
        Waiters waiters;
        bool probe = false;
    };
    // A run of input kept for its report.
    struct Run {
        QByteArray start;
        qint64 total = 0;
        void add(const QByteArray &bytes);
        void clear() { start.clear(); total = 0; }
    };

    void onDataArrived();
    void onLineLost();
    void onResponseTimeout();
    // The response time-out of the request on the line starts, or is over.
    void armResponse(std::chrono::milliseconds timeout);
    void disarmResponse();
    void onIdle();
    void onGraceOver();
    void onInputEnded();
    // An AnyInput reply's input has ended: it settles, or is handed on.
    void anyInputQuiet();
    void onSettleOver();
    void cancelProbes();
    bool anyInput() const { return m_current.request.completion == ModbusRequest::Completion::AnyInput; }
    void tryReopen();
    quint64 enqueue(const ModbusRequest &request, Waiter waiter);
    void startNext();
    void scheduleNext();
    bool findReply();
    void finish(ModbusOutcome outcome, const QByteArray &frame = QByteArray(), quint8 code = 0,
                quint8 station = 0);
    // Ends the request as what the framer found in frame says.
    void finishFound(const ModbusFramer::Found &found, const QByteArray &frame);
    ModbusResult resultOf(const Entry &entry, ModbusOutcome outcome) const;
    // Every outcome goes out through here, in the order the requests ended.
    void deliver(ModbusResult result, Waiters waiters, bool probe = false);
    const ModbusFramer &framer() const;
    void flushOutbox();
    // One outcome out: to those that watch the line, then to its waiters.
    void announce(const ModbusResult &result, const Waiters &waiters, bool probe);
    void scheduleOutbox();
    void flushStale();
    void flushLate();

    QPointer<ModbusTransport> m_transport;
    QQueue<Entry> m_queue;
    Entry m_current{};
    State m_state = State::Idle;
    bool m_scanMode = false;
    // An AnyInput reply past its time-out, waiting for its input's end.
    bool m_lateInput = false;
    bool m_autoReopen = false;
    quint64 m_nextId = 1;
    std::chrono::milliseconds m_timeout = kDefaultTimeout;

    QByteArray m_rx;      // what came for the request on the line (bounded)
    qint64 m_rxTotal = 0; // all of it, kept or not
    QByteArray m_frame;   // the reply found, while settling
    qint64 m_responseMs = -1;
    Run m_stale;
    Run m_late;

    QElapsedTimer m_sentAt;
    QTimer m_responseTimer; // wakes no later than m_responseDue
    QDeadlineTimer m_responseDue{QDeadlineTimer::Forever};
    QDeadlineTimer m_responseWake{QDeadlineTimer::Forever}; // when the timer runs out
    QTimer m_idleTimer;
    QTimer m_graceTimer;
    QTimer m_reopenTimer;
    QTimer m_settleTimer;
    bool m_nextScheduled = false;
    bool m_cancelling = false;
    bool m_submitting = false;
    QQueue<Ended> m_outbox; // ended, their outcome still to go out
    bool m_outboxScheduled = false;
    LinkStatistics m_stats;
};
