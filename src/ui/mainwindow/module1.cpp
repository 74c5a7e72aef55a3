#include "module1.h"

#include "frmmain.h"
#include "frmsplash.h"
#include "programinfo.h"
#include "sessionstop.h"
#include "toolcommandline.h"
#include "uilanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <cstdio>

namespace Module1 {

bool SplashTimerOn = false;
qint32 SplashTicks = 0;

namespace {
QPointer<frmMain> g_mainForm;
QElapsedTimer g_programClock;
// How often a quit by signal looks again for the modal box to have gone.
constexpr std::chrono::milliseconds kModalRetry{50};
} // namespace

void MarkProgramStart()
{
    g_programClock.start();
}

qint64 MsSinceProgramStart()
{
    return g_programClock.isValid() ? g_programClock.elapsed() : -1;
}

int Run(int argc, char *argv[])
{
    ToolCommandLine commandLine;
    {
        // A core application alone: it needs no display.
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationVersion(programVersion());
        switch (commandLine.parse(QCoreApplication::arguments())) {
        case ToolCommandLine::Outcome::Help:
            std::fputs(qPrintable(commandLine.helpText()), stdout);
            return 0;
        case ToolCommandLine::Outcome::Version:
            std::printf("%s\n", qPrintable(ToolCommandLine::versionText()));
            return 0;
        case ToolCommandLine::Outcome::Error:
            std::fprintf(stderr, "kt60tool: %s (see --help)\n", qPrintable(commandLine.error()));
            return ToolCommandLine::kUsageError;
        case ToolCommandLine::Outcome::Run:
            break;
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(programVersion());
    QApplication::setWindowIcon(programIcon());
    UiLanguage::install(commandLine.language().isEmpty() ? UiLanguage::saved()
                                                         : commandLine.language());
    InstallStopSignals(&app);
    Main();
    return app.exec();
}

void QuitBySignal(int status, const std::function<void(int)> &quit)
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(kModalRetry, qApp, [status, quit] { QuitBySignal(status, quit); });
        return;
    }
    QApplication::closeAllWindows();
    quit(status);
}

StopSignals *InstallStopSignals(QObject *parent)
{
    auto *stop = new StopSignals(parent);
    QObject::connect(stop, &StopSignals::stopRequested, stop, [](int signal) {
        QuitBySignal(StopSignals::exitStatusFor(signal), [](int status) { QCoreApplication::exit(status); });
    });
    return stop;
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
