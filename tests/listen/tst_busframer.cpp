/*
 * Turns short scripts of bus traffic into timed reads, feeds them to a BusFramer and compares the
 * exchanges, the kinds of frames and the noise count that come out. script() makes the reads,
 * listen() runs them through a new framer and ends with finish(), and the text helpers make the
 * result comparable with the rows of traffic_data(). The same rows run twice, once in the reads as
 * scripted and once byte by byte, since the cuts between reads must not change what is heard. The
 * other tests call the framer directly, where exact times, idle checks or the size of its buffer
 * matter.
 */
#include "busframer.h"
#include "frame.h"

#include <QRandomGenerator>
#include <QTest>

// The framer alone on streams of bus traffic. A stream is written as tokens:
// "[ 07 03 00 28 00 02 ]" is a frame whose CRC is appended, bare hex bytes go
// as they are (noise, a spoilt CRC), "|" cuts the stream into another read,
// "." leaves 1.5 characters of silence and "~" 100 ms. Bytes take their time
// on the line at 9600 bit/s; a read is stamped with the time of its last byte.
class tst_BusFramer : public QObject
{
    Q_OBJECT

private slots:
    void traffic_data();
    void traffic();
    // Qt Test finds a test's rows by the name with _data added, so this hands the same rows to the
    // second test.
    void trafficByteByByte_data() { traffic_data(); }
    void trafficByteByByte();
    void replyStampedWithItsLastRead();
    void unansweredRequestGivenUpWhenIdle();
    void silenceSeenThroughFrequentIdleChecks();
    void randomBytesKeepMemoryBounded();
};

namespace {

constexpr int kRate = 9600;
// Ten bits a character with start and stop bit: 1041 µs at 9600, the fraction dropped.
constexpr qint64 kCharUs = 10 * 1000000 / kRate;

struct Read
{
    QByteArray bytes;
    qint64 timeUs = 0;
};

// Time moves on with every byte and every silence, while "|" cuts a read without taking time.
// Brackets only collect bytes for the CRC, so a frame may be cut anywhere between them and its CRC
// still covers the whole of it.
QVector<Read> script(const QString &text)
{
    QVector<Read> reads(1);
    QByteArray frame;
    bool inFrame = false;
    qint64 t = 0;
    const auto addByte = [&](char b) {
        t += kCharUs;
        reads.last().bytes.append(b);
        reads.last().timeUs = t;
    };
    const auto newRead = [&] {
        // A cut right after another cut, or at the very start, adds no second empty read.
        if (!reads.last().bytes.isEmpty())
            reads.append(Read{});
    };
    for (const QString &token : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (token == QLatin1String("[")) {
            inFrame = true;
            frame.clear();
        } else if (token == QLatin1String("]")) {
            inFrame = false;
            // appendCrc() puts the two CRC bytes last; the frame's own bytes are already in the
            // reads, so just these two are added.
            const QByteArray crc = appendCrc(frame).right(2);
            addByte(crc.at(0));
            addByte(crc.at(1));
        } else if (token == QLatin1String("|")) {
            newRead();
        } else if (token == QLatin1String(".")) {
            newRead();
            t += kCharUs * 3 / 2;
        } else if (token == QLatin1String("~")) {
            newRead();
            t += 100000;
        } else {
            bool ok = false;
            const char b = char(token.toUInt(&ok, 16));
            // A typing error in a row stops the run rather than feeding a wrong byte.
            if (!ok)
                qFatal("bad token %s", qPrintable(token));
            if (inFrame)
                frame.append(b);
            addByte(b);
        }
    }
    return reads;
}

// A good frame without its CRC, anything else in full with a "!" before it.
QString frameText(const QByteArray &bytes)
{
    // Station, function and CRC make four bytes, the least a frame can have. The "!" makes a row
    // fail if a frame with a bad CRC gets into an exchange.
    if (bytes.size() >= 4 && CheckCRC(bytes, int(bytes.size())))
        return GetHEXString(bytes.left(bytes.size() - 2));
    return QStringLiteral("!") + GetHEXString(bytes);
}

QString exchangeText(const BusExchange &e)
{
    // Indexed by the value of BusExchange::Outcome: the words must stay in the order of that enum.
    static const char *const kOutcomes[] = {"answered", "exception", "no reply", "broadcast", "unrequested"};
    QString text = QLatin1String(kOutcomes[int(e.outcome)]);
    if (!e.request.bytes.isEmpty())
        text += QStringLiteral(" [%1]").arg(frameText(e.request.bytes));
    if (!e.reply.bytes.isEmpty())
        text += QStringLiteral(" -> [%1]").arg(frameText(e.reply.bytes));
    return text;
}

// Q a request, R a reply, N a run of noise.
QString kinds(const QVector<BusFrame> &frames)
{
    QString text;
    for (const BusFrame &f : frames)
        text += f.kind == BusFrame::Kind::Request ? QLatin1Char('Q') : f.kind == BusFrame::Kind::Reply ? QLatin1Char('R') : QLatin1Char('N');
    return text;
}

struct Heard
{
    QStringList exchanges;
    QString kinds;
    qint64 noise = 0;
};

Heard listen(const QVector<Read> &reads)
{
    BusFramer framer(kRate);
    for (const Read &r : reads)
        framer.feed(r.bytes, r.timeUs);
    // Without this a request at the very end of a stream would still be waiting for its reply, and
    // bytes of an unfinished frame would still be held.
    framer.finish();
    Heard heard;
    for (const BusExchange &e : framer.takeExchanges())
        heard.exchanges << exchangeText(e);
    heard.kinds = kinds(framer.takeFrames());
    heard.noise = framer.bytesDropped();
    return heard;
}

const char kRead[] = "[ 07 03 00 28 00 02 ]";
const char kReadReply[] = "[ 07 03 04 00 D7 FF E0 ]";
const QString kAnswered = QStringLiteral("answered [07 03 00 28 00 02] -> [07 03 04 00 D7 FF E0]");

QString s(std::initializer_list<const char *> parts)
{
    QStringList list;
    for (const char *p : parts)
        list << QLatin1String(p);
    return list.join(QLatin1Char(' '));
}

} // namespace

