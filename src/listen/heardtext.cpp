/*
 * Turns a decoded exchange into one flat record and gives that record as a line of text, a CSV row
 * or a JSON object. HeardExchange::of() does the interpreting: times, function and exception code
 * come from the frames, register words from the decoder's station. The other methods only format
 * those fields and look values up in the module's table. A -1 in first, exceptionCode or
 * responseUs means absent, and each format leaves it out, empty or null.
 */
#include "heardtext.h"

#include "csvrecorder.h"
#include "moduleregisters.h"
#include "modulevalues.h"
#include "registerwords.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>

namespace {

constexpr quint16 kChannel[2] = {registerNumber(ModuleRegister::Channel1), registerNumber(ModuleRegister::Channel2)};

// Gives nullptr for a register the table does not list; wordText() and wordJson() then show the
// plain word, and registerName() the number in hex.
const ModuleValue *valueOf(quint16 number)
{
    const QVector<ModuleValue> &values = moduleValues();
    const auto it = std::find_if(values.cbegin(), values.cend(), [number](const ModuleValue &v) { return v.reg == number; });
    return it == values.cend() ? nullptr : &*it;
}

QString wordText(quint16 number, quint16 word)
{
    const ModuleValue *v = valueOf(number);
    return v ? valueText(v->kind, word) : QString::number(word);
}

QJsonValue wordJson(quint16 number, quint16 word)
{
    const ModuleValue *v = valueOf(number);
    return v ? valueJson(v->kind, word) : QJsonValue(int(word));
}

// The fault flag counts only for an answered exchange; the other outcomes keep their own word.
QString outcomeOf(const BusExchange &exchange, bool fault)
{
    switch (exchange.outcome) {
    case BusExchange::Outcome::Answered:
        return fault ? QStringLiteral("fault") : QStringLiteral("ok");
    case BusExchange::Outcome::Exception:
        return QStringLiteral("exception");
    case BusExchange::Outcome::NoReply:
        return QStringLiteral("timeout");
    case BusExchange::Outcome::Broadcast:
        return QStringLiteral("broadcast");
    case BusExchange::Outcome::Unrequested:
        return QStringLiteral("unrequested");
    }
    return QString();
}

} // namespace

// The words are read from the station as the decoder holds it now, not from the reply. Call this
// after the decoder has taken the exchange and before it takes another, which could overwrite
// them.
HeardExchange HeardExchange::of(const BusExchange &exchange, const BusDecoder &decoder,
                                const QVector<quint16> &changed, qint64 wallStartMs)
{
    HeardExchange h;
    h.station = exchange.station();
    // A time-out or a broadcast has no reply and is dated by its request. With lastUs at 12345,
    // elapsedUs keeps 12345 and timeMs is wallStartMs + 12.
    const BusFrame &last = exchange.reply.bytes.isEmpty() ? exchange.request : exchange.reply;
    h.elapsedUs = last.lastUs;
    h.timeMs = wallStartMs + last.lastUs / 1000;
    // An exception reply carries the function with its high bit set; the mask turns 0x83 back into
    // 0x03 when only the reply is there to ask.
    h.function = (exchange.request.bytes.isEmpty() ? exchange.reply.function() : exchange.request.function()) & 0x7F;
    const RequestRegisters asked = requestRegisters(exchange.request.bytes);
    if (asked.valid) {
        h.first = asked.first;
        h.count = asked.count;
    }
    // Byte 2 follows station and function. Without the cast a code of 0x80 or more could come out
    // negative and pass for no code.
    if (exchange.outcome == BusExchange::Outcome::Exception && exchange.reply.bytes.size() >= 3)
        h.exceptionCode = quint8(exchange.reply.bytes.at(2));
    // A request ending at 1000 and a reply ending at 9400 give 8400. With either frame missing the
    // field stays -1.
    if (!exchange.request.bytes.isEmpty() && !exchange.reply.bytes.isEmpty())
        h.responseUs = exchange.reply.lastUs - exchange.request.lastUs;
    bool fault = false;
    if (const BusDecoder::Station *s = decoder.station(h.station)) {
        for (quint16 number : changed) {
            const auto it = s->registers.constFind(number);
            if (it == s->registers.cend())
                continue;
            h.registers.append({number, it->word});
            // A temperature whose JSON value is text instead of a number counts as a sensor fault.
            // One such register makes the whole exchange "fault", even if the other channel read
            // well.
            const ModuleValue *v = valueOf(number);
            if (v && v->kind == ValueKind::Temperature && wordJson(number, it->word).isString())
                fault = true;
        }
    }
    h.outcome = outcomeOf(exchange, fault);
    return h;
}

// ch indexes kChannel directly, so it must be 0 or 1.
bool HeardExchange::hasChannel(int ch) const
{
    return std::any_of(registers.cbegin(), registers.cend(), [ch](const auto &r) { return r.first == kChannel[ch]; });
}

// The 0 for an absent channel is also a possible word; ask hasChannel() first to tell them apart.
quint16 HeardExchange::channelWord(int ch) const
{
    for (const auto &r : registers) {
        if (r.first == kChannel[ch])
            return r.second;
    }
    return 0;
}

QString HeardExchange::channelText(int ch) const
{
    return hasChannel(ch) ? wordText(kChannel[ch], channelWord(ch)) : QString();
}

