/*
 * Turns the command line into checked settings for the line, its modules, the tap and the
 * listeners. The constructor declares the options with their defaults as text; parse() lets the
 * parser split the arguments and, unless help or version is asked for, readOptions() converts and
 * range-checks the values. That builds one module config, which readModules() then multiplies when
 * several addresses are given. The first bad value stops the reading and leaves its message for
 * error(), so the settings are complete only after Outcome::Run.
 */
#include "simcommandline.h"

#include <algorithm>
#include <cmath>

namespace {

// Option names often arrive here through const char * variables, which QStringLiteral cannot take,
// as it needs a literal.
QString opt(const char *name)
{
    return QString::fromLatin1(name);
}

// A finite decimal number from low to high.
bool parseReal(const QString &text, double low, double high, double &out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // nan passes every comparison, so finiteness is checked first.
    if (!ok || !std::isfinite(v) || v < low || v > high)
        return false;
    out = v;
    return true;
}

// A temperature option: tenths from a decimal text, or the sensor fault.
bool parseTemperature(const QString &text, qint16 &tenths, bool &fault)
{
    // With 'fault' the tenths stay as they were; the caller has to act on the flag.
    if (text.compare(QLatin1String("fault"), Qt::CaseInsensitive) == 0) {
        fault = true;
        return true;
    }
    double t = 0;
    if (!parseReal(text, -3276.8, 3276.7, t))
        return false;
    // Rounded, not cut, because the product may fall just below the whole number and a plain cast
    // would then lose a tenth. 23.5 becomes 235, and the limits checked above become -32768 and
    // 32767, exactly the range of qint16.
    tenths = qint16(qRound(t * 10));
    fault = false;
    return true;
}

// A wave option: "ramp:FROM:TO:PERIOD_S" or "sine:LOW:HIGH:PERIOD_S", in
// degrees and seconds; why says what is wrong with it.
bool parseWave(const QString &text, SimWave &wave, QString &why)
{
    // "ramp:20:30:60" gives a ramp from 200 to 300 tenths over 60000 ms. Empty parts are kept by
    // the split, so "ramp:20:30:" still has four and is refused later for its period.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 4) {
        why = QStringLiteral("must be ramp:FROM:TO:PERIOD_S or sine:LOW:HIGH:PERIOD_S");
        return false;
    }
    if (parts.at(0) == QLatin1String("ramp")) {
        wave.form = SimWave::Form::Ramp;
    } else if (parts.at(0) == QLatin1String("sine")) {
        wave.form = SimWave::Form::Sine;
    } else {
        why = QStringLiteral("has no form '%1': ramp or sine").arg(parts.at(0));
        return false;
    }
    qint16 ends[2] = {};
    for (int i = 0; i < 2; ++i) {
        bool fault = false;
        // parseTemperature accepts 'fault', but a wave needs a number at both ends, so the flag
        // counts as an error here.
        if (!parseTemperature(parts.at(1 + i), ends[i], fault) || fault) {
            why = QStringLiteral("needs temperatures from -3276.8 to 3276.7, not '%1'").arg(parts.at(1 + i));
            return false;
        }
    }
    // Only a sine has its ends in order; a ramp may fall, as from 30 to 20. The comparison is made
    // on rounded tenths, and equal ends pass.
    if (wave.form == SimWave::Form::Sine && ends[0] > ends[1]) {
        why = QStringLiteral("needs its low at or below its high");
        return false;
    }
    double seconds = 0;
    // The lower bound keeps the period at 100 ms or more, so it can never round to zero.
    if (!parseReal(parts.at(3), 0.1, 86400, seconds)) {
        why = QStringLiteral("needs a period from 0.1 to 86400 s, not '%1'").arg(parts.at(3));
        return false;
    }
    // Only the form has been written before this point. A failed parse therefore leaves the wave
    // half set, which does no harm as readOptions gives up on the first failure.
    wave.from = ends[0];
    wave.to = ends[1];
    wave.period = std::chrono::milliseconds(std::llround(seconds * 1000));
    return true;
}

