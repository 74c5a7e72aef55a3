#pragma once

#include "frmmain.h"
#include "simprocess.h"

#include <QCommandLineOption>
#include <QString>
#include <QStringList>

#include <memory>

// What the window benchmarks share: the tool's window in this process on the
// real serial layer, whose COM1 is a simulated module on a pseudo-terminal,
// opened at 9600 as a user would with 打开. Create the QApplication first.
class WindowBench
{
public:
    // name prefixes the messages on stderr.
    explicit WindowBench(const char *name);
    ~WindowBench();

    // Starts the simulator with options, maps it to COM1, loads the window
    // and opens COM1 at rate. False, with the reason on stderr, when any step
    // fails.
    bool open(const QString &simulatorProgram, const QStringList &options, int rate = 9600);
    // Closes the port and the window, then stops the simulator.
    void finish();

    frmMain &window() { return *m_window; }
    // Whether the window's port is open.
    bool portOpen() const;
    SimProcess &simulator() { return *m_simulator; }
    // The message boxes the window showed, caught instead of shown.
    const QStringList &messages() const { return m_messages; }

    // The command line as a list, for QCommandLineParser before QApplication
    // has taken its own options out of argv.
    static QStringList arguments(int argc, char *argv[]);
    // --sim PATH, defaulting to this build's simulator.
    static QCommandLineOption simulatorOption(const QString &defaultProgram);
    // The window benchmarks run on the offscreen platform unless told otherwise.
    static void preferOffscreen();

private:
    const char *m_name;
    std::unique_ptr<SimProcess> m_simulator;
    std::unique_ptr<frmMain> m_window;
    QStringList m_messages;
};
