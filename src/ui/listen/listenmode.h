#pragma once

#include "buslistener.h"
#include "listenwindow.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

class QAction;
class ListenHost;
class QWidget;

// "监听模式" in the tools menu: the window's port is opened receive-only to
// hear a bus that another master polls, and nothing is sent while it is on.
// Every control that would send is disabled with a tool tip saying why; the
// monitor shows each frame with its direction and time; the station list
// (ListenWindow) shows what is heard of each station, records it and draws
// its trend. Leaving restores the controls and the window's own port.
class ListenMode : public QObject
{
    Q_OBJECT

public:
    ListenMode(ListenHost *host, QObject *parent);
    ~ListenMode() override;

    bool isListening() const { return m_listener.isOpen() || m_on; }
    // Turns the mode on or off, as the menu entry does.
    void setListening(bool on);
    QAction *action() const { return m_action; }
    const BusListener &listener() const { return m_listener; }
    ListenWindow *stationWindow() const { return m_window; }

    // The tool tip of every control disabled while listening.
    static QString disabledHint();

signals:
    void listeningChanged(bool on);

private:
    void enter();
    void leave();
    void frameHeard(const BusFrame &frame);

    ListenHost *m_host;
    QAction *m_action = nullptr;
    BusListener m_listener;
    QPointer<ListenWindow> m_window;
    bool m_on = false;
    bool m_portWasOpen = false;
    struct Kept
    {
        bool enabled = true;
        QString toolTip;
    };
    QHash<QWidget *, Kept> m_kept;
    QHash<QAction *, Kept> m_keptActions;
};