// Decimal only: a leading 0 is no octal prefix and 0x no hex one.
bool parseInt(const QString &text, int low, int high, int &out)
{
    // A number too large for int clears ok instead of wrapping, so it is refused like any other
    // bad text. out changes only on success, which lets callers pass a config field directly.
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

// Another module on the line, after the one the options describe, at the
// given place (1 the second): its own address, an id and readings apart from
// the first's (a degree more per place), and none of its faults.
SimEngine::Config another(const SimEngine::Config &first, int address, int place)
{
    // Readings are in tenths, so a degree is 10: from 235, place 2 gives 255. The sum is made in
    // int and clamped, since near the top of the range it would otherwise wrap to a large negative
    // temperature.
    auto apart = [place](int tenths) { return qint16(std::clamp(tenths + 10 * place, -32768, 32767)); };
    // What is not changed below carries over from the first module, among it the rate, stop bits,
    // sensor types, noise and seed.
    SimEngine::Config c = first;
    c.address = address;
    // The address is added, not the place: 14972 at address 5 gives 14977. The sum wraps at 16
    // bits, so 65535 at address 5 gives 4. With distinct addresses from 1 to 247 no two ids on the
    // line are equal, the first module's included.
    c.hardwareId = quint16(first.hardwareId + address);
    c.ch1Tenths = apart(first.ch1Tenths);
    c.ch2Tenths = apart(first.ch2Tenths);
    // Both ends move by the same amount, so the wave keeps its height unless an end is clamped.
    for (SimWave *w : {&c.wave1, &c.wave2}) {
        w->from = apart(w->from);
        w->to = apart(w->to);
    }
    c.forcedException = 0;
    // 0 is a valid --reply-address, so "no fault" needs a value outside 0..255.
    c.replyAddress = -1;
    c.badCount = false;
    c.keepLine = false;
    c.keepOffsets = false;
    return c;
}

} // namespace

