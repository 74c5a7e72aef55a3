#pragma once

#include "buslistener.h"
#include "heardrecorder.h"
#include "trenddata.h"
#include "trendwindow.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;

// "监听": the stations heard on the bus, one row each: CH1, CH2, the other
// registers the master reads or writes, the master's poll interval, its
// error rate and the counts behind it. "记录..." records every exchange
// heard into a CSV file; "趋势图" draws CH1 and CH2 of the station chosen in
// the list (the first heard until one is chosen).
class ListenWindow : public QWidget
{
    Q_OBJECT

public:
    enum Column { Station, Ch1, Ch2, Others, PollInterval, ErrorRate, Requests, Answered, Exceptions, NoReply, Columns };

    // listener is not owned and outlives the window.
    explicit ListenWindow(const BusListener *listener, QWidget *parent = nullptr);
    ~ListenWindow() override;

    // Records into path; false with a message in the status line.
    bool startRecording(const QString &path);
    void stopRecording();
    bool isRecording() const { return m_recorder.isOpen(); }
    qint64 recordedRows() const { return m_recorder.rows(); }

    void showTrend();
    TrendWindow *trendWindow() const { return m_trend; }
    const TrendData &trendData() const { return m_trendData; }
    int trendStation() const { return m_trendStation; }

    // The row of a station, -1 when not heard.
    int rowOf(int station) const;
    QTableWidget *table() const { return m_table; }
    QString statusText() const;
    // Microseconds from the read that brought the last reply's last byte to
    // its values in the list.
    qint64 lastLatencyUs() const { return m_lastLatencyUs; }

    // Takes one exchange heard.
    void exchangeHeard(const BusExchange &exchange, const QVector<quint16> &changed);
    void lineLost();

private:
    void updateRow(int station);
    void updateStatus();
    void chooseRecordFile();

    const BusListener *m_listener;
    QLabel *m_status;
    QTableWidget *m_table;
    QPushButton *m_record;
    QPushButton *m_trendButton;
    HeardRecorder m_recorder;
    TrendData m_trendData;
    QPointer<TrendWindow> m_trend;
    int m_trendStation = 0;
    qint64 m_exchanges = 0;
    qint64 m_lastLatencyUs = -1;
    QString m_recordError;
};
