#pragma once

#include <QtGlobal>

class frmMain;
class frmSplash;

// Start-up of the program.
namespace Module1 {

// True from Main until the splash has shown the main window.
extern bool SplashTimerOn;
// The splash's ticks, counted for the program's whole life.
extern qint32 SplashTicks;

// Shows the splash; the splash shows the main window in its time. The splash
// deletes itself when closed.
frmSplash *Main();

// Shows the program's main window, creating it on first use; it deletes
// itself when closed.
frmMain *ShowMainForm();

} // namespace Module1
