#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QVector>

#include "modbusrequest.h"
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class BusScanDialog;
class SerialIo;
class cAutoComm;
class cComm;
class Commissioning;
class ModbusMaster;
class ShownValues;
class WatchTools;
struct DecodedReply;
class PortList;
struct Assignment;
struct InputSource;
struct ReadOperation;
struct ResetOperation;
struct WriteOperation;

// The tool's working window: the port panel, the panels that read and write
// the module, and the monitor of exchanged frames.
//
// The controls are members under their own names and carry them as object
// names: the code behind each panel uses the members, everything outside the
// window finds a control by its name. Loading happens when the window is
// first shown, or earlier by calling Form_Load.
class frmMain : public QWidget
{
    Q_OBJECT

public:
    // io is the serial library given to the port object; nullptr stands for
    // the system's serial ports. It is not owned.
    explicit frmMain(SerialIo *io = nullptr, QWidget *parent = nullptr);
    ~frmMain() override;

    // Every message box of the window goes through here. Empty: a real modal
    // box. Tests put their own function in to see the message without a
    // modal loop. Once the window has closed (Form_Unload) nothing is shown.
    using MessageHook =
        std::function<void(const QString &text, const QString &title, QMessageBox::Icon icon)>;
    void setMessageHook(MessageHook hook) { messageHook = std::move(hook); }
    bool hasMessageHook() const { return bool(messageHook); }
    void showMessage(const QString &text, const QString &title = QString(),
                     QMessageBox::Icon icon = QMessageBox::NoIcon);
    // Every question of the window goes through here: the text, the title and
    // the choices, one button each. Gives the index of the choice taken, -1
    // when the box was closed without one. Empty: a real modal box whose
    // last choice is taken by Escape. Once the window has closed nothing is
    // asked and the answer is -1.
    using QuestionHook =
        std::function<int(const QString &text, const QString &title, const QStringList &choices)>;
    void setQuestionHook(QuestionHook hook) { questionHook = std::move(hook); }
    int askQuestion(const QString &text, const QString &title, const QStringList &choices);

    // The monitor's text with every line break as CR LF, as the box shows it.
    QString monitorText() const;
    void setMonitorText(const QString &text);
    // Adds text and a line break at the end of the monitor and shows the last
    // line.
    void AppendMonitor(const QString &text);

    // The saved settings: application name (the program file's name without
    // its extension), section and keys.
    static QString settingsApplicationName();
    static constexpr const char *kSettingsSection = "Config";
    static constexpr const char *kKeyComPort = "ComPort";
    static constexpr const char *kKeyBaudrate = "Baudrate";
    static constexpr const char *kKeyResponseTimeout = "ResponseTimeout";
    static constexpr const char *kKeyMonitorTime = "MonitorTime";
    static constexpr const char *kKeyScanParity = "ScanParity";
    // The monitor keeps this many lines, the latest.
    static constexpr int kMonitorLineLimit = 10000;

    bool isLoaded() const { return m_loaded; }

    // Sends the request (hex text without CRC) with its CRC through the
    // transaction layer, or says that the port is closed. key: requests with
    // the same key waiting their turn are one.
    void SendCommand(const QString &request, const QString &key = QString());
    // Takes the next reply the layer has handed on and shows what it carries
    // for the code it was asked under.
    void ParseReply();
    // Shows in the boxes what a good read reply of a tool says of the
    // registers it read; anything else shows nothing.
    void showReadReply(const ModbusResult &result);
    // The transaction layer over oComm; none before loading.
    ModbusMaster *master() const { return m_master; }
    // Writes the monitor's text to path as UTF-8; false with a message when
    // it cannot.
    bool saveMonitorTo(const QString &path);
    void setMonitorTimestamps(bool on);
    bool monitorTimestamps() const { return m_monitorTime; }
    // Makes one change to a box or list of the window, found by its name.
    // False when there is no such control or the change cannot be made (an
    // index the list does not have).
    bool applyAssignment(const Assignment &a);
    // True while a scan runs: the read and write buttons wait for its end.
    bool isScanning() const { return !oAC.isNull(); }
    // The bus scan's dialog, once "总线扫描..." has opened it.
    BusScanDialog *busScanDialog() const;
    // The window's boxes and lists as request composition reads them.
    InputSource inputs() const;
    // The port and its line settings: "COM1 9600 8N1", or that it is closed.
    QString portLineText() const;
    // 读取全部, the writes that keep the link, the settings profiles.
    Commissioning *commissioning() const { return m_commissioning; }
    // The continuous reading, the trend and the recording.
    WatchTools *watchTools() const { return m_watch; }

public slots:
    void Form_Load();
    void Form_Unload();
    void SetButtonState();
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    // The guard on the module's rate list: 43000 is not a rate the tool can
    // speak, so it never stays selected.
    void bt_Click();
    void bt_LostFocus();

