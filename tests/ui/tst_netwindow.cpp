// The window over network ports: ser2net in raw mode and with RFC 2217 in
// front of kt60-sim's pseudo-terminal, and the libmodbus Modbus TCP bridge in
// front of it. Each of the window's tools on each transport; the line
// settings followed where the tool sets them (RFC 2217) and left to the user
// where the server has them.
#include "busscandialog.h"
#include "linkkeeper.h"
#include "modulesession.h"
#include "netrig.h"
#include "networkportdialog.h"
#include "networkscan.h"
#include "profilefile.h"
#include "profilesession.h"
#include "commissioning.h"
#include "portlist.h"
#include "watchtools.h"
#include "continuousreader.h"
#include "windowharness.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Peer = NetRig::Peer;

// A generous bound for a scan over every rate through RFC 2217.
constexpr int kScanWaitMs = 120000;

// The window with the rig's address added to its port list and selected.
struct NetWindow
{
    bool start(Peer peer, const QStringList &simOptions = {})
    {
        if (!rig.start(peer, simOptions)) {
            error = rig.error;
            return false;
        }
        h = std::make_unique<WindowHarness>();
        h->ui.Slaveaddr->setText(QStringLiteral("1"));
        if (!h->window->addNetworkPort(rig.address)) {
            error = QStringLiteral("%1 not taken").arg(rig.address);
            return false;
        }
        return true;
    }
    // Opens the network port at rate; the connection made.
    bool open(int rate = 9600)
    {
        h->ui.Combt->setCurrentIndex(h->ui.Combt->findText(QString::number(rate)));
        h->window->cmdOpenPort_Click();
        return h->window->session()->isOpen();
    }
    QString monitor() const { return h->window->monitorText(); }
    // "host:port" of the address, as the 连接 lines name it.
    QString endpoint() const { return rig.address.section(QStringLiteral("://"), 1); }

    NetRig rig;
    std::unique_ptr<WindowHarness> h;
    QString error;
};

QStringList entries(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

void addPeers()
{
    QTest::addColumn<Peer>("peer");
    QTest::newRow("ser2net raw") << Peer::Ser2NetRaw;
    QTest::newRow("ser2net rfc2217") << Peer::Ser2NetRfc2217;
    QTest::newRow("modbus tcp bridge") << Peer::Bridge;
}

} // namespace

Q_DECLARE_METATYPE(Peer)

class tst_NetWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void networkPortDialog_data();
    void networkPortDialog();
    void addedPortsAreRememberedAndRemoved();
    void portMapNamesNetworkPorts();
    void connectionThatFails_data();
    void connectionThatFails();

    void connectingKeepsTheWindowGoing();
    void readAndWrite_data();
    void readAndWrite();
    void autoDetect_data();
    void autoDetect();
    void stoppedScan_data();
    void stoppedScan();
    void busScan_data();
    void busScan();
    void continuousReading_data();
    void continuousReading();
    void lineWrite_data();
    void lineWrite();
    void profileApply_data();
    void profileApply();
    void lostConnectionIsReconnected();

private:
    QTemporaryDir m_settings;
};

void tst_NetWindow::initTestCase()
{
    QVERIFY(m_settings.isValid());
    isolateSettings(m_settings);
}

void tst_NetWindow::init()
{
    resetWindowSettings();
    // No local port: the network ones come first.
    qputenv("KT60_PORTS", "");
}

void tst_NetWindow::networkPortDialog_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // 0: the type's own
    QTest::addColumn<QString>("entry"); // empty: refused
    QTest::addColumn<QString>("error");
    QTest::newRow("raw tcp") << 0 << "10.0.0.5" << 4001 << "tcp://10.0.0.5:4001" << "";
    QTest::newRow("rfc2217 by name") << 1 << "ds-cabinet3" << 2217 << "rfc2217://ds-cabinet3:2217" << "";
    QTest::newRow("modbus tcp takes 502") << 2 << "gw.example" << 0 << "modbus-tcp://gw.example:502" << "";
    QTest::newRow("ipv6 put in brackets") << 2 << "::1" << 1502 << "modbus-tcp://[::1]:1502" << "";
    QTest::newRow("no host") << 0 << "  " << 4001 << "" << "请填入主机名或 IP 地址";
    QTest::newRow("host with a space") << 0 << "10.0.0.5 x" << 4001 << "" << "不是有效的主机名";
}

