#pragma once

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

// The main window's controls and timers for the tests, found by their object
// names and kept under the same names, so that a test says ui.ComboPort
// where the window's own code says ComboPort. A name the window does not have
// ends the test program at once.
struct WindowControls {
    explicit WindowControls(const QWidget &window);

    QLabel *Label5;
    QGroupBox *Frame1;
    QGroupBox *Frame15;
    QGroupBox *Frame3;
    QGroupBox *Frame2;
    QGroupBox *Frame8;
    QGroupBox *Frame7;
    QGroupBox *Frame5;
    QGroupBox *Frame23;
    QGroupBox *Frame24;
    QGroupBox *Frame4;
    QGroupBox *Frame6;
    QPushButton *Command23;
    QPlainTextEdit *txtMonitor;
    QTimer *timerPCComm;
    QTimer *Timer1;
    QComboBox *ComboPort;
    QComboBox *Combt;
    QComboBox *StopBit;
    QComboBox *Parity;
    QPushButton *cmdClosePort;
    QPushButton *cmdOpenPort;
    QPushButton *Command1;
    QLineEdit *Slaveaddr;
    QGroupBox *FrameTools;
    QPushButton *cmdScan;
    QCheckBox *chkScanParity;
    QPushButton *cmdReadAll;
    QToolButton *cmdTools;
    QPushButton *cmdContinuous;
    QComboBox *cboInterval;
    QCheckBox *chkErrorsOnly;
    QPushButton *cmdTrend;
    QMenu *menuTools;
    QLabel *lblLinkStatus;
    QLineEdit *CH1;
    QPushButton *Command8;
    QLineEdit *CH2;
    QPushButton *Command9;
    QPushButton *Command12;
    QPushButton *Command3;
    QLineEdit *just1;
    QPushButton *Command2;
    QPushButton *Command13;
    QLineEdit *just2;
    QPushButton *Command14;
    QPushButton *Command19;
    QPushButton *Command22;
    QPushButton *Command24;
    QLineEdit *random_ID;
    QPushButton *Command36;
    QPushButton *Command6;
    QComboBox *bt;
    QPushButton *Command7;
    QPushButton *Command21;
    QLineEdit *fhGPRSaddr;
    QPushButton *Command20;
    QPushButton *Command60;
    QComboBox *usart_PS;
    QPushButton *Command55;
    QPushButton *Command64;
    QComboBox *usart_stop;
    QPushButton *Command65;
    QPushButton *Command26;
    QComboBox *Array_type_CH1;
    QPushButton *Command27;
    QPushButton *Command41;
    QComboBox *Array_type_CH2;
    QPushButton *Command40;
    QPushButton *Command15;
    QPushButton *Command11;
    QPushButton *Command10;
    QLineEdit *NtcTemp;
    QPushButton *Command25;
};