    void Timer1_Timer();
    void Command23_Click();
    void Command1_Click();
    // The visible scan button: starts a scan, or stops the one under way.
    void cmdScan_Click();
    // "总线扫描...": the modules on the open line, one station address after
    // another.
    void openBusScan();

    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_RecvData(QByteArray &outData, bool &isContinue);
    void oAC_AllOK();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // The panels keep their places; the monitor takes the room the window
    // has beyond its first size.
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class frmMainTestInterface;
    // The window's own parts, in files of their own, work on its controls.
    friend class Commissioning;
    friend class LinkKeeper;
    friend class ProfileSession;
    friend class ReadAll;
    friend class WatchTools;

    // Fields of the window.
    bool AllowMonitor = false;
    std::unique_ptr<cComm> oComm;
    QVector<qint32> ComPortList;
    // The code of the reply awaited; -1 while a scan owns the port, 0 after
    // a write. It keeps its value after the reply has been handled.
    qint32 PendingCode = 0;
    // The last frame taken from the port object.
    QByteArray ReplyBytes;
    // The last signed value decoded (temperatures and offsets).
    float LastValue = 0.0f;
    // The scanner of the scan under way; none between scans.
    QPointer<cAutoComm> oAC;

    // Top level.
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

    // Frame1, the port panel.
    QComboBox *ComboPort;
    QComboBox *Combt;
    QComboBox *StopBit;
    QComboBox *Parity;
    QPushButton *cmdClosePort;
    QPushButton *cmdOpenPort;
    QPushButton *Command1;

    // Frame15.
    QLineEdit *Slaveaddr;

    // FrameTools, the "工具" panel in the free area right of Frame15: the
    // visible scan button, the tools menu and the link status line. The tools
    // that go beyond the request buttons put their controls here or in the menu.
    QGroupBox *FrameTools;
    QPushButton *cmdScan;
    QCheckBox *chkScanParity;
    QPushButton *cmdReadAll;
    QToolButton *cmdTools;
    QMenu *menuTools;
    QLabel *lblLinkStatus;

    // Frame3, live temperatures.
    QLineEdit *CH1;
    QPushButton *Command8;
    QLineEdit *CH2;
    QPushButton *Command9;
    QPushButton *Command12;

    // Frame2, offsets.
    QPushButton *Command3;
    QLineEdit *just1;
    QPushButton *Command2;
    QPushButton *Command13;
    QLineEdit *just2;
    QPushButton *Command14;
    QPushButton *Command19;
    QPushButton *Command22;
    QPushButton *Command24;

    // Frame8.
    QLineEdit *random_ID;
    QPushButton *Command36;

    // Frame7, the module's rate.
    QPushButton *Command6;
    QComboBox *bt;
    QPushButton *Command7;

    // Frame5, the module's station address.
    QPushButton *Command21;
    QLineEdit *fhGPRSaddr;
    QPushButton *Command20;

    // Frame23, the module's parity.
    QPushButton *Command60;
    QComboBox *usart_PS;
    QPushButton *Command55;

    // Frame24, the module's stop bits.
    QPushButton *Command64;
    QComboBox *usart_stop;
    QPushButton *Command65;

    // Frame4 (hidden), sensor types.
    QPushButton *Command26;
    QComboBox *Array_type_CH1;
    QPushButton *Command27;
    QPushButton *Command41;
    QComboBox *Array_type_CH2;
    QPushButton *Command40;
    QPushButton *Command15;
    QPushButton *Command11;
    QPushButton *Command10;

    // Frame6 (hidden).
    QLineEdit *NtcTemp;
    QPushButton *Command25;