// "网络端口...": the fields make the address; a bad one keeps the dialog open
// and says why; a good one is the last entry of the list, its address as
// text and hint, selected.
void tst_NetWindow::networkPortDialog()
{
    QFETCH(int, type);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, entry);
    QFETCH(QString, error);
    qputenv("KT60_PORTS", "/dev/null-tty-a,/dev/null-tty-b");
    WindowHarness h;
    QAction *action = h.toolsEntry(QStringLiteral("网络端口..."));
    QVERIFY(action);
    action->trigger();
    NetworkPortDialog *dialog = h.window->networkPortDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    dialog->comboType->setCurrentIndex(type);
    if (port > 0)
        dialog->spinPort->setValue(port);
    dialog->txtHost->setText(host);
    const int before = h.ui.ComboPort->count();
    dialog->buttons->button(QDialogButtonBox::Ok)->click();
    if (entry.isEmpty()) {
        QVERIFY(dialog->isVisible());
        QVERIFY2(dialog->lblError->text().contains(error), qPrintable(dialog->lblError->text()));
        QCOMPARE(h.ui.ComboPort->count(), before);
        return;
    }
    QTRY_VERIFY(!h.window->networkPortDialog());
    QCOMPARE(h.ui.ComboPort->count(), before + 1);
    const int last = h.ui.ComboPort->count() - 1;
    QCOMPARE(h.ui.ComboPort->itemText(last), entry);
    QVERIFY(h.ui.ComboPort->itemData(last, Qt::ToolTipRole).toString().startsWith(entry + QLatin1Char('\n')));
    QCOMPARE(h.ui.ComboPort->currentIndex(), last);
}

// Added ports come back in the next window, in order, after the local ones;
// the one last opened is selected again; one taken away stays away.
void tst_NetWindow::addedPortsAreRememberedAndRemoved()
{
    const QString a = QStringLiteral("tcp://127.0.0.1:1");
    const QString b = QStringLiteral("modbus-tcp://127.0.0.1:502");
    {
        WindowHarness h;
        QVERIFY(h.window->addNetworkPort(a));
        QVERIFY(h.window->addNetworkPort(QStringLiteral("modbus-tcp://127.0.0.1")));
        // The same address again is the same entry.
        QVERIFY(h.window->addNetworkPort(a));
        QVERIFY(!h.window->addNetworkPort(QStringLiteral("udp://127.0.0.1:1")));
        QCOMPARE(h.messages.constLast().text, QStringLiteral("未知的网络端口类型 \"udp\", 可用 tcp, rfc2217, modbus-tcp"));
        QCOMPARE(entries(h.ui.ComboPort), QStringList({a, b}));
        // Nothing listens on port 1: the open fails, the choice is kept.
        h.ui.ComboPort->setCurrentIndex(0);
        h.window->cmdOpenPort_Click();
        QVERIFY(!h.window->session()->isOpen());
    }
    {
        WindowHarness h;
        QCOMPARE(entries(h.ui.ComboPort), QStringList({a, b}));
        QCOMPARE(h.ui.ComboPort->currentText(), a);
        QAction *remove = h.toolsEntry(QStringLiteral("删除网络端口"));
        QVERIFY(remove);
        remove->trigger();
        QCOMPARE(entries(h.ui.ComboPort), QStringList({b}));
    }
    WindowHarness h;
    QCOMPARE(entries(h.ui.ComboPort), QStringList({b}));
}

