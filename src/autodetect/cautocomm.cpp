#include "cautocomm.h"

#include "modbusmaster.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <limits>

using namespace std::chrono_literals;

namespace {

const char kRateText[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

} // namespace

cAutoComm::cAutoComm(QObject *parent) : QObject(parent)
{
    m_oTimer.setObjectName(QStringLiteral("scanStep"));
    m_oTimer.setTimerType(Qt::PreciseTimer);
    m_oTimer.setSingleShot(false);
    m_oTimer.setInterval(kStepInterval);
    connect(&m_oTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer);
    setRates({});
}

void cAutoComm::setRates(const QVector<qint32> &rates)
{
    if (!rates.isEmpty()) {
        m_RateList = rates;
        return;
    }
    const QStringList pieces = QString::fromLatin1(kRateText).split(QLatin1Char(','));
    m_RateList.clear();
    m_RateList.reserve(pieces.size());
    for (const QString &piece : pieces)
        m_RateList.append(piece.toInt());
}

void cAutoComm::setPorts(qint32 first, qint32 last)
{
    m_FirstPort = first;
    m_LastPort = last;
}

cAutoComm::~cAutoComm()
{
    detach();
}

void cAutoComm::detach()
{
    m_oTimer.stop();
    m_ProbeId = 0;
    ModbusMaster *master = m_master.data();
    m_master = nullptr;
    // Its probe, if one is out, ends as Cancelled and is no longer ours.
    if (master)
        master->setScanMode(false);
}

void cAutoComm::InitComm(ModbusMaster *master, const QByteArray &arrSendBuff)
{
    detach();
    m_oTimer.setInterval(kStepInterval);
    m_ProbeFrame = arrSendBuff;
    m_Probe = ModbusRequest::fromRtuFrame(arrSendBuff).value_or(ModbusRequest::other(0, 0, QByteArray()));
    m_Probe.completion = ModbusRequest::Completion::AnyInput;
    m_Probe.settle = kStepInterval;
    m_Probe.grace = 0ms;
    // The window logs the scan's tries itself.
    m_Probe.unlogged = true;
    m_ScanState = ScanStates::Attached;
    m_ComPort = 0;
    m_RateIdx = -1;
    m_ModeIdx = 0;
    m_master = master;
    if (master) {
        master->setScanMode(true);
        master->closeLine();
    }
}

void cAutoComm::StartAutoDetect()
{
    m_ScanState = ScanStates::NextStep;
    m_ComPort = 0;
    m_RateIdx = -1;
    m_ModeIdx = 0;
    if (attached())
        m_oTimer.start();
}

void cAutoComm::RunAutoDetect(std::chrono::milliseconds check, const std::function<bool()> &stop)
{
    QEventLoop loop;
    connect(this, &cAutoComm::AllOK, &loop, &QEventLoop::quit);
    QTimer watch;
    connect(&watch, &QTimer::timeout, &loop, [&] {
        if (stop && stop()) {
            StopAutoDetect();
            loop.quit();
        }
    });
    watch.start(check);
    StartAutoDetect();
    loop.exec();
    StopAutoDetect();
    InitComm(nullptr, QByteArray());
}

void cAutoComm::StopAutoDetect()
{
    m_ScanState = ScanStates::Stopped;
    m_oTimer.stop();
    m_ProbeId = 0;
    if (m_master)
        m_master->closeLine();
}

void cAutoComm::setLineModes(const QVector<LineMode> &modes)
{
    m_LineModes = modes.isEmpty() ? QVector<LineMode>{LineMode{}} : modes;
    m_ModeIdx = 0;
}

QVector<cAutoComm::LineMode> cAutoComm::allLineModes()
{
    constexpr qint32 kNone = 0, kOdd = 1, kEven = 2;
    QVector<LineMode> modes;
    for (qint32 parity : {kNone, kEven, kOdd}) {
        for (qint32 stopBit : {0, 1})
            modes.append({stopBit, parity});
    }
    return modes;
}

qint32 cAutoComm::Baudrate() const
{
    if (m_RateIdx < 0 || m_RateIdx >= m_RateList.size())
        return 0;
    return m_RateList.at(m_RateIdx);
}

qint32 cAutoComm::ProbeWaitMs(qsizetype frameLen, qint32 rate)
{
    const qint64 floorMs = kMinWait.count();
    if (rate <= 0 || frameLen <= 0)
        return qint32(floorMs);
    // (n x 10) / rate x 4.5 x 1000 ms is n x 45000 / rate: kept as a fraction
    // so that the rounding (to the nearest, halves to the even neighbour) is
    // exact rather than at the mercy of binary fractions.
    const qint64 num = qint64(frameLen) * 45000;
    qint64 q = num / rate;
    const qint64 twiceRest = 2 * (num % rate);
    if (twiceRest > rate || (twiceRest == rate && (q & 1)))
        ++q;
    return qint32(qBound(floorMs, q, qint64(std::numeric_limits<qint32>::max())));
}

void cAutoComm::sendProbe(qint32 rate)
{
    ModbusRequest probe = m_Probe;
    probe.timeout = m_ProbeWait > 0ms ? m_ProbeWait : std::chrono::milliseconds(ProbeWaitMs(m_ProbeFrame.size(), rate));
    m_ScanState = ScanStates::ProbeSent;
    // The outcome comes from the event loop, once submitProbe has returned.
    m_ProbeId = m_master->submitProbe(probe, this, [this](const ModbusResult &r) { probeEnded(r); });
    // Refused (the master out of scan mode): the try ends at the next tick.
    if (m_ProbeId == 0)
        restartTimer(0ms);
}

void cAutoComm::probeEnded(const ModbusResult &result)
{
    // Only the answer to the probe on the line counts: one cancelled when the
    // scan closed its line, or ended after the scanner let go, is no answer.
    if (m_ProbeId == 0 || result.id != m_ProbeId || m_ScanState != ScanStates::ProbeSent || !attached())
        return;
    m_ProbeId = 0;
    if (result.outcome != ModbusOutcome::Timeout && !result.reply.isEmpty()) {
        m_FoundData = result.reply;
        m_ScanState = ScanStates::Answered;
    }
    // The try ends at the next tick, outside the master's own handling.
    restartTimer(0ms);
}

void cAutoComm::restartTimer(std::chrono::milliseconds interval)
{
    m_oTimer.stop();
    m_oTimer.setInterval(interval);
    m_oTimer.start();
}

void cAutoComm::goToNextStep()
{
    restartTimer(kNextStepDelay);
    m_ScanState = ScanStates::NextStep;
}

void cAutoComm::oTimer_Timer()
{
    if (!attached())
        return;
    // Events that run in the middle of the step may release the scanner,
    // take its master or delete the scanner itself: after each, the step
    // ends unless it still has both.
    const QPointer<cAutoComm> self(this);
    const auto lost = [&self] { return self.isNull() || !self->goingOn(); };
    m_oTimer.stop();

    switch (m_ScanState) {
    case ScanStates::Attached:
        break;

    case ScanStates::NextStep: {
        if (m_RateIdx == m_RateList.size() - 1 || m_ComPort == 0) {
            m_RateIdx = -1;
            if (m_ComPort != 0 && m_ModeIdx + 1 < m_LineModes.size()) {
                ++m_ModeIdx; // the same port's rates again, framed otherwise
            } else {
                m_ModeIdx = 0;
                m_ComPort = m_ComPort == 0 ? m_FirstPort : m_ComPort + 1;
                if (m_ComPort > m_LastPort) {
                    emit AllOK();
                    return; // the window may release the scanner here
                }
            }
        }
        ++m_RateIdx;
        const qint32 port = m_ComPort;
        const qint32 rate = Baudrate();
        const LineMode mode = lineMode();
        emit StartDetect(port, rate);
        // From here on, after a listener or events have run, the scanner may
        // have been released, stopped or deleted or its master gone: the
        // step then ends without touching any of them.
        if (lost())
            return;

        m_master->closeLine();
        QCoreApplication::processEvents();
        if (lost())
            return;
        const ModbusTransport::OpenResult opened = m_master->openAt({port, rate, mode.StopBit, mode.Parity});
        // Only a port this step opened is the one under test: a port found
        // open was opened by someone else while events ran, at settings of
        // theirs, and an answer there would be credited to this port and rate.
        if (opened == ModbusTransport::OpenResult::Opened) {
            // The master forgets what the port held from before this probe.
            sendProbe(rate);
            QCoreApplication::processEvents();
            return;
        }
        emit EndDetect(port, rate, false);
        if (lost())
            return;
        // A refused rate says nothing about the port: try its next rate. A port
        // that does not open at all is left, in every mode.
        if (opened != ModbusTransport::OpenResult::RateRefused) {
            m_RateIdx = qint32(m_RateList.size()) - 1;
            m_ModeIdx = qint32(m_LineModes.size()) - 1;
        }
        goToNextStep();
        break;
    }

    case ScanStates::ProbeSent:
        // The probe is still out: its outcome brings the next tick.
        if (m_ProbeId != 0)
            break;
        // Nothing came, or what came never ended within the master's cap.
        m_master->closeLine();
        goToNextStep();
        emit EndDetect(m_ComPort, Baudrate(), false);
        break;

    case ScanStates::Answered:
        m_ContinueScan = false;
        m_master->closeLine();
        emit RecvData(m_FoundData, m_ContinueScan);
        if (lost())
            return;
        emit EndDetect(m_ComPort, Baudrate(), true);
        if (lost())
            return;
        if (!m_ContinueScan) {
            emit AllOK();
            return; // the window may release the scanner here
        }
        goToNextStep();
        break;

    case ScanStates::Stopped:
        break;
    }
}
