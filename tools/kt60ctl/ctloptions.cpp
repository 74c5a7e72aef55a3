/*
 * Turns the argument list into a checked CtlOptions, or into an error text. parse() puts negative
 * numbers aside, lets QCommandLineParser split the rest, takes the command and then runs the read
 * functions and checkArguments() over the shared m_options. The read functions overwrite the
 * fields whose options were given, and the first mistake ends the parse through fail(). The order
 * counts: the command decides what an option means, and later steps rely on the stations, the
 * time-out and the records URL read before them.
 */
#include "ctloptions.h"

#include "ctlexit.h"
#include "modulesession.h"
#include "mqtturl.h"
#include "recordstore.h"
#include "stationlist.h"
#include "valuecodec.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// A negative number in the arguments ("write offset1 -1.5", "--from -3") is
// put aside under this mark, so that the parser does not read it as options.
const QChar kNegativeMark(0x0001);

// Typed by hand and not built from the tables and constants below, so a change there has to be
// repeated here: the 100 ms of bus-scan, for one, is kBusScanTimeout in readCommandOptions().
const char kDescription[] =
    "The KT60 module from the command line, over the tool's serial layer.\n"
    "\n"
    "Commands:\n"
    "  read [ITEM]...          ch1 ch2 channels offsets id address rate parity stop\n"
    "                          board all (default: channels); one 'name value' a line,\n"
    "                          or one JSON object. A sensor fault reads as 'fault'.\n"
    "  write SETTING VALUE     offset1 offset2 (-12.8 to 12.7), address (1 to 247),\n"
    "                          rate, parity (none odd even), stop (1 1.5 2); reads the\n"
    "                          value before and after and follows the module to a new\n"
    "                          address, rate, parity or stop bits. To address 0 only\n"
    "                          with --broadcast; a new address where a module answers\n"
    "                          already only with --force. An offset with more than\n"
    "                          tenths is rounded (half to even), with a note.\n"
    "                          [--broadcast] [--force]\n"
    "  scan                    probes 00 03 00 00 00 05 at each port and rate, as the\n"
    "                          window's scan does; the tries on stderr, the port, rate\n"
    "                          and station address found on stdout; nothing found, what\n"
    "                          to check, as the window says it.\n"
    "                          [--ports LIST] [--rates LIST] [--parity-too]\n"
    "  bus-scan                reads the station address register of each address;\n"
    "                          the modules found. [--from N] [--to N]; time-out per\n"
    "                          address 100 ms unless --timeout is given.\n"
    "  watch                   reads both channels once per interval until the count\n"
    "                          or Ctrl-C, then the link statistics. --address takes a\n"
    "                          list (1-16, 1,5,17): the stations in turn, a silent one\n"
    "                          asked less often. With limits (--high ch1=80, --low\n"
    "                          ch2=-40, --rate ch1=5 degrees a minute) the alarms in a\n"
    "                          column, each change on stderr, and status 7 at the end.\n"
    "                          [--interval S] [--count N] [--csv FILE]\n"
    "                          [--high CH=T] [--low CH=T] [--rate CH=T]\n"
    "                          With --mqtt mqtt[s]://[user@]HOST[:PORT][/PREFIX] each\n"
    "                          poll is also published to the broker: PREFIX/ID/ch1,\n"
    "                          /ch2, /state, /poll, availability. [--qos N]\n"
    "                          [--discovery homeassistant] [--spool DIR]\n"
    "                          [--rate-limit S] [--password-file FILE] [--ca-file FILE]\n"
    "                          [--cert FILE --key FILE]; the password also from\n"
    "                          KT60_MQTT_PASSWORD.\n"
    "  listen                  hears the bus another master polls and sends nothing:\n"
    "                          the port opened for reading only; one line per\n"
    "                          exchange (station, function, registers and values,\n"
    "                          outcome, response time), then each station's counts,\n"
    "                          poll interval and error rate. [--count N] [--csv FILE]\n"
    "  profile save FILE       the module's settings into a JSON profile.\n"
    "  profile apply FILE      a profile into the module, setting by setting.\n"
    "                          [--broadcast] [--force], as for write.\n"
    "  test PLAN               runs a test plan (JSON) on the module: pass or fail,\n"
    "                          the steps on stderr, one line a module on stdout, a\n"
    "                          record of each run in the records. [--repeat] runs\n"
    "                          the next module when another id answers, the line\n"
    "                          came back, or Enter is pressed, until Ctrl-C. [--rig NAME]\n"
    "                          [--pdf DIR] a PDF report of each run into DIR\n"
    "  records                 the records as CSV (--json: an array), oldest first.\n"
    "                          [--module ID] [--plan NAME] [--verdict pass|fail|aborted]\n"
    "                          [--since TIME] [--until TIME] (ISO 8601)\n"
    "                          test and records: --records sqlite:///PATH (default:\n"
    "                          the user's data folder) or postgresql://[user@]HOST\n"
    "                          [:PORT]/DB, one database the rigs of a line share\n"
    "                          [--password-file FILE]; while it is away, test holds\n"
    "                          the records locally and sends them when it is back.\n"
    "\n"
    "Ports are COMn, as the window numbers them (KT60_PORTS lists the device of\n"
    "each, the first being COM1), a device path, or a network address:\n"
    "tcp://HOST:PORT (RTU over TCP, a device server in raw mode),\n"
    "rfc2217://HOST:PORT (telnet with the COM-PORT-OPTION: the line is set as\n"
    "asked) or modbus-tcp://HOST[:PORT] (a Modbus TCP gateway, port 502).\n"
    "\n"
    "With --json a failure prints an object too: its outcome, status and error,\n"
    "with what was read before it.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  usage: a bad command, option or file\n"
    "  2  the port cannot be opened\n"
    "  3  no answer\n"
    "  4  an exception or a rejected reply (bad CRC, another station, another\n"
    "     length, a value read back that differs from the one written), or a new\n"
    "     station address where a module answers already\n"
    "  5  a value out of range, or a profile or a plan refused\n"    "  6  a rate, parity or stop bits written through raw TCP or a Modbus TCP\n"
    "     gateway: the module took it; the server's line must be changed by hand\n"
    "  7  test: the module failed the plan (with --repeat: one module did);\n"
    "     watch with limits: a value went beyond its limit during the run\n"
    "  8  test, records: the records cannot be opened or written; test --pdf: a\n"
    "     report cannot be written\n"
    "  128+N  stopped by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP) with the\n"
    "     port and files closed; watch and listen end so with 0";