// KT60_PORTS may name a network port: it is listed under its address, before
// the added ones, and opens as one.
void tst_NetWindow::portMapNamesNetworkPorts()
{
    NetRig rig;
    QVERIFY2(rig.start(Peer::Ser2NetRaw), qPrintable(rig.error));
    qputenv("KT60_PORTS", ("/dev/null-tty-a," + rig.address).toUtf8());
    WindowHarness h;
    QVERIFY(h.window->addNetworkPort(QStringLiteral("rfc2217://127.0.0.1:2")));
    QCOMPARE(entries(h.ui.ComboPort),
             QStringList({rig.address, QStringLiteral("rfc2217://127.0.0.1:2")}));
    h.ui.ComboPort->setCurrentIndex(0);
    h.ui.Slaveaddr->setText(QStringLiteral("1"));
    h.window->cmdOpenPort_Click();
    QVERIFY(h.window->session()->isOpen());
    QCOMPARE(h.window->portLineText(), rig.address);
    QVERIFY(h.apply({QStringLiteral("press Command20")}));
    QTRY_COMPARE(h.shown(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"));
}

void tst_NetWindow::connectionThatFails_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("endpoint");
    QTest::newRow("nothing listens") << "tcp://127.0.0.1:1" << "tcp://127.0.0.1:1" << "127.0.0.1:1";
    QTest::newRow("a name that does not resolve") << "modbus-tcp://kt60.invalid" << "modbus-tcp://kt60.invalid:502"
                                                  << "kt60.invalid:502";
}

// The open ends in a message and a 连接 line naming host and port; the port
// panel is back for another try.
void tst_NetWindow::connectionThatFails()
{
    QFETCH(QString, address);
    QFETCH(QString, entry);
    QFETCH(QString, endpoint);
    WindowHarness h;
    QVERIFY(h.window->addNetworkPort(address));
    const int messages = int(h.messages.size());
    h.window->cmdOpenPort_Click();
    QVERIFY(!h.window->session()->isOpen());
    QVERIFY(!h.window->isConnecting());
    QCOMPARE(h.messages.size(), messages + 1);
    QVERIFY2(h.messages.constLast().text.startsWith(QStringLiteral("无法连接 %1: ").arg(entry)),
             qPrintable(h.messages.constLast().text));
    QVERIFY2(h.window->monitorText().contains(QStringLiteral("连接 %1: 正在连接").arg(endpoint)),
             qPrintable(h.window->monitorText()));
    QVERIFY(h.ui.cmdOpenPort->isEnabled());
}

// A listener whose queue is full never completes the handshake: the open
// waits its connect time-out with the event loop running, the port panel and
// the scan waiting meanwhile; a press of 打开 or 自动查找 then starts nothing.
void tst_NetWindow::connectingKeepsTheWindowGoing()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&addr), length) == 0 && ::listen(fd, 0) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0);
    const quint16 port = ntohs(addr.sin_port);
    // Never accepted: these fill the queue.
    QTcpSocket fillers[2];
    for (QTcpSocket &f : fillers) {
        f.connectToHost(QHostAddress::LocalHost, port);
        f.waitForConnected(1000);
    }

    WindowHarness h;
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    QVERIFY(h.window->addNetworkPort(address));
    int ticks = 0;
    bool panelWaited = true;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        panelWaited = panelWaited && h.window->isConnecting() && !h.ui.cmdOpenPort->isEnabled()
                      && !h.ui.ComboPort->isEnabled();
        h.window->cmdOpenPort_Click();
        h.window->Command1_Click();
    });
    tick.start(100);
    const int messages = int(h.messages.size());
    h.window->cmdOpenPort_Click();
    tick.stop();
    ::close(fd);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    QVERIFY(panelWaited);
    QVERIFY(!h.window->isScanning());
    QVERIFY(!h.window->session()->isOpen());
    QCOMPARE(h.messages.size(), messages + 1);
    QVERIFY2(h.messages.constLast().text.startsWith(QStringLiteral("无法连接 %1: ").arg(address)),
             qPrintable(h.messages.constLast().text));
    QCOMPARE(h.monitorCount(QStringLiteral("正在连接")), 1);
}

void tst_NetWindow::readAndWrite_data()
{
    addPeers();
}

// A read shows its value, a write reaches the module (read back), and the
// monitor names the connection.
void tst_NetWindow::readAndWrite()
{
    QFETCH(Peer, peer);
    NetWindow w;
    QVERIFY2(w.start(peer, {QStringLiteral("--ch1"), QStringLiteral("23.5")}), qPrintable(w.error));
    QVERIFY(w.open());
    QVERIFY2(w.monitor().contains(QStringLiteral("连接 %1: 已连接").arg(w.endpoint())), qPrintable(w.monitor()));
    QVERIFY(w.h->window->portLineText().startsWith(w.rig.address));

    QVERIFY(w.h->apply({QStringLiteral("CH1=old"), QStringLiteral("press Command8")}));
    QTRY_COMPARE_WITH_TIMEOUT(w.h->shown(QStringLiteral("CH1")), QStringLiteral("23.5"), kLineWaitMs);

    QVERIFY(w.h->apply({QStringLiteral("just1=-1.5"), QStringLiteral("press Command3")}));
    QVERIFY(w.h->apply({QStringLiteral("just1=9"), QStringLiteral("press Command2")}));
    QTRY_COMPARE_WITH_TIMEOUT(w.h->shown(QStringLiteral("just1")), QStringLiteral("-1.5"), kLineWaitMs);
    QVERIFY2(w.h->messages.isEmpty() || w.h->messages.constLast().text == QStringLiteral("未发现串口!"),
             qPrintable(w.h->messages.constLast().text));
}

