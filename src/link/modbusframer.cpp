/*
 * Builds Modbus RTU requests and finds their replies in the bytes that come back. A request's PDU
 * is wrapped in station and CRC for sending; the search tries one offset after another until a
 * frame that passes its CRC fits the request. Where the reply's length can't be foretold,
 * expectedLength gives -1 and judgeWhole classifies the complete input instead. Once the wrapping
 * is stripped from a frame, replyRegisters reads the words from its PDU. The framer holds no
 * state, so one shared instance can serve several callers.
 */
#include "modbusframer.h"

#include "frame.h"
#include "registerwords.h"

namespace {
// Station, function with its top bit set, exception code and two CRC bytes.
constexpr int kExceptionLength = 5;
constexpr int kReadOverhead = 5; // station, function, byte count, CRC
constexpr int kWriteEchoLength = 8;

// A read reply whose byte count is not the data it carries, even under a
// good CRC: the count is the reply's own word for its length.
bool countDisagrees(const QByteArray &frame)
{
    // A frame too short to hold a byte count gets function 0, which is not a read and so never
    // disagrees.
    const quint8 function = frame.size() > 2 ? quint8(frame.at(1)) : 0;
    if (function != ModbusRequest::kReadHolding && function != ModbusRequest::kReadInput)
        return false;
    // A reply with two registers has 5 + 4 = 9 bytes; nine bytes with a count of 6 disagree, as 5
    // + 6 = 11.
    return frame.size() != kReadOverhead + quint8(frame.at(2));
}

} // namespace

namespace {

// The most a request's PDU takes: room reserved once for it.
qsizetype pduRoom(const ModbusRequest &request)
{
    // The 6 covers the longest fixed part, that of a multiple write: function, first register,
    // register count and byte count (1 + 2 + 2 + 1).
    return 6 + 2 * request.values.size() + request.data.size();
}

void appendRequestPdu(QByteArray &pdu, const ModbusRequest &request)
{
    pdu.append(char(request.function));
    // Data given is sent as it is, whatever the function.
    if (!request.data.isEmpty()) {
        // The data stands in for first, count and values, which are then not sent.
        pdu.append(request.data);
        return;
    }
    switch (request.function) {
    case ModbusRequest::kReadHolding:
    case ModbusRequest::kReadInput:
        appendWord(pdu, request.first);
        appendWord(pdu, request.count);
        break;
    case ModbusRequest::kWriteSingle:
        appendWord(pdu, request.first);
        // value(0) gives 0 for an empty list, where at(0) would be out of range.
        appendWord(pdu, request.values.value(0));
        break;
    case ModbusRequest::kWriteMultiple:
        appendWord(pdu, request.first);
        appendWord(pdu, quint16(request.values.size()));
        // The byte count is a single byte: 3 registers give 6, and it can hold the count for at
        // most 127.
        pdu.append(char(quint8(request.values.size() * 2)));
        for (quint16 v : request.values)
            appendWord(pdu, v);
        break;
    default:
        pdu.append(request.data);
        break;
    }
}

} // namespace

QByteArray requestPdu(const ModbusRequest &request)
{
    QByteArray pdu;
    pdu.reserve(pduRoom(request));
    appendRequestPdu(pdu, request);
    return pdu;
}

QVector<quint16> replyRegisters(const QByteArray &pdu, const ModbusRequest &request)
{
    QVector<quint16> words;
    // An exception reply carries the function with 0x80 added, so it gives no registers here.
    if (pdu.isEmpty() || quint8(pdu.at(0)) != request.function)
        return words;
    if (request.isRead() && pdu.size() >= 2) {
        // As many as the byte count announces and the PDU carries.
        const int count = std::min(int(quint8(pdu.at(1))), int(pdu.size()) - 2) / 2;
        // With a byte count of 4, a PDU of 6 bytes gives min(4, 4) / 2 = 2 words; one cut to 5
        // bytes gives min(4, 3) / 2 = 1, so no read goes past the end.
        words.resize(count);
        for (int i = 0; i < count; ++i)
            words[i] = wordAt(pdu, 2 + 2 * i);
    } else if (request.function == ModbusRequest::kWriteSingle && pdu.size() >= 5) {
        words.append(wordAt(pdu, 3));
    }
    return words;
}

const RtuFramer &RtuFramer::instance()
{
    static const RtuFramer framer;
    return framer;
}

