#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QSet>
#include <QVector>

#include "commissioningwindow.h"
#include "frmmaincontrols.h"
#include "listenhost.h"
#include "modbusrequest.h"
#include "modulesession.h"
#include "settingsfile.h"
#include "watchhost.h"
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
class NetworkPortDialog;
class NetworkScan;
class TcpStreamTransport;
class StationsWindow;
class TestWindow;
class SerialIo;
class cAutoComm;
class cComm;
class Commissioning;
class ModbusMaster;
class ModuleSession;
class ShownValues;
class WatchTools;
class ListenMode;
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
// window finds a control by its name (frmmaincontrols.h lists them).
// Loading happens when the window is first shown, or earlier by calling
// Form_Load.
class frmMain : public QWidget, public CommissioningWindow, private WatchHost, private ListenHost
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
                     QMessageBox::Icon icon = QMessageBox::NoIcon) override;
    // Every question of the window goes through here: the text, the title and
    // the choices, one button each. Gives the index of the choice taken, -1
    // when the box was closed without one. Empty: a real modal box whose
    // last choice is taken by Escape. Once the window has closed nothing is
    // asked and the answer is -1.
    using QuestionHook =
        std::function<int(const QString &text, const QString &title, const QStringList &choices)>;
    void setQuestionHook(QuestionHook hook) { questionHook = std::move(hook); }
    int askQuestion(const QString &text, const QString &title, const QStringList &choices) override;

    // The monitor's text with every line break as CR LF, as the box shows it.
    QString monitorText() const;
    void setMonitorText(const QString &text);
    // Adds text and a line break at the end of the monitor and shows the last
    // line.
    void AppendMonitor(const QString &text) override;

    // The saved settings: application name (the program file's name without
    // its extension), section and keys.
    static QString settingsApplicationName();
    static constexpr const char *kSettingsSection = SettingsFile::kWindowSection;
    static constexpr const char *kKeyComPort = "ComPort";
    static constexpr const char *kKeyBaudrate = "Baudrate";
    static constexpr const char *kKeyResponseTimeout = "ResponseTimeout";
    static constexpr const char *kKeyMonitorTime = "MonitorTime";
    static constexpr const char *kKeyScanParity = "ScanParity";
    // The network ports the user added, and the one last opened.
    static constexpr const char *kKeyNetworkPorts = "NetworkPorts";
    static constexpr const char *kKeyNetworkPort = "NetworkPort";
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
    void showReadReply(const ModbusResult &result) override;
    // The transaction layer over oComm; none before loading.
    ModbusMaster *master() const override { return m_master; }
    // The port under the transaction layer.
    ModuleSession *session() const override { return m_session; }
    // Writes the monitor's text to path as UTF-8; false with a message when
    // it cannot.
    bool saveMonitorTo(const QString &path);
    void setMonitorTimestamps(bool on);
    bool monitorTimestamps() const { return m_monitorTime; }
    // Makes one change to a box or list of the window, found by its name.
    // False when there is no such control or the change cannot be made (an
    // index the list does not have).
    bool applyAssignment(const Assignment &a) override;
    // True while a scan runs: the read and write buttons wait for its end.
    bool isScanning() const override { return !oAC.isNull() || !m_netScan.isNull(); }
    // The state behind the controls, for the tests. The code of the reply
    // awaited (-1 while a scan owns the port), as a button would set it to
    // show what a stray reply does; the port object (none before loading and
    // after unloading); the last frame taken from it and the last signed
    // value decoded from a reply; the scanner of the scan under way.
    qint32 pendingCode() const { return PendingCode; }
    void setPendingCode(qint32 code) { PendingCode = code; }
    cComm *portObject() const;
    QByteArray replyBytes() const { return ReplyBytes; }
    float lastValue() const { return LastValue; }
    bool allowMonitor() const { return AllowMonitor; }
    cAutoComm *scanner() const;
    // The bus scan's dialog, once "总线扫描..." has opened it.
    BusScanDialog *busScanDialog() const;
    // The scan of a network port under way, none otherwise.
    NetworkScan *networkScan() const;
    // "网络端口...": the dialog, once opened and until it closes.
    NetworkPortDialog *networkPortDialog() const;
    // Adds a network address to the port list after the local ports and
    // remembers it; selects it. False, with a message, when it is no address.
    bool addNetworkPort(const QString &address);
    // Takes an added network port out of the list and out of the settings.
    void removeNetworkPort(const QString &address);
    // True while a network port is being connected to (the event loop runs).
    bool isConnecting() const { return m_connecting; }
    // "多站监视", once the tools menu has opened it.
    StationsWindow *stationsWindow() const;
    // "测试...", once the tools menu has opened it.
    TestWindow *testWindow() const;
    // The window's boxes and lists as request composition reads them.
    InputSource inputs() const override;
    // The port and its line settings: "COM1 9600 8N1", or that it is closed.
    QString portLineText() const override;
    // 读取全部, the writes that keep the link, the settings profiles.
    Commissioning *commissioning() const { return m_commissioning; }
    // The continuous reading, the trend and the recording.
    WatchTools *watchTools() const { return m_watch; }
    // "监听模式": the port heard receive-only.
    ListenMode *listenMode() const { return m_listen; }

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
    // "网络端口...": a device server or a gateway as a port.
    void openNetworkPortDialog();
    // "多站监视...": a list of stations on the open line read in turn.
    void openStations();
    // "测试...": a test plan run on the module on the open line.
    void openTest();
    // "测试记录...": the records of the test runs.
    void openRecords();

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
    // Fields of the window.
    bool AllowMonitor = false;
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

    // The controls and timers under their own names.
