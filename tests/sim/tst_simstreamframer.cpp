#include "frame.h"
#include "simstreamframer.h"

#include <QTest>

using namespace std::chrono_literals;

// Requests found in a TCP stream by their length and CRC alone. Each chunk
// arrives 1 ms after the one before; a row's "idle" is the pause after its
// last chunk before the framer is asked once more.
class tst_SimStreamFramer : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void garbageStreamStaysBounded();
};

static QByteArray hex(const char *text)
{
    return GetByteArrForHexString(QString::fromLatin1(text), QStringLiteral(" "));
}

static QByteArray request(const char *withoutCrc)
{
    return appendCrc(hex(withoutCrc));
}

void tst_SimStreamFramer::requests_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QByteArray>("dropped");

    const QByteArray read = hex("01 03 00 28 00 01 04 02"); // the catalogue's CRC
    const QByteArray write = request("01 10 01 F4 00 02 04 00 0F FF FB");
    const QByteArray single = request("07 06 01 F4 00 0F");
    const QByteArray report = request("01 11");          // 4 bytes by its function
    const QByteArray unknown = request("01 41 AA BB CC"); // no length known: the CRC ends it

    QTest::newRow("one read in one chunk") << QList<QByteArray>{read} << 0 << QList<QByteArray>{read}
                                           << QByteArray();
    QTest::newRow("one read in bytes") << QList<QByteArray>{read.left(1), read.mid(1, 1), read.mid(2, 5), read.mid(7)}
                                       << 0 << QList<QByteArray>{read} << QByteArray();
    QTest::newRow("two requests in one chunk") << QList<QByteArray>{read + single} << 0
                                               << QList<QByteArray>{read, single} << QByteArray();
    QTest::newRow("write multiple by its byte count") << QList<QByteArray>{write.left(6), write.mid(6)} << 0
                                                      << QList<QByteArray>{write} << QByteArray();
    QTest::newRow("report server id, 4 bytes") << QList<QByteArray>{report + read} << 0
                                               << QList<QByteArray>{report, read} << QByteArray();
    QTest::newRow("unknown function ends at its CRC") << QList<QByteArray>{unknown + read} << 0
                                                      << QList<QByteArray>{unknown, read} << QByteArray();
    QTest::newRow("garbage before a request") << QList<QByteArray>{hex("55 AA 00") + read} << 0
                                              << QList<QByteArray>{read} << hex("55 AA 00");
    QByteArray spoilt = read;
    spoilt[7] = char(spoilt.at(7) ^ 0x01);
    QTest::newRow("a bad CRC, then a good request") << QList<QByteArray>{spoilt, read} << 0
                                                    << QList<QByteArray>{read} << spoilt;
    QTest::newRow("a cut request, then a whole one") << QList<QByteArray>{read.left(3), read} << 0
                                                     << QList<QByteArray>{read} << read.left(3);
    QTest::newRow("a cut request waits") << QList<QByteArray>{read.left(5)} << 100 << QList<QByteArray>{}
                                         << QByteArray();
    QTest::newRow("a cut request goes once stale") << QList<QByteArray>{read.left(5)} << 600
                                                   << QList<QByteArray>{} << read.left(5);
    // A write of 125 registers is longer than the module takes: it comes out
    // whole, to be refused.
    QByteArray huge = hex("01 10 00 00 00 7D FA") + QByteArray(250, char(0x11));
    huge = appendCrc(huge);
    QTest::newRow("a request over 256 bytes comes out whole")
        << QList<QByteArray>{huge.left(100), huge.mid(100), read} << 0 << QList<QByteArray>{huge, read}
        << QByteArray();
}

void tst_SimStreamFramer::requests()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(int, idleMs);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QByteArray, dropped);

    SimStreamFramer framer;
    SimStreamFramer::Clock::time_point now{};
    QList<QByteArray> taken;
    QByteArray skipped;
    for (const QByteArray &chunk : chunks) {
        now += 1ms;
        framer.add(chunk, now);
        while (auto f = framer.take(now, &skipped))
            taken.append(f->bytes);
    }
    now += std::chrono::milliseconds(idleMs);
    while (auto f = framer.take(now, &skipped))
        taken.append(f->bytes);
    QCOMPARE(taken, frames);
    QCOMPARE(GetHEXString(skipped), GetHEXString(dropped));
    QCOMPARE(framer.take(now + 1s, &skipped).has_value(), false);
}

void tst_SimStreamFramer::garbageStreamStaysBounded()
{
    // A megabyte of garbage in reads of 4096: the framer keeps no more than a
    // request and a read, and the request after it is found.
    SimStreamFramer framer;
    SimStreamFramer::Clock::time_point now{};
    quint32 state = 12345;
    qsizetype most = 0;
    int found = 0;
    for (int read = 0; read < 256; ++read) {
        QByteArray chunk(4096, Qt::Uninitialized);
        for (char &c : chunk) {
            state = state * 1103515245 + 12345;
            c = char(state >> 24);
        }
        now += 1ms;
        framer.add(chunk, now);
        while (framer.take(now))
            ++found;
        most = std::max(most, framer.pending());
    }
    QVERIFY2(most <= 4096 + SimStreamFramer::kMaxFrame + 16, qPrintable(QString::number(most)));
    const QByteArray read = hex("01 03 00 28 00 01 04 02");
    framer.add(read, now + 1s);
    std::optional<SimStreamFramer::Frame> last;
    while (auto f = framer.take(now + 1s))
        last = f;
    QVERIFY(last.has_value());
    QCOMPARE(GetHEXString(last->bytes), GetHEXString(read));
    // Garbage makes a request by chance where a CRC happens to fit: at most
    // a few in a thousand places.
    QVERIFY2(found < 256 * 4096 / 100, qPrintable(QString::number(found)));
}

QTEST_APPLESS_MAIN(tst_SimStreamFramer)
#include "tst_simstreamframer.moc"
