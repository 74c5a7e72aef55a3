#include "ctlexit.h"
#include "ctloptions.h"
#include "ctlsession.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t interruptedFlag = 0;

// The first Ctrl-C ends the command at its next step; a second one ends the
// program at once.
void onInterrupt(int signal)
{
    interruptedFlag = 1;
    std::signal(signal, SIG_DFL);
}

} // namespace

int main(int argc, char *argv[])
{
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

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    CtlSession session(commandLine.options(), out, err);
    session.setInterruptCheck([] { return interruptedFlag != 0; });
    return session.run();
}