void tst_BusFramer::traffic_data()
{
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QStringList>("exchanges");
    QTest::addColumn<QString>("frames");
    QTest::addColumn<int>("noise");

    QTest::newRow("read and its reply in one read")
        << s({kRead, kReadReply}) << QStringList{kAnswered} << "QR" << 0;
    QTest::newRow("read and reply cut across reads")
        << s({"[ 07 03 | 00 28 00 02 ] [ 07 | 03 04 00 D7 | FF E0 ]"}) << QStringList{kAnswered} << "QR" << 0;
    // The CRC of this read request comes from Modbus's own worked example.
    QTest::newRow("cut inside the CRC, the last request unanswered")
        << "01 03 00 00 00 0A C5 | CD" << QStringList{"no reply [01 03 00 00 00 0A]"} << "Q" << 0;
    // Such a gap, 1561 µs here, must neither break the traffic up nor count as noise.
    QTest::newRow("frames 1.5 characters apart")
        << s({kRead, ".", kReadReply, ".", kRead, ".", kReadReply}) << QStringList{kAnswered, kAnswered} << "QRQR"
        << 0;
    QTest::newRow("noise between frames, no silence around it")
        << s({kRead, kReadReply, "FF 00 13", kRead, kReadReply}) << QStringList{kAnswered, kAnswered} << "QRNQR"
        << 3;
    // 07 03 could be the start of a frame still coming in. The 100 ms after it show that it is
    // not, and both bytes go to noise.
    QTest::newRow("noise that looks like a station's start, then silence")
        << s({kRead, kReadReply, "07 03", "~", kRead, kReadReply}) << QStringList{kAnswered, kAnswered}
        << "QRNQR" << 2;
    QTest::newRow("request unanswered, the master's next one answered")
        << s({kRead, "~", kRead, kReadReply})
        << QStringList{"no reply [07 03 00 28 00 02]", kAnswered} << "QQR" << 0;
    QTest::newRow("exception reply")
        << "[ 07 03 00 30 00 01 ] [ 07 83 02 ]"
        << QStringList{"exception [07 03 00 30 00 01] -> [07 83 02]"} << "QR" << 0;
    // The stray reply is reported by itself and must not close the open request, which still gets
    // its own reply afterwards.
    QTest::newRow("reply from another station while one is awaited")
        << s({kRead, "[ 09 03 02 00 10 ]", kReadReply})
        << QStringList{"unrequested -> [09 03 02 00 10]", kAnswered} << "QRR" << 0;
    QTest::newRow("reply first, its request not heard")
        << s({kReadReply, kRead, kReadReply})
        << QStringList{"unrequested -> [07 03 04 00 D7 FF E0]", kAnswered} << "RQR" << 0;
    // Request and echo are the same byte for byte, so only their order can tell them apart.
    QTest::newRow("06 write and its identical echo, twice")
        << "[ 07 06 01 F4 00 0F ] [ 07 06 01 F4 00 0F ] [ 07 06 01 F4 00 0F ] [ 07 06 01 F4 00 0F ]"
        << QStringList{"answered [07 06 01 F4 00 0F] -> [07 06 01 F4 00 0F]",
                       "answered [07 06 01 F4 00 0F] -> [07 06 01 F4 00 0F]"}
        << "QRQR" << 0;
    QTest::newRow("16 write and its 8-byte reply, then a read")
        << s({"[ 07 10 01 F4 00 02 04 00 00 FF FB ] [ 07 10 01 F4 00 02 ]", kRead, kReadReply})
        << QStringList{"answered [07 10 01 F4 00 02 04 00 00 FF FB] -> [07 10 01 F4 00 02]", kAnswered}
        << "QRQR" << 0;
    // The nine bytes are a reply with 00 00 for its CRC. They are noise and do not answer the
    // request, which ends as "no reply".
    QTest::newRow("CRC failure mid-stream, then the stream resumes")
        << s({kRead, "07 03 04 00 D7 FF E0 00 00", kRead, kReadReply})
        << QStringList{"no reply [07 03 00 28 00 02]", kAnswered} << "QNQR" << 9;
    // No station answers address 0, so the write must not be left waiting or reported as "no
    // reply".
    QTest::newRow("broadcast write, then a read")
        << s({"[ 00 06 00 03 00 04 ]", kRead, kReadReply})
        << QStringList{"broadcast [00 06 00 03 00 04]", kAnswered} << "QQR" << 0;
    // Nothing in a frame with function 41 tells its length, so the silence after the first has to
    // part it from the second.
    QTest::newRow("function without a length, ended by silence")
        << "[ 07 41 01 02 ] ~ [ 07 41 05 ] ~"
        << QStringList{"answered [07 41 01 02] -> [07 41 05]"} << "QR" << 0;
    // 3 bytes of header, 250 of data and 2 of CRC.
    QTest::newRow("read of 125 registers and its 255-byte reply")
        << "[ 07 03 00 00 00 7D ] [ 07 03 FA " + QString(QStringLiteral("00 11 ")).repeated(125) + "]"
        << QStringList{"answered [07 03 00 00 00 7D] -> [07 03 FA" + QString(QStringLiteral(" 00 11")).repeated(125) + "]"}
        << "QR" << 0;
}

