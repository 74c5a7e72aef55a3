/*
 * Turns the program's arguments into an outcome: run, help, version or error. The constructor
 * declares the options; parse() resets the error and the language, then sets whichever applies.
 * Nothing is printed and the program is not ended here: the caller acts on the outcome and fetches
 * the text from error(), helpText() or versionText().
 */
#include "toolcommandline.h"

#include "programinfo.h"
#include "uilanguage.h"

namespace {

QString opt(const char *name)
{
    return QString::fromLatin1(name);
}

// The window toolkit's own options, taken by it once it starts; accepted here
// so that they are no wrong option. Those with a value first.
constexpr const char *kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
    "qwindowicon", "qwindowtitle",    "display",       "style",    "stylesheet",
    "session",  "geometry",           "title",
};
constexpr const char *kToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

} // namespace

ToolCommandLine::ToolCommandLine()
{
    m_parser.setApplicationDescription(QStringLiteral(
        "Configuration and test tool for the KT60, a two-channel RTD temperature transmitter\n"
        "(PT100/PT1000) speaking Modbus RTU on a serial line. Opens the tool's window."));
    // Qt's own options are written with one dash (-platform offscreen).
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(QCommandLineOption({opt("h"), opt("help")}, opt("Show this help and exit.")));
    m_parser.addOption(QCommandLineOption(opt("version"), opt("Show the version and exit.")));
    m_parser.addOption(QCommandLineOption(
        opt("lang"),
        opt("Language of the window for this run: zh (Chinese) or en (English). Without it the "
            "choice saved by the window's Language menu, Chinese at first."),
        opt("zh|en")));
    for (const char *name : kToolkitValueOptions) {
        // The value name makes the option take the argument after it; without one, "offscreen" in
        // "-platform offscreen" would count as a positional argument and be refused by parse().
        QCommandLineOption o(opt(name), QString(), opt("value"));
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(o);
    }
    for (const char *name : kToolkitFlagOptions) {
        QCommandLineOption o(opt(name), QString());
        o.setFlags(QCommandLineOption::HiddenFromHelp);
        m_parser.addOption(o);
    }
}

ToolCommandLine::Outcome ToolCommandLine::parse(const QStringList &arguments)
{
    m_error.clear();
    m_language.clear();
    // parse() reports a wrong option by its result, whereas process() would print the message and
    // end the program itself.
    if (!m_parser.parse(arguments)) {
        m_error = m_parser.errorText();
        return Outcome::Error;
    }
    // Help comes before version, and both before the check for stray arguments, so "--help foo"
    // still gives the help. An unknown option has already failed above.
    if (m_parser.isSet(opt("help")))
        return Outcome::Help;
    if (m_parser.isSet(opt("version")))
        return Outcome::Version;
    if (!m_parser.positionalArguments().isEmpty()) {
        m_error = QStringLiteral("unexpected argument '%1'").arg(m_parser.positionalArguments().first());
        return Outcome::Error;
    }
    if (m_parser.isSet(opt("lang"))) {
        // Spaces and capitals are forgiven, so "EN" is stored as "en"; the error below quotes the
        // value as it was typed.
        const QString code = m_parser.value(opt("lang")).trimmed().toLower();
        if (!UiLanguage::isKnown(code)) {
            m_error = QStringLiteral("--lang must be zh or en, not '%1'").arg(m_parser.value(opt("lang")));
            return Outcome::Error;
        }
        m_language = code;
    }
    return Outcome::Run;
}

QString ToolCommandLine::helpText() const
{
    return m_parser.helpText()
           + QStringLiteral(
               "\nEnvironment:\n"
               "  KT60_PORTS  device paths separated by commas, the first being COM1; it replaces\n"
               "              the system's list of serial devices.\n"
               "\nExit status: 0 after --help or --version, 1 for a wrong option or argument,\n"
               "128+N when signal N (SIGTERM, SIGINT, SIGHUP) closed the windows, the port and\n"
               "a recording.\n");
}

QString ToolCommandLine::versionText()
{
    return QStringLiteral("kt60tool %1 (Qt %2)").arg(programVersion(), QString::fromLatin1(QT_VERSION_STR));
}
