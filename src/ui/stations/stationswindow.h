#pragma once

#include "csvrecorder.h"
#include "stationpoller.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class ModbusMaster;
class StationTrend;

// "多站监视": a list of stations on the window's line read in turn, a row
// each in the table (station, module id, CH1, CH2, state, last answer, error
// rate; a value beyond its limit marked), their channels in the trend, and
// the polls recorded in one CSV file in long form. The list is typed or
// taken from the bus scan's modules ("全部监视"), and remembered with the
// interval. A double click on a row hands its station to the window.
class StationsWindow : public QWidget
{
    Q_OBJECT

public:
    // Saved in the window's settings section.
    static constexpr const char *kKeyStations = "StationList";
    static constexpr const char *kKeyInterval = "StationInterval"; // ms
    enum Column { ColStation, ColId, ColCh1, ColCh2, ColState, ColLast, ColErrors, ColumnCount };

    // master is not owned; it belongs to the window.
    explicit StationsWindow(ModbusMaster *master, QWidget *parent = nullptr);
    ~StationsWindow() override;

    // The addresses of the modules the bus scan found, for "全部监视".
    std::function<QVector<quint8>()> scannedStations;
    // Tests: the file the record button's dialog would give; empty cancels.
    std::function<QString(const QString &suggested)> recordFileHook;
    // The port as a recording's header names it.
    std::function<QString()> recordingPort;

    QLineEdit *txtStations;
    QPushButton *cmdWatchAll;
    QComboBox *cboInterval;
    QPushButton *cmdRun;
    QLineEdit *txtHigh[2];
    QLineEdit *txtLow[2];
    // The fastest change allowed, in degrees a minute either way; empty: none.
    QLineEdit *txtRate[2];
    QPushButton *cmdRecord;
    QLabel *lblStatus;
    QTableWidget *tblStations;
    StationTrend *trend;

    StationPoller *poller() { return &m_poller; }
    const CsvRecorder &recorder() const { return m_recorder; }
    // The row of a station; -1 when it is not in the table.
    int rowOf(quint8 station) const;
    // Starts recording into path; false with a message when it cannot.
    bool startRecording(const QString &path);
    void stopRecording();
    // The port closed or the line went: the reading has ended.
    void portClosed();

signals:
    void addressChosen(int address);
    void logLine(const QString &text);
    void messageRequested(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cmdRun_Toggled(bool on);
    void cmdWatchAll_Click();
    void cmdRecord_Click();
    void poller_Polled(const PollRecord &record);
    void poller_AlarmChanged(const AlarmEvent &event);
    void poller_Stopped(StationPoller::StopReason reason);
    void fillRow(quint8 station);
    // The limits in the boxes; false with a message for one that does not read.
    bool readLimits(LimitTable &out);
    void remember();
    void setRunToggle(bool on);
    void showStatus();
    QString stateText(const StationStatus &status) const;

    QPointer<ModbusMaster> m_master;
    StationPoller m_poller;
    CsvRecorder m_recorder;
    qint64 m_epochBase = 0;
};