void tst_BusFramer::traffic()
{
    QFETCH(QString, stream);
    QFETCH(QStringList, exchanges);
    QFETCH(QString, frames);
    QFETCH(int, noise);
    const Heard heard = listen(script(stream));
    QCOMPARE(heard.exchanges, exchanges);
    QCOMPARE(heard.kinds, frames);
    QCOMPARE(heard.noise, qint64(noise));
}

void tst_BusFramer::trafficByteByByte()
{
    QFETCH(QString, stream);
    QFETCH(QStringList, exchanges);
    QFETCH(QString, frames);
    // Every byte in a read of its own, at the time it came: a read's bytes
    // ran back to back up to its time.
    QVector<Read> bytes;
    for (const Read &r : script(stream)) {
        // The last byte keeps the read's time and each one before it is a character earlier: in a
        // read of three the first is stamped 2082 µs before the end.
        for (qsizetype i = 0; i < r.bytes.size(); ++i)
            bytes.append(Read{r.bytes.mid(i, 1), r.timeUs - (r.bytes.size() - 1 - i) * kCharUs});
    }
    const Heard heard = listen(bytes);
    QCOMPARE(heard.exchanges, exchanges);
    QCOMPARE(heard.kinds, frames);
}

void tst_BusFramer::replyStampedWithItsLastRead()
{
    BusFramer framer(kRate);
    const QByteArray request = appendCrc(QByteArray::fromHex("070300280002"));
    const QByteArray reply = appendCrc(QByteArray::fromHex("07030400D7FFE0"));
    framer.feed(request, 1000);
    framer.feed(reply.left(4), 15000);
    // The five bytes here take about 5.2 ms at 9600, more than the 4 ms since the last read, so
    // there is no silence inside the reply.
    framer.feed(reply.mid(4), 19000);
    const QVector<BusExchange> heard = framer.takeExchanges();
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).request.firstUs, qint64(1000));
    QCOMPARE(heard.at(0).reply.firstUs, qint64(15000));
    QCOMPARE(heard.at(0).reply.lastUs, qint64(19000));
}

