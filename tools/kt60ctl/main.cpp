#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"
#include "sessionstop.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // Qt's own event loop rather than GLib's: the program waits on one line
    // and a signal, and GLib's loop costs each poll of a watch some system
    // calls more (a wake-up written for every notifier armed and every event
    // posted).
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt60ctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    CtlCommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments())) {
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