void tst_NetWindow::autoDetect_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QString>("typed");   // the address box before
    QTest::addColumn<QString>("station"); // the address box after; empty: not found
    QTest::addColumn<QString>("rate");    // the rate list after
    // The module answers address 0 at the server's line; only that is tried.
    QTest::newRow("ser2net raw: station") << Peer::Ser2NetRaw << QStringList{"--address", "5"} << "1" << "5"
                                          << "9600";
    // The far line is set to each rate until the module answers.
    QTest::newRow("ser2net rfc2217: rate and station")
        << Peer::Ser2NetRfc2217 << QStringList{"--address", "5", "--baud", "19200"} << "1" << "5" << "19200";
    // A gateway passes no reply to unit id 0: the box's station is asked.
    QTest::newRow("bridge: the box's station") << Peer::Bridge << QStringList{"--address", "5"} << "5" << "5"
                                               << "9600";
    QTest::newRow("bridge: another station") << Peer::Bridge << QStringList{"--address", "5"} << "7" << ""
                                             << "9600";
}

void tst_NetWindow::autoDetect()
{
    QFETCH(Peer, peer);
    QFETCH(QStringList, sim);
    QFETCH(QString, typed);
    QFETCH(QString, station);
    QFETCH(QString, rate);
    NetWindow w;
    QVERIFY2(w.start(peer, sim), qPrintable(w.error));
    w.h->ui.Slaveaddr->setText(typed);
    w.h->ui.Combt->setCurrentIndex(w.h->ui.Combt->findText(QStringLiteral("9600")));
    w.h->press(QStringLiteral("cmdScan"));
    QVERIFY(w.h->window->isScanning());
    QVERIFY(w.h->window->networkScan());
    QTRY_VERIFY_WITH_TIMEOUT(!w.h->window->isScanning(), kScanWaitMs);
    const QString monitor = w.monitor();
    QVERIFY2(monitor.contains(QStringLiteral("检测完成!")), qPrintable(monitor));
    // As after a port scan, the port is closed and the scan may start again.
    QVERIFY(!w.h->window->session()->isOpen());
    QVERIFY(w.h->ui.cmdScan->isEnabled());
    QCOMPARE(w.h->shown(QStringLiteral("Combt")), rate);
    if (station.isEmpty()) {
        QVERIFY2(monitor.contains(QStringLiteral("未发现模块。")), qPrintable(monitor));
        QCOMPARE(w.h->shown(QStringLiteral("Slaveaddr")), typed);
        return;
    }
    QVERIFY2(monitor.contains(QStringLiteral("模块的站地址为 %1, 已填入地址框").arg(station)), qPrintable(monitor));
    QCOMPARE(w.h->shown(QStringLiteral("Slaveaddr")), station);
    // The module answers where the scan found it.
    QVERIFY(w.open(rate.toInt()));
    QVERIFY(w.h->apply({QStringLiteral("fhGPRSaddr=0"), QStringLiteral("press Command20")}));
    QTRY_COMPARE_WITH_TIMEOUT(w.h->shown(QStringLiteral("fhGPRSaddr")), station, kLineWaitMs);
}

void tst_NetWindow::stoppedScan_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("by its button") << false;
    QTest::newRow("by closing the window") << true;
}

