#include "windowcontrols.h"

#include <QWidget>

namespace {

template <typename T>
T *find(const QWidget &window, const char *name)
{
    T *control = window.findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return control;
}

} // namespace

WindowControls::WindowControls(const QWidget &window)
    : Label5(find<QLabel>(window, "Label5"))
    , Frame1(find<QGroupBox>(window, "Frame1"))
    , Frame15(find<QGroupBox>(window, "Frame15"))
    , Frame3(find<QGroupBox>(window, "Frame3"))
    , Frame2(find<QGroupBox>(window, "Frame2"))
    , Frame8(find<QGroupBox>(window, "Frame8"))
    , Frame7(find<QGroupBox>(window, "Frame7"))
    , Frame5(find<QGroupBox>(window, "Frame5"))
    , Frame23(find<QGroupBox>(window, "Frame23"))
    , Frame24(find<QGroupBox>(window, "Frame24"))
    , Frame4(find<QGroupBox>(window, "Frame4"))
    , Frame6(find<QGroupBox>(window, "Frame6"))
    , Command23(find<QPushButton>(window, "Command23"))
    , txtMonitor(find<QPlainTextEdit>(window, "txtMonitor"))
    , timerPCComm(find<QTimer>(window, "timerPCComm"))
    , Timer1(find<QTimer>(window, "Timer1"))
    , ComboPort(find<QComboBox>(window, "ComboPort"))
    , Combt(find<QComboBox>(window, "Combt"))
    , StopBit(find<QComboBox>(window, "StopBit"))
    , Parity(find<QComboBox>(window, "Parity"))
    , cmdClosePort(find<QPushButton>(window, "cmdClosePort"))
    , cmdOpenPort(find<QPushButton>(window, "cmdOpenPort"))
    , Command1(find<QPushButton>(window, "Command1"))
    , Slaveaddr(find<QLineEdit>(window, "Slaveaddr"))
    , FrameTools(find<QGroupBox>(window, "FrameTools"))
    , cmdScan(find<QPushButton>(window, "cmdScan"))
    , cmdTools(find<QToolButton>(window, "cmdTools"))
    , menuTools(find<QMenu>(window, "menuTools"))
    , lblLinkStatus(find<QLabel>(window, "lblLinkStatus"))
    , CH1(find<QLineEdit>(window, "CH1"))
    , Command8(find<QPushButton>(window, "Command8"))
    , CH2(find<QLineEdit>(window, "CH2"))
    , Command9(find<QPushButton>(window, "Command9"))
    , Command12(find<QPushButton>(window, "Command12"))
    , Command3(find<QPushButton>(window, "Command3"))
    , just1(find<QLineEdit>(window, "just1"))
    , Command2(find<QPushButton>(window, "Command2"))
    , Command13(find<QPushButton>(window, "Command13"))
    , just2(find<QLineEdit>(window, "just2"))
    , Command14(find<QPushButton>(window, "Command14"))
    , Command19(find<QPushButton>(window, "Command19"))
    , Command22(find<QPushButton>(window, "Command22"))
    , Command24(find<QPushButton>(window, "Command24"))
    , random_ID(find<QLineEdit>(window, "random_ID"))
    , Command36(find<QPushButton>(window, "Command36"))
    , Command6(find<QPushButton>(window, "Command6"))
    , bt(find<QComboBox>(window, "bt"))
    , Command7(find<QPushButton>(window, "Command7"))
    , Command21(find<QPushButton>(window, "Command21"))
    , fhGPRSaddr(find<QLineEdit>(window, "fhGPRSaddr"))
    , Command20(find<QPushButton>(window, "Command20"))
    , Command60(find<QPushButton>(window, "Command60"))
    , usart_PS(find<QComboBox>(window, "usart_PS"))
    , Command55(find<QPushButton>(window, "Command55"))
    , Command64(find<QPushButton>(window, "Command64"))
    , usart_stop(find<QComboBox>(window, "usart_stop"))
    , Command65(find<QPushButton>(window, "Command65"))
    , Command26(find<QPushButton>(window, "Command26"))
    , Array_type_CH1(find<QComboBox>(window, "Array_type_CH1"))
    , Command27(find<QPushButton>(window, "Command27"))
    , Command41(find<QPushButton>(window, "Command41"))
    , Array_type_CH2(find<QComboBox>(window, "Array_type_CH2"))
    , Command40(find<QPushButton>(window, "Command40"))
    , Command15(find<QPushButton>(window, "Command15"))
    , Command11(find<QPushButton>(window, "Command11"))
    , Command10(find<QPushButton>(window, "Command10"))
    , NtcTemp(find<QLineEdit>(window, "NtcTemp"))
    , Command25(find<QPushButton>(window, "Command25"))
{
}
