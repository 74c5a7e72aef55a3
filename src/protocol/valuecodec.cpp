#include "valuecodec.h"

#include <QCoreApplication>

namespace {

constexpr int kTenthsMin = -32768;
constexpr int kTenthsMax = 32767;
// Well above any value that fits; a longer number only needs to stay refused.
constexpr qint64 kMagnitudeCap = qint64(1) << 40;

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int digitValue(QChar c)
{
    return c.unicode() - '0';
}

// Reads the optional sign at pos and moves past it.
bool readSign(const QString &t, int &pos)
{
    if (pos < t.size() && (t.at(pos) == QLatin1Char('+') || t.at(pos) == QLatin1Char('-'))) {
        const bool negative = t.at(pos) == QLatin1Char('-');
        ++pos;
        return negative;
    }
    return false;
}

// Reads a run of digits at pos into magnitude (capped); false when there is none.
bool readDigits(const QString &t, int &pos, qint64 &magnitude)
{
    const int start = pos;
    while (pos < t.size() && isAsciiDigit(t.at(pos))) {
        if (magnitude < kMagnitudeCap)
            magnitude = magnitude * 10 + digitValue(t.at(pos));
        ++pos;
    }
    return pos > start;
}

} // namespace

bool parseWholeNumber(const QString &text, int minValue, int maxValue, int &outValue)
{
    const QString t = text.trimmed();
    int pos = 0;
    const bool negative = readSign(t, pos);
    qint64 magnitude = 0;
    if (!readDigits(t, pos, magnitude) || pos != t.size())
        return false;
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < minValue || value > maxValue)
        return false;
    outValue = static_cast<int>(value);
    return true;
}

bool parseTenths(const QString &text, int &outTenths)
{
    const QString t = text.trimmed();
    int pos = 0;
    const bool negative = readSign(t, pos);
    qint64 whole = 0;
    const bool hasWhole = readDigits(t, pos, whole);

    // Digits after the point: the first is the tenths digit, the rest only
    // decide the rounding, compared exactly with one half of a tenth.
    int tenthsDigit = 0;
    bool hasFraction = false;
    enum class Rest { Zero, BelowHalf, Half, AboveHalf } rest = Rest::Zero;
    if (pos < t.size() && t.at(pos) == QLatin1Char('.')) {
        ++pos;
        int index = 0;
        while (pos < t.size() && isAsciiDigit(t.at(pos))) {
            const int d = digitValue(t.at(pos));
            if (index == 0) {
                tenthsDigit = d;
            } else if (index == 1) {
                rest = d == 0 ? Rest::Zero : d < 5 ? Rest::BelowHalf : d == 5 ? Rest::Half : Rest::AboveHalf;
            } else if (d != 0) {
                if (rest == Rest::Zero)
                    rest = Rest::BelowHalf;
                else if (rest == Rest::Half)
                    rest = Rest::AboveHalf;
            }
            hasFraction = true;
            ++index;
            ++pos;
        }
    }
    if ((!hasWhole && !hasFraction) || pos != t.size())
        return false;

    qint64 tenths = qMin(whole, kMagnitudeCap) * 10 + tenthsDigit;
    // Half to even on the magnitude is the same rule for both signs.
    if (rest == Rest::AboveHalf || (rest == Rest::Half && (tenths % 2) != 0))
        ++tenths;
    if (negative)
        tenths = -tenths;
    if (tenths < kTenthsMin || tenths > kTenthsMax)
        return false;
    outTenths = static_cast<int>(tenths);
    return true;
}

QString hexGroup(int value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto b = static_cast<quint8>(static_cast<unsigned>(value) & 0xFFu);
    const QChar group[2] = {QLatin1Char(kDigits[b >> 4]), QLatin1Char(kDigits[b & 0x0F])};
    return QString(group, 2);
}

QString addressGroup(int address)
{
    return hexGroup(address);
}

QString indexGroup(int index)
{
    return hexGroup(index);
}

QString unsignedPair(int value)
{
    return hexGroup(value >> 8) + QLatin1Char(' ') + hexGroup(value);
}

QString signedTenthsPair(int tenths)
{
    const auto word = static_cast<quint16>(tenths);
    return hexGroup(word >> 8) + QLatin1Char(' ') + hexGroup(word);
}

void byte_to_Integer(float &Nums, quint8 hi, quint8 lo)
{
    Nums = static_cast<float>(signedValue(hi, lo));
}

int signedValue(quint8 hi, quint8 lo)
{
    const int v = hi * 256 + lo;
    return hi >= 128 ? v - 65536 : v;
}

int unsignedValue(quint8 hi, quint8 lo)
{
    return hi * 256 + lo;
}

QString tenthsText(int v)
{
    // Digit by digit from the end, into one string: a watch writes every
    // value of every poll with this.
    const qint64 magnitude = v < 0 ? -qint64(v) : qint64(v);
    char text[16];
    char *const end = text + sizeof text;
    char *p = end;
    if (magnitude % 10 != 0) {
        *--p = char('0' + magnitude % 10);
        *--p = '.';
    }
    qint64 whole = magnitude / 10;
    do {
        *--p = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    if (v < 0)
        *--p = '-';
    return QString::fromLatin1(p, qsizetype(end - p));
}

QString temperatureText(int v)
{
    return v == kTemperatureFault ? QCoreApplication::translate("ValueCodec", "错误") : tenthsText(v);
}