// One command and the long names, without dashes, of the options that belong to it. An option that
// several commands share stands in the entry of each.
struct CommandOptions
{
    const char *command;
    QStringList options;
};

// Read by readCommandOptions() to refuse an option given with a command that does not own it. The
// order of the entries shows in the message: the first owner found is the one named, so --csv
// given with read is called an option of watch, not of listen.
const QVector<CommandOptions> &commandOptions()
{
    static const QVector<CommandOptions> kTable = {
        {"scan", {QStringLiteral("ports"), QStringLiteral("rates"), QStringLiteral("parity-too")}},
        {"bus-scan", {QStringLiteral("from"), QStringLiteral("to")}},
        {"watch",
         {QStringLiteral("interval"), QStringLiteral("count"), QStringLiteral("csv"), QStringLiteral("high"),
          QStringLiteral("low"), QStringLiteral("rate"), QStringLiteral("mqtt"), QStringLiteral("qos"),
          QStringLiteral("discovery"), QStringLiteral("spool"), QStringLiteral("rate-limit"),
          QStringLiteral("password-file"), QStringLiteral("ca-file"), QStringLiteral("cert"), QStringLiteral("key")}},
        {"listen", {QStringLiteral("count"), QStringLiteral("csv")}},
        {"test", {QStringLiteral("repeat"), QStringLiteral("rig"), QStringLiteral("password-file"),
                  QStringLiteral("pdf")}},
        {"records", {QStringLiteral("module"), QStringLiteral("plan"), QStringLiteral("verdict"), QStringLiteral("since"),
                     QStringLiteral("until"), QStringLiteral("password-file")}},
    };
    return kTable;
}

// COM0 would be taken for a device path and fail as a missing device: the
// port map numbers its ports from COM1.
bool isComZero(const QString &port)
{
    // One to three zeros and nothing after them: COM0, com00 and COM000 match, while COM10 and
    // COM01 do not.
    static const QRegularExpression kComZero(QStringLiteral("^COM0{1,3}$"), QRegularExpression::CaseInsensitiveOption);
    return kComZero.match(port).hasMatch();
}

bool isNegativeNumber(const QString &arg)
{
    // Looks at the first two characters alone: -1.5, -.5 and -40 match, --from and -port do not.
    // Something like -5x matches too and is left to the check of the option or argument it ends up
    // in. A minus further in, as in ch2=-40, needs no mark, since the parser takes a word for an
    // option by its first character.
    static const QRegularExpression kNumber(QStringLiteral("^-[0-9.]"));
    return kNumber.match(arg).hasMatch();
}

} // namespace

