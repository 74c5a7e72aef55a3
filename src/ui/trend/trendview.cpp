/*
 * Draws curves over time on a Qt chart and turns mouse gestures into new time ranges. The chart
 * supplies the axes and the plot area; a graphics item on top paints the curves and markers from
 * ranges it is handed. Range changes go through applyTimeRange and setValueRange, which set the
 * axis first and then pass both ranges to the item, so labels and lines agree. The chart view
 * converts mouse positions to the TrendView's coordinates before calling the zoom methods.
 * Gestures emit navigated; setTimeRange does not, so a caller can set the range without hearing
 * its own change back.
 */
#include "trendview.h"

#include <QDateTime>
#include <QGraphicsItem>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QValueAxis>

#include <cmath>

// The lines, their breaks and the markers, drawn over the chart's plot area.
// The chart's own line series join every point they are given; a failed poll
// must break the line, so the lines are drawn here from the axes' ranges.
class TrendCurveItem : public QGraphicsItem
{
public:
    explicit TrendCurveItem(QChart *chart) : QGraphicsItem(chart), m_chart(chart)
    {
        // Puts the item above the chart's own parts, so grid lines don't cover the curves.
        setZValue(10);
    }

    QRectF boundingRect() const override { return m_chart->plotArea(); }

    void setRanges(qint64 fromMs, qint64 toMs, double low, double high)
    {
        // Epoch milliseconds lie far below 2^53, so a double holds them exactly.
        m_from = double(fromMs);
        m_to = double(toMs);
        m_low = low;
        m_high = high;
        update();
    }
    // Indexes the array unchecked; TrendView::setCurve does the range check on ch.
    void setCurve(int ch, const QVector<QPointF> &points)
    {
        m_points[ch] = points;
        update();
    }
    void setMarkers(const QVector<TrendData::Marker> &markers)
    {
        m_markers = markers;
        update();
    }
    void plotAreaChanged()
    {
        // boundingRect is read from the chart rather than stored here, so the scene has to be told
        // when the plot area moves or is resized.
        prepareGeometryChange();
        update();
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF plot = m_chart->plotArea();
        // An empty plot or range has nothing to draw, and the scales below divide by the range
        // widths.
        if (plot.width() <= 0 || plot.height() <= 0 || m_to <= m_from || m_high <= m_low)
            return;
        painter->save();
        // Points outside the time or value range map outside the plot; the clip keeps them off the
        // axis labels.
        painter->setClipRect(plot);
        const double sx = plot.width() / (m_to - m_from);
        const double sy = plot.height() / (m_high - m_low);
        // Screen y grows downwards, so values are measured up from the plot's bottom: m_low lands
        // on the bottom edge, m_high on the top.
        auto map = [&](const QPointF &p) {
            return QPointF(plot.left() + (p.x() - m_from) * sx, plot.bottom() - (p.y() - m_low) * sy);
        };

        QPen markerPen(QColor(0x55, 0x55, 0x55), 1, Qt::DashLine);
        painter->setPen(markerPen);
        const QFontMetrics metrics(painter->font());
        for (const TrendData::Marker &m : std::as_const(m_markers)) {
            const double x = plot.left() + (double(m.timeMs) - m_from) * sx;
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            painter->drawText(QPointF(x + 3, plot.top() + metrics.ascent() + 2), m.label);
        }

        // Switched on only after the markers, which keep the view's setting and stay crisp
        // vertical lines.
        painter->setRenderHint(QPainter::Antialiasing, true);
        for (int ch = 0; ch < TrendView::kChannels; ++ch) {
            QPainterPath path;
            QVector<QPointF> dots; // pieces of a single point
            const QVector<QPointF> &points = m_points[ch];
            qsizetype pieceStart = 0;
            // A path holding only a moveTo paints nothing, so a piece of one point is kept as a
            // dot. Must run before pieceStart moves on.
            auto endPiece = [&](qsizetype end) {
                if (end - pieceStart == 1)
                    dots.append(map(points.at(pieceStart)));
            };
            // A NaN value ends a piece. For a, b, NaN, c, NaN, d, e the path gets the lines a-b
            // and d-e, and c becomes a dot because 4 - 3 == 1. Two NaNs in a row give a piece of
            // length 0, which adds nothing.
            for (qsizetype i = 0; i < points.size(); ++i) {
                const QPointF &p = points.at(i);
                if (qIsNaN(p.y())) {
                    endPiece(i);
                    pieceStart = i + 1;
                    continue;
                }
                if (i == pieceStart)
                    path.moveTo(map(p));
                else
                    path.lineTo(map(p));
            }
            // The last piece has no NaN after it to close it; with no points at all this is 0 - 0
            // and adds nothing.
            endPiece(points.size());
            const QColor colour = TrendView::channelColor(ch);
            // A cosmetic pen of one pixel is drawn line by line; a wider one
            // is stroked into a polygon first, which a dense curve makes slow.
            QPen linePen(colour, 1);
            linePen.setCosmetic(true);
            painter->setPen(linePen);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
            painter->setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
            painter->drawPoints(dots.constData(), int(dots.size()));
        }
        painter->restore();
    }

private:
    QChart *m_chart;
    QVector<QPointF> m_points[TrendView::kChannels];
    QVector<TrendData::Marker> m_markers;
    double m_from = 0, m_to = 1, m_low = 0, m_high = 1;
};

