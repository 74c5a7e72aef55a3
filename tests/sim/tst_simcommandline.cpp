/*
 * Checks the way from kt60-sim's arguments to the settings they produce. Most tests hand a list to
 * SimCommandLine::parse() in this process, compare the Outcome, and then read modules() for what
 * belongs to a simulated module and lineOptions() for what belongs to the line; after an Error
 * they read error() instead. programExits() alone starts the built program, to see exit code,
 * stdout and stderr as a caller would. The expected numbers are in the units the settings hold:
 * tenths of a degree, milliseconds and table indexes.
 */
#include "simcommandline.h"
#include "simprocess.h"

#include <QProcess>
#include <QTest>

// kt60-sim's options as they are read: what is refused, and what an accepted
// value turns into.
Q_DECLARE_METATYPE(QList<int>)
Q_DECLARE_METATYPE(SimCommandLine::Outcome)

class tst_SimCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void programExits_data();
    void programExits();
    void refused_data();
    void refused();
    void numbersAreDecimal_data();
    void numbersAreDecimal();
    void lateReplies_data();
    void lateReplies();
    void faultMixTogether();
    void waves_data();
    void waves();
    void severalModules_data();
    void severalModules();
    void keepLineOnTheFirstModuleOnly();
    void stopBits_data();
    void stopBits();
};

// Puts the program's name and a --link in front, since options without a link are refused and a
// test of another option would fail for the wrong reason. The path is only text to the parser.
// outcomes() calls parse() on the object itself because it tests the link too.
static SimCommandLine::Outcome parse(SimCommandLine &c, const QStringList &options)
{
    return c.parse(QStringList{QStringLiteral("kt60-sim"), QStringLiteral("--link"), QStringLiteral("/tmp/x")}
                   + options);
}

void tst_SimCommandLine::outcomes_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<SimCommandLine::Outcome>("outcome");

    using O = SimCommandLine::Outcome;
    QTest::newRow("version needs no link") << QStringList{"--version"} << O::Version;
    // --version wins over the bad address: asking for the version has to work whatever else is on
    // the line.
    QTest::newRow("version over a bad option") << QStringList{"--version", "--address", "0"} << O::Version;
    QTest::newRow("help") << QStringList{"--help"} << O::Help;
    QTest::newRow("-h") << QStringList{"-h"} << O::Help;
    QTest::newRow("help-all") << QStringList{"--help-all"} << O::Help;
    // Read as --version this would give Version. As the verbose switch it leaves a command line
    // without a link, which is an Error.
    QTest::newRow("-v is verbose, not version") << QStringList{"-v"} << O::Error;
    QTest::newRow("a link and nothing else") << QStringList{"--link", "/tmp/x"} << O::Run;
}

void tst_SimCommandLine::outcomes()
{
    QFETCH(QStringList, arguments);
    QFETCH(SimCommandLine::Outcome, outcome);
    SimCommandLine c;
    QCOMPARE(c.parse(QStringList{QStringLiteral("kt60-sim")} + arguments), outcome);
}

void tst_SimCommandLine::programExits_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // stdout starts with it
    QTest::addColumn<bool>("whole");  // ... and is no more than it
    QTest::addColumn<QString>("err"); // stderr contains it

    // The macro has to be a string literal from the build, as it is joined to its neighbours at
    // compile time. The whole of stdout is compared, so a further line of output would fail the
    // row.
    QTest::newRow("version") << QStringList{"--version"} << 0
                             << QStringLiteral("kt60-sim " KT60_PROJECT_VERSION "\n") << true << QString();
    // Only the start is compared, so the help text can grow without a change here.
    QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("Usage: ") << false << QString();
    // Exit code 2 with an empty stdout: a script that reads the output never takes the message for
    // a result.
    QTest::newRow("bad option") << QStringList{"--link", "/tmp/x", "--drop", "101"} << 2 << QString() << true
                                << QStringLiteral("--drop must be 0..100 percent");
}

void tst_SimCommandLine::programExits()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(bool, whole);
    QFETCH(QString, err);

    // No display of any kind is there to be had.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Taken out of the copy given to the child; the test's own environment keeps them.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(SimProcess::defaultProgram(), arguments);
    // Also false when the program could not be started, and errorString() then says why.
    QVERIFY2(sim.waitForFinished(30000), qPrintable(sim.errorString()));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), exitCode);
    const QString stdoutText = QString::fromLocal8Bit(sim.readAllStandardOutput());
    const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
    if (whole)
        QCOMPARE(stdoutText, out);
    else
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    // Holds for an empty err as well, since any text contains the empty one; the check below then
    // asks for an empty stderr.
    QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
    if (err.isEmpty())
        QCOMPARE(stderrText, QString());
}

