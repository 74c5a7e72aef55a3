/*
 * Creates and shows the splash and the main window, and keeps the clock that measures time since
 * the program's start.
 */
#include "module1.h"

#include "frmmain.h"
#include "frmsplash.h"

#include <QElapsedTimer>
#include <QPointer>

namespace Module1 {

bool SplashTimerOn = false;
qint32 SplashTicks = 0;

namespace {
// Becomes null when the window deletes itself on closing, so ShowMainForm() then creates a new
// one.
QPointer<frmMain> g_mainForm;
QElapsedTimer g_programClock;
} // namespace

void MarkProgramStart()
{
    g_programClock.start();
}

qint64 MsSinceProgramStart()
{
    // -1 until MarkProgramStart() has run.
    return g_programClock.isValid() ? g_programClock.elapsed() : -1;
}

frmSplash *Main()
{
    SplashTimerOn = true;
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    return splash;
}

frmMain *ShowMainForm()
{
    if (!g_mainForm) {
        g_mainForm = new frmMain;
        g_mainForm->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_mainForm->show();
    return g_mainForm;
}

} // namespace Module1