// A scan through RFC 2217 stopped at its first try: no probe after it, the
// port closed, the scan buttons back (or the window gone quietly).
void tst_NetWindow::stoppedScan()
{
    QFETCH(bool, closeWindow);
    NetWindow w;
    QVERIFY2(w.start(Peer::Ser2NetRfc2217, {QStringLiteral("--baud"), QStringLiteral("115200")}), qPrintable(w.error));
    w.h->press(QStringLiteral("cmdScan"));
    NetworkScan *scan = w.h->window->networkScan();
    QVERIFY(scan);
    // The first try has started with the scan.
    QSignalSpy started(scan, &NetworkScan::tryStarted);
    QTRY_VERIFY_WITH_TIMEOUT(scan->state() == NetworkScan::State::ProbeSent, kLineWaitMs);
    const int sent = int(w.rig.sim.log().count(QStringLiteral(" rx ")));
    if (closeWindow) {
        w.h->window->close();
        QVERIFY(!w.h->window->isScanning());
    } else {
        w.h->press(QStringLiteral("cmdScan"));
        QVERIFY(!w.h->window->isScanning());
        QVERIFY2(w.monitor().endsWith(QStringLiteral("检测已停止, 串口已关闭\r\n")), qPrintable(w.monitor()));
        QVERIFY(!w.h->window->session()->isOpen());
        QCOMPARE(w.h->ui.cmdScan->text(), QStringLiteral("自动查找"));
        QVERIFY(w.h->ui.cmdOpenPort->isEnabled());
    }
    // Longer than a try takes: nothing more is tried or heard.
    QTest::qWait(2000);
    QCOMPARE(started.size(), 0);
    QVERIFY(int(w.rig.sim.log().count(QStringLiteral(" rx "))) <= sent + 1);
}

void tst_NetWindow::busScan_data()
{
    addPeers();
}

// The bus scan asks each station through the connection: the one module,
// at 2, is found, and the dialog names the network port.
void tst_NetWindow::busScan()
{
    QFETCH(Peer, peer);
    NetWindow w;
    QVERIFY2(w.start(peer, {QStringLiteral("--address"), QStringLiteral("2")}), qPrintable(w.error));
    QVERIFY(w.open());
    w.h->toolsEntry(QStringLiteral("总线扫描..."))->trigger();
    BusScanDialog *dialog = w.h->window->busScanDialog();
    QVERIFY(dialog);
    dialog->spinFrom->setValue(1);
    dialog->spinTo->setValue(3);
    // Beyond the bridge's own wait, so that its exception for an empty unit
    // id is the answer to the request that asked it.
    dialog->spinTimeout->setValue(1000);
    dialog->cmdStart_Click();
    QTRY_VERIFY_WITH_TIMEOUT(w.monitor().contains(QStringLiteral("总线扫描完成: ")), kScanWaitMs);
    const QString monitor = w.monitor();
    QVERIFY2(monitor.contains(QStringLiteral("总线扫描: %1").arg(w.rig.address)), qPrintable(monitor));
    QVERIFY2(monitor.contains(QStringLiteral("总线扫描: 站地址 2 应答")), qPrintable(monitor));
    QVERIFY2(monitor.contains(QStringLiteral("总线扫描完成: 1 个模块")), qPrintable(monitor));
    QCOMPARE(dialog->tblModules->rowCount(), 1);
}

void tst_NetWindow::continuousReading_data()
{
    addPeers();
}

// The continuous reading polls through the connection, each poll a reply.
void tst_NetWindow::continuousReading()
{
    QFETCH(Peer, peer);
    // Before the window, which ends the poll on the line as it goes.
    QList<PollRecord> polls;
    NetWindow w;
    QVERIFY2(w.start(peer), qPrintable(w.error));
    QVERIFY(w.open());
    WatchTools &tools = *w.h->window->watchTools();
    connect(tools.reader(), &ContinuousReader::polled, tools.reader(),
            [&polls](const PollRecord &r) { polls.append(r); });
    tools.cboInterval->setCurrentIndex(tools.cboInterval->findData(0));
    QVERIFY(tools.cmdContinuous->isEnabled());
    w.h->press(QStringLiteral("cmdContinuous"));
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= 5, kLineWaitMs);
    w.h->press(QStringLiteral("cmdContinuous"));
    QVERIFY(!tools.reader()->isRunning());
    for (const PollRecord &r : std::as_const(polls))
        QCOMPARE(r.outcomeText(), QStringLiteral("ok"));
}

void tst_NetWindow::lineWrite_data()
{
    addPeers();
}