#define FRMMAIN_DECLARE_CONTROL(Class, name) Class *name;
    FRMMAIN_CONTROLS(FRMMAIN_DECLARE_CONTROL)
#undef FRMMAIN_DECLARE_CONTROL

    MessageHook messageHook;
    QuestionHook questionHook;

    // The commissioning tools' ways into the window.
    QWidget *widget() override { return this; }
    QMenu *toolsMenu() const override { return menuTools; }
    void reopenPort() override;
    void sendWrite(const QString &request) override;
    void awaitWrite() override;

    // What the watching tools ask of the window.
    bool isPortOpen() const override;
    bool scanOwnsPort() const override { return isScanning(); }
    QString recordingPort() const override;
    InputSource pollInputs() const override;
    QStringList listEntries(const QString &list) const override;
    void showPollReply(const ModbusResult &result) override { showReadReply(result); }
    void recordingChanged() override { updateLinkStatus(); }
    // What the listening mode asks of the window.
    QString chosenPort(ModuleSession::Settings *settings) const override;
    void closePortForListening() override { cmdClosePort_Click(); }
    void reopenPortAfterListening() override { cmdOpenPort_Click(); }
    QList<QWidget *> sendingControls() const override;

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
    // A tool window's monitor lines, messages and chosen address (the bus
    // scan's, the stations').
    template <class Tool>
    void connectToolWindow(Tool *tool);
    void makeTestWindow();
    // The port list afresh, the selected device kept; byUser: from the menu,
    // which says so when no port is found.
    void refreshPorts(bool byUser);
    bool mayRefreshPorts() const;
    // Why the port did not open, for the user.
    QString openFailureText(qint32 port) const;
    // Connects to the network port (the event loop runs meanwhile, the
    // port panel waiting), or moves the line settings of the one connected.
    bool openNetworkPort(const QString &address, const ModuleSession::Settings &line);
    // The monitor's "连接" lines for the transport's later events.
    void watchTransport(TcpStreamTransport *transport);
    void saveNetworkPorts();
    // The scan of the selected network port.
    void startNetworkScan(const QString &address);
    void networkScanEnded(bool found);
    // What every scan does first: nothing of the last module stays.
    void forgetForScan();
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
    // The station the module's address register holds, into the address box
    // when it is one.
    void reportStation(int station);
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
    // The port and the transaction layer over it.
    ModuleSession *m_session = nullptr;
    ModbusMaster *m_master = nullptr;
    Commissioning *m_commissioning = nullptr;
    WatchTools *m_watch = nullptr;
    ListenMode *m_listen = nullptr;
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
    QPointer<NetworkPortDialog> m_networkDialog;
    QPointer<NetworkScan> m_netScan;
    // The transport whose events the monitor shows.
    QPointer<TcpStreamTransport> m_watchedNet;
    bool m_connecting = false;
    QPointer<StationsWindow> m_stations;
    QPointer<TestWindow> m_test;
};
