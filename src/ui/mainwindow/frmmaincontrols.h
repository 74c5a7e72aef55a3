#pragma once

// The main window's controls and timers, each with its class and its name:
// frmMain declares its members from this table and gives each control its
// member's name as object name, so that code outside the window (its tests)
// finds a control by the name and class listed here and by nothing else.
//
// FRMMAIN_CONTROLS(X) calls X(Class, name) for each, panel by panel.
#define FRMMAIN_CONTROLS(X) \
    /* Top level. */ \
    X(QLabel, Label5) \
    X(QGroupBox, Frame1) \
    X(QGroupBox, Frame15) \
    X(QGroupBox, Frame3) \
    X(QGroupBox, Frame2) \
    X(QGroupBox, Frame8) \
    X(QGroupBox, Frame7) \
    X(QGroupBox, Frame5) \
    X(QGroupBox, Frame23) \
    X(QGroupBox, Frame24) \
    X(QGroupBox, Frame4) \
    X(QGroupBox, Frame6) \
    X(QPushButton, Command23) \
    X(QPlainTextEdit, txtMonitor) \
    X(QTimer, Timer1) \
    /* Frame1, the port panel. */ \
    X(QComboBox, ComboPort) \
    X(QComboBox, Combt) \
    X(QComboBox, StopBit) \
    X(QComboBox, Parity) \
    X(QPushButton, cmdClosePort) \
    X(QPushButton, cmdOpenPort) \
    X(QPushButton, Command1) \
    /* Frame15. */ \
    X(QLineEdit, Slaveaddr) \
    /* FrameTools, the "工具" panel in the free area right of Frame15: the */ \
    /* visible scan button, the tools menu and the link status line. The tools */ \
    /* that go beyond the request buttons put their controls here or in the menu. */ \
    X(QGroupBox, FrameTools) \
    X(QPushButton, cmdScan) \
    X(QCheckBox, chkScanParity) \
    X(QPushButton, cmdReadAll) \
    X(QToolButton, cmdTools) \
    X(QMenu, menuTools) \
    X(QLabel, lblLinkStatus) \
    /* Frame3, live temperatures. */ \
    X(QLineEdit, CH1) \
    X(QPushButton, Command8) \
    X(QLineEdit, CH2) \
    X(QPushButton, Command9) \
    X(QPushButton, Command12) \
    /* Frame2, offsets. */ \
    X(QPushButton, Command3) \
    X(QLineEdit, just1) \
    X(QPushButton, Command2) \
    X(QPushButton, Command13) \
    X(QLineEdit, just2) \
    X(QPushButton, Command14) \
    X(QPushButton, Command19) \
    X(QPushButton, Command22) \
    X(QPushButton, Command24) \
    /* Frame8. */ \
    X(QLineEdit, random_ID) \
    X(QPushButton, Command36) \
    /* Frame7, the module's rate. */ \
    X(QPushButton, Command6) \
    X(QComboBox, bt) \
    X(QPushButton, Command7) \
    /* Frame5, the module's station address. */ \
    X(QPushButton, Command21) \
    X(QLineEdit, fhGPRSaddr) \
    X(QPushButton, Command20) \
    /* Frame23, the module's parity. */ \
    X(QPushButton, Command60) \
    X(QComboBox, usart_PS) \
    X(QPushButton, Command55) \
    /* Frame24, the module's stop bits. */ \
    X(QPushButton, Command64) \
    X(QComboBox, usart_stop) \
    X(QPushButton, Command65) \
    /* Frame4 (hidden), sensor types. */ \
    X(QPushButton, Command26) \
    X(QComboBox, Array_type_CH1) \
    X(QPushButton, Command27) \
    X(QPushButton, Command41) \
    X(QComboBox, Array_type_CH2) \
    X(QPushButton, Command40) \
    X(QPushButton, Command15) \
    X(QPushButton, Command11) \
    X(QPushButton, Command10) \
    /* Frame6 (hidden). */ \
    X(QLineEdit, NtcTemp) \
    X(QPushButton, Command25)
