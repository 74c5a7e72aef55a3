/*
 * Feeds argument lists to kt60ctl's command-line parser and checks the outcome, options and
 * messages it gives back, without starting a kt60ctl process. A parse leaves its result in the
 * CtlCommandLine object, so a test first compares the returned outcome and then reads options()
 * after Run or error() after Error. Wrong input is held in a table of argument lists, each with a
 * piece of text its message must contain. The alarm limits of watch are checked twice: as given
 * for all stations, and with one station's own values laid over them.
 */
#include "ctloptions.h"

#include <QtTest>

using Outcome = CtlCommandLine::Outcome;

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row. Each test makes its own CtlCommandLine, so no
// parse result passes from one test or row to the next.
class tst_CtlOptions : public QObject
{
    Q_OBJECT

private slots:
    void accepted();
    void refused_data();
    void refused();
    void watchStationsAndLimits_data();
    void watchStationsAndLimits();
    void limitsOfOneStation();
    void helpAndVersion();
};

namespace {

// Puts the program's name in front, since the parser expects a list laid out like argv. Even the
// row with no arguments therefore hands it one entry.
CtlCommandLine::Outcome parse(CtlCommandLine &c, const QStringList &args)
{
    return c.parse(QStringList{QStringLiteral("kt60ctl")} + args);
}

} // namespace

