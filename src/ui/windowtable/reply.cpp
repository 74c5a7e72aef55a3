/*
 * Turns a reply into changes for the window's boxes. decodeReply() finds the row by pending code,
 * checks length and function, and passes the register words to decodeRegisters(), which also
 * serves callers that already hold the words.
 */
#include "reply.h"

#include "registerwords.h"
#include "valuecodec.h"

namespace {

constexpr int kFunctionPos = 1;
constexpr int kMinimalReply = 5; // station, function, byte count, CRC

} // namespace

DecodedReply decodeReply(int code, const QByteArray &reply)
{
    const ReadOperation *row = readOperationForCode(code);
    // The length test must come before the function byte is read, to keep that access in bounds.
    if (!row || reply.size() < kMinimalReply)
        return DecodedReply();
    if (static_cast<quint8>(reply.at(kFunctionPos)) != kReadFunction)
        return DecodedReply();
    return decodeRegisters(*row, readReplyRegisters(reply));
}

DecodedReply decodeRegisters(const ReadOperation &row, const QVector<quint16> &words)
{
    DecodedReply out;
    for (const ReplyField &f : row.fields) {
        // Skips just this field; later ones are still decoded.
        if (f.index < 0 || f.index >= words.size())
            continue;
        const quint16 w = words.at(f.index);
        // With lowByte set, a word of 0x0105 gives 5 instead of 261.
        const auto hi = f.lowByte ? quint8(0) : quint8(w >> 8);
        const auto lo = quint8(w & 0xFF);
        switch (f.decoding) {
        case Decoding::Temperature:
        case Decoding::SignedTenths: {
            // The float goes to values, while the text is made from the integer.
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
