/*
 * Runs the simulated line as a console process. The parsed options become a SimLink built from the
 * module list, an optional SimTap handed to it, and one SimListener for each --listen endpoint.
 * These are opened first, then started, then announced in a single ready line on stdout. The main
 * thread then sits in sigwait until a stop signal comes, and stops the parts in turn. The exit
 * status is 2 for bad options, 1 when something cannot be opened and 0 otherwise.
 */
#include "simcommandline.h"
#include "simlink.h"
#include "simlistener.h"
#include "simtap.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>
#include <pthread.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt60-sim"));

    SimCommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments())) {
    case SimCommandLine::Outcome::Help:
        std::fputs(qPrintable(commandLine.helpText()), stdout);
        return 0;
    case SimCommandLine::Outcome::Version:
        std::printf("%s\n", qPrintable(SimCommandLine::versionText()));
        return 0;
    case SimCommandLine::Outcome::Error:
        std::fprintf(stderr, "kt60-sim: %s (see --help)\n", qPrintable(commandLine.error()));
        return 2;
    case SimCommandLine::Outcome::Run:
        break;
    }

    // The signals are taken by sigwait below, on this thread alone; the line
    // thread inherits the blocked mask. SIGUSR1 asks for the tap's counts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimLink line(commandLine.modules(), commandLine.lineOptions());
    QString error;
    if (!line.open(commandLine.linkPath(), &error)) {
        std::fprintf(stderr, "kt60-sim: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<SimTap> tap;
    if (!commandLine.tapPath().isEmpty()) {
        tap = std::make_unique<SimTap>();
        if (!tap->open(commandLine.tapPath(), &error)) {
            std::fprintf(stderr, "kt60-sim: %s\n", qPrintable(error));
            return 1;
        }
        line.setTap(tap.get());
    }
    // Locals are destroyed in reverse order, so the listeners go before the tap and the line they
    // were given.
    std::vector<std::unique_ptr<SimListener>> listeners;
    for (const SimListener::Endpoint &endpoint : commandLine.listens()) {
        listeners.push_back(std::make_unique<SimListener>(line, endpoint, commandLine.gatewayTimeout()));
        if (!listeners.back()->open(&error)) {
            std::fprintf(stderr, "kt60-sim: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Nothing is started until every open() has succeeded, so the early returns above have no
    // started part to stop.
    if (tap)
        tap->start();
    line.start();
    for (const auto &listener : listeners)
        listener->start();
    // "ready LINK -> /dev/pts/N", or "ready /dev/pts/N" without a link, then
    // each port bound.
    QString ready = QStringLiteral("ready ");
    if (!line.linkPath().isEmpty())
        ready += line.linkPath() + QStringLiteral(" -> ");
    ready += line.slavePath();
    if (tap)
        ready += QStringLiteral(" tap:") + tap->linkPath() + QStringLiteral(" -> ") + tap->slavePath();
    for (const auto &listener : listeners)
        ready += QLatin1Char(' ') + listener->description();
    std::printf("%s\n", qPrintable(ready));
    // Stdout into a pipe is fully buffered; without the flush a script waiting for the ready line
    // would see nothing until exit.
    std::fflush(stdout);

    const auto tapStatus = [&tap] {
        if (tap)
            std::fprintf(stderr, "%s\n", qPrintable(tap->status()));
        std::fflush(stderr);
    };
    int signal = 0;
    // SIGUSR1 prints the counts and waits again; one of the other blocked signals, or a failing
    // sigwait, ends the loop.
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1)
        tapStatus();
    for (const auto &listener : listeners)
        listener->stop();
    // The line stops before the tap it was handed, and the last counts are taken once the tap has
    // stopped.
    line.stop();
    if (tap) {
        tap->stop();
        tapStatus();
    }
    return 0;
}