void tst_CtlOptions::accepted()
{
    CtlCommandLine c;
    QCOMPARE(parse(c, {"read"}), Outcome::Run);
    // Held under its own name because the same parser object is used again below, and the later
    // parses give other options.
    const CtlOptions defaults = c.options();
    QCOMPARE(defaults.port, QStringLiteral("COM1"));
    QCOMPARE(defaults.baud, 9600);
    QCOMPARE(defaults.address, 1);
    QCOMPARE(defaults.timeout, std::chrono::milliseconds(1000));
    QVERIFY(defaults.arguments.isEmpty());

    // Line options before or after the command; negative values stay values.
    QCOMPARE(parse(c, {"--port", "/dev/ttyUSB0", "write", "offset1", "-1.5", "--baud", "19200", "--parity",
                       "even", "--stop", "2", "--address", "7", "--retries", "2", "--json"}),
             Outcome::Run);
    CtlOptions o = c.options();
    QCOMPARE(o.command, QStringLiteral("write"));
    // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
    // its commas and see too many macro arguments.
    QCOMPARE(o.arguments, (QStringList{"offset1", "-1.5"}));
    QCOMPARE(o.port, QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(o.portGiven);
    QCOMPARE(o.baud, 19200);
    // Parity and stop bits are held as codes, not as typed: "even" gives 2, and "--stop 2" gives
    // 1.
    QCOMPARE(o.parity, 2);
    QCOMPARE(o.stop, 1);
    QCOMPARE(o.address, 7);
    QCOMPARE(o.retries, 2);
    QVERIFY(o.json);

    // The blank after the comma is deliberate: the entry must come out as "/dev/ttyS0", without
    // it.
    QCOMPARE(parse(c, {"scan", "--ports", "COM1, /dev/ttyS0", "--rates", "9600,115200", "--parity-too"}),
             Outcome::Run);
    o = c.options();
    QCOMPARE(o.scanPorts, (QStringList{"COM1", "/dev/ttyS0"}));
    QCOMPARE(o.scanRates, (QVector<int>{9600, 115200}));
    QVERIFY(o.parityToo);

    // bus-scan waits 100 ms an address unless told otherwise.
    QCOMPARE(parse(c, {"bus-scan", "--from", "5", "--to", "9"}), Outcome::Run);
    QCOMPARE(c.options().from, 5);
    QCOMPARE(c.options().to, 9);
    QCOMPARE(c.options().timeout, CtlCommandLine::kBusScanTimeout);
    // A timeout given by the user takes the place of the shorter bus-scan default.
    QCOMPARE(parse(c, {"bus-scan", "--timeout", "300"}), Outcome::Run);
    QCOMPARE(c.options().timeout, std::chrono::milliseconds(300));

    QCOMPARE(parse(c, {"watch", "--interval", "0.25", "--count", "3", "--csv", "out.csv"}), Outcome::Run);
    // The interval is typed in seconds, with fractions, and held in milliseconds: 0.25 becomes
    // 250.
    QCOMPARE(c.options().interval, std::chrono::milliseconds(250));
    QCOMPARE(c.options().count, 3);
    QCOMPARE(c.options().csvPath, QStringLiteral("out.csv"));
    // Zero is the lowest interval accepted; the table of refused input has -1 and nan.
    QCOMPARE(parse(c, {"watch", "--interval", "0"}), Outcome::Run);
    QCOMPARE(c.options().interval, std::chrono::milliseconds(0));

    QCOMPARE(parse(c, {"profile", "apply", "p.json"}), Outcome::Run);
    // Only "profile" is the command; its action stays as the first of the arguments, ahead of the
    // file name.
    QCOMPARE(c.options().arguments, (QStringList{"apply", "p.json"}));
}

// The second column is a fragment looked for anywhere in the message, so the wording around it can
// change without breaking a row. Longer fragments are used where the option's name alone would not
// show which rule refused the input.
void tst_CtlOptions::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named"); // what the message must name

    QTest::newRow("no command") << QStringList{} << "command";
    QTest::newRow("unknown command") << QStringList{"reed"} << "reed";
    QTest::newRow("unknown option") << QStringList{"read", "--bogus"} << "bogus";
    QTest::newRow("baud not a rate") << QStringList{"--baud", "12345", "read"} << "--baud";
    QTest::newRow("baud 43000") << QStringList{"--baud", "43000", "read"} << "--baud";
    QTest::newRow("parity mark") << QStringList{"--parity", "mark", "read"} << "--parity";
    QTest::newRow("stop 3") << QStringList{"--stop", "3", "read"} << "--stop";
    QTest::newRow("address 248") << QStringList{"--address", "248", "read"} << "--address";
    QTest::newRow("address -1") << QStringList{"--address", "-1", "read"} << "--address";
    QTest::newRow("timeout 0") << QStringList{"--timeout", "0", "read"} << "--timeout";
    QTest::newRow("retries 11") << QStringList{"--retries", "11", "read"} << "--retries";
    QTest::newRow("port with a comma") << QStringList{"--port", "/dev/a,b", "read"} << "--port";
    QTest::newRow("port COM0") << QStringList{"--port", "COM0", "read"} << "numbered from COM1";
    QTest::newRow("port com00") << QStringList{"--port", "com00", "read"} << "numbered from COM1";
    QTest::newRow("ports with COM0") << QStringList{"scan", "--ports", "COM1,COM0"} << "COM0: ports are numbered";
    QTest::newRow("scan option on read") << QStringList{"read", "--ports", "COM1"} << "--ports";
    QTest::newRow("watch option on scan") << QStringList{"scan", "--count", "3"} << "--count";
    QTest::newRow("rates with 56000") << QStringList{"scan", "--rates", "9600,56000"} << "56000";
    QTest::newRow("ports with an empty entry") << QStringList{"scan", "--ports", "COM1,,COM2"} << "--ports";
    // Both addresses are in range by themselves; it is their order that is refused.
    QTest::newRow("from above to") << QStringList{"bus-scan", "--from", "9", "--to", "3"} << "--from";
    QTest::newRow("to 248") << QStringList{"bus-scan", "--to", "248"} << "--to";
    QTest::newRow("interval -1") << QStringList{"watch", "--interval", "-1"} << "--interval";
    QTest::newRow("interval nan") << QStringList{"watch", "--interval", "nan"} << "--interval";
    QTest::newRow("count 0") << QStringList{"watch", "--count", "0"} << "--count";
    QTest::newRow("write without value") << QStringList{"write", "offset1"} << "write";
    QTest::newRow("profile load") << QStringList{"profile", "load", "p.json"} << "profile";
    QTest::newRow("scan with an argument") << QStringList{"scan", "COM1"} << "COM1";
    // The list form that watch takes is refused for read, and the message gives the range of a
    // single address.
    QTest::newRow("a list for read") << QStringList{"--address", "1-3", "read"} << "--address: 0 to 247";
    QTest::newRow("watch of station 0") << QStringList{"--address", "0", "watch"} << "station 0 reaches every module";
    QTest::newRow("watch of a list with 0") << QStringList{"--address", "0-4", "watch"} << "station 0";
    QTest::newRow("watch above 247") << QStringList{"--address", "1,300", "watch"} << "station 300 is above 247";
    QTest::newRow("watch of a backward range") << QStringList{"--address", "9-2", "watch"} << "runs backwards";
    QTest::newRow("a limit on read") << QStringList{"read", "--high", "ch1=80"} << "--high is an option of watch";
    QTest::newRow("a limit of ch3") << QStringList{"watch", "--high", "ch3=80"} << "--high: 'ch3=80'";
    // The value begins with a dash and must still be taken as the value of --low, so the message
    // quotes '-40' and does not complain of an unknown option.
    QTest::newRow("a limit without a channel") << QStringList{"watch", "--low", "-40"} << "--low: '-40'";
    QTest::newRow("a limit not a number") << QStringList{"watch", "--low", "ch1=cold"} << "--low: 'ch1=cold'";
    QTest::newRow("a rate of 0") << QStringList{"watch", "--rate", "ch1=0"} << "a rate above 0";
    // Equal values are refused too: low has to be strictly below high.
    QTest::newRow("low above high") << QStringList{"watch", "--high", "ch2=10", "--low", "ch2=10"}
                                    << "--low ch2=10 is not below --high ch2=10";
    QTest::newRow("a station's limit outside the list")
        << QStringList{"watch", "--address", "1-3", "--high", "5:ch1=70"} << "station 5 is not in --address";
    QTest::newRow("a station's limit of station 0") << QStringList{"watch", "--high", "0:ch1=70"} << "--high: '0:ch1=70'";
    // The check is made on the limits in effect for a station, not on the options one by one.
    // Station 2 gives only a low of 60 and inherits the high of 50 meant for all, so the message
    // writes that high as 2:ch1=50 although it was typed as ch1=50.
    QTest::newRow("a station's low above the high of all")
        << QStringList{"watch", "--address", "1-3", "--high", "ch1=50", "--low", "2:ch1=60"}
        << "--low 2:ch1=60 is not below --high 2:ch1=50";
    QTest::newRow("mqtt on read") << QStringList{"read", "--mqtt", "mqtt://h"} << "--mqtt is an option of watch";
    QTest::newRow("qos without mqtt") << QStringList{"watch", "--qos", "0"} << "--qos needs --mqtt";
    QTest::newRow("mqtt password in the address")
        << QStringList{"watch", "--mqtt", "mqtt://u:pw@h"} << "password does not belong";
    QTest::newRow("mqtt http address") << QStringList{"watch", "--mqtt", "http://h"} << "--mqtt";
    QTest::newRow("qos 3") << QStringList{"watch", "--mqtt", "mqtt://h", "--qos", "3"} << "--qos";
    QTest::newRow("discovery of another kind")
        << QStringList{"watch", "--mqtt", "mqtt://h", "--discovery", "openhab"} << "--discovery";
    QTest::newRow("rate-limit -1") << QStringList{"watch", "--mqtt", "mqtt://h", "--rate-limit", "-1"} << "--rate-limit";
    QTest::newRow("spool without a name") << QStringList{"watch", "--mqtt", "mqtt://h", "--spool", ""} << "--spool";
}