CtlCommandLine::CtlCommandLine()
{
    m_parser.setApplicationDescription(QString::fromLatin1(kDescription));
    // A single dash then works like two, so -port means --port and not a row of one-letter
    // options. It also means that -1.5 would be looked up as an option name, which is why parse()
    // marks such numbers first.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // Without a value name the option is a plain switch; with one, the parser takes the next
    // argument, or the text after '=', as its value.
    auto add = [this](const char *name, const char *help, const char *valueName = nullptr) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(help));
        if (valueName)
            o.setValueName(QString::fromLatin1(valueName));
        m_parser.addOption(o);
    };
    // The defaults in these texts are words for the reader and are not handed to the parser. An
    // option left out keeps what CtlOptions() starts with, or what a read function puts there, so
    // a new default has to be changed in both places.
    add("port", "COMn or a device path (default COM1).", "PORT");
    add("baud", "Line rate in bit/s (default 9600).", "RATE");
    add("parity", "none, even or odd (default none).", "PARITY");
    add("stop", "Stop bits, 1 or 2 (default 1).", "N");
    add("address", "Station address 0 to 247 (default 1); every module answers 0, and writes there need --broadcast.", "N");
    add("timeout", "Reply time-out in ms (default 1000).", "MS");
    add("retries", "Sends again after a time-out or a rejected reply, up to N times (default 0).", "N");
    add("json", "JSON on stdout instead of lines.");
    add("broadcast", "write, profile apply: write to address 0, which every module on the bus takes.");
    add("force", "write, profile apply: give a new station address also where a module answers already.");
    add("ports", "scan: the ports to try, comma-separated (default: --port if given, else every port of the map up to COM16).", "LIST");
    add("rates", "scan: the rates to try, comma-separated (default: the window's scan rates).", "LIST");
    add("parity-too", "scan: each rate with no, even and odd parity.");
    add("from", "bus-scan: first station address (default 1).", "N");
    add("to", "bus-scan: last station address (default 247).", "N");
    add("interval", "watch: seconds from one poll to the next (default 1; 0 polls back to back).", "S");
    add("count", "watch: number of cycles (of polls with one station); listen: of exchanges (default: until Ctrl-C).", "N");
    add("csv", "watch: also write the polls into FILE as CSV; listen: the exchanges heard.", "FILE");
    // The same option may come several times, which readLimits() handles through values(); the
    // other options go through value(), where the last one given counts.
    add("high", "watch: alarm above T degrees on channel CH of every station: ch1=80 (repeatable, or ch1=80,ch2=50); "
        "STATION: before it for one station of the list: 3:ch1=70.",
        "[STATION:]CH=T");
    add("low", "watch: alarm below T degrees, as --high: ch2=-40.", "[STATION:]CH=T");
    add("rate", "watch: alarm when a channel changes faster than T degrees a minute, either way: ch1=5.", "[STATION:]CH=T");
    add("mqtt", "watch: also publish the polls to the MQTT broker at mqtt://[user@]HOST[:PORT][/PREFIX] (mqtts:// over TLS).", "URL");
    add("qos", "watch --mqtt: the MQTT quality of service, 0, 1 or 2 (default 1).", "N");
    add("discovery", "watch --mqtt: homeassistant publishes Home Assistant's discovery configuration of each channel.", "KIND");
    add("spool", "watch --mqtt: keep what waits for the broker beyond memory in DIR, also across runs.", "DIR");
    add("rate-limit", "watch --mqtt: publish a module's polls at most once per S seconds (changes go at once).", "S");
    add("password-file", "watch --mqtt: the broker password is the first line of FILE (else KT60_MQTT_PASSWORD); "
        "test, records: the database's, with --records postgresql://... (else PGPASSWORD or ~/.pgpass).", "FILE");
    add("ca-file", "watch --mqtt: the CA certificate that signs an mqtts:// broker's (default: the system's).", "FILE");
    add("cert", "watch --mqtt: a client certificate for an mqtts:// broker, with --key.", "FILE");
    add("key", "watch --mqtt: the client certificate's private key.", "FILE");
    add("records", "test, records: the records' database, sqlite:///PATH or a path (default: records.sqlite in the "
        "user's data folder, kt60tool/ under XDG_DATA_HOME), or postgresql://[user@]HOST[:PORT]/DB.", "URL");
    add("repeat", "test: run the plan on module after module until Ctrl-C.");
    add("rig", "test: the rig's name in the records (default: the host name).", "NAME");
    add("pdf", "test: a PDF report of each run into DIR, an existing folder, named with the module id and the "
        "start time.", "DIR");
    add("module", "records: only the records of this module id.", "ID");
    add("plan", "records: only the records of the plan of this name.", "NAME");
    add("verdict", "records: only pass, fail or aborted.", "VERDICT");
    add("since", "records: only runs started at or after TIME (ISO 8601; a date is its midnight, local time "
        "without an offset).", "TIME");
    add("until", "records: only runs started before TIME.", "TIME");
    m_parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("See the commands above."),
                                   QStringLiteral("COMMAND [ARGS]"));
}

// parse() refuses a command that is not in this list, before its options are looked at. A new
// command needs an entry here, its own options in commandOptions(), and a branch in
// checkArguments() if it takes arguments.
const QStringList &CtlCommandLine::commands()
{
    static const QStringList kCommands = {QStringLiteral("read"),     QStringLiteral("write"),
                                          QStringLiteral("scan"),     QStringLiteral("bus-scan"),
                                          QStringLiteral("watch"),    QStringLiteral("profile"),
                                          QStringLiteral("test"),     QStringLiteral("records"),
                                          QStringLiteral("listen")};
    return kCommands;
}

QString CtlCommandLine::helpText() const
{
    return m_parser.helpText();
}

QString CtlCommandLine::versionText()
{
    // The two literals are joined when compiling, so KT60_VERSION has to be defined as a quoted
    // string.
    return QStringLiteral("kt60ctl " KT60_VERSION);
}

// Returns false in each case, so that a check can store its message and leave in one statement;
// parse() turns that false into Outcome::Error.
bool CtlCommandLine::fail(const QString &why)
{
    m_error = why;
    return false;
}

// Gives an option's text as the user typed it. A marked value carries an index after the mark: for
// --from -3 the parser holds the mark and "0", and m_negatives at 0 gives back "-3". Reading
// m_parser.value() directly would let the mark through to the number checks and the error
// messages. An option that was not given yields an empty string.
QString CtlCommandLine::value(const QString &name) const
{
    QString v = m_parser.value(name);
    if (v.startsWith(kNegativeMark))
        v = m_negatives.value(v.mid(1).toInt());
    return v;
}

