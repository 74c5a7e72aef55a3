/*
 * Runs a chain of probes through one master until one gets a good reply or the tries run out.
 * Control goes from next() through the settle timer to sendProbe(), and the outcome reaches
 * probeEnded(), which finishes or calls next() again. A listener may call stop() from inside a
 * signal, so m_state is read again after tryStarted and tryEnded before the scan goes on.
 */
#include "networkscan.h"

#include "modbusmaster.h"

NetworkScan::NetworkScan(ModbusMaster *master, MoveLine moveLine, QObject *parent)
    : QObject(parent), m_master(master), m_moveLine(std::move(moveLine))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleTime);
    connect(&m_settle, &QTimer::timeout, this, &NetworkScan::sendProbe);
}

QVector<NetworkScan::Try> NetworkScan::triesOf(const QVector<qint32> &rates,
                                               const QVector<cAutoComm::LineMode> &modes)
{
    QVector<Try> tries;
    for (const cAutoComm::LineMode &mode : modes) {
        for (const qint32 rate : rates)
            tries.append({rate, mode});
    }
    return tries;
}

void NetworkScan::start()
{
    // Finished never returns to Idle, so one object serves one scan.
    if (m_state != State::Idle)
        return;
    m_index = -1;
    next();
}

void NetworkScan::stop()
{
    if (m_state == State::Finished)
        return;
    // State and id change before cancelAll(), so probeEnded() drops the cancelled probe's outcome
    // even if it arrives during the call.
    m_state = State::Finished;
    m_settle.stop();
    m_probeId = 0;
    if (m_master)
        m_master->cancelAll(ModbusOutcome::Cancelled);
}

void NetworkScan::next()
{
    if (m_tries.isEmpty()) {
        // Second arrival without tries: the single probe has ended without a good reply.
        if (m_index >= 0)
            return finish(false);
        // The one probe at the server's line; it counts as try 0.
        m_index = 0;
        emit tryStarted(-1);
        if (m_state != State::Finished)
            sendProbe();
        return;
    }
    if (++m_index >= m_tries.size())
        return finish(false);
    emit tryStarted(m_index);
    if (m_state == State::Finished)
        return; // stopped by a listener
    if (m_moveLine && !m_moveLine(m_tries.at(m_index)))
        return finish(false);
    m_state = State::Settling;
    m_settle.start();
}

void NetworkScan::sendProbe()
{
    if (m_state == State::Finished)
        return;
    // The master may have been destroyed while the line settled.
    if (!m_master)
        return finish(false);
    ModbusRequest probe = ModbusRequest::readRegisters(m_station, 0x0000, 5);
    probe.completion = ModbusRequest::Completion::Immediate;
    probe.unlogged = true;
    // Rate 0 gives the minimum wait of 100 ms; at 1200 the 8 bytes give 8 x 45000 / 1200 = 300 ms.
    const qint32 rate = m_tries.isEmpty() ? 0 : m_tries.at(m_index).rate;
    probe.timeout = m_networkDelay + std::chrono::milliseconds(cAutoComm::ProbeWaitMs(kProbeLength, rate));
    m_state = State::ProbeSent;
    m_probeId = m_master->submit(probe, this, [this](const ModbusResult &result) { probeEnded(result); });
}

void NetworkScan::probeEnded(const ModbusResult &result)
{
    if (m_state != State::ProbeSent || result.id != m_probeId)
        return;
    m_probeId = 0;
    const int index = m_tries.isEmpty() ? -1 : m_index;
    emit tryEnded(index, result);
    if (m_state == State::Finished)
        return;
    if (result.ok())
        return finish(true);
    // A lost connection or a closed port ends every try after it too.
    if (result.outcome == ModbusOutcome::LineLost || result.outcome == ModbusOutcome::Cancelled)
        return finish(false);
    next();
}

void NetworkScan::finish(bool found)
{
    m_state = State::Finished;
    m_settle.stop();
    emit finished(found);
}
