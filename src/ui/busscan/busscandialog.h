#pragma once

#include "busscanner.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class ModbusMaster;

// "总线扫描": the modules on the open line, found by asking one station
// address after another at the port's own settings. Shows the progress, the
// time left and the modules as they answer; what answered but is no module
// stands apart. A double click on a module hands its address to the window.
class BusScanDialog : public QDialog
{
    Q_OBJECT

public:
    // The window's line as the dialog shows it and counts its waits.
    struct Line {
        bool open = false;
        int port = 0;   // COMn
        int rate = 0;
        int parity = 0; // 0 none, 1 odd, 2 even
        int stop = 0;   // 0 one stop bit, 1 two
        // A network port's own words for the line ("tcp://HOST:PORT"); empty
        // for a local port, which the fields above describe.
        QString text;
    };
    using LineSource = std::function<Line()>;

    // master is not owned; it belongs to the window. line is asked when a
    // scan starts.
    BusScanDialog(ModbusMaster *master, LineSource line, QWidget *parent = nullptr);
    ~BusScanDialog() override;

    BusScanner *scanner() { return &m_scanner; }
    // Writes the modules' table to path as CSV (UTF-8); false, with a message,
    // when it cannot.
    bool exportTo(const QString &path);

    QSpinBox *spinFrom;
    QSpinBox *spinTo;
    QSpinBox *spinTimeout;
    QLabel *lblLine;
    QPushButton *cmdStart;
    QPushButton *cmdStop;
    QPushButton *cmdExport;
    QProgressBar *barProgress;
    QLabel *lblRemaining;
    QTableWidget *tblModules;
    QTableWidget *tblDubious;

signals:
    // The user picked this module.
    void addressChosen(int address);
    // A line for the window's monitor.
    void logLine(const QString &text);
    // A message for the user, as the window shows its own.
    void messageRequested(const QString &text);

public slots:
    void cmdStart_Click();
    void cmdStop_Click();
    void cmdExport_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void scanner_ModuleFound(int index);
    void scanner_ModuleUpdated(int index);
    void scanner_DubiousFound(int index);
    void scanner_Progress(int address, int done, int total);
    void scanner_Finished(BusScanner::End end);
    void setRunning(bool running);
    void showRemaining();
    void fillModuleRow(int index);
    // "COM1 9600 8N1", or empty with the port closed.
    QString lineText() const;

    LineSource m_line;
    BusScanner m_scanner;
};