// Only declares the options; nothing is read or checked until parse().
SimCommandLine::SimCommandLine()
{
    m_parser.setApplicationDescription(QStringLiteral(
        "A simulated KT60 on a pseudo-terminal. Prints 'ready LINK -> /dev/pts/N' once it listens (with\n"
        "--listen, each port bound follows: 'tcp:127.0.0.1:PORT', 'modbus-tcp:127.0.0.1:PORT') and\n"
        "answers Modbus RTU (functions 03, 06, 10) until SIGINT or SIGTERM. It answers requests to its\n"
        "own address and to address 0, only while the slave side is in raw mode at the module's rate.\n"
        "Parity cannot be seen on a pseudo-terminal: the rate must match, and the stop bits once --stop\n"
        "is given (the module's as written later, too). The scan probe's registers 0000, 0002 and 0004 read as 0. Frames over 256 bytes get no\n"
        "answer. Numbers are decimal.\n"
        "Exit status: 0 after SIGINT or SIGTERM, --help or --version; 1 when the pseudo-terminal or the\n"
        "link cannot be made; 2 for a bad option."));
    // This also registers --help-all in the Qt versions that have it, which is why parse() asks
    // for both names.
    m_parser.addHelpOption();
    // Not addVersionOption(): its -v would take the verbose switch's name.
    m_parser.addOption(QCommandLineOption(opt("version"), opt("Print 'kt60-sim VERSION' and exit.")));
    // Without a value name the option is a plain switch. A default is what value() returns when
    // the option is not given, while isSet() stays false; readOptions() relies on that difference
    // to tell a typed --ch1 from its default. Defaults are text and pass through the same checks
    // as typed values.
    auto add = [this](const char *name, const char *help, const char *value = nullptr, const char *def = nullptr) {
        QCommandLineOption o(opt(name), opt(help));
        if (value)
            o.setValueName(opt(value));
        if (def)
            o.setDefaultValue(opt(def));
        m_parser.addOption(o);
    };
    add("link", "Symlink to create to the slave side (required unless --listen is given).", "PATH");
    add("listen", "Also serve the modules over TCP on 127.0.0.1: tcp:PORT carries the RTU frames in the stream, as "
        "a device server in raw mode does; modbus-tcp:PORT is a Modbus TCP gateway (MBAP, the unit id the "
        "station address). PORT 0 takes a free port; the ready line names each one bound. Either stands for a line "
        "at the module's starting rate. One client at a time; the next waits until it closes. May be repeated.",
        "KIND:PORT");
    add("tap", "A second pseudo-terminal, a symlink to its slave at PATH, on which everything on the line appears, "
        "both directions, paced at the line's rate with its gaps, as a second adapter on the same wires would hear "
        "it. Bytes go out only while the tap is open in raw mode. What a listener writes into it is counted and "
        "dropped; the count is printed on stderr at exit and on SIGUSR1 ('tap PATH: N bytes out, N lost, N written "
        "in by a listener').", "PATH");
    add("gateway-timeout", "How long the modbus-tcp gateway waits for a module before it answers exception 0B, "
        "in ms (default 500).", "MS", "500");
    add("address", "Station address 1..247 (default 1).", "N", "1");
    add("modules", "Several modules on the line at these distinct addresses, such as 1,5,17 or 1-16. The module "
        "options describe the first; each other gets the id plus its address and readings (and waves) a degree "
        "above the one before, without the first's faults. Replies given at once (as to address 0) come out ANDed, their CRC broken.",
        "LIST");
    add("baud", "Line rate, one of 300 600 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200 (default 9600).",
        "RATE", "9600");
    add("ch1", "Channel 1 temperature in degrees, or 'fault' (default 23.5).", "T", "23.5");
    add("ch2", "Channel 2 temperature in degrees, or 'fault' (default 19.8).", "T", "19.8");
    // No default here: the wave is looked at only when isSet() says it was typed, and then
    // excludes the steady temperature of the same channel.
    add("ch1-wave", "Channel 1 moves with time instead: ramp:FROM:TO:PERIOD_S (a sawtooth from FROM to TO, then "
        "FROM again) or sine:LOW:HIGH:PERIOD_S (starting at the middle, rising); degrees and seconds.", "WAVE");
    add("ch2-wave", "Channel 2 moves with time, as --ch1-wave.", "WAVE");
    add("temp-noise", "Gaussian noise on each channel read, its standard deviation in degrees (0..100; seeded by "
        "--seed).", "SD", "0");
    add("board", "Board temperature in degrees, or 'fault' (default 25).", "T", "25");
    add("id", "Hardware id 0..65535 (default 14972).", "N", "14972");
    add("type1", "Channel 1's sensor type, PT100 or PT1000 (default PT100).", "TYPE", "PT100");
    add("type2", "Channel 2's sensor type, PT100 or PT1000 (default PT100).", "TYPE", "PT100");
    add("stop", "The module's stop bits, 1, 1.5 or 2; given, it hears only a line set to as many (1.5 is met with "
        "two, as a serial port does), also after a write of its stop-bit setting (default 1, and any line).", "N");
    add("turnaround", "Time from the end of a request to the reply, in ms (default 5).", "MS", "5");
    add("drift", "Every S seconds each channel moves by 0.1, at most 2.0 from its start.", "S", "0");
    add("drop", "Fault: leave P percent of replies unsent.", "P", "0");
    add("bad-crc", "Fault: send P percent of replies with a wrong CRC.", "P", "0");
    add("split", "Fault: send each reply in two parts, MS apart.", "MS", "0");
    add("delay", "Fault: hold every reply back by MS more.", "MS", "0");
    add("late", "Fault: hold P percent of replies back by a random time from --late-min to --late-max more.", "P",
        "0");
    add("late-min", "Shortest hold of a late reply, in ms (default 1000: one time-out of the tool).", "MS", "1000");
    add("late-max", "Longest hold of a late reply, in ms (default 2000: two time-outs).", "MS", "2000");
    add("noise", "Fault: send three random bytes every MS while the line is idle.", "MS", "0");
    // No default either, because 0 is a usable address and only isSet() can tell it from an option
    // not given.
    add("reply-address", "Fault: put N (0..255) into the address byte of every reply.", "N");
    add("bad-count", "Fault: give every read reply a byte count 2 above its data (the CRC is right).");
    add("keep-line", "Fault: acknowledge a write of the station address, rate, parity or stop bits, and keep "
        "answering with the old ones (the registers keep their old values).");
    add("keep-offsets", "Fault: acknowledge a write of an offset and keep the old one (it reads back unchanged).");
    add("exception", "Fault: answer every request with this exception code (1..255).", "CODE");
    add("flood", "Fault: right after the reply to the next request, send BYTES random bytes, once (at most 16777216).",
        "BYTES", "0");
    add("silent", "Hear requests but never answer.");
    add("silence-file", "The stations that FILE lists (addresses and ranges such as 3 or 5-8, separated by commas, "
        "spaces or lines) hear nothing and answer nothing, as if unplugged; the file is read again whenever it "
        "changes, and while it is missing every module answers.", "FILE");
    add("seed", "Seed of the dice of every fault, the noise and the drift; each throws its own (default 1).", "N",
        "1");
    // Declared directly because add() takes a single name and this option has two.
    m_parser.addOption(QCommandLineOption({opt("v"), opt("verbose")},
                                          opt("Log every request and reply in hex on stderr; a frame over 64 bytes as "
                                              "its first 32 bytes and its length.")));
}