void tst_SimCommandLine::refused_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("named"); // the message names the option

    QTest::newRow("ch1 nan") << QStringList{"--ch1", "nan"} << "--ch1";
    QTest::newRow("ch1 inf") << QStringList{"--ch1", "inf"} << "--ch1";
    QTest::newRow("ch2 -inf") << QStringList{"--ch2", "-inf"} << "--ch2";
    // Too large for a double, so the conversion itself has to be seen to fail.
    QTest::newRow("ch1 1e400") << QStringList{"--ch1", "1e400"} << "--ch1";
    // 3276.8 is 32768 tenths, one more than a signed 16-bit register holds; 3276.7 is accepted in
    // numbersAreDecimal_data().
    QTest::newRow("ch1 above the register") << QStringList{"--ch1", "3276.8"} << "--ch1";
    // -32769 tenths, one below the lowest value of the register.
    QTest::newRow("board below the register") << QStringList{"--board", "-3276.9"} << "--board";
    QTest::newRow("ch1 empty") << QStringList{"--ch1", ""} << "--ch1";
    QTest::newRow("ch1 with a unit") << QStringList{"--ch1", "23.5C"} << "--ch1";
    QTest::newRow("address in hex") << QStringList{"--address", "0x10"} << "--address";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << "--address";
    QTest::newRow("address 248") << QStringList{"--address", "248"} << "--address";
    QTest::newRow("address beyond int") << QStringList{"--address", "99999999999"} << "--address";
    QTest::newRow("baud not in the list") << QStringList{"--baud", "14400"} << "--baud";
    // One more than the 16 bits of a hardware id can hold.
    QTest::newRow("id 65536") << QStringList{"--id", "65536"} << "--id";
    QTest::newRow("negative turnaround") << QStringList{"--turnaround", "-1"} << "--turnaround";
    QTest::newRow("delay over a minute") << QStringList{"--delay", "60001"} << "--delay";
    QTest::newRow("drop over 100 percent") << QStringList{"--drop", "101"} << "--drop";
    QTest::newRow("seed not a number") << QStringList{"--seed", "abc"} << "--seed";
    QTest::newRow("reply address 256") << QStringList{"--reply-address", "256"} << "--reply-address";
    QTest::newRow("exception 0, which is none") << QStringList{"--exception", "0"} << "--exception";
    QTest::newRow("exception 256") << QStringList{"--exception", "256"} << "--exception";
    QTest::newRow("stop bits 3") << QStringList{"--stop", "3"} << "--stop";
    QTest::newRow("stop bits 1.2") << QStringList{"--stop", "1.2"} << "--stop";
    QTest::newRow("late over 100 percent") << QStringList{"--late", "101"} << "--late";
    QTest::newRow("late-min over a minute") << QStringList{"--late-min", "60001"} << "--late-min";
    // One below the given minimum; equal values are accepted, as lateReplies_data() shows.
    QTest::newRow("late-max below late-min") << QStringList{"--late-min", "500", "--late-max", "499"}
                                             << "--late-max";
    // Measured against the default minimum of 1000, although --late-min was not given.
    QTest::newRow("late-max below the default late-min") << QStringList{"--late-max", "999"} << "--late-max";
    // A wave is form:from:to:period, exactly four parts with the period in seconds; this row has
    // one too few and the next one too many.
    QTest::newRow("wave without a period") << QStringList{"--ch1-wave", "ramp:0:10"} << "--ch1-wave";
    QTest::newRow("wave with a fifth part") << QStringList{"--ch1-wave", "ramp:0:10:5:1"} << "--ch1-wave";
    QTest::newRow("wave of no known form") << QStringList{"--ch2-wave", "square:0:10:5"} << "--ch2-wave";
    // A wave that takes no time has no place to be in at a given moment.
    QTest::newRow("wave period 0") << QStringList{"--ch1-wave", "ramp:0:10:0"} << "--ch1-wave";
    QTest::newRow("wave period nan") << QStringList{"--ch1-wave", "sine:0:10:nan"} << "--ch1-wave";
    // A day is 86400 seconds, so this is one too many.
    QTest::newRow("wave period over a day") << QStringList{"--ch1-wave", "sine:0:10:86401"} << "--ch1-wave";
    QTest::newRow("wave to inf") << QStringList{"--ch1-wave", "ramp:0:inf:5"} << "--ch1-wave";
    QTest::newRow("wave to fault") << QStringList{"--ch1-wave", "ramp:0:fault:5"} << "--ch1-wave";
    QTest::newRow("wave beyond the register") << QStringList{"--ch2-wave", "ramp:0:3276.8:5"} << "--ch2-wave";
    // A sine needs its low end first. A ramp may fall, and waves_data() has one from 30 to -2.5.
    QTest::newRow("sine low above high") << QStringList{"--ch1-wave", "sine:30:10:5"} << "--ch1-wave";
    // Channel 1 cannot be both fixed and moving. The complaint names the wave option, while --ch1
    // with a wave on channel 2 is accepted in waves_data().
    QTest::newRow("steady and moving channel 1") << QStringList{"--ch1", "20", "--ch1-wave", "ramp:0:10:5"}
                                                 << "--ch1-wave";
    QTest::newRow("noise below 0") << QStringList{"--temp-noise", "-0.1"} << "--temp-noise";
    QTest::newRow("noise nan") << QStringList{"--temp-noise", "nan"} << "--temp-noise";
    QTest::newRow("noise over 100") << QStringList{"--temp-noise", "100.5"} << "--temp-noise";
    QTest::newRow("modules with address 0") << QStringList{"--modules", "0,5"} << "--modules";
    QTest::newRow("modules with address 248") << QStringList{"--modules", "1,248"} << "--modules";
    QTest::newRow("modules with an empty place") << QStringList{"--modules", "1,,5"} << "--modules";
    QTest::newRow("modules in hex") << QStringList{"--modules", "1,0x10"} << "--modules";
    QTest::newRow("modules empty") << QStringList{"--modules", ""} << "--modules";
    // Two modules at one address would answer every request together. The next row hides the same
    // double 5 in the ends of two ranges.
    QTest::newRow("modules twice at 5") << QStringList{"--modules", "5,1,5"} << "--modules";
    QTest::newRow("modules twice in ranges") << QStringList{"--modules", "1-5,5-8"} << "--modules";
    QTest::newRow("modules range backwards") << QStringList{"--modules", "5-3"} << "--modules";
    QTest::newRow("modules range from 0") << QStringList{"--modules", "0-3"} << "--modules";
    QTest::newRow("modules open range") << QStringList{"--modules", "3-"} << "--modules";
    QTest::newRow("silence file without a name") << QStringList{"--silence-file", ""} << "--silence-file";
    // --address speaks of the first module, which the list puts at 1. When both agree the pair is
    // accepted, as a row of severalModules_data() shows.
    QTest::newRow("address not the first module") << QStringList{"--address", "2", "--modules", "1,2"}
                                                  << "--address";
    // Looked for without its dashes, so the message may quote the name either way.
    QTest::newRow("unknown option") << QStringList{"--colour"} << "colour";
    QTest::newRow("stray argument") << QStringList{"COM1"} << "COM1";
}

