#pragma once

#include "modulesession.h"

#include <QList>
#include <QMessageBox>
#include <QString>

class QMenu;
class QWidget;

// What the listening mode asks of the window it sits in, and all it knows
// of it.
class ListenHost
{
public:
    virtual QWidget *widget() = 0;
    virtual QMenu *toolsMenu() const = 0;
    // The port the port panel has chosen ("COMn") and its line settings.
    virtual QString chosenPort(ModuleSession::Settings *settings) const = 0;
    virtual bool isPortOpen() const = 0;
    // While a scan runs the port is the scanner's.
    virtual bool isScanning() const = 0;
    // The window's own port closes for the listening, and opens again after
    // it as the panel's open button would.
    virtual void closePortForListening() = 0;
    virtual void reopenPortAfterListening() = 0;
    // Every control of the window that could make it send: disabled while
    // listening.
    virtual QList<QWidget *> sendingControls() const = 0;
    virtual void AppendMonitor(const QString &text) = 0;
    virtual bool monitorTimestamps() const = 0;
    virtual void showMessage(const QString &text, const QString &title, QMessageBox::Icon icon) = 0;

protected:
    ~ListenHost() = default;
};
