#pragma once

#include "trenddata.h"

#include <QColor>
#include <QPointF>
#include <QVector>
#include <QWidget>

class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;
class TrendChartView;
class TrendCurveItem;

// The plot of the trend window: both channels against wall-clock time, with
// the markers of the run. The chart library stays behind this class; what
// the window gives it is plain data (points in ms since the epoch and
// degrees, NaN for a break in the line).
//
// The user navigates the time axis: dragging with the left button zooms into
// the band dragged over, dragging with the right or middle button pans, the
// wheel zooms about the pointer. Each of these says navigated(); a range set
// by setTimeRange() does not.
class TrendView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kChannels = TrendData::kChannels;
    // The shortest range the user can zoom into.
    static constexpr qint64 kMinRangeMs = 1000;

    explicit TrendView(QWidget *parent = nullptr);
    ~TrendView() override;

    static QColor channelColor(int ch);

    void setTimeRange(qint64 fromMs, qint64 toMs);
    qint64 fromMs() const { return m_fromMs; }
    qint64 toMs() const { return m_toMs; }
    void setValueRange(double low, double high);
    double lowValue() const { return m_low; }
    double highValue() const { return m_high; }
    void setCurve(int ch, const QVector<QPointF> &points);
    void setMarkers(const QVector<TrendData::Marker> &markers);
    // Pixel columns of the plot: how many points a curve is worth.
    int columns() const;

    // The user's navigation, also for tests: a band between two x positions
    // of the plot (in this widget's coordinates), a pan by dx pixels, a zoom
    // by factor (below 1 zooms in) about an x position.
    void zoomToBand(int x1, int x2);
    void panBy(int dx);
    void zoomAbout(int x, double factor);
    // The plot area in this widget's coordinates.
    QRect plotRect() const;
    // Where the mouse acts on the plot.
    QWidget *plotViewport() const;

signals:
    void navigated();
    // The plot's width changed: curves want recomputing.
    void plotResized();

private:
    qint64 timeAt(int x) const;
    void applyTimeRange(qint64 fromMs, qint64 toMs);

    QChart *m_chart;
    TrendChartView *m_chartView;
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_valueAxis;
    TrendCurveItem *m_curves;
    qint64 m_fromMs = 0;
    qint64 m_toMs = 60000;
    double m_low = 0;
    double m_high = 1;
    double m_asked[2] = {0, 0}; // the value range last asked for
};