CtlCommandLine::Outcome CtlCommandLine::parse(const QStringList &arguments)
{
    // The object can parse more than once: nothing of an earlier call may stay, and the indices
    // behind the marks have to start at 0 again together with m_negatives.
    m_options = CtlOptions();
    m_error.clear();
    m_negatives.clear();
    QStringList args;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments.at(i);
        // The first entry is the program's name, which the parser skips, so it is left as it is.
        // In "write offset1 -1.5 --retries 2" the third word after the name becomes the mark and
        // "0", and the parser sees an ordinary argument there.
        if (i > 0 && isNegativeNumber(a)) {
            args << kNegativeMark + QString::number(m_negatives.size());
            m_negatives << a;
        } else {
            args << a;
        }
    }
    // parse() reports a mistake where process() would print it and end the program, so the caller
    // keeps control of the output and the exit status.
    if (!m_parser.parse(args)) {
        m_error = m_parser.errorText();
        return Outcome::Error;
    }
    // Looked at before the command, so that --help and --version work without one. They come after
    // the parser's own errors, though: --help beside an unknown option is still an error.
    // addHelpOption() registers help-all along with help.
    if (m_parser.isSet(QStringLiteral("help")) || m_parser.isSet(QStringLiteral("help-all")))
        return Outcome::Help;
    if (m_parser.isSet(QStringLiteral("version")))
        return Outcome::Version;

    QStringList positional = m_parser.positionalArguments();
    // Positional arguments do not pass through value(), so their marks are replaced here, before
    // the command and its arguments are taken from the list.
    for (QString &p : positional) {
        if (p.startsWith(kNegativeMark))
            p = m_negatives.value(p.mid(1).toInt());
    }
    if (positional.isEmpty()) {
        m_error = QStringLiteral("no command given");
        return Outcome::Error;
    }
    m_options.command = positional.takeFirst();
    m_options.arguments = positional;
    if (!commands().contains(m_options.command)) {
        m_error = QStringLiteral("unknown command '%1'").arg(m_options.command);
        return Outcome::Error;
    }
    // The order matters. readLineOptions() sets the stations and timeoutGiven that
    // readCommandOptions() uses, and that one has refused options of other commands before
    // readRecordOptions() runs, which therefore need not ask again. The first failure skips the
    // rest, so m_error holds the first mistake and is not overwritten by a later one.
    if (!readLineOptions() || !readCommandOptions() || !readRecordOptions() || !checkArguments())
        return Outcome::Error;
    return Outcome::Run;
}

// Reads the options of the line itself, which are not tied to one command. The command has to be
// known already, since --address is a list for watch and a single number for the others.
bool CtlCommandLine::readLineOptions()
{
    CtlOptions &o = m_options;
    if (m_parser.isSet(QStringLiteral("port"))) {
        o.port = value(QStringLiteral("port")).trimmed();
        o.portGiven = true;
        if (o.port.isEmpty())
            return fail(QStringLiteral("--port: empty"));
        // A list belongs to --ports of scan; a comma here is refused rather than taken as part of
        // a device name.
        if (o.port.contains(QLatin1Char(',')))
            return fail(QStringLiteral("--port: one port, a device path without commas"));
        if (isComZero(o.port))
            return fail(QStringLiteral("--port %1: ports are numbered from COM1").arg(o.port));
    }
    if (m_parser.isSet(QStringLiteral("baud"))) {
        // The bound of 1 << 30 just keeps the number well inside an int; which rates are possible
        // is decided by takesRate(). It is asked second, once the text has proved to be a number
        // and o.baud is filled.
        if (!parseWholeNumber(value(QStringLiteral("baud")), 1, 1 << 30, o.baud)
            || !ModuleSession::takesRate(o.baud)) {
            return fail(QStringLiteral("--baud: '%1' is no rate the serial layer takes")
                            .arg(value(QStringLiteral("baud"))));
        }
    }
    if (m_parser.isSet(QStringLiteral("parity"))) {
        static const QStringList kParities = {QStringLiteral("none"), QStringLiteral("odd"), QStringLiteral("even")};
        // The position in the list is the code that CtlLine::Settings uses, 0 none, 1 odd, 2 even,
        // so the order of kParities must not change. "Even" is lowered and gives 2; an unknown
        // word gives -1 and is refused below.
        o.parity = int(kParities.indexOf(value(QStringLiteral("parity")).toLower()));
        if (o.parity < 0)
            return fail(QStringLiteral("--parity: none, even or odd"));
    }
    if (m_parser.isSet(QStringLiteral("stop"))) {
        int stop = 0;
        if (!parseWholeNumber(value(QStringLiteral("stop")), 1, 2, stop))
            return fail(QStringLiteral("--stop: 1 or 2"));
        // The settings count from zero: --stop 1 is stored as 0 for one stop bit and --stop 2 as 1
        // for two.
        o.stop = stop - 1;
    }
    if (m_parser.isSet(QStringLiteral("address")) && o.command == QLatin1String("watch")) {
        // A list of stations polled in turn; 0 would have every module answer.
        QString why;
        if (!StationList::parse(value(QStringLiteral("address")), o.stations, &why))
            return fail(QStringLiteral("--address: %1").arg(why));
        // Code that works with a single station gets the first of the list, so o.address and
        // o.stations agree.
        o.address = o.stations.first();
    } else if (m_parser.isSet(QStringLiteral("address"))
               && !parseWholeNumber(value(QStringLiteral("address")), 0, 247, o.address)) {
        return fail(QStringLiteral("--address: 0 to 247"));
    }
    // Other commands get a list of one, made from the address given or the default, so o.stations
    // can be used without asking for the command. The address is at most 247 here and fits the
    // quint8.
    if (o.command != QLatin1String("watch"))
        o.stations = {quint8(o.address)};
    if (m_parser.isSet(QStringLiteral("timeout"))) {
        int ms = 0;
        if (!parseWholeNumber(value(QStringLiteral("timeout")), 1, kMaxTimeoutMs, ms))
            return fail(QStringLiteral("--timeout: 1 to %1 ms").arg(kMaxTimeoutMs));
        // That a time-out was given is kept apart from its value, because bus-scan has a default
        // of its own: --timeout 1000 must stay 1000 there, although it may equal the general
        // default.
        o.timeout = std::chrono::milliseconds(ms);
        o.timeoutGiven = true;
    }
    if (m_parser.isSet(QStringLiteral("retries"))
        && !parseWholeNumber(value(QStringLiteral("retries")), 0, kMaxRetries, o.retries)) {
        return fail(QStringLiteral("--retries: 0 to %1").arg(kMaxRetries));
    }
    o.json = m_parser.isSet(QStringLiteral("json"));
    return true;
}

