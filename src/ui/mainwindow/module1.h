#pragma once

#include <QtGlobal>

#include <functional>

class QObject;
class StopSignals;
class frmMain;
class frmSplash;

// Start-up of the program.
namespace Module1 {

// True from Main until the splash has shown the main window.
extern bool SplashTimerOn;
// The splash's ticks, counted for the program's whole life.
extern qint32 SplashTicks;

// Notes the program's start, from which the splash counts its life. Called
// first thing in main; without it the splash counts from its own showing.
void MarkProgramStart();
// Milliseconds since MarkProgramStart, -1 when it was not called.
qint64 MsSinceProgramStart();

// The whole program: reads the command line (no display needed for --help,
// --version or a wrong option), then starts the window toolkit in the chosen
// language with the splash. Gives the exit status.
int Run(int argc, char *argv[]);

// Ends the program as the user would quit it: every window closes (the port,
// its lock file and a recording with them), then quit(status) ends the main
// loop. A modal box is closed first, and the rest waits until the code that
// opened the box has gone on, so that no window goes from under it.
void QuitBySignal(int status, const std::function<void(int)> &quit);

// SIGTERM, SIGINT and SIGHUP end the program through QuitBySignal, with
// 128 + the signal as its status (a second one ends it at once).
StopSignals *InstallStopSignals(QObject *parent);

// Shows the splash; the splash shows the main window in its time. The splash
// deletes itself when closed.
frmSplash *Main();

// Shows the program's main window, creating it on first use; it deletes
// itself when closed.
frmMain *ShowMainForm();

} // namespace Module1