// The chart's view with the trend's own mouse handling.
class TrendChartView : public QChartView
{
public:
    TrendChartView(QChart *chart, TrendView *owner) : QChartView(chart, owner), m_owner(owner)
    {
        setRubberBand(QChartView::NoRubberBand);
        setRenderHint(QPainter::Antialiasing, false);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        const int x = int(event->position().x());
        if (event->button() == Qt::LeftButton) {
            // Set before updateBand, which spans the band from here to the current x.
            m_bandStart = x;
            if (!m_band)
                m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
            updateBand(x);
            m_band->show();
        } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
            m_panning = true;
            m_lastX = x;
        }
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int x = int(event->position().x());
        if (m_band && m_band->isVisible())
            updateBand(x);
        // Each move pans by the distance since the last one, as the range has already followed the
        // earlier moves.
        if (m_panning && x != m_lastX) {
            m_owner->panBy(x - m_lastX);
            m_lastX = x;
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const int x = int(event->position().x());
        if (event->button() == Qt::LeftButton && m_band && m_band->isVisible()) {
            m_band->hide();
            // A press and release less than 3 pixels apart counts as a click and leaves the range
            // alone.
            if (std::abs(x - m_bandStart) >= 3)
                m_owner->zoomToBand(mapToOwner(m_bandStart), mapToOwner(x));
        } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
            m_panning = false;
        }
        event->accept();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        // One notch is 120. A notch forward scales the range by 0.8, two by 0.64, and one back by
        // 1.25.
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            m_owner->zoomAbout(mapToOwner(int(event->position().x())), std::pow(0.8, steps));
        event->accept();
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class fits the chart to the new size first, so listeners of plotResized measure
        // the new plot.
        QChartView::resizeEvent(event);
        emit m_owner->plotResized();
    }

private:
    // Mouse positions are the viewport's.
    int mapToOwner(int x) const { return viewport()->mapTo(m_owner, QPoint(x, 0)).x(); }
    void updateBand(int x)
    {
        // plotRect is in the owner's coordinates while the band is a child of the viewport, hence
        // the shift back. The band takes the plot's full height, since it selects time only.
        const QRect plot = m_owner->plotRect().translated(-viewport()->mapTo(m_owner, QPoint(0, 0)));
        m_band->setGeometry(QRect(QPoint(std::min(x, m_bandStart), plot.top()),
                                  QPoint(std::max(x, m_bandStart), plot.bottom())));
    }

    TrendView *m_owner;
    QRubberBand *m_band = nullptr;
    int m_bandStart = 0;
    bool m_panning = false;
    int m_lastX = 0;
};

TrendView::TrendView(QWidget *parent) : QWidget(parent)
{
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setTickCount(7);
    m_valueAxis = new QValueAxis;
    m_valueAxis->setLabelFormat(QStringLiteral("%.1f"));
    m_valueAxis->setTitleText(QStringLiteral("℃"));
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    // Created before the connection and the first range calls below, which all use it.
    m_curves = new TrendCurveItem(m_chart);
    connect(m_chart, &QChart::plotAreaChanged, this, [this] {
        m_curves->plotAreaChanged();
        emit plotResized();
    });

    m_chartView = new TrendChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("trendChart"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_chartView);
    applyTimeRange(m_fromMs, m_toMs);
    setValueRange(0, 1);
}

// The chart view is a child widget and owns the chart, which in turn owns the axes and the curve
// item.
TrendView::~TrendView() = default;

QColor TrendView::channelColor(int ch)
{
    return ch == 0 ? QColor(0x1f, 0x5f, 0xbf) : QColor(0xc0, 0x39, 0x2b);
}

void TrendView::setTimeRange(qint64 fromMs, qint64 toMs)
{
    applyTimeRange(fromMs, toMs);
}

