/*
 * Cuts the TCP input into MBAP frames and hands on only those that answer the request sent last.
 * send notes the transaction and unit to expect; streamInput gathers a header in m_header, then
 * counts the body down in m_bodyLeft, so a frame may arrive split at any byte. Other frames are
 * counted as dropped and emitted through staleFrame. streamClosed clears this state, so the next
 * connection starts at a frame boundary.
 */
#include "modbustcptransport.h"

ModbusTcpTransport::ModbusTcpTransport(const NetworkAddress &address, QObject *parent)
    : TcpStreamTransport(address, parent)
{
}

const ModbusFramer &ModbusTcpTransport::framer() const
{
    return MbapFramer::instance();
}

void ModbusTcpTransport::send(const QByteArray &bytes)
{
    if (const std::optional<MbapFramer::Header> h = MbapFramer::header(bytes)) {
        m_transaction = h->transaction;
        m_unit = h->unit;
        m_expecting = true;
        // The rest of a frame under way came for the request before.
        if (m_bodyLeft > 0 && m_keeping) {
            // m_bodyLeft stays, so the remaining bytes are still counted off and the next header
            // is found. The staleFrame that follows holds only this remainder.
            m_keeping = false;
            m_stale.clear();
        }
    }
    TcpStreamTransport::send(bytes);
}

void ModbusTcpTransport::streamInput(const QByteArray &bytes)
{
    QByteArray kept;
    int at = 0;
    const int size = int(bytes.size());
    while (at < size) {
        if (m_bodyLeft > 0) {
            const int take = std::min(m_bodyLeft, size - at);
            if (m_keeping) {
                kept.append(bytes.constData() + at, take);
            } else {
                m_stale.append(bytes.constData() + at, take);
                countDropped(take);
            }
            m_bodyLeft -= take;
            at += take;
            if (m_bodyLeft == 0 && !m_keeping) {
                ++m_staleFrames;
                emit staleFrame(std::exchange(m_stale, QByteArray()));
            }
            continue;
        }
        const int take = std::min(int(MbapFramer::kHeaderLength - m_header.size()), size - at);
        m_header.append(bytes.constData() + at, take);
        at += take;
        if (m_header.size() < MbapFramer::kHeaderLength)
            break;
        const MbapFramer::Header h = *MbapFramer::header(m_header);
        if (!h.valid()) {
            // Frames completed before the bad header are still handed on.
            keepInput(kept);
            // The header may hold bytes of an earlier call; at is already past this call's share,
            // so none is counted twice.
            countDropped(m_header.size() + size - at);
            m_header.clear();
            const QString reason =
                h.protocol != 0
                    ? tr("网关发来协议号 %1 的报文头 (应为 0), 连接的输入已丢弃, 重新连接").arg(h.protocol)
                    : tr("网关发来长度 %1 的报文头 (应为 %2~%3), 连接的输入已丢弃, 重新连接")
                          .arg(h.length)
                          .arg(MbapFramer::kMinLengthField)
                          .arg(MbapFramer::kMaxLengthField);
            dropConnection(reason);
            return;
        }
        m_keeping = m_expecting && h.transaction == m_transaction && h.unit == m_unit;
        // The length field includes the unit id, already read with the header: 6 leaves 5. valid()
        // demands at least 2, so a body is never empty.
        m_bodyLeft = h.length - 1;
        if (m_keeping) {
            kept.append(m_header);
        } else {
            m_stale = m_header;
            countDropped(m_header.size());
        }
        m_header.clear();
    }
    // May end in the middle of a frame; the rest follows with later input.
    keepInput(kept);
}

void ModbusTcpTransport::streamClosed()
{
    m_header.clear();
    m_bodyLeft = 0;
    m_keeping = false;
    m_stale.clear();
    m_expecting = false;
}
