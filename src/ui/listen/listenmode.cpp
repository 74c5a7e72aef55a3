/*
 * Turns the window into a pure listener on its port and back again. The menu entry and other
 * callers go through setListening, which runs enter or leave and then sets the check mark from
 * m_on. Entering closes the host's port, opens the listener and disables the host's sending
 * controls, keeping their former state; leaving closes the listener, restores the controls and
 * then reopens the port. In between, the listener's signals feed the host's monitor and the
 * station window.
 */
#include "listenmode.h"

#include "listenhost.h"
#include "listenwindow.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QTime>
#include <QWidget>

ListenMode::ListenMode(ListenHost *host, QObject *parent) : QObject(parent), m_host(host)
{
    m_action = host->toolsMenu()->addAction(tr("监听模式"));
    m_action->setObjectName(QStringLiteral("actListen"));
    m_action->setCheckable(true);
    // A QMenu shows no tool tips for its actions by default, so disabledHint would stay unseen on
    // the disabled entries.
    host->toolsMenu()->setToolTipsVisible(true);
    connect(m_action, &QAction::toggled, this, &ListenMode::setListening);
    connect(&m_listener, &BusListener::frameHeard, this, &ListenMode::frameHeard);
    connect(&m_listener, &BusListener::exchangeHeard, this,
            [this](const BusExchange &exchange, const QVector<quint16> &changed) {
                if (m_window)
                    m_window->exchangeHeard(exchange, changed);
            });
    connect(&m_listener, &BusListener::lineLost, this, [this] {
        m_host->AppendMonitor(tr("监听: 端口已断开, 恢复后继续监听"));
        if (m_window)
            m_window->lineLost();
    });
    connect(&m_listener, &BusListener::lineBack, this, [this] { m_host->AppendMonitor(tr("监听: 端口已恢复")); });
}

ListenMode::~ListenMode()
{
    // The window is a child of the host's widget, not of this object, and reads m_listener, so it
    // has to go while that member still exists. The QPointer is null if the parent deleted it
    // first.
    delete m_window.data();
}

QString ListenMode::disabledHint()
{
    return tr("监听模式: 本工具只听总线上的通信, 不发送任何字节; 退出监听模式 (工具菜单) 后可用。");
}

void ListenMode::setListening(bool on)
{
    if (on == m_on)
        return;
    if (on)
        enter();
    else
        leave();
    // The entry follows also when the mode was set other than from the menu.
    const QSignalBlocker blocker(m_action);
    // A refused enter leaves m_on false, so this takes back the check the click has set. The
    // blocker keeps toggled from coming back into setListening.
    m_action->setChecked(m_on);
}

void ListenMode::enter()
{
    if (m_host->isScanning()) {
        m_host->showMessage(tr("扫描正在进行, 请先停止扫描。"), tr("监听模式"), QMessageBox::Information);
        return;
    }
    ModuleSession::Settings settings;
    const QString port = m_host->chosenPort(&settings);
    m_portWasOpen = m_host->isPortOpen();
    // The window lets go of the port before the listener asks for it; m_portWasOpen tells a failed
    // start, and later leave, whether to open it again.
    if (m_portWasOpen)
        m_host->closePortForListening();
    QString why;
    if (port.isEmpty() || !m_listener.open(port, settings, &why)) {
        if (port.isEmpty())
            why = tr("没有选择端口");
        m_host->showMessage(tr("无法以只收方式打开 %1: %2").arg(port, why), tr("监听模式"), QMessageBox::Warning);
        if (m_portWasOpen)
            m_host->reopenPortAfterListening();
        return;
    }
    m_on = true;
    const QString hint = disabledHint();
    // The states are taken after the port was closed, so leave restores a closed port's panel
    // first and reopens the port after that. A control that was already disabled stays so
    // afterwards.
    for (QWidget *w : m_host->sendingControls()) {
        m_kept.insert(w, Kept{w->isEnabled(), w->toolTip()});
        w->setEnabled(false);
        w->setToolTip(hint);
    }
    for (QAction *a : m_host->toolsMenu()->actions()) {
        // The mode's own entry stays usable as the way out.
        if (a == m_action || a->menu() || a->isSeparator())
            continue;
        m_keptActions.insert(a, Kept{a->isEnabled(), a->toolTip()});
        a->setEnabled(false);
        a->setToolTip(hint);
    }
    m_host->AppendMonitor(tr("监听模式: %1, 只收不发").arg(m_listener.portText()));
    if (!m_window)
        m_window = new ListenWindow(&m_listener, m_host->widget());
    m_window->show();
    emit listeningChanged(true);
}

void ListenMode::leave()
{
    m_listener.close();
    m_on = false;
    for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it) {
        it.key()->setEnabled(it->enabled);
        it.key()->setToolTip(it->toolTip);
    }
    m_kept.clear();
    for (auto it = m_keptActions.cbegin(); it != m_keptActions.cend(); ++it) {
        it.key()->setEnabled(it->enabled);
        it.key()->setToolTip(it->toolTip);
    }
    m_keptActions.clear();
    if (m_window)
        m_window->stopRecording();
    m_host->AppendMonitor(tr("监听模式结束"));
    if (m_portWasOpen)
        m_host->reopenPortAfterListening();
    emit listeningChanged(false);
}

void ListenMode::frameHeard(const BusFrame &frame)
{
    QString prefix;
    switch (frame.kind) {
    case BusFrame::Kind::Request:
        prefix = tr("请求: ");
        break;
    case BusFrame::Kind::Reply:
        prefix = tr("应答: ");
        break;
    case BusFrame::Kind::Noise:
        prefix = tr("噪声: ");
        break;
    }
    QString line = prefix + QString::fromLatin1(frame.bytes.toHex(' ').toUpper());
    // The time of the read that brought the frame's last byte; the monitor's
    // own time stamp, when on, is that of the line's showing.
    if (!m_host->monitorTimestamps()) {
        // For example, a lastUs of 2345678 is 2345 ms after wallStartMs; the division drops the
        // rest.
        const QTime at = QDateTime::fromMSecsSinceEpoch(m_listener.wallStartMs() + frame.lastUs / 1000).time();
        line.prepend(at.toString(QStringLiteral("HH:mm:ss.zzz ")));
    }
    m_host->AppendMonitor(line);
}