// Refuses the options of other commands first, then reads the values of scan, bus-scan, watch and
// listen, puts the alarm limits together and passes on to readMqttOptions(). Past the first loops
// an option that is set belongs to the command, so the value checks need not ask for the command
// again.
bool CtlCommandLine::readCommandOptions()
{
    CtlOptions &o = m_options;
    // An option of another command is a mistake worth saying.
    const auto ownOption = [&o](const QString &name) {
        // The whole table is searched because an option can have several owners: with listen,
        // --count is also met in the entry of watch and must not be refused there.
        for (const CommandOptions &c : commandOptions()) {
            if (o.command == QLatin1String(c.command) && c.options.contains(name))
                return true;
        }
        return false;
    };
    for (const CommandOptions &c : commandOptions()) {
        for (const QString &name : c.options) {
            if (m_parser.isSet(name) && !ownOption(name))
                return fail(QStringLiteral("--%1 is an option of %2").arg(name, QLatin1String(c.command)));
        }
    }

    // Both are the writes' own, and of two commands, so not in the table.
    const bool writes = o.command == QLatin1String("write") || o.command == QLatin1String("profile");
    for (const QString &name : {QStringLiteral("broadcast"), QStringLiteral("force")}) {
        if (m_parser.isSet(name) && !writes)
            return fail(QStringLiteral("--%1 is an option of write and profile").arg(name));
    }
    o.broadcast = m_parser.isSet(QStringLiteral("broadcast"));
    o.force = m_parser.isSet(QStringLiteral("force"));

    if (m_parser.isSet(QStringLiteral("ports"))) {
        // split() keeps empty parts, so "COM1,,COM3" and a comma at the end come out as an empty
        // entry and are refused. The ports are kept in the order given, and a port named twice
        // stays in twice.
        for (const QString &p : value(QStringLiteral("ports")).split(QLatin1Char(','))) {
            if (p.trimmed().isEmpty())
                return fail(QStringLiteral("--ports: an empty entry"));
            if (isComZero(p.trimmed()))
                return fail(QStringLiteral("--ports: %1: ports are numbered from COM1").arg(p.trimmed()));
            o.scanPorts << p.trimmed();
        }
    }
    if (m_parser.isSet(QStringLiteral("rates"))) {
        for (const QString &r : value(QStringLiteral("rates")).split(QLatin1Char(','))) {
            int rate = 0;
            // Checked one by one, as for --baud, so the message can name the entry at fault; the
            // order given is kept.
            if (!parseWholeNumber(r, 1, 1 << 30, rate) || !ModuleSession::takesRate(rate))
                return fail(QStringLiteral("--rates: '%1' is no rate the serial layer takes").arg(r.trimmed()));
            o.scanRates << rate;
        }
    }
    o.parityToo = m_parser.isSet(QStringLiteral("parity-too"));

    if (m_parser.isSet(QStringLiteral("from"))
        && !parseWholeNumber(value(QStringLiteral("from")), 1, 247, o.from)) {
        return fail(QStringLiteral("--from: 1 to 247"));
    }
    if (m_parser.isSet(QStringLiteral("to")) && !parseWholeNumber(value(QStringLiteral("to")), 1, 247, o.to))
        return fail(QStringLiteral("--to: 1 to 247"));
    // Compared after both are read, and also when just one was given, so --from 100 is held
    // against the default end of the range. Equal ends are fine and leave one address.
    if (o.from > o.to)
        return fail(QStringLiteral("--from %1 is above --to %2").arg(o.from).arg(o.to));
    // Relies on readLineOptions() having run: a --timeout of the user's stays, and the general
    // default gives way to the shorter one of the bus scan.
    if (o.command == QLatin1String("bus-scan") && !o.timeoutGiven)
        o.timeout = kBusScanTimeout;

    if (m_parser.isSet(QStringLiteral("interval"))) {
        // Seconds with at most millisecond precision, up to a day.
        bool ok = false;
        const double s = value(QStringLiteral("interval")).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(s) || s < 0 || s > 86400)
            return fail(QStringLiteral("--interval: seconds from 0 to 86400"));
        // Rounds to the nearest millisecond: 0.25 becomes 250 ms and 1.0006 becomes 1001 ms. Below
        // half a millisecond the result is 0, the same as asking for polls back to back.
        o.interval = std::chrono::milliseconds(std::llround(s * 1000));
    }
    if (m_parser.isSet(QStringLiteral("count"))
        && !parseWholeNumber(value(QStringLiteral("count")), 1, 1 << 30, o.count)) {
        return fail(QStringLiteral("--count: 1 or more"));
    }
    if (m_parser.isSet(QStringLiteral("csv"))) {
        o.csvPath = value(QStringLiteral("csv"));
        if (o.csvPath.isEmpty())
            return fail(QStringLiteral("--csv: no file name"));
    }
    // Index 0 is ch1 and index 1 is ch2. What was given without a station goes into limits, what
    // had a station before the colon into byStation, and the two are merged further down, once all
    // three options are read. The order of the options on the command line therefore makes no
    // difference between the two kinds.
    ChannelLimits limits[2];
    QMap<quint8, std::array<ChannelLimits, 2>> byStation;
    if (!readLimits(QStringLiteral("high"), &ChannelLimits::high, limits, byStation)
        || !readLimits(QStringLiteral("low"), &ChannelLimits::low, limits, byStation)
        || !readLimits(QStringLiteral("rate"), &ChannelLimits::ratePerMinute, limits, byStation)) {
        return false;
    }
    // The low limit has to lie strictly below the high one, so equal values are refused; with one
    // of them missing there is nothing to compare. The station text is empty for the limits of all
    // stations and "3:" for station 3, and %4 puts it before both channel names, so the message
    // reads the way the user writes a limit.
    const auto checkOrder = [this](const ChannelLimits &l, int ch, const QString &station) {
        if (l.high && l.low && *l.low >= *l.high) {
            return fail(QStringLiteral("--low %4ch%1=%2 is not below --high %4ch%1=%3")
                            .arg(ch + 1)
                            .arg(tenthsText(*l.low), tenthsText(*l.high), station));
        }
        return true;
    };
    for (int ch = 0; ch < 2; ++ch) {
        if (!checkOrder(limits[ch], ch, QString()))
            return false;
        o.limits.setForAll(ch, limits[ch]);
    }
    // A station's own limits of a channel take the place of the others',
    // from which they keep what they do not give.
    for (auto it = byStation.cbegin(); it != byStation.cend(); ++it) {
        // A limit for a station that is not polled could not raise an alarm, so it is taken as a
        // mistake. This needs the list that readLineOptions() has read.
        if (!o.stations.contains(it.key()))
            return fail(QStringLiteral("--high, --low, --rate: station %1 is not in --address").arg(it.key()));
        for (int ch = 0; ch < 2; ++ch) {
            const ChannelLimits &own = it.value()[ch];
            // The map entry holds both channels even if one was named. The other is empty and is
            // skipped, so that this station gets no limits of its own for it.
            if (!own.high && !own.low && !own.ratePerMinute)
                continue;
            // With --high ch1=80,3:ch1=70 and --low ch1=10, station 3 starts from high 800 and low
            // 100 in tenths and replaces the high by 700. The low of 100 stays, because the
            // station gave none.
            ChannelLimits merged = limits[ch];
            for (auto member : {&ChannelLimits::high, &ChannelLimits::low, &ChannelLimits::ratePerMinute}) {
                if (own.*member)
                    merged.*member = own.*member;
            }
            // Checked again after merging, since two pairs that are each in order can clash: with
            // --low ch1=50 and --high ch1=80, a --high 3:ch1=40 leaves station 3 with a low of 500
            // tenths above a high of 400.
            if (!checkOrder(merged, ch, QStringLiteral("%1:").arg(it.key())))
                return false;
            o.limits.setForStation(it.key(), ch, merged);
        }
    }
    return readMqttOptions();
}