void tst_SimCommandLine::refused()
{
    QFETCH(QStringList, options);
    QFETCH(QString, named);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Error);
    // A refusal is not enough: the message has to name the option at fault, which also catches a
    // row refused for some other reason.
    QVERIFY2(c.error().contains(named), qPrintable(c.error()));
}

void tst_SimCommandLine::numbersAreDecimal_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("ch1Tenths");

    // 14972 is 3A7C hex, the id a module has by default, and 235 is 23.5 in tenths.
    QTest::newRow("defaults") << QStringList{} << 1 << 9600 << 14972 << 235;
    // A leading zero does not mean octal: 010 is 10 and not 8, 0100 is 100 and not 64.
    QTest::newRow("leading zeros") << QStringList{"--address", "010", "--baud", "09600", "--id", "0100"} << 10
                                   << 9600 << 100 << 235;
    // The sign has to survive a whole part of 0: -0.5 becomes -5 and not 5.
    QTest::newRow("negative tenths") << QStringList{"--ch1", "-0.5"} << 1 << 9600 << 14972 << -5;
    // The highest values still taken: address 247 and 3276.7, which fills the register at 32767.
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
    // The module keeps an index into the table of rates, as its register does, so it is turned
    // back into a rate to compare.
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
    // --late alone sets how many replies are late and leaves the range at its defaults.
    QTest::newRow("a quarter late") << QStringList{"--late", "25"} << 25 << 1000 << 2000;
    // Minimum and maximum may be equal, which makes the lateness a fixed time.
    QTest::newRow("one fixed time") << QStringList{"--late", "100", "--late-min", "1500", "--late-max", "1500"}
                                    << 100 << 1500 << 1500;
    // Both ends lie below the default minimum, so the range has to be checked with the values
    // given and not against the defaults.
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