// Returns false so that a check can record its message and leave in one statement.
bool SimCommandLine::fail(const QString &why)
{
    m_error = why;
    return false;
}

// The parser's own errors come first, so an unknown option is reported even beside --help. Help
// then wins over version, and both are settled before readOptions(), so neither needs --link or
// valid values.
SimCommandLine::Outcome SimCommandLine::parse(const QStringList &arguments)
{
    // Cleared so that a second call does not add to the modules of the first or keep its faults;
    // the paths and listeners are replaced in readOptions().
    m_error.clear();
    m_modules.clear();
    m_options = SimLink::Options{};
    // parse() reports failure to the caller, where QCommandLineParser::process() would print and
    // exit by itself.
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Outcome::Error;
    }
    if (m_parser.isSet(opt("help")) || m_parser.isSet(opt("help-all")))
        return Outcome::Help;
    if (m_parser.isSet(opt("version")))
        return Outcome::Version;
    return readOptions() ? Outcome::Run : Outcome::Error;
}

// Converts the options in turn into m_options and a local config. The config joins m_modules only
// at the end, when its fields are settled, because append() stores a copy.
bool SimCommandLine::readOptions()
{
    const QCommandLineParser &p = m_parser;
    if (!p.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));
    m_linkPath = p.value(opt("link"));
    m_tapPath = p.value(opt("tap"));
    // isSet() tells an empty path, as from --tap=, from no tap at all; the text alone would be
    // empty in both cases.
    if (p.isSet(opt("tap")) && m_tapPath.isEmpty())
        return fail(QStringLiteral("--tap needs a PATH"));
    if (!m_tapPath.isEmpty() && m_tapPath == m_linkPath)
        return fail(QStringLiteral("--tap must differ from --link"));
    m_listens.clear();
    // values() returns each occurrence of the repeatable option in the order typed, and main()
    // opens and announces the listeners in that order.
    for (const QString &text : p.values(opt("listen"))) {
        QString why;
        const std::optional<SimListener::Endpoint> endpoint = SimListener::parse(text, &why);
        if (!endpoint)
            return fail(QStringLiteral("--listen %1").arg(why));
        m_listens.append(*endpoint);
    }
    if (m_linkPath.isEmpty() && m_listens.isEmpty())
        return fail(QStringLiteral("--link PATH is required (or --listen)"));

    SimEngine::Config config;
    int value = 0;
    if (!parseInt(p.value(opt("address")), 1, 247, config.address))
        return fail(QStringLiteral("--address must be 1..247"));
    int rate = 0;
    // The range here is only a loose bound; indexForRate() decides, with a negative index for a
    // rate not in its list. The || keeps it from seeing a rate that did not parse.
    if (!parseInt(p.value(opt("baud")), 1, 1000000, rate) || SimEngine::indexForRate(rate) < 0)
        return fail(QStringLiteral("--baud %1 is not in the module's rate list").arg(p.value(opt("baud"))));
    config.rateIndex = SimEngine::indexForRate(rate);
    // The members are references, so the loop writes straight into the config through the table. A
    // new temperature option needs only a row here and its add() in the constructor.
    struct Temperature { const char *name; qint16 &tenths; bool &fault; };
    // The board has no fault flag in the config, unlike the channels. The flag is kept here and
    // turned into the kSensorFault reading after the loop.
    bool boardFault = false;
    for (const Temperature &t : {Temperature{"ch1", config.ch1Tenths, config.ch1Fault},
                                 Temperature{"ch2", config.ch2Tenths, config.ch2Fault},
                                 Temperature{"board", config.boardTenths, boardFault}}) {
        if (!parseTemperature(p.value(opt(t.name)), t.tenths, t.fault))
            return fail(QStringLiteral("--%1 must be degrees from -3276.8 to 3276.7 such as 23.5, or 'fault'")
                            .arg(opt(t.name)));
    }
    struct Wave { const char *name; const char *steady; SimWave &wave; };
    for (const Wave &w : {Wave{"ch1-wave", "ch1", config.wave1}, Wave{"ch2-wave", "ch2", config.wave2}}) {
        if (!p.isSet(opt(w.name)))
            continue;
        // True only for a typed steady temperature, so the default of --ch1 does not clash with
        // --ch1-wave.
        if (p.isSet(opt(w.steady)))
            return fail(QStringLiteral("give --%1 or --%2, not both").arg(opt(w.steady), opt(w.name)));
        QString why;
        if (!parseWave(p.value(opt(w.name)), w.wave, why))
            return fail(QStringLiteral("--%1 %2").arg(opt(w.name), why));
    }
    double noise = 0;
    if (!parseReal(p.value(opt("temp-noise")), 0, 100, noise))
        return fail(QStringLiteral("--temp-noise must be 0..100 degrees"));
    // Scaled to tenths of a degree like the temperatures: 2 degrees gives 20.
    config.noiseTenths = noise * 10;
    if (boardFault)
        config.boardTenths = qint16(SimEngine::kSensorFault);
    if (!parseInt(p.value(opt("id")), 0, 0xFFFF, value))
        return fail(QStringLiteral("--id must be 0..65535"));
    config.hardwareId = quint16(value);
    // 0 would be no exception at all: a reply every time, not the fault asked for.
    if (p.isSet(opt("exception"))) {
        if (!parseInt(p.value(opt("exception")), 1, 255, value))
            return fail(QStringLiteral("--exception must be 1..255"));
        config.forcedException = quint8(value);
    }
    if (p.isSet(opt("stop"))) {
        static const QStringList kStops = {QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")};
        // The position in the list is the stop index: 0 for 1, 1 for 1.5, 2 for 2, and -1 for
        // other text. SimBus::listens() relies on 0 meaning one stop bit. The match is on the
        // text, so "2.0" is refused.
        config.stopIndex = int(kStops.indexOf(p.value(opt("stop")).trimmed()));
        if (config.stopIndex < 0)
            return fail(QStringLiteral("--stop must be 1, 1.5 or 2"));
        // Set by the presence of --stop, not its value: "--stop 1" makes the modules deaf to a
        // line with two stop bits, while leaving it out lets them hear either.
        m_options.stopBitsMatter = true;
    }
    config.badCount = p.isSet(opt("bad-count"));
    config.keepLine = p.isSet(opt("keep-line"));
    config.keepOffsets = p.isSet(opt("keep-offsets"));
    for (const char *name : {"type1", "type2"}) {
        static const QStringList kTypes = {QStringLiteral("PT100"), QStringLiteral("PT1000")};
        // The position is the type, 0 for PT100 and 1 for PT1000. Case and outer spaces are
        // ignored, so "pt1000" is accepted.
        const int type = int(kTypes.indexOf(p.value(opt(name)).trimmed().toUpper()));
        if (type < 0)
            return fail(QStringLiteral("--%1 must be PT100 or PT1000").arg(QLatin1String(name)));
        (QLatin1String(name) == QLatin1String("type1") ? config.type1 : config.type2) = type;
    }
    if (p.isSet(opt("reply-address"))) {
        if (!parseInt(p.value(opt("reply-address")), 0, 255, config.replyAddress))
            return fail(QStringLiteral("--reply-address must be 0..255"));
    }

    // As with the temperatures, each row holds a reference to its target. The int bound keeps a
    // single hold at a minute or less before it becomes a duration.
    struct MsOption { const char *name; std::chrono::milliseconds &target; };
    for (const MsOption &o : {MsOption{"turnaround", m_options.turnaround}, MsOption{"split", m_options.splitGap},
                              MsOption{"delay", m_options.delay}, MsOption{"noise", m_options.noiseEvery},
                              MsOption{"late-min", m_options.lateMin}, MsOption{"late-max", m_options.lateMax}}) {
        if (!parseInt(p.value(opt(o.name)), 0, 60000, value))
            return fail(QStringLiteral("--%1 must be 0..60000 ms").arg(opt(o.name)));
        o.target = std::chrono::milliseconds(value);
    }
    // Starts at 1, unlike the times above: a wait of 0 is refused.
    if (!parseInt(p.value(opt("gateway-timeout")), 1, 60000, value))
        return fail(QStringLiteral("--gateway-timeout must be 1..60000 ms"));
    m_gatewayTimeout = std::chrono::milliseconds(value);
    if (!parseInt(p.value(opt("drift")), 0, 3600, value))
        return fail(QStringLiteral("--drift must be 0..3600 s"));
    m_options.driftEvery = std::chrono::seconds(value);
    struct Percent { const char *name; int &target; };
    for (const Percent &o : {Percent{"drop", m_options.dropPercent}, Percent{"bad-crc", m_options.badCrcPercent},
                             Percent{"late", m_options.latePercent}}) {
        if (!parseInt(p.value(opt(o.name)), 0, 100, o.target))
            return fail(QStringLiteral("--%1 must be 0..100 percent").arg(opt(o.name)));
    }
    // Compared after both are read, whichever was typed and even without --late. "--late-min 3000"
    // alone fails, since the longest hold still has its default of 2000.
    if (m_options.lateMax < m_options.lateMin)
        return fail(QStringLiteral("--late-max must not be below --late-min"));
    if (!parseInt(p.value(opt("flood")), 0, 1 << 24, m_options.floodBytes))
        return fail(QStringLiteral("--flood must be 0..16777216 bytes"));
    if (!parseInt(p.value(opt("seed")), 0, 0x7FFFFFFF, value))
        return fail(QStringLiteral("--seed must be 0..2147483647"));
    // One seed goes to both the line's options and the module config, and another() copies it to
    // further modules, so a run's dice all start from this number.
    m_options.seed = unsigned(value);
    config.seed = m_options.seed;
    m_options.silent = p.isSet(opt("silent"));
    m_options.silenceFile = p.value(opt("silence-file"));
    if (p.isSet(opt("silence-file")) && m_options.silenceFile.isEmpty())
        return fail(QStringLiteral("--silence-file: no file name"));
    m_options.verbose = p.isSet(opt("verbose"));
    m_modules.append(config);
    return readModules();
}

