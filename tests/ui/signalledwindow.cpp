// The window as kt60tool runs it, with its stop signals put in place as the
// program puts them, COM1 (KT60_PORTS) open at 9600 and a recording into the
// file named first on the command line running at 100 ms. It prints
// "recording" on stdout once three rows are in. --modal: a message box is
// open over the window by then, as when an error is being shown.
#include "module1.h"
#include "watchtools.h"
#include "windowharness.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir settings;
    isolateSettings(settings);
    resetWindowSettings();
    if (argc < 2)
        return 10;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const bool modal = argc > 2 && qstrcmp(argv[2], "--modal") == 0;
    qputenv("KT60_PORTS", qgetenv("KT60_SIGNALLED_PORT"));

    Module1::InstallStopSignals(&app);
    WindowHarness h;
    h.ui.Slaveaddr->setText(QStringLiteral("1"));
    h.window->show();
    if (!h.open(1, 9600)) {
        std::fputs("signalledwindow: COM1 did not open\n", stderr);
        return 11;
    }
    WatchTools &tools = *h.window->watchTools();
    tools.cboInterval->setCurrentIndex(tools.cboInterval->findData(100));
    tools.recordFileHook = [path](const QString &) { return path; };
    tools.actRecord->trigger();
    if (!tools.isRecording()) {
        std::fputs("signalledwindow: no recording\n", stderr);
        return 12;
    }

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [&] {
        if (tools.recorder().rows() < 3)
            return;
        watch.stop();
        if (modal) {
            // Shown from inside a slot, as the window shows its errors.
            QTimer::singleShot(0, h.window.get(), [&] {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("kt60"), QStringLiteral("open"),
                                QMessageBox::Ok, h.window.get());
                QTimer::singleShot(0, &box, [] {
                    std::puts("recording");
                    std::fflush(stdout);
                });
                box.exec();
            });
            return;
        }
        std::puts("recording");
        std::fflush(stdout);
    });
    watch.start(20);
    const int status = app.exec();
    // kt60tool's window outlives the loop (it goes only when it is closed):
    // nothing but what the quit itself did may close the port here.
    std::fflush(nullptr);
    std::_Exit(status);
}