QByteArray RtuFramer::encode(const ModbusRequest &request, quint16) const
{
    // One buffer, sized once: station, PDU, CRC.
    QByteArray frame;
    // The 3 is the station and the two CRC bytes.
    frame.reserve(pduRoom(request) + 3);
    frame.append(char(request.station));
    appendRequestPdu(frame, request);
    quint8 crcL = 0;
    quint8 crcH = 0;
    // The CRC covers station and PDU, so it is taken before its own bytes are appended.
    GetCRC(frame, int(frame.size()), crcL, crcH);
    frame.append(char(crcL));
    frame.append(char(crcH));
    return frame;
}

int RtuFramer::expectedLength(const ModbusRequest &request) const
{
    switch (request.function) {
    case ModbusRequest::kReadHolding:
    case ModbusRequest::kReadInput:
        // Ten registers make 5 + 20 = 25 bytes. With raw data, count is not what was sent, so no
        // length is foretold.
        return request.data.isEmpty() ? kReadOverhead + 2 * request.count : -1;
    case 0x05:
    case ModbusRequest::kWriteSingle:
    case 0x0F:
    case ModbusRequest::kWriteMultiple:
        return kWriteEchoLength;
    default:
        return -1;
    }
}

// The reply at the start of the input, or after noise that came before it.
ModbusFramer::Found RtuFramer::find(const QByteArray &input, const ModbusRequest &request, quint16) const
{
    const quint8 function = request.function;
    const int expected = expectedLength(request);
    if (expected < 0)
        return {};
    const bool isRead = request.isRead();
    // Five bytes must remain, the shortest frame looked for, which also keeps the reads at i + 1
    // and i + 2 inside the input.
    for (int i = 0; i + kExceptionLength <= input.size(); ++i) {
        const quint8 f = quint8(input.at(i + 1));
        int length = 0;
        if (f == (function | 0x80))
            length = kExceptionLength;
        else if (f == function)
            length = expected;
        else
            continue;
        // Looked at in place: no copy of the input for each place tried.
        const auto at = [&input, i](int n) { return QByteArray::fromRawData(input.constData() + i, n); };
        // The bounds test must come first, since the view does not check that its bytes lie within
        // the input.
        bool good = i + length <= input.size() && CheckCRC(at(length), length);
        bool wrongLength = false;
        if (good && f == function && countDisagrees(at(length))) {
            wrongLength = true;
        } else if (!good && f == function && isRead) {
            // A read reply that says another byte count than asked.
            const int told = kReadOverhead + quint8(input.at(i + 2));
            // If two registers were asked, 9 bytes are expected; a reply announcing 2 data bytes
            // is tried as 7, and only a good CRC there makes it a frame of the wrong length.
            if (told != expected && i + told <= input.size() && CheckCRC(at(told), told)) {
                length = told;
                good = true;
                wrongLength = true;
            }
        }
        // A noise byte can look like the function code, so a failed check only moves the search on
        // by one byte.
        if (!good)
            continue;
        const quint8 station = quint8(input.at(i));
        // Station 0 in the request accepts a reply from any station. This test precedes the
        // length's, so a foreign frame of the wrong length is reported as WrongStation.
        if (request.station != 0 && station != request.station)
            return Found::of(Found::WrongStation, i, length, station);
        if (wrongLength)
            return Found::of(Found::WrongReply, i, length, station);
        // Length alone does not tell an exception: a normal reply to a read of zero registers has
        // five bytes too.
        if (length == kExceptionLength && f != function)
            return Found::of(Found::Exception, i, length, station, quint8(input.at(i + 2)));
        return Found::of(Found::Reply, i, length, station);
    }
    return {};
}

ModbusFramer::Found RtuFramer::judgeWhole(const QByteArray &input, const ModbusRequest &request) const
{
    const int length = int(input.size());
    // Station, function and CRC make four bytes, the least that can be judged. Noise is not
    // skipped here: one stray byte in front makes the CRC cover the wrong bytes.
    if (length < 4 || !CheckCRC(input, length))
        return Found::of(Found::Corrupt, 0, length, 0);
    const quint8 station = quint8(input.at(0));
    const quint8 f = quint8(input.at(1));
    if (request.station != 0 && station != request.station)
        return Found::of(Found::WrongStation, 0, length, station);
    if (f == (request.function | 0x80))
        return Found::of(Found::Exception, 0, length, station, length > 2 ? quint8(input.at(2)) : 0);
    if (f != request.function)
        return Found::of(Found::WrongReply, 0, length, station);
    return Found::of(Found::Reply, 0, length, station);
}

QByteArray RtuFramer::pdu(const QByteArray &frame) const
{
    if (frame.size() < 4)
        return QByteArray();
    // Drops the station in front and the two CRC bytes behind: a frame of 9 bytes gives a PDU of
    // 6.
    return frame.mid(1, frame.size() - 3);
}
