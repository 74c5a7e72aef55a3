#pragma once

#include "frmmaincontrols.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

class QWidget;

// The main window's controls and timers for the tests, found by the object
// names and classes the window's own table lists (frmmaincontrols.h) and kept
// under the same names, so that a test says ui.ComboPort where the window's
// own code says ComboPort. A name the window does not have ends the test
// program at once.
struct WindowControls {
    explicit WindowControls(const QWidget &window);

#define WINDOW_CONTROL(Class, name) Class *name;
    FRMMAIN_CONTROLS(WINDOW_CONTROL)
#undef WINDOW_CONTROL
    // The port object's poll timer, the module session's, under the window.
    QTimer *timerPCComm;
};
