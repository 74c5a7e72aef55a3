#pragma once

#include "ctloptions.h"
#include "modbusrequest.h"
#include "modulesession.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>
#include <QVector>

#include <functional>

class SerialIo;
struct ModuleValue;
class StopSignals;

// One run of kt60ctl: its options, its line, its output. Values go to out,
// one line each or one JSON document; diagnostics go to err, one line each.
class CtlSession
{
public:
    CtlSession(const CtlOptions &options, QTextStream &out, QTextStream &err, SerialIo *io = nullptr);

    const CtlOptions &options() const { return m_options; }
    ModuleSession &line() { return m_line; }
    QTextStream &out() { return m_out; }
    QTextStream &err() { return m_err; }
    // One line on standard output, out at once (a watch's row): written
    // straight to the device when the stream has one, past the stream's
    // encoder and buffers, after anything the stream still holds.
    void printLine(const QString &line);
    // The same for a line already in UTF-8, without its end of line.
    void printLine(QByteArrayView line);

    // Runs the command of the options; gives the exit status. A run that
    // ends while the port's device is gone ends with kExitNoAnswer; a command
    // that a stop signal cut short ends with kExitSignalBase + the signal
    // (watch, which ends so by design, excepted); with --json, a failure
    // prints an object with its outcome when the command printed none.
    int run();

    // The stop signals the run heeds: the one received so far ends the
    // line's wait under way as it comes, and each command at its next step.
    void setStopSignals(const StopSignals *stop);
    int stopSignal() const;
    const StopSignals *stopSignals() const { return m_stop; }
    bool interrupted() const { return stopSignal() != 0; }

    // The station the requests go to: --address, then wherever a written
    // address moved the module.
    int station() const { return m_station; }
    void setStation(int station) { m_station = station; }

    // Opens --port with the line options; on failure says why and gives false
    // (the run then ends with kExitPort).
    bool openLine();
    // Opens the line anew with other settings, following the module.
    bool reopenLine(const ModuleSession::Settings &settings);
    // The line was lost and has not been opened again since.
    bool lineGone() const { return m_lineGone; }
    // "COM1 (/dev/ttyUSB0)", or the device path as given.
    QString portName() const { return m_portName; }
    // "9600 8N1"
    static QString lineText(const ModuleSession::Settings &settings) { return ModuleSession::lineText(settings); }

    // The device behind a port as given (COMn or a path); empty when COMn is
    // not mapped. *number is n for COMn, 0 for a path.
    static QString deviceOf(const QString &port, int *number = nullptr)
    {
        return ModuleSession::deviceOf(port, number);
    }

    // "kt60ctl: " and the message on err; gives code. The failure is kept
    // for the JSON object that says what came of the run.
    int fail(int code, const QString &message);
    // The failure's fields put into object: "outcome" (a request's outcome
    // as outcomeName gives it, or usage, port, no answer, rejected, refused,
    // interrupted), "status" and "error", the message of the last fail().
    QJsonObject withFailure(QJsonObject object) const;
    // Fails the run as cut short by the stop signal: "scan: stopped by SIGINT".
    int failStopped(const QString &what);
    void note(const QString &message);
    // A line of what a command is trying, on err.
    void progress(const QString &message);
    // The start of such a line, shown at once; progress() ends it.
    void progressStart(const QString &message);
    // The message and status for a request that did not come to a reply,
    // what naming the request ("read ch1").
    int failRequest(const QString &what, const ModbusResult &result);
    // What came of a request that is no reply, in a few words.
    static QString describe(const ModbusResult &result);

    // Reads count registers from reg at the station. On a reply the values
    // land in outValues; otherwise outValues is empty. grace: after a
    // time-out, how long the line is left to a late reply (negative: the
    // layer's own).
    ModbusResult readRegisters(quint16 reg, int count, QVector<quint16> &outValues,
                               std::chrono::milliseconds grace = std::chrono::milliseconds(-1));
    // Reads one named value; false after failing the run (the status in *exitCode).
    bool readValue(const ModuleValue &value, quint16 &outRaw, int *exitCode);

    // Writes one JSON document to out.
    void printJson(const QJsonObject &object);

private:
    int dispatch();
    bool failOpen(const ModuleSession::Settings &settings);
    int outHandle();

    CtlOptions m_options;
    QTextStream &m_out;
    QTextStream &m_err;
    ModuleSession m_line;
    int m_station = 1;
    QString m_portName;
    bool m_lineGone = false; // lost, and not opened again since
    const StopSignals *m_stop = nullptr;
    int m_failureCode = 0;
    QString m_failureOutcome;
    QString m_failureMessage;
    bool m_jsonPrinted = false;
    int m_outHandle = -2; // the file descriptor under out, once asked; -1 none
};

// The commands; each gives the exit status.
int runRead(CtlSession &session);
int runWrite(CtlSession &session);
int runScan(CtlSession &session);
int runBusScan(CtlSession &session);
int runWatch(CtlSession &session);
int runProfile(CtlSession &session);
int runListen(CtlSession &session);
int runTest(CtlSession &session);
int runRecords(CtlSession &session);
// scan through the network port of --port; -1 when the scan is of local ports.
int runNetworkScan(CtlSession &session);
