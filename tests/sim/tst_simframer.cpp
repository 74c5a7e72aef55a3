#include "simframer.h"

#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(QList<int>)

// The simulator's receiver: frames ended by silence, at most 256 bytes kept.
// Times are injected, so that the cut of a stream into reads is exact.
class tst_SimFramer : public QObject
{
    Q_OBJECT

private slots:
    void framesBySilence_data();
    void framesBySilence();
    void gapFreeStreamStaysBounded();
};

static constexpr auto kGap = 4ms;

void tst_SimFramer::framesBySilence_data()
{
    // Each chunk is a read of the given size, arriving 1 ms after the one
    // before or, for a negative size, 10 ms after it (a gap that ends the
    // frame before it). frames lists the length of each frame taken.
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<QList<int>>("frames");
    QTest::addColumn<QList<int>>("kept");

    QTest::newRow("one request in one read") << QList<int>{8} << QList<int>{8} << QList<int>{8};
    QTest::newRow("one request in three reads") << QList<int>{3, 3, 2} << QList<int>{8} << QList<int>{8};
    QTest::newRow("two requests apart") << QList<int>{8, -8} << QList<int>{8, 8} << QList<int>{8, 8};
    QTest::newRow("256 bytes is the largest frame") << QList<int>{200, 56} << QList<int>{256} << QList<int>{256};
    // Over the limit, the whole run up to the silence is one refused frame,
    // however the reads cut it.
    QTest::newRow("257 bytes in one read") << QList<int>{257} << QList<int>{257} << QList<int>{256};
    QTest::newRow("257 bytes cut at 256") << QList<int>{256, 1} << QList<int>{257} << QList<int>{256};
    QTest::newRow("300 bytes in bytes") << QList<int>(300, 1) << QList<int>{300} << QList<int>{256};
    QTest::newRow("3000 bytes in reads of 1024") << QList<int>{1024, 1024, 952} << QList<int>{3000}
                                                  << QList<int>{256};
    QTest::newRow("long frame then a request") << QList<int>{1024, 1024, -8} << QList<int>{2048, 8}
                                               << QList<int>{256, 8};
}

void tst_SimFramer::framesBySilence()
{
    QFETCH(QList<int>, chunks);
    QFETCH(QList<int>, frames);
    QFETCH(QList<int>, kept);

    SimFramer framer;
    SimFramer::Clock::time_point now{};
    QList<SimFramer::Frame> taken;
    quint8 next = 0;
    for (int size : chunks) {
        now += size < 0 ? 10ms : 1ms;
        if (auto f = framer.take(now, kGap))
            taken.append(*f);
        QByteArray chunk;
        for (int i = 0; i < std::abs(size); ++i)
            chunk.append(char(next++));
        framer.add(chunk, now);
    }
    QVERIFY(!framer.take(now + kGap - 1us, kGap)); // not yet silent for the gap
    if (auto f = framer.take(now + kGap, kGap))
        taken.append(*f);
    QVERIFY(framer.isEmpty());

    QCOMPARE(taken.size(), frames.size());
    quint8 expectFirst = 0;
    for (int i = 0; i < taken.size(); ++i) {
        QCOMPARE(taken[i].length, qint64(frames[i]));
        QCOMPARE(int(taken[i].bytes.size()), kept[i]);
        QCOMPARE(taken[i].tooLong(), frames[i] > SimFramer::kMaxFrame);
        // The bytes kept are the frame's first ones.
        QCOMPARE(quint8(taken[i].bytes.at(0)), expectFirst);
        QCOMPARE(quint8(taken[i].bytes.back()), quint8(expectFirst + kept[i] - 1));
        expectFirst = quint8(expectFirst + frames[i]);
    }
}

void tst_SimFramer::gapFreeStreamStaysBounded()
{
    // 64 MB without a pause: the frame never ends, and what is held stays at
    // the module's buffer.
    SimFramer framer;
    SimFramer::Clock::time_point now{};
    const QByteArray chunk(4096, '\x55');
    for (int i = 0; i < 16384; ++i) {
        now += 100us;
        framer.add(chunk, now);
        QVERIFY(!framer.take(now, kGap));
    }
    const auto frame = framer.take(now + kGap, kGap);
    QVERIFY(frame);
    QCOMPARE(frame->length, qint64(64) << 20);
    QCOMPARE(int(frame->bytes.size()), SimFramer::kMaxFrame);
    QCOMPARE(int(frame->bytes.capacity()) <= 4 * SimFramer::kMaxFrame, true);
}

QTEST_APPLESS_MAIN(tst_SimFramer)
#include "tst_simframer.moc"