// Register 48 outside the table becomes "0x0030". The prefix is joined on after toUpper(), so its
// x stays small.
QString HeardExchange::registerName(quint16 number)
{
    const ModuleValue *v = valueOf(number);
    return v ? v->name : QStringLiteral("0x") + QStringLiteral("%1").arg(number, 4, 16, QLatin1Char('0')).toUpper();
}

// The code is two hex digits, so function 16 reads "10 write-multiple" and function 4, which has
// no word here, just "04".
QString HeardExchange::functionText(int function)
{
    const QString code = QStringLiteral("%1").arg(function, 2, 16, QLatin1Char('0')).toUpper();
    switch (function) {
    case 0x03:
        return code + QStringLiteral(" read");
    case 0x06:
        return code + QStringLiteral(" write");
    case 0x10:
        return code + QStringLiteral(" write-multiple");
    default:
        return code;
    }
}

QString HeardExchange::registersText() const
{
    QStringList parts;
    for (const auto &r : registers)
        parts << registerName(r.first) + QLatin1Char(' ') + wordText(r.first, r.second);
    return parts.join(QLatin1Char(' '));
}

QString HeardExchange::line() const
{
    QString text = CsvRecorder::isoTime(QDateTime::fromMSecsSinceEpoch(timeMs));
    text += QStringLiteral(" station %1 %2").arg(station).arg(functionText(function));
    if (first >= 0)
        text += QStringLiteral(" %1 x%2").arg(registerName(quint16(first))).arg(count);
    if (!registers.isEmpty())
        text += QStringLiteral(": ") + registersText();
    text += QStringLiteral("; ") + outcome;
    if (exceptionCode >= 0)
        text += QStringLiteral(" %1").arg(exceptionCode, 2, 16, QLatin1Char('0')).toUpper();
    if (responseUs >= 0)
        text += QStringLiteral(" %1 ms").arg(responseUs / 1000.0, 0, 'f', 1);
    return text;
}

QString HeardExchange::csvRow() const
{
    // These pairs share one cell, joined by semicolons because the comma separates the columns:
    // "ch1=23.5;ch2=19.8".
    QStringList cells;
    for (const auto &r : registers)
        cells << registerName(r.first) + QLatin1Char('=') + wordText(r.first, r.second);
    QString outcomeCell = outcome;
    if (exceptionCode >= 0)
        outcomeCell += QStringLiteral(" %1").arg(exceptionCode, 2, 16, QLatin1Char('0')).toUpper();
    // A fault's channel cell stays empty, as the continuous reading's does.
    const auto cell = [this](int ch) {
        // Only the channel cell is blanked; the registers cell still says "ch1=fault".
        const QString t = channelText(ch);
        return t == QLatin1String("fault") ? QString() : t;
    };
    // The order must match kCsvColumns. An elapsedUs of 12345 is written as 0.012 and a responseUs
    // of 8400 as 8.4.
    return QStringList({CsvRecorder::isoTime(QDateTime::fromMSecsSinceEpoch(timeMs)),
                        QString::number(elapsedUs / 1e6, 'f', 3), QString::number(station),
                        QString::number(function), first >= 0 ? QString::number(first) : QString(),
                        first >= 0 ? QString::number(count) : QString(), cell(0), cell(1),
                        cells.join(QLatin1Char(';')), outcomeCell,
                        responseUs >= 0 ? QString::number(responseUs / 1000.0, 'f', 1) : QString()})
        .join(QLatin1Char(','));
}

// Every key is present in each object; what is absent is null, so a reader need not test for keys.
// Times are not rounded here as they are in the CSV row.
QJsonObject HeardExchange::json() const
{
    QJsonObject o;
    o.insert(QStringLiteral("time"), CsvRecorder::isoTime(QDateTime::fromMSecsSinceEpoch(timeMs)));
    o.insert(QStringLiteral("elapsed_s"), elapsedUs / 1e6);
    o.insert(QStringLiteral("station"), station);
    o.insert(QStringLiteral("function"), function);
    o.insert(QStringLiteral("first"), first >= 0 ? QJsonValue(first) : QJsonValue());
    o.insert(QStringLiteral("count"), first >= 0 ? QJsonValue(count) : QJsonValue());
    QJsonArray regs;
    for (const auto &r : registers) {
        QJsonObject one;
        one.insert(QStringLiteral("register"), int(r.first));
        one.insert(QStringLiteral("name"), registerName(r.first));
        one.insert(QStringLiteral("word"), int(r.second));
        one.insert(QStringLiteral("value"), wordJson(r.first, r.second));
        regs.append(one);
    }
    o.insert(QStringLiteral("registers"), regs);
    // null means the channel was not read; a channel that read a fault has its text instead.
    for (int ch = 0; ch < 2; ++ch) {
        o.insert(ch == 0 ? QStringLiteral("ch1") : QStringLiteral("ch2"),
                 hasChannel(ch) ? wordJson(kChannel[ch], channelWord(ch)) : QJsonValue());
    }
    o.insert(QStringLiteral("outcome"), outcome);
    o.insert(QStringLiteral("exception"), exceptionCode >= 0 ? QJsonValue(exceptionCode) : QJsonValue());
    o.insert(QStringLiteral("response_ms"), responseUs >= 0 ? QJsonValue(responseUs / 1000.0) : QJsonValue());
    return o;
}