// Without --mqtt it sees to it that no option that depends on the broker was given; with it, the
// URL is parsed first and the options after it. Both paths are for watch in effect, as the other
// commands have had --mqtt refused by then.
bool CtlCommandLine::readMqttOptions()
{
    CtlOptions &o = m_options;
    if (!m_parser.isSet(QStringLiteral("mqtt"))) {
        for (const QString &name : {QStringLiteral("qos"), QStringLiteral("discovery"), QStringLiteral("spool"),
                                    QStringLiteral("rate-limit"), QStringLiteral("password-file"),
                                    QStringLiteral("ca-file"), QStringLiteral("cert"), QStringLiteral("key")}) {
            // test and records take a password file of their own.
            if (m_parser.isSet(name) && !(name == QLatin1String("password-file") && o.command != QLatin1String("watch")))
                return fail(QStringLiteral("--%1 needs --mqtt").arg(name));
        }
        return true;
    }
    QString why;
    const auto url = MqttUrl::parse(value(QStringLiteral("mqtt")).trimmed(), &why);
    if (!url)
        return fail(QStringLiteral("--mqtt: %1").arg(why));
    // The parsed URL is written back as text, so what is stored is MqttUrl's own form and not the
    // user's spelling.
    o.mqttUrl = url->toString();
    if (m_parser.isSet(QStringLiteral("qos"))
        && !parseWholeNumber(value(QStringLiteral("qos")), 0, 2, o.qos)) {
        return fail(QStringLiteral("--qos: 0, 1 or 2"));
    }
    if (m_parser.isSet(QStringLiteral("discovery"))) {
        // Compared as typed, unlike --parity and --verdict, which take capitals too:
        // "HomeAssistant" is refused.
        if (value(QStringLiteral("discovery")) != QLatin1String("homeassistant"))
            return fail(QStringLiteral("--discovery: homeassistant is the one kind"));
        o.discovery = true;
    }
    if (m_parser.isSet(QStringLiteral("rate-limit"))) {
        bool ok = false;
        const double s = value(QStringLiteral("rate-limit")).trimmed().toDouble(&ok);
        // The same range and the same guard against NaN and infinity as for --interval, and the
        // same rounding to milliseconds.
        if (!ok || !std::isfinite(s) || s < 0 || s > 86400)
            return fail(QStringLiteral("--rate-limit: seconds from 0 to 86400"));
        o.rateLimit = std::chrono::milliseconds(std::llround(s * 1000));
    }
    // Pairs each option with the field it fills, so one loop does the reading and the test for an
    // empty name. The pointers go into m_options and are used within this call. Whether the files
    // or the folder exist is not looked at here.
    const std::pair<const char *, QString *> files[] = {
        {"spool", &o.spoolDir},   {"password-file", &o.passwordFile}, {"ca-file", &o.caFile},
        {"cert", &o.certFile},    {"key", &o.keyFile},
    };
    for (const auto &[name, field] : files) {
        if (!m_parser.isSet(QLatin1String(name)))
            continue;
        *field = value(QLatin1String(name));
        if (field->isEmpty())
            return fail(QStringLiteral("--%1: no file name").arg(QLatin1String(name)));
    }
    return true;
}

