/*
 * Builds one bus exchange from hex bytes for each table row, passes it through BusDecoder and
 * HeardExchange, and compares the three texts that come out. Times are fixed, with the request at
 * 1.000 s and the reply at 1.008 s, so an exchange with both takes 8.0 ms. The time of day is cut
 * off before comparing.
 */
#include "busdecoder.h"
#include "frame.h"
#include "heardtext.h"

#include <QJsonObject>
#include <QTest>

// An exchange heard as kt60ctl listen's line, the recording's row and JSON:
// each outcome the other master's exchanges can have, the values by the
// module's register table.
class tst_HeardText : public QObject
{
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
};

namespace {

// The table gives frames without their CRC, which is added here. First and last byte get the same
// time, so a frame has no length in time and the response time is just the difference of the two
// stamps.
BusFrame frame(BusFrame::Kind kind, const char *hex, qint64 lastUs)
{
    BusFrame f;
    f.kind = kind;
    f.bytes = appendCrc(QByteArray::fromHex(hex));
    f.firstUs = lastUs;
    f.lastUs = lastUs;
    return f;
}

} // namespace

void tst_HeardText::exchange_data()
{
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");  // after the time
    QTest::addColumn<QString>("row");   // after the time and elapsed seconds
    QTest::addColumn<QString>("ch1");   // JSON, as text

    using O = BusExchange::Outcome;
    // Request: register 0028 hex = 40, count 2. Reply: 00D7 = 215 tenths = 21.5, and FFE0 as a
    // signed word = -32 tenths = -3.2.
    QTest::newRow("channels read") << int(O::Answered) << QByteArray("070300280002") << QByteArray("07030400D7FFE0")
                                   << "station 7 03 read ch1 x2: ch1 21.5 ch2 -3.2; ok 8.0 ms"
                                   << "7,3,40,2,21.5,-3.2,ch1=21.5;ch2=-3.2,ok,8.0" << "21.5";
    // The word F800 is shown as a fault, not as a temperature: the ch2 column stays empty while
    // the registers column says ch2=fault. The exchange was answered, yet its outcome reads
    // "fault" instead of "ok".
    QTest::newRow("sensor fault on channel 2")
        << int(O::Answered) << QByteArray("070300280002") << QByteArray("07030400D7F800")
        << "station 7 03 read ch1 x2: ch1 21.5 ch2 fault; fault 8.0 ms"
        << "7,3,40,2,21.5,,ch1=21.5;ch2=fault,fault,8.0" << "21.5";
    // 01F4 = 500 is the register and FFFB = -5 tenths = -0.5. No channel was read, so both channel
    // columns are empty.
    QTest::newRow("06 write and its echo")
        << int(O::Answered) << QByteArray("070601F4FFFB") << QByteArray("070601F4FFFB")
        << "station 7 06 write offset1 x1: offset1 -0.5; ok 8.0 ms" << "7,6,500,1,,,offset1=-0.5,ok,8.0" << "null";
    // 83 is function 03 with the high bit set, which marks an exception, and 02 is its code.
    // Register 0030 has no name in the table and is shown as hex in the line but as 48 in the row.
    QTest::newRow("exception") << int(O::Exception) << QByteArray("070300300001") << QByteArray("078302")
                               << "station 7 03 read 0x0030 x1; exception 02 8.0 ms"
                               << "7,3,48,1,,,,exception 02,8.0" << "null";
    // Without a reply there is no response time, so the row ends in a comma.
    QTest::newRow("unanswered") << int(O::NoReply) << QByteArray("0B0300280002") << QByteArray()
                                << "station 11 03 read ch1 x2; timeout" << "11,3,40,2,,,,timeout," << "null";
    // A 03 reply does not carry the register it starts at. Without the request the word 0001
    // cannot be placed, so first, count and registers stay empty.
    QTest::newRow("reply without its request")
        << int(O::Unrequested) << QByteArray() << QByteArray("0903020001")
        << "station 9 03 read; unrequested" << "9,3,,,,,,unrequested," << "null";
}

void tst_HeardText::exchange()
{
    QFETCH(int, outcome);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    QFETCH(QString, row);
    QFETCH(QString, ch1);

    BusExchange e;
    e.outcome = BusExchange::Outcome(outcome);
    // An empty column means that the frame was not heard, and the default one is left in place.
    if (!request.isEmpty())
        e.request = frame(BusFrame::Kind::Request, request.constData(), 1000000);
    if (!reply.isEmpty())
        e.reply = frame(BusFrame::Kind::Reply, reply.constData(), 1008000);
    // A new decoder for each row, so no values carry over from the row before. The exchange is
    // added first because HeardExchange is made from the decoder's state and the changes it
    // returned.
    BusDecoder decoder;
    const QVector<quint16> changed = decoder.add(e);
    const HeardExchange h = HeardExchange::of(e, decoder, changed, 0);

    const QString shown = h.line();
    QCOMPARE(shown.section(QLatin1Char(' '), 1), line);
    const QString recorded = h.csvRow();
    QCOMPARE(recorded.section(QLatin1Char(','), 2), row);
    // Elapsed seconds count from the 0 given above to the last frame heard: the reply if there is
    // one, else the request.
    QCOMPARE(recorded.section(QLatin1Char(','), 1, 1), reply.isEmpty() ? QStringLiteral("1.000") : QStringLiteral("1.008"));
    const QJsonValue json = h.json().value(QStringLiteral("ch1"));
    // The key must be there with a JSON null. A missing key would be undefined, not null, and come
    // out as "0".
    QCOMPARE(json.isNull() ? QStringLiteral("null") : QString::number(json.toDouble()), ch1);
    // Field 7 of the row is the outcome. Its first word is taken because JSON has "exception"
    // without the code, where the row has "exception 02".
    QCOMPARE(h.json().value(QStringLiteral("outcome")).toString(), row.section(QLatin1Char(','), 7, 7).section(QLatin1Char(' '), 0, 0));
}

QTEST_GUILESS_MAIN(tst_HeardText)
#include "tst_heardtext.moc"
