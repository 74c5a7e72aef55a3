/*
 * Takes 16-bit registers out of Modbus RTU frames and appends single words to byte arrays. Lengths
 * are checked before bytes are read, so a short frame yields fewer values or none. The CRC is
 * skipped, not verified.
 */
#include "registerwords.h"

#include "valuecodec.h"

#include <algorithm>

namespace {

constexpr int kCrcBytes = 2;
constexpr int kShortestRequest = 8;
constexpr int kWriteSingle = 0x06;
constexpr int kWriteMultiple = 0x10;
constexpr int kReadDataAt = 3;
constexpr int kWriteDataAt = 7;

} // namespace

quint16 wordAt(const QByteArray &bytes, int at)
{
    if (at < 0 || at + 1 >= bytes.size())
        return 0;
    return quint16(unsignedValue(quint8(bytes.at(at)), quint8(bytes.at(at + 1))));
}

void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

QVector<quint16> readReplyRegisters(const QByteArray &reply)
{
    QVector<quint16> words;
    if (reply.size() < kReadDataAt + kCrcBytes)
        return words;
    // The smaller count wins: 4 bytes announced in a 7-byte reply give min(2, 1) = 1 register.
    const int count = std::min(quint8(reply.at(2)) / 2, (int(reply.size()) - kReadDataAt - kCrcBytes) / 2);
    for (int i = 0; i < count; ++i)
        words.append(wordAt(reply, kReadDataAt + 2 * i));
    return words;
}

int replyRegisterValue(const QByteArray &reply, int index, bool isSigned)
{
    const quint16 word = readReplyRegisters(reply).value(index);
    // FFF4 is -12 when signed and 65524 when not.
    return isSigned ? int(qint16(word)) : int(word);
}

RequestRegisters requestRegisters(const QByteArray &frame)
{
    RequestRegisters r;
    if (frame.size() < kShortestRequest)
        return r;
    r.valid = true;
    r.function = quint8(frame.at(1));
    r.first = wordAt(frame, 2);
    if (r.function == kWriteSingle) {
        r.count = 1;
        r.values.append(wordAt(frame, 4));
        return r;
    }
    r.count = wordAt(frame, 4);
    if (r.function == kWriteMultiple) {
        // The second test stops before the CRC: a 13-byte frame yields two values even if its
        // count field says 3.
        for (int i = 0; i < r.count && kWriteDataAt + 2 * i + 1 < frame.size() - kCrcBytes; ++i)
            r.values.append(wordAt(frame, kWriteDataAt + 2 * i));
    }
    return r;
}
