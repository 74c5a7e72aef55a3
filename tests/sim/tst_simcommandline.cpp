#include "simcommandline.h"

#include <QTest>

// kt60-sim's options as they are read: what is refused, and what an accepted
// value turns into.
class tst_SimCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void refused_data();
    void refused();
    void numbersAreDecimal_data();
    void numbersAreDecimal();
    void lateReplies_data();
    void lateReplies();
};

static SimCommandLine::Outcome parse(SimCommandLine &c, const QStringList &options)
{
    return c.parse(QStringList{QStringLiteral("kt60-sim"), QStringLiteral("--link"), QStringLiteral("/tmp/x")}
                   + options);
}

void tst_SimCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named"); // the message names the option

    QTest::newRow("ch1 nan") << QStringList{"--ch1", "nan"} << "--ch1";
    QTest::newRow("ch1 inf") << QStringList{"--ch1", "inf"} << "--ch1";
    QTest::newRow("ch2 -inf") << QStringList{"--ch2", "-inf"} << "--ch2";
    QTest::newRow("ch1 1e400") << QStringList{"--ch1", "1e400"} << "--ch1";
    QTest::newRow("ch1 above the register") << QStringList{"--ch1", "3276.8"} << "--ch1";
    QTest::newRow("board below the register") << QStringList{"--board", "-3276.9"} << "--board";
    QTest::newRow("ch1 empty") << QStringList{"--ch1", ""} << "--ch1";
    QTest::newRow("ch1 with a unit") << QStringList{"--ch1", "23.5C"} << "--ch1";
    QTest::newRow("address in hex") << QStringList{"--address", "0x10"} << "--address";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
    QTest::newRow("address 248") << QStringList{"--address", "248"} << "--address";
    QTest::newRow("address beyond int") << QStringList{"--address", "99999999999"} << "--address";
    QTest::newRow("baud not in the list") << QStringList{"--baud", "14400"} << "--baud";
    QTest::newRow("id 65536") << QStringList{"--id", "65536"} << "--id";
    QTest::newRow("negative turnaround") << QStringList{"--turnaround", "-1"} << "--turnaround";
    QTest::newRow("delay over a minute") << QStringList{"--delay", "60001"} << "--delay";
    QTest::newRow("drop over 100 percent") << QStringList{"--drop", "101"} << "--drop";
    QTest::newRow("seed not a number") << QStringList{"--seed", "abc"} << "--seed";
    QTest::newRow("reply address 256") << QStringList{"--reply-address", "256"} << "--reply-address";
    QTest::newRow("late over 100 percent") << QStringList{"--late", "101"} << "--late";
    QTest::newRow("late-min over a minute") << QStringList{"--late-min", "60001"} << "--late-min";
    QTest::newRow("late-max below late-min") << QStringList{"--late-min", "500", "--late-max", "499"}
                                             << "--late-max";
    QTest::newRow("late-max below the default late-min") << QStringList{"--late-max", "999"} << "--late-max";
    QTest::newRow("unknown option") << QStringList{"--colour"} << "colour";
    QTest::newRow("stray argument") << QStringList{"COM1"} << "COM1";
}

void tst_SimCommandLine::refused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Error);
    QVERIFY2(c.error().contains(named), qPrintable(c.error()));
}

void tst_SimCommandLine::numbersAreDecimal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("ch1Tenths");

    QTest::newRow("defaults") << QStringList{} << 1 << 9600 << 14972 << 235;
    QTest::newRow("leading zeros") << QStringList{"--address", "010", "--baud", "09600", "--id", "0100"} << 10
                                   << 9600 << 100 << 235;
    QTest::newRow("negative tenths") << QStringList{"--ch1", "-0.5"} << 1 << 9600 << 14972 << -5;
    QTest::newRow("extremes") << QStringList{"--address", "247", "--baud", "115200", "--ch1", "3276.7"} << 247
                              << 115200 << 14972 << 32767;
}

void tst_SimCommandLine::numbersAreDecimal()
{
    QFETCH(QStringList, options);
    QFETCH(int, address);
    QFETCH(int, rate);
    QFETCH(int, id);
    QFETCH(int, ch1Tenths);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Run);
    const SimEngine::Config m = c.modules().first();
    QCOMPARE(m.address, address);
    QCOMPARE(SimEngine::rateForIndex(m.rateIndex), rate);
    QCOMPARE(int(m.hardwareId), id);
    QCOMPARE(int(m.ch1Tenths), ch1Tenths);
}

void tst_SimCommandLine::lateReplies_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // By default a late reply comes between one and two of the tool's 1 s
    // time-outs.
    QTest::newRow("defaults") << QStringList{} << 0 << 1000 << 2000;
    QTest::newRow("a quarter late") << QStringList{"--late", "25"} << 25 << 1000 << 2000;
    QTest::newRow("one fixed time") << QStringList{"--late", "100", "--late-min", "1500", "--late-max", "1500"}
                                    << 100 << 1500 << 1500;
    QTest::newRow("below the default range") << QStringList{"--late", "5", "--late-min", "0", "--late-max", "10"}
                                             << 5 << 0 << 10;
}

void tst_SimCommandLine::lateReplies()
{
    QFETCH(QStringList, options);
    QFETCH(int, percent);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Run);
    QCOMPARE(c.lineOptions().latePercent, percent);
    QCOMPARE(int(c.lineOptions().lateMin.count()), minMs);
    QCOMPARE(int(c.lineOptions().lateMax.count()), maxMs);
}

QTEST_GUILESS_MAIN(tst_SimCommandLine)
#include "tst_simcommandline.moc"