void tst_SimCommandLine::faultMixTogether()
{
    SimCommandLine c;
    // The seven values all differ, so one stored in another's place would show.
    QCOMPARE(parse(c, {"--drop", "10", "--bad-crc", "5", "--split", "20", "--noise", "500", "--late", "3",
                       "--delay", "7", "--seed", "42"}),
             SimCommandLine::Outcome::Run);
    const SimLink::Options o = c.lineOptions();
    QCOMPARE(o.dropPercent, 10);
    QCOMPARE(o.badCrcPercent, 5);
    QCOMPARE(int(o.splitGap.count()), 20);
    QCOMPARE(int(o.noiseEvery.count()), 500);
    QCOMPARE(o.latePercent, 3);
    QCOMPARE(int(o.delay.count()), 7);
    QCOMPARE(o.seed, 42u);
}

void tst_SimCommandLine::waves_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("form1"); // SimWave::Form
    QTest::addColumn<QList<int>>("wave2"); // form, from, to, period in ms
    QTest::addColumn<double>("noiseTenths");
    QTest::addColumn<unsigned>("seed");

    // The forms travel as int because wave2 puts the form and three numbers into a single
    // QList<int>.
    const int steady = int(SimWave::Form::Steady);
    const int ramp = int(SimWave::Form::Ramp);
    const int sine = int(SimWave::Form::Sine);
    QTest::newRow("none") << QStringList{} << steady << QList<int>{steady, 0, 0, 0} << 0.0 << 1u;
    // 30 and -2.5 become 300 and -25 tenths, and 60 seconds become 60000 ms. Channel 1 stays
    // steady.
    QTest::newRow("falling ramp on channel 2") << QStringList{"--ch2-wave", "ramp:30:-2.5:60"} << steady
                                               << QList<int>{ramp, 300, -25, 60000} << 0.0 << 1u;
    // The period may be a fraction of a second: 0.5 becomes 500 ms.
    QTest::newRow("both, a half-second sine") << QStringList{"--ch1-wave", "ramp:0:1:5", "--ch2-wave",
                                                             "sine:-10.5:10.5:0.5"}
                                              << ramp << QList<int>{sine, -105, 105, 500} << 0.0 << 1u;
    QTest::newRow("channel 1 steady by number, 2 moving") << QStringList{"--ch1", "5", "--ch2-wave", "sine:1:2:1"}
                                                          << steady << QList<int>{sine, 10, 20, 1000} << 0.0 << 1u;
    // 0.25 degrees are 2.5 tenths, so the noise is kept as a double where readings are whole
    // tenths.
    QTest::newRow("noise with its seed") << QStringList{"--temp-noise", "0.25", "--seed", "9"} << steady
                                         << QList<int>{steady, 0, 0, 0} << 2.5 << 9u;
}

void tst_SimCommandLine::waves()
{
    QFETCH(QStringList, options);
    QFETCH(int, form1);
    QFETCH(QList<int>, wave2);
    QFETCH(double, noiseTenths);
    QFETCH(unsigned, seed);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Run);
    const SimEngine::Config m = c.modules().first();
    QCOMPARE(int(m.wave1.form), form1);
    QCOMPARE(int(m.wave2.form), wave2.at(0));
    // A steady channel has no ends or period that count, so the zeros in those rows are not
    // compared.
    if (m.wave2.isMoving()) {
        QCOMPARE(m.wave2.from, wave2.at(1));
        QCOMPARE(m.wave2.to, wave2.at(2));
        QCOMPARE(int(m.wave2.period.count()), wave2.at(3));
    }
    QCOMPARE(m.noiseTenths, noiseTenths);
    // The same --seed also reaches the line's options, as faultMixTogether() checks; without the
    // option it is 1.
    QCOMPARE(m.seed, seed);
}

