/*
 * Pushes numbered messages through a queue and checks that they come back in order when memory
 * overflows, when the oldest are dropped, and when a later queue takes up the same spool
 * directory. Each test drains the queue into a list of numbers and compares it with the run it
 * expects. With a directory, open() comes before the first push, and one queue leaves its scope
 * before the next opens the same directory.
 */
#include "messagequeue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The payload of 7 is "7 " and 90 filler bytes, so the number reads back up to the first space.
// Even numbers are retained and odd ones are not, which lets drain() tell whether the flag came
// through with its own message.
MqttMessage numbered(int n)
{
    // About 100 bytes a record, as a poll message is.
    return {QStringLiteral("kt60/3f2a/poll"), QByteArray::number(n) + ' ' + QByteArray(90, 'x'), n % 2 == 0};
}

// The numbers of what the queue gives, in order.
QList<int> drain(MessageQueue &queue)
{
    QList<int> numbers;
    while (!queue.isEmpty()) {
        const MqttMessage message = queue.takeFirst();
        const int n = message.payload.left(message.payload.indexOf(' ')).toInt();
        // A topic or retain flag that does not fit its number ends the drain with a lone -1, which
        // no expected range holds, so the comparison fails.
        if (message.retain != (n % 2 == 0) || message.topic != QLatin1String("kt60/3f2a/poll"))
            return {-1};
        numbers.append(n);
    }
    return numbers;
}

// Half-open: range(150, 250) is 150 to 249, a hundred numbers.
QList<int> range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n < to; ++n)
        numbers.append(n);
    return numbers;
}

} // namespace

class tst_MessageQueue : public QObject
{
    Q_OBJECT

private slots:
    void memoryDropsOldest();
    void spoolKeepsOrder();
    void spoolDropsOldestSegment();
    void spoolTakenUpAgain();
    void unacknowledgedKeptFirst_data();
    void unacknowledgedKeptFirst();
    void damagedSpool();
};

void tst_MessageQueue::memoryDropsOldest()
{
    MessageQueue queue(100);
    for (int n = 0; n < 250; ++n)
        queue.push(numbered(n));
    QCOMPARE(queue.size(), 100);
    // Without a directory the overflow is lost: 250 pushed less 100 kept is 150, the numbers 0 to
    // 149.
    QCOMPARE(queue.dropped(), 150u);
    QCOMPARE(drain(queue), range(150, 250));
}

void tst_MessageQueue::spoolKeepsOrder()
{
    QTemporaryDir dir;
    MessageQueue queue(50, dir.path());
    QString error;
    QVERIFY2(queue.open(&error), qPrintable(error));
    for (int n = 0; n < 500; ++n)
        queue.push(numbered(n));
    QCOMPARE(queue.size(), 500);
    // Memory takes 50, so the other 450 are on disk and none is dropped.
    QCOMPARE(queue.spooled(), 450);
    QCOMPARE(queue.dropped(), 0u);
    // Taking and pushing in turn, as a reconnection does while polls go on.
    QList<int> numbers;
    // Each round adds one and takes one, so the queue stays 500 long: the rounds take 0 to 199 and
    // leave 200 to 699 for the drain.
    for (int n = 500; n < 700; ++n) {
        queue.push(numbered(n));
        const MqttMessage message = queue.takeFirst();
        numbers.append(message.payload.left(message.payload.indexOf(' ')).toInt());
    }
    numbers.append(drain(queue));
    QCOMPARE(numbers, range(0, 700));
    QVERIFY(queue.spoolError().isEmpty());
    QVERIFY2(QDir(dir.path()).entryList(QDir::Files).isEmpty(), "an emptied spool leaves no files");
}

