#pragma once

#include "ccomm.h"
#include "frame.h"
#include "frmmain.h"
#include "windowcontrols.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

// What the window tests share: the main window with its message boxes caught,
// the saved settings kept away from the user's own, and a few readings.

struct CaughtMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon;
};

struct CaughtQuestion {
    QString text;
    QString title;
    QStringList choices;
};

// A generous bound for anything that crosses a real or simulated line: a
// read takes about half a second by design.
constexpr std::chrono::milliseconds kLineWait{10000};
constexpr int kLineWaitMs = int(kLineWait.count());

// The window over io (nullptr: the system's serial ports, as KT60_PORTS maps
// them), loaded.
struct WindowHarness {
    explicit WindowHarness(SerialIo *io = nullptr);

    // Selects COMport at rate in the port panel and presses "打开".
    bool open(int port, int rate);
    // A box's text, or a list's shown text.
    QString shown(const QString &name) const;
    void setShown(const QString &name, const QString &text);
    void press(const QString &button);
    // Each input in turn: "name=text" sets a box's text, "name#i" selects
    // entry i of a list (-1: none), "press name" presses a button and waits
    // until the window has shown the reply of what it sent. False, with a
    // warning, at an input it cannot carry out.
    bool apply(const QStringList &inputs);
    // The entry of the tools menu with that text, nullptr when none has it.
    QAction *toolsEntry(const QString &text) const;
    int monitorCount(const QString &prefix) const;

    std::unique_ptr<frmMain> window;
    // The window's controls by name.
    WindowControls ui;
    QList<CaughtMessage> messages;
    QList<CaughtQuestion> questions;
    // The choice every question gets. Empty: write without following, as
    // the write buttons did before they asked.
    QString answer;
};

// Saved settings under a folder of the test's own.
void isolateSettings(QTemporaryDir &dir);
// Every test function starts afresh: no saved choices, no port map from the
// environment.
void resetWindowSettings();

QByteArray hexBytes(const char *text);
