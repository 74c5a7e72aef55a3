#include "mbapframer.h"

#include "registerwords.h"

namespace {

// RTU carries station and CRC (3 bytes) where MBAP carries its header (7).
constexpr int kLongerThanRtu = MbapFramer::kHeaderLength - 3;

} // namespace

const MbapFramer &MbapFramer::instance()
{
    static const MbapFramer framer;
    return framer;
}

std::optional<MbapFramer::Header> MbapFramer::header(const QByteArray &bytes, int at)
{
    if (at < 0 || at + kHeaderLength > bytes.size())
        return std::nullopt;
    Header h;
    h.transaction = wordAt(bytes, at);
    h.protocol = wordAt(bytes, at + 2);
    h.length = wordAt(bytes, at + 4);
    h.unit = quint8(bytes.at(at + 6));
    return h;
}

QByteArray MbapFramer::encode(const ModbusRequest &request, quint16 transaction) const
{
    const QByteArray pdu = requestPdu(request);
    QByteArray frame;
    frame.reserve(kHeaderLength + pdu.size());
    appendWord(frame, transaction);
    appendWord(frame, 0);
    appendWord(frame, quint16(1 + pdu.size()));
    frame.append(char(request.station));
    frame.append(pdu);
    return frame;
}

int MbapFramer::expectedLength(const ModbusRequest &request) const
{
    const int rtu = RtuFramer::instance().expectedLength(request);
    return rtu < 0 ? -1 : rtu + kLongerThanRtu;
}

// Walks the frames in input: a whole frame of another transaction or unit is
// passed over (it belongs to an older request); bytes that start no frame
// are passed one at a time, so that a frame after noise is still found.
ModbusFramer::Found MbapFramer::find(const QByteArray &input, const ModbusRequest &request, quint16 transaction) const
{
    int at = 0;
    while (const std::optional<Header> h = header(input, at)) {
        if (!h->valid()) {
            ++at;
            continue;
        }
        const bool whole = at + h->frameLength() <= input.size();
        if (h->transaction == transaction && h->unit == request.station) {
            if (!whole)
                return {};
            return judge(input, at, *h, request);
        }
        at += whole ? h->frameLength() : 1;
    }
    return {};
}

ModbusFramer::Found MbapFramer::judgeWhole(const QByteArray &input, const ModbusRequest &request) const
{
    const std::optional<Header> h = header(input);
    if (!h || !h->valid() || h->frameLength() != input.size() || h->unit != request.station)
        return Found::of(Found::Corrupt, 0, int(input.size()), 0);
    return judge(input, 0, *h, request);
}

ModbusFramer::Found MbapFramer::judge(const QByteArray &input, int at, const Header &h,
                                      const ModbusRequest &request) const
{
    const int length = h.frameLength();
    const QByteArray pdu = input.mid(at + kHeaderLength, h.length - 1);
    const quint8 function = quint8(pdu.at(0));
    if (function == (request.function | 0x80))
        return Found::of(Found::Exception, at, length, h.unit, pdu.size() > 1 ? quint8(pdu.at(1)) : 0);
    if (function != request.function)
        return Found::of(Found::WrongReply, at, length, h.unit);
    const int rtuExpected = RtuFramer::instance().expectedLength(request);
    if (rtuExpected >= 0) {
        // The PDU of a normal reply is the RTU frame less station and CRC;
        // a read's byte count is the reply's own word for its length.
        const int expectedPdu = rtuExpected - 3;
        const bool countAgrees = !request.isRead() || (pdu.size() > 1 && quint8(pdu.at(1)) == pdu.size() - 2);
        if (pdu.size() != expectedPdu || !countAgrees)
            return Found::of(Found::WrongReply, at, length, h.unit);
    }
    return Found::of(Found::Reply, at, length, h.unit);
}

QByteArray MbapFramer::pdu(const QByteArray &frame) const
{
    return frame.size() > kHeaderLength ? frame.mid(kHeaderLength) : QByteArray();
}
