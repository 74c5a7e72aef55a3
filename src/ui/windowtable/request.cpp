/*
 * Builds the hex text of a request from a table row and what the window's boxes and lists hold.
 * The address group comes first, then each value is parsed, encoded and put into the row's text.
 * The first input that fails ends the work with a refusal naming its source, so a result is either
 * complete with ok set or carries no request.
 */
#include "request.h"

#include "moduleregisters.h"
#include "valuecodec.h"

#include <QCoreApplication>

namespace {

constexpr int kWordMax = 65535;
constexpr int kAddressMax = 255;

struct SourceMeaning
{
    const char16_t *source;
    const char *meaning; // to be translated in the "Request" context
};

// What each typed box means to the user, for the message when it is refused.
constexpr SourceMeaning kMeanings[] = {
    {u"fhGPRSaddr", QT_TRANSLATE_NOOP("Request", "站地址设置值")},
    {u"just1", QT_TRANSLATE_NOOP("Request", "通道1偏移值")},
    {u"just2", QT_TRANSLATE_NOOP("Request", "通道2偏移值")},
};

QString rangeText(Encoding encoding)
{
    if (encoding == Encoding::SignedTenthsPair)
        return tenthsText(kWindowOffsetLowTenths) + QLatin1Char('~') + tenthsText(kWindowOffsetHighTenths);
    // Has to agree with kWordMax, the limit composeWrite() parses against.
    return QStringLiteral("0~65535");
}

QString addressRefusal()
{
    return QCoreApplication::translate("Request", "设备站地址无效, 设置范围为(0~255)");
}

QString messageFor(const QString &source, Encoding encoding)
{
    // The address box is answered first because its limit is 255, not the range of an encoding.
    if (source == kAddressSource)
        return addressRefusal();
    QString meaning = source;
    for (const SourceMeaning &m : kMeanings) {
        if (source == QStringView(m.source))
            meaning = QCoreApplication::translate("Request", m.meaning);
    }
    // Both arguments go in with one arg() call, so a percent sign in the first is not taken for a
    // placeholder.
    return QCoreApplication::translate("Request", "%1无效, 设置范围为(%2)")
        .arg(meaning, rangeText(encoding));
}

Composition refused(const QString &source, const QString &message)
{
    Composition c;
    c.source = source;
    c.message = message;
    return c;
}

QString readText(const InputSource &input, const QString &source)
{
    // Calling an empty std::function would throw; a missing reader counts as an empty box here,
    // and as no selection in readIndex().
    return input.text ? input.text(source) : QString();
}

int readIndex(const InputSource &input, const QString &source)
{
    return input.index ? input.index(source) : -1;
}

// The address group of Slaveaddr, or a refusal. The group is one byte: a
// larger number is refused rather than cut to its low byte, which would send
// the request to another station, or to every one (256 gives 00).
bool composeAddress(const InputSource &input, Composition &out)
{
    int address = 0;
    if (!parseWholeNumber(readText(input, kAddressSource), 0, kAddressMax, address)) {
        out = refused(kAddressSource, addressRefusal());
        return false;
    }
    out.request = addressGroup(address);
    return true;
}

} // namespace

QString selectFirstMessage()
{
    return QCoreApplication::translate("Request", "请先选择\r\n");
}

QString refusalMessage(const QString &source)
{
    const bool offset = source == QLatin1String("just1") || source == QLatin1String("just2");
    return messageFor(source, offset ? Encoding::SignedTenthsPair : Encoding::UnsignedPair);
}

Composition composeRead(const ReadOperation &row, const InputSource &input)
{
    Composition c;
    if (!composeAddress(input, c))
        return c;
    // The row's text begins with a space, so it joins the address group directly.
    c.request += row.text();
    c.ok = true;
    return c;
}

bool lacksSelection(const WriteOperation &row, const InputSource &input)
{
    if (!row.needsSelection)
        return false;
    for (const ValueSource &v : row.values) {
        if (v.encoding == Encoding::IndexGroup && readIndex(input, v.source) < 0)
            return true;
    }
    return false;
}

Composition composeWrite(const WriteOperation &row, const InputSource &input)
{
    Composition c;
    if (!composeAddress(input, c))
        return c;
    if (lacksSelection(row, input)) {
        // Finds which list to name in the refusal. Rows without needsSelection skip this and may
        // send FF.
        for (const ValueSource &v : row.values) {
            if (v.encoding == Encoding::IndexGroup && readIndex(input, v.source) < 0)
                return refused(v.source, selectFirstMessage());
        }
    }

    // Works on a copy, as the row belongs to a shared table.
    QString text = row.text;
    for (int i = 0; i < row.values.size(); ++i) {
        const ValueSource &v = row.values.at(i);
        QString groups;
        switch (v.encoding) {
        case Encoding::UnsignedPair: {
            int n = 0;
            if (!parseWholeNumber(readText(input, v.source), 0, kWordMax, n))
                return refused(v.source, messageFor(v.source, v.encoding));
            groups = unsignedPair(n);
            break;
        }
        case Encoding::SignedTenthsPair: {
            int tenths = 0;
            // "1.5" is read as 15 tenths and becomes "00 0F".
            if (!parseTenths(readText(input, v.source), tenths))
                return refused(v.source, messageFor(v.source, v.encoding));
            groups = signedTenthsPair(tenths);
            break;
        }
        case Encoding::IndexGroup:
            groups = indexGroup(readIndex(input, v.source));
            break;
        }
        // Placeholders count from 1, hence i + 1. The groups are hex digits and spaces, so an
        // inserted one can't be mistaken for a later placeholder. A row must stay below ten
        // values, because replacing %1 would also hit the start of %10.
        text.replace(QLatin1Char('%') + QString::number(i + 1), groups);
    }
    c.request += text;
    c.ok = true;
    return c;
}

Composition composeRequest(const QString &button, const InputSource &input)
{
    if (const ReadOperation *row = findReadOperation(button))
        return composeRead(*row, input);
    if (const WriteOperation *row = findWriteOperation(button))
        return composeWrite(*row, input);
    // Reset buttons end up here too, since they send nothing.
    return refused(button, QString());
}