void tst_SimCommandLine::severalModules_data()
{
    QTest::addColumn<QStringList>("options");
    // Per module: address, hardware id, channel 1 and 2 in tenths, forced
    // exception.
    QTest::addColumn<QList<QList<int>>>("modules");

    QTest::newRow("one by default") << QStringList{} << QList<QList<int>>{{1, 14972, 235, 198, 0}};
    QTest::newRow("one by the list") << QStringList{"--modules", "9"} << QList<QList<int>>{{9, 14972, 235, 198, 0}};
    // The first module takes the options as given. Later ones add their address to the id, 100 + 5
    // = 105 and 100 + 17 = 117, and 1.0 to both channels for each place in the list, so channel 2
    // goes -5, 5, 15. The forced exception stays with the first.
    QTest::newRow("three, faults on the first")
        << QStringList{"--modules", "1,5,17", "--exception", "4", "--id", "100", "--ch2", "-0.5"}
        << QList<QList<int>>{{1, 100, 235, -5, 4}, {5, 105, 245, 5, 0}, {17, 117, 255, 15, 0}};
    // The list keeps its order: 7 is the first module and so the base for the rest, although 3 is
    // lower.
    QTest::newRow("the address agrees with the list") << QStringList{"--address", "7", "--modules", "7,3"}
                                                      << QList<QList<int>>{{7, 14972, 235, 198, 0},
                                                                           {3, 14975, 245, 208, 0}};
    // Readings go by place and ids by address: station 9 is fourth, so channel 1 is 235 + 3 * 10 =
    // 265, while its id is 14972 + 9 = 14981.
    QTest::newRow("a range and a station")
        << QStringList{"--modules", "1-3,9"}
        << QList<QList<int>>{{1, 14972, 235, 198, 0}, {2, 14974, 245, 208, 0}, {3, 14975, 255, 218, 0},
                             {9, 14981, 265, 228, 0}};
    // 65535 + 1 does not fit 16 bits and wraps to 0. A reading stops at its limit instead: 32765 +
    // 10 would be 32775 and becomes 32767.
    QTest::newRow("ids wrap, readings pinned") << QStringList{"--modules", "2,1", "--id", "65535", "--ch1", "3276.5"}
                                               << QList<QList<int>>{{2, 65535, 32765, 198, 0}, {1, 0, 32767, 208, 0}};
}

void tst_SimCommandLine::severalModules()
{
    QFETCH(QStringList, options);
    QFETCH(QList<QList<int>>, modules);
    SimCommandLine c;
    QCOMPARE(parse(c, options), SimCommandLine::Outcome::Run);
    QList<QList<int>> got;
    // Gathered in the order of modules(), so the comparison covers the order and number of modules
    // as well as their values.
    for (const SimEngine::Config &m : c.modules())
        got.append({m.address, m.hardwareId, m.ch1Tenths, m.ch2Tenths, m.forcedException});
    QCOMPARE(got, modules);
}

void tst_SimCommandLine::keepLineOnTheFirstModuleOnly()
{
    SimCommandLine c;
    QCOMPARE(parse(c, {"--modules", "1,5", "--keep-line"}), SimCommandLine::Outcome::Run);
    QCOMPARE(c.modules().size(), 2);
    QVERIFY(c.modules().at(0).keepLine);
    QVERIFY(!c.modules().at(1).keepLine);
    // The same object parses again: a flag from the first command line must not linger, nor may
    // the second module.
    QCOMPARE(parse(c, {}), SimCommandLine::Outcome::Run);
    QVERIFY(!c.modules().at(0).keepLine);
    QVERIFY(c.helpText().contains(QStringLiteral("--keep-line")));
}

void tst_SimCommandLine::stopBits_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("stopIndex");
    QTest::addColumn<bool>("matter");

    // Index 0 stands for one stop bit here and in the next row. What differs is stopBitsMatter:
    // only a --stop that was given makes the line's stop bits count.
    QTest::newRow("not given: one, and any line") << QStringList{} << 0 << false;
    QTest::newRow("1") << QStringList{"--stop", "1"} << 0 << true;
    QTest::newRow("1.5") << QStringList{"--stop", "1.5"} << 1 << true;
    QTest::newRow("2") << QStringList{"--stop", "2"} << 2 << true;
}

void tst_SimCommandLine::stopBits()
{
    QFETCH(QStringList, options);
    QFETCH(int, stopIndex);
    QFETCH(bool, matter);
    SimCommandLine c;
    // Two modules, because the stop bits belong to the line they share and not just to the first
    // module, unlike --keep-line.
    QCOMPARE(parse(c, options + QStringList{"--modules", "1,2"}), SimCommandLine::Outcome::Run);
    for (const SimEngine::Config &m : c.modules())
        QCOMPARE(m.stopIndex, stopIndex);
    QCOMPARE(c.lineOptions().stopBitsMatter, matter);
}

// A QCoreApplication is enough: programExits() needs one for QProcess, and nothing here opens a
// window.
QTEST_GUILESS_MAIN(tst_SimCommandLine)
#include "tst_simcommandline.moc"