void TrendView::applyTimeRange(qint64 fromMs, qint64 toMs)
{
    // An empty or reversed range becomes 1 ms long, so the span is never zero.
    if (toMs <= fromMs)
        toMs = fromMs + 1;
    if (fromMs == m_fromMs && toMs == m_toMs && m_timeAxis->min().isValid())
        return;
    m_fromMs = fromMs;
    m_toMs = toMs;
    const qint64 span = toMs - fromMs;
    // Labels as fine as the span needs.
    if (span <= 15 * 60 * 1000)
        m_timeAxis->setFormat(QStringLiteral("HH:mm:ss"));
    else if (span <= 24 * 3600 * 1000)
        m_timeAxis->setFormat(QStringLiteral("HH:mm"));
    else
        m_timeAxis->setFormat(QStringLiteral("MM-dd HH:mm"));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(toMs));
    m_curves->setRanges(m_fromMs, m_toMs, m_low, m_high);
}

void TrendView::setValueRange(double low, double high)
{
    if (!(high > low))
        high = low + 1;
    // Compared with the bounds asked for, not the axis's, which rounding may have widened;
    // otherwise a repeated request would rarely match.
    if (low == m_asked[0] && high == m_asked[1])
        return;
    m_asked[0] = low;
    m_asked[1] = high;
    // Set anew each time because applyNiceNumbers may change the tick count. Asked for 20.3 to
    // 27.1 with 6 ticks, it gives 20 to 28 in steps of 2.
    m_valueAxis->setTickCount(6);
    m_valueAxis->setRange(low, high);
    // Round ticks; the lines follow the axis as it stands after.
    m_valueAxis->applyNiceNumbers();
    m_low = m_valueAxis->min();
    m_high = m_valueAxis->max();
    m_curves->setRanges(m_fromMs, m_toMs, m_low, m_high);
}

void TrendView::setCurve(int ch, const QVector<QPointF> &points)
{
    if (ch >= 0 && ch < kChannels)
        m_curves->setCurve(ch, points);
}

void TrendView::setMarkers(const QVector<TrendData::Marker> &markers)
{
    m_curves->setMarkers(markers);
}

int TrendView::columns() const
{
    // At least 1, even before the chart has been laid out.
    return std::max(1, int(m_chart->plotArea().width()));
}

QRect TrendView::plotRect() const
{
    // Goes from chart to scene, to viewport, to this widget; mouse positions passed to timeAt must
    // be in the same coordinates.
    const QRectF inScene = m_chart->mapRectToScene(m_chart->plotArea());
    const QRect inView = m_chartView->mapFromScene(inScene).boundingRect();
    return inView.translated(m_chartView->viewport()->mapTo(this, QPoint(0, 0)));
}

QWidget *TrendView::plotViewport() const
{
    return m_chartView->viewport();
}

qint64 TrendView::timeAt(int x) const
{
    const QRect plot = plotRect();
    if (plot.width() <= 0)
        return m_fromMs;
    // Not clamped: an x beside the plot gives a time outside the range. With the plot's left at
    // 50, width 600 and a range of 60000 ms, x = 350 gives the start plus 30000 ms.
    const double f = double(x - plot.left()) / double(plot.width());
    return m_fromMs + qint64(std::llround(f * double(m_toMs - m_fromMs)));
}

void TrendView::zoomToBand(int x1, int x2)
{
    qint64 a = timeAt(std::min(x1, x2));
    qint64 b = timeAt(std::max(x1, x2));
    // A band that is too narrow widens about its middle to kMinRangeMs.
    if (b - a < kMinRangeMs) {
        const qint64 mid = (a + b) / 2;
        a = mid - kMinRangeMs / 2;
        b = a + kMinRangeMs;
    }
    applyTimeRange(a, b);
    emit navigated();
}

void TrendView::panBy(int dx)
{
    const QRect plot = plotRect();
    if (plot.width() <= 0 || dx == 0)
        return;
    // Dragging right shows earlier times: 30 pixels of a 600 pixel plot over 60000 ms shift both
    // ends back by 3000 ms. One rounded shift for both keeps the span unchanged.
    const qint64 shift = qint64(std::llround(double(dx) / plot.width() * double(m_toMs - m_fromMs)));
    applyTimeRange(m_fromMs - shift, m_toMs - shift);
    emit navigated();
}

void TrendView::zoomAbout(int x, double factor)
{
    // Written negated so that a NaN factor is refused too.
    if (!(factor > 0))
        return;
    // The time under x keeps its place on screen because both sides scale alike. For 0 to 60000
    // about 20000 with factor 0.5, the range becomes 10000 to 40000, and 20000 is still a third of
    // the way across.
    const qint64 at = timeAt(x);
    const qint64 from = at - qint64(std::llround(double(at - m_fromMs) * factor));
    qint64 to = at + qint64(std::llround(double(m_toMs - at) * factor));
    // At the shortest range the start stays as computed and only the end gives way.
    if (to - from < kMinRangeMs)
        to = from + kMinRangeMs;
    applyTimeRange(from, to);
    emit navigated();
}
