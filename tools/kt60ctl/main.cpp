#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"
#include "sessionstop.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    // Qt's own event loop rather than GLib's: the program waits on one line
    // and a signal, and GLib's loop costs each poll of a watch some system
    // calls more (a wake-up written for every notifier armed and every event
    // posted).
    qputenv("QT_NO_GLIB", "1");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CtlCommandLine commandLine;
    const CtlCommandLine::Outcome parsed = commandLine.parse(arguments);
    // The PDF writer of test --pdf takes its fonts from the GUI layer, which
    // needs a platform: offscreen unless the user has named one.
    std::unique_ptr<QCoreApplication> app;
    if (parsed == CtlCommandLine::Outcome::Run && !commandLine.options().pdfDir.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("kt60ctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    switch (parsed) {
    case CtlCommandLine::Outcome::Help:
        out << commandLine.helpText();
        return kExitDone;
    case CtlCommandLine::Outcome::Version:
        out << CtlCommandLine::versionText() << Qt::endl;
        return kExitDone;
    case CtlCommandLine::Outcome::Error:
        err << "kt60ctl: " << commandLine.error() << " (see --help)" << Qt::endl;
        return kExitUsage;
    case CtlCommandLine::Outcome::Run:
        break;
    }

    // The first Ctrl-C (or SIGTERM, SIGHUP) ends the command at its next step,
    // with the port and the CSV file closed; a second one ends the program at once.
    StopSignals stop;
    CtlSession session(commandLine.options(), out, err);
    session.setStopSignals(&stop);
    return session.run();
}
