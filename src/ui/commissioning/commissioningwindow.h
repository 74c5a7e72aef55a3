#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QMenu;
class QWidget;
class ModbusMaster;
class ModuleSession;
struct Assignment;
struct InputSource;
struct ModbusResult;

// What the commissioning tools ask of the window they work in: its monitor,
// its boxes and questions, its port. The window's controls are found by
// their object names under widget().
class CommissioningWindow
{
public:
    virtual ~CommissioningWindow() = default;

    // The window: the parent of the tools' dialogs, and where their controls are.
    virtual QWidget *widget() = 0;
    virtual QMenu *toolsMenu() const = 0;
    // The window's port; its transaction layer, none before loading.
    virtual ModuleSession *session() const = 0;
    virtual ModbusMaster *master() const = 0;

    virtual void AppendMonitor(const QString &text) = 0;
    virtual void showMessage(const QString &text, const QString &title = QString(),
                             QMessageBox::Icon icon = QMessageBox::NoIcon) = 0;
    virtual int askQuestion(const QString &text, const QString &title, const QStringList &choices) = 0;

    virtual bool isScanning() const = 0;
    virtual InputSource inputs() const = 0;
    virtual bool applyAssignment(const Assignment &a) = 0;
    virtual void showReadReply(const ModbusResult &result) = 0;
    // "COM1 9600 8N1", or that the port is closed.
    virtual QString portLineText() const = 0;
    // Closes the port and opens it with the panel's choices, as the buttons do.
    virtual void reopenPort() = 0;
    // Sends a write button's request (hex text without CRC) as the button
    // itself does, its answer awaited as a write's.
    virtual void sendWrite(const QString &request) = 0;
    // A write's answer is awaited from now on.
    virtual void awaitWrite() = 0;
};
