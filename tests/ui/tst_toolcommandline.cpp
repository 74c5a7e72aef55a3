/*
 * Checks the command line of the tool at two levels. The parse tables feed argument lists straight
 * to ToolCommandLine and compare the outcome, the language and the error text. The program tables
 * start the built executable through runProgram and compare what it leaves behind: exit code,
 * standard output and standard error. Both kinds are data driven, so Qt Test calls each _data
 * function first and then runs the matching test once per row.
 */
#include "toolcommandline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// Applies to each wait separately, so a program that starts but hangs holds the test for this long
// before it is killed.
constexpr int kProgramWaitMs = 60000;

struct Run {
    // Stays -1 when the program could not start, timed out or crashed. The rows expect 0 or 1, so
    // such a run can't pass by accident.
    int exitCode = -1;
    QString out;
    QString err;
};

// The program itself, with no display of any kind in its environment: what
// it prints must come before the window toolkit would need one.
Run runProgram(const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM has to go too: a value such as offscreen would let the window toolkit start
    // without a display and hide output that comes too late.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KT60_TOOL_PATH), arguments);
    Run run;
    if (!process.waitForStarted(kProgramWaitMs) || !process.waitForFinished(kProgramWaitMs)) {
        // The process object is local, so the child must be ended before it goes out of scope.
        process.kill();
        process.waitForFinished(kProgramWaitMs);
        run.err = QStringLiteral("did not finish: ") + process.errorString();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// Lets the enum be stored in a test table column. The macro has to stand at global scope, outside
// any namespace.
Q_DECLARE_METATYPE(ToolCommandLine::Outcome)

class tst_ToolCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEveryOption();
    void programWithoutDisplay_data();
    void programWithoutDisplay();
};

void tst_ToolCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<ToolCommandLine::Outcome>("outcome");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("errorNames");
    using O = ToolCommandLine::Outcome;
    // Puts the program name first, as in a real argument list: {"--lang", "en"} is parsed as
    // {"kt60tool", "--lang", "en"}. Left-out defaults mean that an empty language and no error are
    // expected.
    auto row = [](const char *name, QStringList args, O outcome, const char *language = "",
                  const char *errorNames = "") {
        args.prepend(QStringLiteral("kt60tool"));
        QTest::newRow(name) << args << outcome << QString::fromLatin1(language)
                            << QString::fromLatin1(errorNames);
    };
    row("nothing: the window in the saved language", {}, O::Run);
    row("--lang en", {"--lang", "en"}, O::Run, "en");
    row("--lang=zh", {"--lang=zh"}, O::Run, "zh");
    // The language is reported in lower case whatever the case typed.
    row("--lang EN in capitals", {"--lang", "EN"}, O::Run, "en");
    row("--help", {"--help"}, O::Help);
    row("-h", {"-h"}, O::Help);
    row("--version", {"--version"}, O::Version);
    // The value offscreen must be consumed with its option; otherwise it would count as a stray
    // argument, as COM1 does below.
    row("Qt's -platform with its value", {"-platform", "offscreen"}, O::Run);
    row("Qt's --style and -reverse", {"--style", "fusion", "-reverse"}, O::Run);
    row("unknown option", {"--bogus"}, O::Error, "", "bogus");
    row("unknown short option", {"-x"}, O::Error, "", "x");
    row("--lang fr", {"--lang", "fr"}, O::Error, "", "fr");
    row("--lang without its value", {"--lang"}, O::Error, "", "lang");
    row("--lang empty", {"--lang="}, O::Error, "", "lang");
    row("an argument", {"COM1"}, O::Error, "", "COM1");
    // An error wins over a help request, even when --help comes first.
    row("a wrong option beside --help", {"--help", "--bogus"}, O::Error, "", "bogus");
}

void tst_ToolCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(ToolCommandLine::Outcome, outcome);
    QFETCH(QString, language);
    QFETCH(QString, errorNames);
    ToolCommandLine commandLine;
    QCOMPARE(commandLine.parse(arguments), outcome);
    QCOMPARE(commandLine.language(), language);
    // The error only has to contain the offending name, so its wording can change without breaking
    // these rows.
    if (errorNames.isEmpty())
        QVERIFY2(commandLine.error().isEmpty(), qPrintable(commandLine.error()));
    else
        QVERIFY2(commandLine.error().contains(errorNames), qPrintable(commandLine.error()));
}

void tst_ToolCommandLine::helpNamesEveryOption()
{
    ToolCommandLine commandLine;
    const QString help = commandLine.helpText();
    for (const char *text : {"--help", "--version", "--lang", "zh", "en", "KT60_PORTS", "Exit status"})
        QVERIFY2(help.contains(QLatin1String(text)), text);
    // Qt's own options are taken, not offered.
    QVERIFY(!help.contains(QLatin1String("platform")));
}

void tst_ToolCommandLine::programWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // Joined from adjacent literals at compile time, so KT60_VERSION must be defined as a quoted
    // string. The final newline also selects the exact comparison in programWithoutDisplay.
    const QString version = QStringLiteral("kt60tool " KT60_VERSION " (Qt " QT_VERSION_STR ")\n");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << QStringLiteral("--lang") << QString();
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QString();
    QTest::newRow("--version with --lang en") << QStringList{"--lang", "en", "--version"} << 0 << version
                                              << QString();
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 1 << QString()
                                    << QStringLiteral("kt60tool: Unknown option 'bogus'.");
    QTest::newRow("--lang fr") << QStringList{"--lang", "fr"} << 1 << QString()
                               << QStringLiteral("--lang must be zh or en");
}

void tst_ToolCommandLine::programWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = runProgram(arguments);
    // Checked first, with stderr in the message, so a failed start shows its reason rather than an
    // output mismatch.
    QVERIFY2(run.exitCode == exitCode, qPrintable(QStringLiteral("exit %1, stderr: %2").arg(run.exitCode).arg(run.err)));
    // The form of the expected text picks the check: empty demands no output, a trailing newline
    // demands equality, as for the version line, and anything else, such as "--lang", need only
    // occur somewhere.
    if (out.isEmpty())
        QCOMPARE(run.out, QString());
    else if (out.endsWith(QLatin1Char('\n')))
        QCOMPARE(run.out, out);
    else
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    if (err.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(tst_ToolCommandLine)
#include "tst_toolcommandline.moc"