// Reads one of the three limit options; member says which field of ChannelLimits is filled, so the
// same code serves high, low and rate. Values are stored in tenths of a degree. On a bad item it
// stops with the message set, and what was stored before it stays in the caller's variables, which
// the caller then drops.
bool CtlCommandLine::readLimits(const QString &name, std::optional<int> ChannelLimits::*member,
                                ChannelLimits (&out)[2], QMap<quint8, std::array<ChannelLimits, 2>> &byStation)
{
    for (QString given : m_parser.values(name)) {
        // values() goes past value(), so the marks are undone here as well. No accepted item
        // starts with a minus, yet the text is needed: -3:ch1=70 should be quoted as typed in the
        // message.
        if (given.startsWith(kNegativeMark))
            given = m_negatives.value(given.mid(1).toInt());
        for (const QString &item : given.split(QLatin1Char(','))) {
            QString channelPart = item;
            // -1 stands for no station given, which is outside the 1 to 247 accepted below. For
            // "3:ch1=70" the colon is at 1, the station becomes 3 and channelPart "ch1=70"; an
            // item without a colon goes on whole.
            int station = -1;
            const qsizetype colon = item.indexOf(QLatin1Char(':'));
            if (colon >= 0) {
                bool ok = false;
                station = item.left(colon).trimmed().toInt(&ok);
                if (!ok || station < 1 || station > 247)
                    return fail(QStringLiteral("--%1: '%2': a station from 1 to 247 before the ':'")
                                    .arg(name, item.trimmed()));
                channelPart = item.mid(colon + 1);
            }
            const QStringList parts = channelPart.split(QLatin1Char('='));
            const QString ch = parts.first().trimmed().toLower();
            int tenths = 0;
            const int index = ch == QLatin1String("ch1") ? 0 : ch == QLatin1String("ch2") ? 1 : -1;
            // The number of parts is tested first: "ch1" alone has one part and "ch1=8=0" three,
            // and neither gets as far as parseTenths(). For "ch2=-40" index is 1 and tenths -400.
            if (parts.size() != 2 || index < 0 || !parseTenths(parts.last(), tenths))
                return fail(QStringLiteral("--%1: '%2' is not [STATION:]CH=DEGREES, such as ch1=80 or 3:ch1=70")
                                .arg(name, item.trimmed()));
            // High and low limits may be zero or negative, being temperatures. The rate counts in
            // both directions, so it is given as a size without a sign, and 0 is refused too.
            if (member == &ChannelLimits::ratePerMinute && tenths <= 0)
                return fail(QStringLiteral("--%1: '%2': a rate above 0 degrees a minute").arg(name, item.trimmed()));
            // A later value for the same channel and station replaces the earlier one:
            // ch1=80,ch1=75 leaves 750. For a station, the map makes an empty entry at its first
            // limit, and the fields not named stay unset.
            if (station < 0)
                out[index].*member = tenths;
            else
                byStation[quint8(station)][std::size_t(index)].*member = tenths;
        }
    }
    return true;
}

