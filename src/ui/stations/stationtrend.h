#pragma once

#include "channelalarm.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QWidget>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The trend of several stations: a line per chosen station and channel,
// named "station/channel" in the legend with its minimum, maximum and mean
// over the samples kept, in a colour of its station's own (channel 2
// dashed), and the limits as level lines. Keeps kSampleLimit samples in all,
// the oldest of the fullest line going first.
class StationTrend : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSampleLimit = 100000;

    explicit StationTrend(QWidget *parent = nullptr);
    ~StationTrend() override;

    // The same colour for a station whatever the list.
    static QColor stationColor(quint8 station);
    static QString lineName(quint8 station, int channel);

    // A reading of one channel; msSinceEpoch on the wall clock.
    void addSample(quint8 station, int channel, qint64 msSinceEpoch, double celsius);
    // Which stations' lines show; the others keep their samples.
    void setShown(const QSet<quint8> &stations);
    const QSet<quint8> &shown() const { return m_shown; }
    // The limits for every station, a level line each.
    void setLimits(const LimitTable &limits);
    void clear();

    // The legend and the axes anew (after a cycle, not every sample).
    void refresh();

    // For tests: the names of the lines shown, and of the level lines.
    QStringList lineNames() const;
    QStringList levelNames() const;
    int samples() const { return m_samples; }
    QLineSeries *series(quint8 station, int channel) const;

private:
    struct Line {
        QLineSeries *series = nullptr;
        quint8 station = 0;
        int channel = 0;
    };
    static int key(quint8 station, int channel) { return station * 2 + channel; }
    Line &lineFor(quint8 station, int channel);
    void trim();

    QChart *m_chart;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_x;
    QValueAxis *m_y;
    QHash<int, Line> m_lines;
    QList<QLineSeries *> m_levels;
    LimitTable m_limits;
    QSet<quint8> m_shown;
    int m_samples = 0;
};
