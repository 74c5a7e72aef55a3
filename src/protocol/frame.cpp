/*
 * Converts between hex text and frame bytes and computes the checksum that closes a frame.
 * CompleteRequest() chains the text conversion and appendCrc() for sending, while CheckCRC()
 * recomputes the sum for a frame that already carries one. Both ways rest on GetCRC() and a
 * constant table, so no call depends on an earlier one.
 */
#include "frame.h"

#include <array>

#include <QStringList>

namespace {

// The CRC-16 polynomial 0x8005 with its bits reversed, as the register shifts right.
constexpr quint16 kCrcPolynomial = 0xA001;

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QByteArray GetByteArrForHexString(const QString &inHexString, const QString &Delimiter, bool *ok)
{
    if (ok)
        *ok = false;
    // Only the ends are trimmed: two delimiters in a row, or blank text, leave an empty piece and
    // the conversion fails.
    const QStringList pieces = inHexString.trimmed().split(Delimiter);
    QByteArray out;
    out.reserve(pieces.size());
    for (const QString &piece : pieces) {
        // Leading zeros are allowed ("00A" is 0A), as a hex number reading allows them.
        if (piece.isEmpty())
            return {};
        int value = 0;
        for (QChar c : piece) {
            const int d = hexDigit(c);
            if (d < 0)
                return {};
            value = value * 16 + d;
            // Tested after each digit, so a long piece cannot overflow value: "1FF" runs through
            // 1, 31 and 511 and is refused there.
            if (value > 0xFF)
                return {};
        }
        out.append(static_cast<char>(value));
    }
    if (ok)
        *ok = true;
    return out;
}

QString GetHEXString(const QByteArray &bData)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bData.size() * 3);
    for (int i = 0; i < bData.size(); ++i) {
        if (i > 0)
            out.append(QLatin1Char(' '));
        // char may be signed; without the cast a byte such as F4 could give a negative index into
        // kDigits.
        const auto b = static_cast<quint8>(bData.at(i));
        out.append(QLatin1Char(kDigits[b >> 4]));
        out.append(QLatin1Char(kDigits[b & 0x0F]));
    }
    return out;
}

namespace {
// The CRC of each byte value, worked out once: a byte then costs one look-up
// instead of eight shifts.
struct CrcTable
{
    std::array<quint16, 256> entries{};
    constexpr CrcTable()
    {
        for (int v = 0; v < 256; ++v) {
            quint16 crc = quint16(v);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? quint16((crc >> 1) ^ kCrcPolynomial) : quint16(crc >> 1);
            entries[std::size_t(v)] = crc;
        }
    }
};
constexpr CrcTable kCrcTable;
} // namespace

void GetCRC(const QByteArray &Data, int Nums, quint8 &crcL, quint8 &crcH)
{
    quint16 crc = 0xFFFF;
    const int n = qBound(0, Nums, static_cast<int>(Data.size()));
    const char *bytes = Data.constData();
    // For the single byte 01 the index is FF ^ 01 = FE, its entry is 8081, and 00FF ^ 8081 = 807E:
    // crcL is 7E, crcH 80.
    for (int i = 0; i < n; ++i)
        crc = quint16((crc >> 8) ^ kCrcTable.entries[(crc ^ static_cast<quint8>(bytes[i])) & 0xFF]);
    crcL = static_cast<quint8>(crc & 0xFF);
    crcH = static_cast<quint8>(crc >> 8);
}

bool CheckCRC(const QByteArray &Data, int Nums)
{
    // GetCRC() clamps Nums, but the at() calls below do not, so a count beyond the array must stop
    // here.
    if (Nums < 3 || Nums > Data.size())
        return false;
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(Data, Nums - 2, crcL, crcH);
    return static_cast<quint8>(Data.at(Nums - 2)) == crcL && static_cast<quint8>(Data.at(Nums - 1)) == crcH;
}

QByteArray appendCrc(QByteArray frame)
{
    quint8 crcL = 0;
    quint8 crcH = 0;
    GetCRC(frame, int(frame.size()), crcL, crcH);
    frame.append(static_cast<char>(crcL));
    frame.append(static_cast<char>(crcH));
    return frame;
}

QByteArray CompleteRequest(const QString &inHexString, bool *ok)
{
    bool converted = false;
    QByteArray frame = GetByteArrForHexString(inHexString, QStringLiteral(" "), &converted);
    if (ok)
        *ok = converted;
    if (!converted)
        return {};
    return appendCrc(frame);
}