void tst_MessageQueue::spoolDropsOldestSegment()
{
    QTemporaryDir dir;
    // The smallest spool: two segments.
    MessageQueue queue(10, dir.path(), 2 * MessageQueue::kSegmentBytes);
    QString error;
    QVERIFY2(queue.open(&error), qPrintable(error));
    const int pushed = 40000; // about 4 MB of records
    for (int n = 0; n < pushed; ++n)
        queue.push(numbered(n));
    QVERIFY(queue.dropped() > 0);
    // A message is either still held or counted as dropped. With 15000 left, the drain would have
    // to give 25000 to 39999.
    QCOMPARE(qint64(queue.dropped()) + queue.size(), pushed);
    const QList<int> numbers = drain(queue);
    // The newest survive, contiguous and in order.
    QCOMPARE(numbers, range(pushed - int(numbers.size()), pushed));
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files))
        bytes += file.size();
    QVERIFY(bytes <= 2 * MessageQueue::kSegmentBytes + 200);
}

void tst_MessageQueue::spoolTakenUpAgain()
{
    QTemporaryDir dir;
    {
        MessageQueue queue(20, dir.path());
        QString error;
        QVERIFY2(queue.open(&error), qPrintable(error));
        for (int n = 0; n < 100; ++n)
            queue.push(numbered(n));
        // Memory holds 0 to 19 and the spool the rest, so 30 takes empty memory and go ten
        // messages into the spool.
        for (int n = 0; n < 30; ++n)
            queue.takeFirst();
        queue.keep();
    }
    MessageQueue queue(20, dir.path());
    QString error;
    QVERIFY2(queue.open(&error), qPrintable(error));
    queue.push(numbered(100));
    // What was taken from the segment before the end comes again (at least
    // once), then the rest in order, then the new one.
    const QList<int> numbers = drain(queue);
    QVERIFY(!numbers.isEmpty());
    // Numbers below 30 may come again ahead of the first 30; from there on neither a repeat nor a
    // gap is allowed.
    QCOMPARE(numbers.mid(numbers.indexOf(30)), range(30, 101));
}

void tst_MessageQueue::unacknowledgedKeptFirst_data()
{
    QTest::addColumn<int>("memoryLimit");
    // With room for 1000 the pushes spool nothing, and keep() has to write all that is left; with
    // room for 20, messages are on disk already and the unacknowledged ones must still go ahead of
    // them.
    QTest::newRow("all in memory") << 1000;
    QTest::newRow("beyond memory: before the first segment") << 20;
}

void tst_MessageQueue::unacknowledgedKeptFirst()
{
    QFETCH(int, memoryLimit);
    QTemporaryDir dir;
    {
        MessageQueue queue(memoryLimit, dir.path());
        QString error;
        QVERIFY2(queue.open(&error), qPrintable(error));
        for (int n = 0; n < 100; ++n)
            queue.push(numbered(n));
        for (int n = 0; n < 30; ++n)
            queue.takeFirst();
        // 28 and 29 were handed over and never acknowledged.
        queue.keep({numbered(28), numbered(29)});
    }
    MessageQueue queue(memoryLimit, dir.path());
    QString error;
    QVERIFY2(queue.open(&error), qPrintable(error));
    const QList<int> numbers = drain(queue);
    QCOMPARE(numbers.mid(0, 2), (QList<int>{28, 29}));
    // Then, after what a taken-from segment gives again, the rest in order.
    QCOMPARE(numbers.mid(numbers.indexOf(30)), range(30, 100));
}

void tst_MessageQueue::damagedSpool()
{
    QTemporaryDir dir;
    {
        MessageQueue queue(1, dir.path());
        QString error;
        QVERIFY2(queue.open(&error), qPrintable(error));
        for (int n = 0; n < 11; ++n)
            queue.push(numbered(n));
    }
    // A crash cut the last record in half.
    const QString segment = QDir(dir.path()).entryInfoList(QDir::Files).value(0).filePath();
    QFile file(segment);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Forty bytes are fewer than the filler of one record, so the cut reaches into a single
    // record.
    QVERIFY(file.resize(file.size() - 40));
    file.close();
    MessageQueue queue(1, dir.path());
    QString error;
    QVERIFY2(queue.open(&error), qPrintable(error));
    QCOMPARE(drain(queue), range(0, 9));
}

QTEST_GUILESS_MAIN(tst_MessageQueue)
#include "tst_messagequeue.moc"
