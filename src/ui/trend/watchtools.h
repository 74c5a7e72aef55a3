#pragma once

#include "continuousreader.h"
#include "csvrecorder.h"
#include "modulesettingsreader.h"
#include "trenddata.h"
#include "watchhost.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QMenu;
class QComboBox;
class QPushButton;
class ModbusMaster;
class TrendWindow;

// The watching tools of the window: "连续读取" with its interval and "只记录错误"
// on the second row of the tools panel, "趋势图", and "记录..." and "停止记录"
// in the tools menu; a recording under way shows on the panel's status line. The polls go through the window's transaction layer; each one lands
// in CH1 and CH2 as the window decodes it, in the trend's samples and, while
// recording, in the CSV file.
class WatchTools : public QObject
{
    Q_OBJECT

public:
    // Saved in the window's settings section.
    static constexpr const char *kKeyInterval = "ContinuousInterval"; // ms
    static constexpr const char *kKeyTrendGeometry = "TrendGeometry";
    // The folder of the last recording started from the menu.
    static constexpr const char *kKeyRecordFolder = "RecordFolder";
    static constexpr int kDefaultIntervalMs = 1000;
    // The tag of the settings reads before a recording: no read row has it,
    // so the window logs those exchanges and puts nothing in its boxes.

    // Creates the controls in the window's tools panel and menu; panel's
    // window is the parent of the file dialog.
    WatchTools(WatchHost *host, QWidget *panel, QMenu *menu, QObject *parent);
    ~WatchTools() override;

    // The window's transaction layer, once it has one.
    void attach(ModbusMaster *master);
    // Follows the port and the scan: the reading needs an open port that no
    // scan owns, and a recording ends with the port.
    void updateState();
    // The window goes: the reading and recording end, the trend window closes.
    void shutdown();
    // The port's device went away: a reading under way has ended, and says so.
    void lineLost();

    QPushButton *cmdContinuous = nullptr;
    QComboBox *cboInterval = nullptr;
    QCheckBox *chkErrorsOnly = nullptr;
    QPushButton *cmdTrend = nullptr;
    QAction *actRecord = nullptr;
    QAction *actStopRecord = nullptr;

    ContinuousReader *reader() const { return m_reader.get(); }
    TrendData &trendData() { return m_data; }
    TrendWindow *trendWindow() const;
    void showTrend();

    // The interval chosen in cboInterval.
    std::chrono::milliseconds interval() const;
    bool isRecording() const { return m_recorder.isOpen(); }
    const CsvRecorder &recorder() const { return m_recorder; }
    // Starts recording into path (what the menu does after its file dialog).
    bool startRecording(const QString &path);
    void stopRecording();
    // Tests: the file the menu's dialog would give for the suggested one;
    // empty cancels.
    std::function<QString(const QString &suggested)> recordFileHook;
    // What the menu's dialog suggests: kt60-YYYYMMDD-HHMMSS.csv in the folder
    // of the last recording, or in the user's documents.
    QString suggestedRecordPath() const;
    // "● 记录中: FILE, N 行" while recording, with the file's name or (full)
    // its whole path; empty otherwise.
    QString recordingStatus(bool full = false) const;

    // A poll's record into the trend and, while recording, the file. The
    // reader's polls come here; a benchmark may feed its own.
    void addPoll(const PollRecord &record);
    // The time in ms since the epoch on the samples' clock.
    qint64 nowMs() const;

private:
    void cmdContinuous_Toggled(bool on);
    void cboInterval_Changed();
    void reader_Stopped(ContinuousReader::StopReason reason);
    void master_Finished(const ModbusResult &result);
    void actRecord_Triggered();
    void settings_Read(const ModuleSettingsReader::Settings &settings);
    void recordingFailed();
    // The menu's entries and the status line as the recording is now.
    void showRecording();
    // The station of the window's Command12, or a message and false.
    bool pollStation(quint8 &address);
    void setToggle(bool on);
    QStringList moduleLines(const ModuleSettingsReader::Settings &settings) const;

    WatchHost *m_host;
    QWidget *m_panel;
    QPointer<ModbusMaster> m_master;
    std::unique_ptr<ContinuousReader> m_reader;
    std::unique_ptr<ModuleSettingsReader> m_settingsReader;
    TrendData m_data;
    QPointer<TrendWindow> m_trend;
    CsvRecorder m_recorder;
    // The recording's header is written once the settings are read; rows are
    // for polls asked after those reads.
    bool m_headerWritten = false;
    quint64 m_firstRowAfter = 0;
    CsvRecorder::Header m_header;
    // The file of the recording under way; empty when none is.
    QString m_recordPath;
    qint64 m_recordStartMs = 0;
    // The reading ended with the poll the line took with it.
    bool m_lostWhileReading = false;
    // Epoch time of the reader's clock at 0.
    qint64 m_epochBase = 0;
};