// A rate write: followed through RFC 2217 (the far line set, the module read
// back there); behind raw TCP or the gateway written, and the window says
// that the server's side must be changed by hand.
void tst_NetWindow::lineWrite()
{
    QFETCH(Peer, peer);
    NetWindow w;
    QVERIFY2(w.start(peer), qPrintable(w.error));
    QVERIFY(w.open());
    const bool follows = peer == Peer::Ser2NetRfc2217;
    w.h->answer = follows ? LinkKeeper::followChoice() : LinkKeeper::writeChoice();
    const int messages = int(w.h->messages.size());
    // 38400
    w.h->ui.bt->setCurrentIndex(7);
    w.h->press(QStringLiteral("Command6"));
    QCOMPARE(w.h->questions.size(), 1);
    QCOMPARE(w.h->questions.constLast().choices.contains(LinkKeeper::followChoice()), follows);
    if (follows) {
        QTRY_VERIFY_WITH_TIMEOUT(w.monitor().contains(QStringLiteral("跟随: 模块在 ")), kLineWaitMs);
        QVERIFY2(w.monitor().contains(QStringLiteral("跟随: 模块在 %1 38400 8N1, 站地址 1 应答").arg(w.rig.address)),
                 qPrintable(w.monitor()));
        QCOMPARE(w.h->messages.size(), messages);
        return;
    }
    QVERIFY2(w.h->questions.constLast().text.contains(QStringLiteral("手动修改服务器的设置")),
             qPrintable(w.h->questions.constLast().text));
    QTRY_COMPARE_WITH_TIMEOUT(w.h->messages.size(), messages + 1, kLineWaitMs);
    const QString said = w.h->messages.constLast().text;
    QVERIFY2(said.contains(w.rig.address) && said.contains(QStringLiteral("手动修改服务器的设置以跟随模块")),
             qPrintable(said));
    QVERIFY2(w.monitor().contains(said), qPrintable(w.monitor()));
    // The line stays as the server has it.
    QCOMPARE(w.h->window->portLineText(), w.rig.address);
}

void tst_NetWindow::profileApply_data()
{
    addPeers();
}

// Offsets and a rate from a profile: all of it through RFC 2217, the window
// following the module; behind raw TCP or the gateway the offsets, then the
// rate written and left to the server's side.
void tst_NetWindow::profileApply()
{
    QFETCH(Peer, peer);
    NetWindow w;
    QVERIFY2(w.start(peer), qPrintable(w.error));
    QVERIFY(w.open());
    QTemporaryDir dir;
    const QString path = writeTestProfile(dir, R"({"offset1": 0.7, "offset2": -0.3, "rate": 19200})");
    ProfileSession &profiles = *w.h->window->commissioning()->profiles();
    QSignalSpy applied(&profiles, &ProfileSession::applied);
    profiles.applyFrom(path);
    QTRY_COMPARE_WITH_TIMEOUT(applied.size(), 1, kScanWaitMs);
    const QString report = profiles.report();
    QVERIFY2(report.contains(QStringLiteral("通道1偏移值: 已写入 (0 → 0.7)")), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("通道2偏移值: 已写入 (0 → -0.3)")), qPrintable(report));
    if (peer == Peer::Ser2NetRfc2217) {
        QVERIFY2(applied.at(0).at(0).toBool(), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("波特率: 已写入 (9600 → 19200)")), qPrintable(report));
        QCOMPARE(w.h->window->portLineText(), w.rig.address + QStringLiteral(" 19200 8N1"));
        return;
    }
    QVERIFY2(!applied.at(0).at(0).toBool(), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("手动修改服务器的设置以跟随模块")), qPrintable(report));
}

// The bridge goes and comes back on its port: the monitor says the
// connection went and came back, and a read answers again.
void tst_NetWindow::lostConnectionIsReconnected()
{
    NetWindow w;
    QVERIFY2(w.start(Peer::Bridge), qPrintable(w.error));
    QVERIFY(w.open());
    QVERIFY2(w.rig.bridge.restart(9600), qPrintable(w.rig.bridge.error()));
    QTRY_VERIFY_WITH_TIMEOUT(w.monitor().contains(QStringLiteral("连接 %1: 连接已断开").arg(w.endpoint())),
                             kLineWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(w.monitor().contains(QStringLiteral("连接 %1: 已重新连接").arg(w.endpoint())),
                             kLineWaitMs * 3);
    QVERIFY(w.h->window->session()->isOpen());
    QVERIFY(w.h->apply({QStringLiteral("fhGPRSaddr=0"), QStringLiteral("press Command20")}));
    QTRY_COMPARE_WITH_TIMEOUT(w.h->shown(QStringLiteral("fhGPRSaddr")), QStringLiteral("1"), kLineWaitMs);
}

QTEST_MAIN(tst_NetWindow)
#include "tst_netwindow.moc"