void tst_CtlOptions::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    CtlCommandLine c;
    QCOMPARE(parse(c, args), Outcome::Error);
    QVERIFY2(c.error().contains(named), qPrintable(c.error()));
    // The message has to stay on one line, whatever input it quotes.
    QVERIFY(!c.error().contains(QLatin1Char('\n')));
}

void tst_CtlOptions::watchStationsAndLimits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QVector<quint8>>("stations");
    // For example, a high of 80 and a low of -0.5 on ch1 with a low of -40 on ch2 read
    // "800/-5/-,-/-400/-": the channels are parted by a comma and the values are ten times what
    // was typed.
    QTest::addColumn<QString>("limits"); // per channel "high/low/rate" in tenths, '-' for none

    using S = QVector<quint8>;
    QTest::newRow("one station, no limits") << QStringList{"--address", "7", "watch"} << S{7} << "-/-/-,-/-/-";
    QTest::newRow("the default station") << QStringList{"watch"} << S{1} << "-/-/-,-/-/-";
    QTest::newRow("a list") << QStringList{"watch", "--address", "1-3,9"} << S{1, 2, 3, 9} << "-/-/-,-/-/-";
    QTest::newRow("limits, sub-zero as written")
        << QStringList{"watch", "--high", "ch1=80", "--low", "ch2=-40", "--low", "ch1=-0.5"} << S{1}
        << "800/-5/-,-/-400/-";
    // The channel's name is also accepted in capitals, and one option may carry several channels.
    QTest::newRow("two channels in one option, a rate")
        << QStringList{"watch", "--high", "ch1=80,ch2=60.5", "--rate", "CH2=2"} << S{1} << "800/-/-,605/-/20";
    QTest::newRow("the last of a channel counts")
        << QStringList{"watch", "--high", "ch1=80", "--high", "ch1=70"} << S{1} << "700/-/-,-/-/-";
}

