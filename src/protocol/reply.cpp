/*
 * Turns one reply frame into box texts, list selections and signed values. The code picks a row of
 * the register map, the frame is checked for length and function byte, and the fields of that row
 * are then read through the valuecodec functions. A frame that fails a check gives an empty
 * result.
 */
#include "reply.h"

#include "valuecodec.h"

namespace {

constexpr int kFunctionPos = 1;
constexpr int kByteCountPos = 2;
constexpr int kDataPos = 3;
constexpr int kCrcSize = 2;

} // namespace

DecodedReply decodeReply(int code, const QByteArray &reply)
{
    DecodedReply out;
    const ReadOperation *row = readOperationForCode(code);
    if (!row || reply.size() < kDataPos + kCrcSize)
        return out;
    if (static_cast<quint8>(reply.at(kFunctionPos)) != kReadFunction)
        return out;

    const int announcedEnd = kDataPos + static_cast<quint8>(reply.at(kByteCountPos));
    // The count may announce more than arrived: a 9-byte reply announcing 10 data bytes has
    // announcedEnd 13 but dataEnd 7, so the CRC is not read as data.
    const int dataEnd = qMin(announcedEnd, static_cast<int>(reply.size()) - kCrcSize);

    for (const ReplyField &f : row->fields) {
        if (f.position < kDataPos || f.position + f.width > dataEnd)
            continue;
        // A one-byte field gets a zero high byte, so FF reads as 255 even under a signed decoding.
        const auto hi = f.width == 2 ? static_cast<quint8>(reply.at(f.position)) : quint8(0);
        const auto lo = static_cast<quint8>(reply.at(f.position + f.width - 1));
        switch (f.decoding) {
        case Decoding::Temperature:
        case Decoding::SignedTenths: {
            float value = 0;
            byte_to_Integer(value, hi, lo);
            out.values.append(value);
            const int v = signedValue(hi, lo);
            out.assignments.append(Assignment::setText(
                f.target, f.decoding == Decoding::Temperature ? temperatureText(v) : tenthsText(v)));
            break;
        }
        case Decoding::Unsigned:
            out.assignments.append(Assignment::setText(f.target, QString::number(unsignedValue(hi, lo))));
            break;
        case Decoding::ListIndex:
            out.assignments.append(Assignment::selectIndex(f.target, unsignedValue(hi, lo)));
            break;
        }
    }
    return out;
}
