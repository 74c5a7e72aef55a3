#include "cautocomm.h"

#include "ccomm.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <limits>

using namespace std::chrono_literals;

namespace {

const char kRateText[] = "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200";

// OpenComm's answers: opened, and the port object has no such rate (the port
// itself may still be fine at the next rate).
constexpr qint32 kOpened = 0;
constexpr qint32 kOpenRateRefused = 3;

} // namespace

cAutoComm::cAutoComm(QObject *parent) : QObject(parent)
{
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
    if (m_oComm)
        disconnect(m_oComm.data(), nullptr, this, nullptr);
    if (m_oTimer)
        disconnect(m_oTimer.data(), nullptr, this, nullptr);
    m_oComm = nullptr;
    m_oTimer = nullptr;
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    detach();
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(kStepInterval);
    }
    m_oComm = oFrmComm;
    m_oTimer = oFrmTimer;
    if (oFrmComm) {
        connect(oFrmComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm);
        connect(oFrmComm, &cComm::OnSend, this, &cAutoComm::oComm_OnSend);
    }
    if (oFrmTimer)
        connect(oFrmTimer, &QTimer::timeout, this, &cAutoComm::oTimer_Timer);
    m_ProbeFrame = arrSendBuff;
    m_ScanState = ScanStates::Attached;
    m_ComPort = 0;
    m_RateIdx = -1;
    m_ModeIdx = 0;
}

void cAutoComm::StartAutoDetect()
{
    m_ScanState = ScanStates::NextStep;
    m_ComPort = 0;
    m_RateIdx = -1;
    m_ModeIdx = 0;
    if (m_oTimer)
        m_oTimer->start();
}

void cAutoComm::StopAutoDetect()
{
    m_ScanState = ScanStates::Stopped;
    if (m_oTimer)
        m_oTimer->stop();
    if (m_oComm)
        m_oComm->CloseComm();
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

void cAutoComm::oComm_OnComm()
{
    // Only input that answers our probe counts. Input announced between tries,
    // or left over from before the scan, is no sign of a module at this port
    // and rate; it is forgotten before the next probe goes out.
    if (m_ScanState != ScanStates::ProbeSent && m_ScanState != ScanStates::Answered)
        return;
    restartTimer(kStepInterval);
    m_ScanState = ScanStates::Answered;
}

void cAutoComm::oComm_OnSend(const QByteArray &SendBytes)
{
    Q_UNUSED(SendBytes);
}

void cAutoComm::restartTimer(std::chrono::milliseconds interval)
{
    if (!m_oTimer)
        return;
    m_oTimer->stop();
    m_oTimer->setInterval(interval);
    m_oTimer->start();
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
    // take its port object or timer, or delete the scanner itself: after
    // each, the step ends unless it still has all three.
    const QPointer<cAutoComm> self(this);
    const auto lost = [&self] { return self.isNull() || !self->goingOn(); };
    m_oTimer->stop();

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
        // have been released, stopped or deleted or its port object gone: the
        // step then ends without touching any of them.
        if (lost())
            return;

        m_oComm->CloseComm();
        QCoreApplication::processEvents();
        if (lost())
            return;
        const qint32 opened = m_oComm->OpenComm(port, rate, mode.StopBit, mode.Parity);
        // Only a port this step opened is the one under test: a port found
        // open was opened by someone else while events ran, at settings of
        // theirs, and an answer there would be credited to this port and rate.
        if (opened == kOpened && m_oComm->PortOpen()) {
            // Whatever the port object still holds is older than this probe.
            m_oComm->DiscardInput();
            m_LateWait = 0ms;
            m_ScanState = ScanStates::ProbeSent;
            m_oComm->SendData(m_ProbeFrame);
            QCoreApplication::processEvents();
            if (lost())
                return;
            // An answer announced while events ran has already set the timer.
            if (m_ScanState == ScanStates::ProbeSent) {
                m_oTimer->setInterval(m_ProbeWait > 0ms ? m_ProbeWait
                                                        : std::chrono::milliseconds(ProbeWaitMs(m_ProbeFrame.size(), rate)));
                m_oTimer->start();
            }
            return;
        }
        emit EndDetect(port, rate, false);
        if (lost())
            return;
        // A refused rate says nothing about the port: try its next rate. A port
        // that does not open at all is left, in every mode.
        if (opened != kOpenRateRefused) {
            m_RateIdx = qint32(m_RateList.size()) - 1;
            m_ModeIdx = qint32(m_LineModes.size()) - 1;
        }
        goToNextStep();
        break;
    }

    case ScanStates::ProbeSent:
        // Bytes have come but the port object has not yet seen the silence that
        // ends them: the answer is still arriving at this port and rate, so wait
        // for it here rather than crediting it to the next rate. A line that
        // never goes quiet ends the try as a time-out once the cap is reached.
        // One poll first: an answer may already wait in the device, unseen by
        // the port object's last poll, and closing the port would lose it.
        m_oComm->pollTick();
        if (lost())
            return;
        if (m_ScanState != ScanStates::ProbeSent)
            break; // that poll announced the answer, and the timer is set for it
        if (!m_oComm->IdleSignalled() && m_LateWait < kLateWaitCap) {
            m_LateWait += kLateCheckInterval;
            m_oTimer->setInterval(kLateCheckInterval);
            m_oTimer->start();
            break;
        }
        m_oComm->CloseComm();
        goToNextStep();
        emit EndDetect(m_ComPort, Baudrate(), false);
        break;

    case ScanStates::Answered:
        m_FoundData = m_oComm->GetData();
        m_ContinueScan = false;
        m_oComm->CloseComm();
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