// Expands the address list and adds a config for each address after the first. Without --modules
// the single described module stands as it is.
bool SimCommandLine::readModules()
{
    const QCommandLineParser &p = m_parser;
    if (!p.isSet(opt("modules")))
        return true;
    QList<int> addresses;
    // "1,5-7" gives 1, 5, 6 and 7 in that order. Empty items are kept by the split and then fail
    // to parse, so "1,,5" and a trailing comma are refused.
    for (const QString &item : p.value(opt("modules")).split(QLatin1Char(','))) {
        // A plain "5" gives one part, which is then both first() and last(), a range of one
        // address. "-5" has an empty first part and fails.
        const QStringList ends = item.split(QLatin1Char('-'));
        int first = 0;
        int last = 0;
        if (ends.size() > 2 || !parseInt(ends.first(), 1, 247, first)
            || !parseInt(ends.last(), 1, 247, last) || first > last) {
            return fail(QStringLiteral("--modules takes addresses 1..247 and ranges such as 1-16 separated by "
                                       "commas, not '%1'").arg(item));
        }
        for (int address = first; address <= last; ++address) {
            // Two modules at one address would both answer its requests and collide. Ranges are
            // covered too: "1-5,3" fails on 3.
            if (addresses.contains(address))
                return fail(QStringLiteral("--modules names address %1 twice").arg(address));
            addresses.append(address);
        }
    }
    SimEngine::Config &first = m_modules.first();
    // Only a typed --address is held against the list; the default of 1 gives way silently.
    // "--address 5 --modules 1,5" fails, because the options describe the module listed first.
    if (p.isSet(opt("address")) && first.address != addresses.first())
        return fail(QStringLiteral("--address %1 is not the first of --modules").arg(first.address));
    first.address = addresses.first();
    // A copy: appending may move the list, and the first with it.
    const SimEngine::Config described = first;
    // Starts at 1 because the first address already has its config. With the default --ch1 of
    // 23.5, the second module reads 24.5 and the third 25.5.
    for (int place = 1; place < addresses.size(); ++place)
        m_modules.append(another(described, addresses.at(place), place));
    return true;
}

QString SimCommandLine::versionText()
{
    // The two pieces join at compile time, so KT60_VERSION must be defined as a string literal.
    return QStringLiteral("kt60-sim " KT60_VERSION);
}