    MessageHook messageHook;
    QuestionHook questionHook;

    void buildLayout();
    // Puts a good reply's values into their boxes and lists.
    void showReply(const DecodedReply &decoded);
    void bindOperations();
    void readButton_Click(const ReadOperation &row);
    void writeButton_Click(const WriteOperation &row);
    void resetButton_Click(const ResetOperation &row);
    void setOperationButtonsEnabled(bool enabled);
    void setScanEnabled(bool enabled);
    // The transaction layer's events.
    void master_RequestSent(quint64 id, const QByteArray &frame);
    void master_Finished(const ModbusResult &result);
    // A button's good reply, asked under code.
    void buttonReplied(const ModbusResult &result, int code);
    // What a button's reply says, in the boxes of the row of code.
    void showButtonReply(const ModbusResult &result, int code);
    void master_LineLost();
    void master_LineReopened();
    void logOutcome(const ModbusResult &result);
    void updateLinkStatus();
    void showMonitorMenu(const QPoint &pos);
    void chooseResponseTimeout();
    // The port list afresh, the selected device kept; byUser: from the menu,
    // which says so when no port is found.
    void refreshPorts(bool byUser);
    bool mayRefreshPorts() const;
    // Why the port did not open, for the user.
    QString openFailureText(qint32 port) const;
    // Lets the scanner go, cut off from the master at once (the master leaves
    // scan mode): a step of its own that is letting events run ends when
    // they have.
    void releaseScanner();
    // Ends the scan under way at the user's word: nothing more is sent and the
    // port is left closed.
    void stopScan();
    // The scan's end, stopped or not: the scan buttons as before it.
    void restoreScanButtons();
    // What the scan's answer tells beyond the port and rate: the station
    // address, or that it is no answer of one module.
    void reportScanAnswer(const QByteArray &answer);
    // ", 校验位 = Even, 停止位 = 2" for a try framed otherwise than the
    // scan's default; empty for the default.
    QString scanModeText() const;

    SerialIo *m_io;
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_centred = false;
    // Released scanners, deleted later: a step of theirs may be on the stack.
    // The window deletes any still there when it goes.
    QVector<QPointer<cAutoComm>> m_retiredScanners;
    ModbusMaster *m_master = nullptr;
    Commissioning *m_commissioning = nullptr;
    WatchTools *m_watch = nullptr;
    PortList *m_portList = nullptr;
    ShownValues *m_shown = nullptr;
    // txtMonitor's place at the window's first size.
    QRect m_monitorPlace;
    // Replies handed on by the layer, each shown once its reply wait is over.
    struct SettledReply {
        ModbusResult result;
        int code; // PendingCode when it was asked
        qint64 dueMs;
    };
    QQueue<SettledReply> m_settled;
    QElapsedTimer m_clock;
    // Requests whose send line waits for their outcome: polls that log only
    // their failures.
    QHash<quint64, QByteArray> m_quietSends;
    // The buttons' own requests, whose good replies their completion shows
    // and logs.
    QSet<quint64> m_ownRequests;
    bool m_monitorTime = false;
    // The scan under way has had an answer.
    bool m_scanAnswered = false;
    QPointer<BusScanDialog> m_busScan;
};

// The window's state as the tests see it and set it up; the tool itself never
// needs it. The controls are found by their object names.
class frmMainTestInterface
{
public:
    explicit frmMainTestInterface(frmMain &window) : m_window(window) {}

    // The code of the reply awaited (-1 while a scan owns the port).
    qint32 pendingCode() const { return m_window.PendingCode; }
    // As a button would set it, to show what a stray reply does.
    void setPendingCode(qint32 code) { m_window.PendingCode = code; }
    // The port object; none before loading and after unloading.
    cComm *portObject() const { return m_window.oComm.get(); }
    // The last frame taken from the port object and the last signed value
    // decoded from a reply.
    QByteArray replyBytes() const { return m_window.ReplyBytes; }
    float lastValue() const { return m_window.LastValue; }
    bool allowMonitor() const { return m_window.AllowMonitor; }
    // The scanner of the scan under way, none between scans.
    cAutoComm *scanner() const;

private:
    frmMain &m_window;
};