void tst_BusFramer::unansweredRequestGivenUpWhenIdle()
{
    BusFramer framer(kRate);
    framer.feed(appendCrc(QByteArray::fromHex("070300280002")), 0);
    // finish() is not called here: giving up has to come from idle() alone, and not before the
    // whole time-out has passed.
    framer.idle(BusFramer::kReplyTimeoutUs / 2);
    QVERIFY(framer.takeExchanges().isEmpty());
    framer.idle(BusFramer::kReplyTimeoutUs + 1);
    const QVector<BusExchange> heard = framer.takeExchanges();
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).outcome, BusExchange::Outcome::NoReply);
}

void tst_BusFramer::silenceSeenThroughFrequentIdleChecks()
{
    // A listener looks at the quiet line every few ms: a frame cut short is
    // given up once the silence since its last byte is long enough, and the
    // next request starts afresh.
    BusFramer framer(kRate);
    framer.feed(QByteArray::fromHex("070300"), 0);
    // The silence has to be measured from the last byte. If each check started it afresh, steps of
    // 5 ms might never add up to enough.
    for (qint64 t = 5000; t <= 4 * framer.silenceUs(); t += 5000)
        framer.idle(t);
    QCOMPARE(framer.waitingBytes(), qsizetype(0));
    const QVector<BusFrame> dropped = framer.takeFrames();
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.at(0).kind, BusFrame::Kind::Noise);
    const qint64 t = 5 * framer.silenceUs();
    framer.feed(appendCrc(QByteArray::fromHex("070300280002")), t);
    // Nine bytes take about 9.4 ms, so the reply fits into the 10 ms after the request.
    framer.feed(appendCrc(QByteArray::fromHex("07030400D7FFE0")), t + 10000);
    const QVector<BusExchange> heard = framer.takeExchanges();
    QCOMPARE(heard.size(), 1);
    QCOMPARE(heard.at(0).outcome, BusExchange::Outcome::Answered);
}

void tst_BusFramer::randomBytesKeepMemoryBounded()
{
    // A mebibyte of noise in reads of any size, with now and then a silence
    // and a good exchange: memory stays within a frame, every byte is
    // accounted for, and the good exchanges come out of the noise.
    constexpr qsizetype kTotal = 1 << 20;
    constexpr qsizetype kExchangeEvery = 1 << 16;
    // A fixed seed, so that a failure can be repeated with the same bytes.
    QRandomGenerator dice(29);
    BusFramer framer(115200);
    const QByteArray request = appendCrc(QByteArray::fromHex("070300280002"));
    const QByteArray reply = appendCrc(QByteArray::fromHex("07030400D7FFE0"));
    qint64 t = 0;
    qsizetype fed = 0;
    qsizetype framed = 0;
    int planted = 0;
    int found = 0;
    qsizetype nextExchange = kExchangeEvery;
    qsizetype mostWaiting = 0;
    // Taken in every round, so finished frames do not pile up in the framer. An exchange counts
    // only if both frames match the planted ones exactly.
    const auto takeAll = [&] {
        for (const BusFrame &f : framer.takeFrames())
            framed += f.bytes.size();
        for (const BusExchange &e : framer.takeExchanges())
            found += e.outcome == BusExchange::Outcome::Answered && e.request.bytes == request && e.reply.bytes == reply;
    };
    while (fed < kTotal) {
        QByteArray chunk(qsizetype(dice.bounded(1, 4097)), Qt::Uninitialized);
        for (char &c : chunk)
            c = char(dice.bounded(256));
        // One millisecond is about 11 characters at 115200, less than most chunks need, so they
        // mostly run on without a silence.
        t += 1000;
        framer.feed(chunk, t);
        fed += chunk.size();
        mostWaiting = std::max(mostWaiting, framer.waitingBytes());
        // A chunk is at most 4096 bytes, so it cannot jump over a whole 64 KiB step: 16 exchanges
        // are planted in all.
        if (fed >= nextExchange) {
            nextExchange += kExchangeEvery;
            // The silence lets the framer drop a false start left at the end of the noise, which
            // could otherwise swallow the request.
            t += 50000;
            framer.feed(request, t);
            framer.feed(reply, t + 1000);
            t += 50000;
            framer.idle(t);
            fed += request.size() + reply.size();
            ++planted;
        }
        takeAll();
    }
    framer.finish();
    takeAll();
    QVERIFY2(mostWaiting <= BusFramer::kMaxFrame, qPrintable(QString::number(mostWaiting)));
    QCOMPARE(framer.waitingBytes(), qsizetype(0));
    // Each byte fed must come out in exactly one frame, good or noise; a lost or doubled one
    // upsets the sum.
    QCOMPARE(framed, fed);
    QCOMPARE(found, planted);
}

QTEST_GUILESS_MAIN(tst_BusFramer)
#include "tst_busframer.moc"
