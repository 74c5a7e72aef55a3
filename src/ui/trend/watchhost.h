#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

struct InputSource;
struct ModbusResult;

// What the watching tools (WatchTools) ask of the window they sit in, and
// all they know of it.
class WatchHost
{
public:
    // The reading needs an open port that no scan owns.
    virtual bool isPortOpen() const = 0;
    virtual bool scanOwnsPort() const = 0;
    // The port as a recording's header names it: "COM3 (/dev/ttyUSB0), 9600
    // 8N1"; empty when there is no port object.
    virtual QString recordingPort() const = 0;
    // The window's boxes and lists as request composition reads them: the
    // poll's station is the read row's.
    virtual InputSource pollInputs() const = 0;
    // The shown entries of one of the window's lists, by its name.
    virtual QStringList listEntries(const QString &list) const = 0;
    // A good poll reply: its values into the window's boxes.
    virtual void showPollReply(const ModbusResult &result) = 0;
    virtual void showMessage(const QString &text, const QString &title, QMessageBox::Icon icon) = 0;
    virtual void AppendMonitor(const QString &text) = 0;
    // A recording started, stopped or wrote a row: the status line anew.
    virtual void recordingChanged() = 0;

protected:
    ~WatchHost() = default;
};