// Checks how many arguments follow the command, which is itself no longer in the list. The words
// after read are let through in any number and are not looked at here, nor is the setting or value
// of write.
bool CtlCommandLine::checkArguments()
{
    const CtlOptions &o = m_options;
    const int n = int(o.arguments.size());
    if (o.command == QLatin1String("write")) {
        if (n != 2)
            return fail(QStringLiteral("write takes a setting and a value: write offset1 1.5"));
    } else if (o.command == QLatin1String("profile")) {
        // The count comes first, so at(0) is reached just when there are two arguments; at() on an
        // empty list would be out of range.
        if (n != 2 || (o.arguments.at(0) != QLatin1String("save") && o.arguments.at(0) != QLatin1String("apply")))
            return fail(QStringLiteral("profile takes save FILE or apply FILE"));
    } else if (o.command == QLatin1String("test")) {
        if (n != 1)
            return fail(QStringLiteral("test takes the plan's file: test plan.json"));
    } else if (o.command != QLatin1String("read") && n > 0) {
        // Reached by the commands that take nothing, such as scan or watch. The first surplus word
        // is quoted, which helps when an option's value was split by a space: in "--ports COM1,
        // COM2" the word COM2 ends up here.
        return fail(QStringLiteral("%1 takes no arguments ('%2')").arg(o.command, o.arguments.first()));
    }
    return true;
}

// Reads what test and records need: the database, its password file, the rig, the report folder
// and the filters of the listing.
bool CtlCommandLine::readRecordOptions()
{
    CtlOptions &o = m_options;
    if (m_parser.isSet(QStringLiteral("records"))) {
        o.recordsUrl = value(QStringLiteral("records")).trimmed();
        if (o.recordsUrl.isEmpty())
            return fail(QStringLiteral("--records: empty"));
    }
    if (m_parser.isSet(QStringLiteral("password-file")) && o.command != QLatin1String("watch")) {
        static const QRegularExpression kPostgres(QStringLiteral("^postgres(ql)?://"),
                                                  QRegularExpression::CaseInsensitiveOption);
        if (!kPostgres.match(o.recordsUrl).hasMatch())
            return fail(QStringLiteral("--password-file needs --records postgresql://..."));
        o.passwordFile = value(QStringLiteral("password-file"));
        if (o.passwordFile.isEmpty())
            return fail(QStringLiteral("--password-file: no file name"));
    }
    o.repeat = m_parser.isSet(QStringLiteral("repeat"));
    if (m_parser.isSet(QStringLiteral("rig"))) {
        o.rig = value(QStringLiteral("rig")).trimmed();
        if (o.rig.isEmpty())
            return fail(QStringLiteral("--rig: empty"));
    }
    if (m_parser.isSet(QStringLiteral("pdf"))) {
        o.pdfDir = value(QStringLiteral("pdf"));
        // Tested before anything runs, so that a mistyped folder shows at once and not after a
        // module has been through its plan. The folder is not created.
        const QFileInfo dir(o.pdfDir);
        if (o.pdfDir.isEmpty() || !dir.isDir())
            return fail(QStringLiteral("--pdf: '%1' is no existing folder").arg(o.pdfDir));
    }
    // The range is that of an unsigned 16-bit number, and both ends, 0 and 65535, are accepted.
    if (m_parser.isSet(QStringLiteral("module"))
        && !parseWholeNumber(value(QStringLiteral("module")), 0, 65535, o.recordModule)) {
        return fail(QStringLiteral("--module: a module id, 0 to 65535"));
    }
    if (m_parser.isSet(QStringLiteral("plan"))) {
        o.recordPlan = value(QStringLiteral("plan")).trimmed();
        if (o.recordPlan.isEmpty())
            return fail(QStringLiteral("--plan: empty"));
    }
    if (m_parser.isSet(QStringLiteral("verdict"))) {
        // Lowered before the comparison and stored that way, so PASS on the command line filters
        // like pass.
        o.recordVerdict = value(QStringLiteral("verdict")).trimmed().toLower();
        static const QStringList kVerdicts = {QStringLiteral("pass"), QStringLiteral("fail"), QStringLiteral("aborted")};
        if (!kVerdicts.contains(o.recordVerdict))
            return fail(QStringLiteral("--verdict: pass, fail or aborted"));
    }
    for (const QString &name : {QStringLiteral("since"), QStringLiteral("until")}) {
        if (!m_parser.isSet(name))
            continue;
        // A text that cannot be read gives an invalid time, which is refused here and so does not
        // reach the filter. The conditional below it picks the field to fill, o.since or o.until,
        // by the option's name.
        const QDateTime time = RecordFilter::parseTime(value(name));
        if (!time.isValid())
            return fail(QStringLiteral("--%1: '%2' is no ISO 8601 time (2026-12-31T08:00:00+01:00, or a date)")
                            .arg(name, value(name)));
        (name == QLatin1String("since") ? o.since : o.until) = time;
    }
    return true;
}