void tst_CtlOptions::watchStationsAndLimits()
{
    QFETCH(QStringList, args);
    QFETCH(QVector<quint8>, stations);
    QFETCH(QString, limits);
    CtlCommandLine c;
    QCOMPARE(parse(c, args), Outcome::Run);
    const CtlOptions &o = c.options();
    QCOMPARE(o.stations, stations);
    // With several stations, address holds the first of them, so a list of 1-3,9 gives 1.
    QCOMPARE(o.address, int(stations.first()));
    // An absent limit is an empty optional and not a zero, so a limit of 0 would still print as
    // "0".
    auto text = [](const std::optional<int> &v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    QStringList got;
    // Channels count from 0 here, while the options name them from ch1.
    for (int ch = 0; ch < 2; ++ch) {
        // The same for every station.
        const ChannelLimits l = o.limits.limits(stations.first(), ch);
        // Station 200 is in none of the rows' lists. It gets the same limits because those given
        // without a station are kept as the fallback for any station without its own.
        QCOMPARE(o.limits.limits(200, ch), l);
        got << QStringLiteral("%1/%2/%3").arg(text(l.high), text(l.low), text(l.ratePerMinute));
    }
    QCOMPARE(got.join(QLatin1Char(',')), limits);
    // The text with six dashes is the one case without limits; a single limit on either channel
    // must turn hasLimits() on.
    QCOMPARE(o.hasLimits(), limits != QLatin1String("-/-/-,-/-/-"));
}

void tst_CtlOptions::limitsOfOneStation()
{
    // A station's own limit takes the others' place on its channel and keeps
    // what it does not give; the other stations and channels keep theirs.
    CtlCommandLine c;
    QCOMPARE(parse(c, {"watch", "--address", "1-3", "--high", "ch1=80,ch2=60", "--low", "ch1=-10", "--high",
                       "2:ch1=70", "--low", "3:ch2=-40.5"}),
             Outcome::Run);
    const LimitTable &t = c.options().limits;
    QCOMPARE(t.limits(1, 0).high, std::optional<int>(800));
    QCOMPARE(t.limits(2, 0).high, std::optional<int>(700));
    // Station 2 gave only a high for ch1, so its low is still the common -10, held as -100.
    QCOMPARE(t.limits(2, 0).low, std::optional<int>(-100));
    QCOMPARE(t.limits(2, 1).high, std::optional<int>(600));
    QCOMPARE(t.limits(3, 1).low, std::optional<int>(-405));
    QCOMPARE(t.limits(3, 1).high, std::optional<int>(600));
    // The only low for ch2 belongs to station 3 and must not show up at station 1.
    QCOMPARE(t.limits(1, 1).low, std::optional<int>());
}

void tst_CtlOptions::helpAndVersion()
{
    CtlCommandLine c;
    QCOMPARE(parse(c, {"--help"}), Outcome::Help);
    const QString help = c.helpText();
    // The names come from the parser's own list, so a command added there without a help entry
    // fails here. The two blanks match the indentation of the help's list.
    for (const QString &command : CtlCommandLine::commands())
        QVERIFY2(help.contains(QStringLiteral("  ") + command), qPrintable(command));
    // Every exit status is documented.
    for (int status = 0; status <= 7; ++status)
        QVERIFY(help.contains(QStringLiteral("\n  %1  ").arg(status)));
    QCOMPARE(parse(c, {"--version"}), Outcome::Version);
    QVERIFY(CtlCommandLine::versionText().startsWith(QStringLiteral("kt60ctl ")));
}

// No application object is created, so the parser has to work from the list it is handed and
// cannot rely on QCoreApplication for its arguments.
QTEST_APPLESS_MAIN(tst_CtlOptions)
#include "tst_ctloptions.moc"
