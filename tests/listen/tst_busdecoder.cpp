/*
 * Feeds hand-built Modbus exchanges to a BusDecoder and checks what it keeps for each station: the
 * registers with their text, time and whether they were written, and the figures on polling and
 * errors. exchange() pairs a request with its reply through frame(), which appends the CRC, so the
 * decoder gets complete frames without a framer. The value rows all concern station 7 and start
 * from a fresh decoder, so each row stands alone. The two tests without rows feed one decoder many
 * exchanges, for the figures and for the limit on registers.
 */
#include "busdecoder.h"
#include "frame.h"

#include <QTest>

// The registers and figures of each station from exchanges as the framer
// gives them.
class tst_BusDecoder : public QObject
{
    Q_OBJECT

private slots:
    void values_data();
    void values();
    void pollIntervalAndErrorRate();
    void registersPerStationBounded();
};

namespace {

// The hex leaves out the CRC. First and last time are the same, as if the frame came in one read.
BusFrame frame(BusFrame::Kind kind, const char *hex, qint64 timeUs)
{
    BusFrame f;
    f.kind = kind;
    f.bytes = appendCrc(QByteArray::fromHex(hex));
    f.firstUs = f.lastUs = timeUs;
    return f;
}

// A null reply stands for a station that stayed silent. Otherwise the reply comes 5 ms after the
// request, and the top bit of its function code picks the outcome: 83 is a refused 03, so
// Exception.
BusExchange exchange(const char *request, const char *reply, qint64 timeUs = 0)
{
    BusExchange e;
    e.request = frame(BusFrame::Kind::Request, request, timeUs);
    if (reply) {
        e.reply = frame(BusFrame::Kind::Reply, reply, timeUs + 5000);
        e.outcome = (e.reply.function() & 0x80) ? BusExchange::Outcome::Exception : BusExchange::Outcome::Answered;
    } else {
        e.outcome = BusExchange::Outcome::NoReply;
    }
    return e;
}

} // namespace

void tst_BusDecoder::values_data()
{
    QTest::addColumn<BusExchange>("heard");
    QTest::addColumn<QStringList>("values"); // "register=text", lowest register first
    QTest::addColumn<bool>("written");

    // The words are signed tenths: 00D7 is 215, so 21.5, and FFE0 is -32, so -3.2.
    QTest::newRow("channels read: 21.5 and -3.2")
        << exchange("070300280002", "07030400D7FFE0") << QStringList{"40=21.5", "41=-3.2"} << false;
    QTest::newRow("channel 2 reports the sensor fault F800")
        << exchange("070300280002", "07030400D7F800") << QStringList{"40=21.5", "41=错误"} << false;
    QTest::newRow("offsets read: -0.5 and 12.7")
        << exchange("070301F40002", "070304FFFB007F") << QStringList{"500=-0.5", "501=12.7"} << false;
    QTest::newRow("rate read as its list entry")
        << exchange("070300030001", "0703020006") << QStringList{"3=19200"} << false;
    QTest::newRow("offset 1 written with 06")
        << exchange("070601F4000F", "070601F4000F") << QStringList{"500=1.5"} << true;
    // The reply to a 10 carries just the start and the count, so the values have to come from the
    // request: 000F is 1.5, FFFB is -0.5.
    QTest::newRow("both offsets written with 10")
        << exchange("071001F4000204000FFFFB", "071001F40002") << QStringList{"500=1.5", "501=-0.5"} << true;
    QTest::newRow("a register outside the table, unsigned")
        << exchange("070300300001", "070302FFFF") << QStringList{"48=65535"} << false;
    // Two registers asked for, but the reply's byte count is 2, one word: register 41 must not
    // appear.
    QTest::newRow("reply with fewer registers than asked: only those carried")
        << exchange("070300280002", "07030200D7") << QStringList{"40=21.5"} << false;
    QTest::newRow("exception: no value") << exchange("070300300001", "078302") << QStringList{} << false;
    QTest::newRow("no reply: no value") << exchange("070300280002", nullptr) << QStringList{} << false;
}

void tst_BusDecoder::values()
{
    QFETCH(BusExchange, heard);
    QFETCH(QStringList, values);
    QFETCH(bool, written);
    BusDecoder decoder;
    decoder.add(heard);
    const BusDecoder::Station *s = decoder.station(7);
    // The station must be known even when the exchange gave no value, as after an exception or
    // silence.
    QVERIFY(s);
    QStringList got;
    for (auto it = s->registers.cbegin(); it != s->registers.cend(); ++it) {
        got << QStringLiteral("%1=%2").arg(it.key()).arg(BusDecoder::valueText(it.key(), it.value().word));
        QCOMPARE(it.value().written, written);
        QCOMPARE(it.value().timeUs, heard.reply.lastUs);
    }
    QCOMPARE(got, values);
}

void tst_BusDecoder::pollIntervalAndErrorRate()
{
    // The master reads the channels every 200 ms and the offsets between;
    // one read in four goes unanswered, one offset read is refused.
    BusDecoder decoder;
    constexpr qint64 kCycle = 200000;
    for (int i = 0; i < 8; ++i) {
        const qint64 t = i * kCycle;
        // Unanswered at i = 3 and 7, and the offset read below refused at i = 5: 3 failures in 16
        // requests.
        decoder.add(exchange("070300280002", i % 4 == 3 ? nullptr : "07030400D7FFE0", t));
        decoder.add(exchange("070301F40002", i == 5 ? "078302" : "070304FFFB007F", t + 50000));
    }
    decoder.add(exchange("090300280002", "09030400D7FFE0", 0));
    const BusDecoder::Station *s = decoder.station(7);
    QVERIFY(s);
    QCOMPARE(s->requests, qint64(16));
    QCOMPARE(s->noReply, qint64(2));
    QCOMPARE(s->exceptions, qint64(1));
    QCOMPARE(s->errorRate(), 3.0 / 16.0);
    // Requests to station 7 come 50 and 150 ms apart in turn; the interval is that between repeats
    // of the same read, 200 ms.
    QCOMPARE(s->pollIntervalUs(), kCycle);
    QCOMPARE(decoder.stations(), (QList<int>{7, 9}));
    // A single request gives no interval, hence -1.
    QCOMPARE(decoder.station(9)->pollIntervalUs(), qint64(-1));
}

void tst_BusDecoder::registersPerStationBounded()
{
    BusDecoder decoder;
    // Reads of 125 registers over the whole register space.
    QByteArray data(250, '\0');
    // 525 reads; the last starts at 65500 and asks for registers past 65535.
    for (int first = 0; first < 0x10000; first += 125) {
        BusExchange e;
        e.outcome = BusExchange::Outcome::Answered;
        QByteArray request = QByteArray::fromHex("0703");
        request.append(char(first >> 8)).append(char(first)).append(char(0)).append(char(125));
        e.request.bytes = appendCrc(request);
        e.reply.bytes = appendCrc(QByteArray::fromHex("0703FA") + data);
        decoder.add(e);
    }
    const BusDecoder::Station *s = decoder.station(7);
    // The map stops growing at its limit, and what came beyond it is counted.
    QCOMPARE(s->registers.size(), BusDecoder::kMaxRegisters);
    QVERIFY(s->registersNotKept > 0);
}

QTEST_GUILESS_MAIN(tst_BusDecoder)
#include "tst_busdecoder.moc"
