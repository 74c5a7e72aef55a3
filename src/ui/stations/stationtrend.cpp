/*
 * Draws the readings of several stations as lines in one chart, with dotted level lines for the
 * limits. lineFor() makes a line when its station and channel get their first sample, and m_lines
 * keeps it from then on, shown or hidden. addSample() stores the point and leaves the legend
 * texts, axes and level lines as they are until refresh() works them out again; setShown(),
 * setLimits() and clear() end with that call, while whoever feeds samples has to make it.
 * m_samples runs along with the points of all lines together and decides when trim() drops old
 * ones.
 */
#include "stationtrend.h"

#include "valuecodec.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

StationTrend::StationTrend(QWidget *parent)
    : QWidget(parent), m_chart(new QChart), m_x(new QDateTimeAxis), m_y(new QValueAxis)
{
    // Made with its chart: a view made without one has a chart of its own,
    // which setChart() would let go of, not delete.
    m_view = new QChartView(m_chart, this);
    setObjectName(QStringLiteral("stationTrend"));
    // The chart takes over both axes here. A series can attach only to axes its chart already has,
    // so this has to come before lineFor() or setLimits() makes a series.
    m_chart->addAxis(m_x, Qt::AlignBottom);
    m_chart->addAxis(m_y, Qt::AlignLeft);
    m_x->setFormat(QStringLiteral("HH:mm:ss"));
    m_y->setTitleText(tr("℃"));
    m_chart->legend()->setAlignment(Qt::AlignRight);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

StationTrend::~StationTrend() = default;

QColor StationTrend::stationColor(quint8 station)
{
    // Sixteen colours told apart on a white plot; the next sixteen stations
    // take them darker.
    static const QRgb kColours[16] = {0xe6194b, 0x3cb44b, 0x4363d8, 0xf58231, 0x911eb4, 0x0099a8,
                                      0xf032e6, 0x6b8e23, 0xd4507a, 0x008080, 0x7d5ba6, 0x9a6324,
                                      0x800000, 0x808000, 0x000075, 0x808080};
    // Station 1 gives index 0 and round 0, the plain first colour. Station 17 gives index 0 and
    // round 1, the same colour at darker(140), and station 33 takes it at darker(180). The rounds
    // repeat after three, so station 49 looks like station 1.
    const int i = (station + 15) % 16;
    const int round = ((station + 15) / 16 - 1) % 3;
    return QColor(kColours[i]).darker(100 + 40 * round);
}

QString StationTrend::lineName(quint8 station, int channel)
{
    return QStringLiteral("%1/CH%2").arg(station).arg(channel + 1);
}

// Finds the line or makes it. The reference points into m_lines and holds only until the next
// insert, so use it at once and do not store it.
StationTrend::Line &StationTrend::lineFor(quint8 station, int channel)
{
    auto it = m_lines.find(key(station, channel));
    if (it != m_lines.end())
        return *it;
    Line l;
    l.station = station;
    l.channel = channel;
    l.series = new QLineSeries;
    l.series->setName(lineName(station, channel));
    QPen pen(stationColor(station));
    pen.setWidthF(1.5);
    if (channel == 1)
        pen.setStyle(Qt::DashLine);
    l.series->setPen(pen);
    // The series has to be in the chart before its axes can be attached and before the legend has
    // a marker for it. The chart owns it from here on.
    m_chart->addSeries(l.series);
    l.series->attachAxis(m_x);
    l.series->attachAxis(m_y);
    l.series->setVisible(m_shown.contains(station));
    const auto markers = m_chart->legend()->markers(l.series);
    for (QLegendMarker *m : markers)
        m->setVisible(m_shown.contains(station));
    return *m_lines.insert(key(station, channel), l);
}

QLineSeries *StationTrend::series(quint8 station, int channel) const
{
    // A line not made yet gives a default Line, so the answer is null for a station and channel
    // without samples.
    return m_lines.value(key(station, channel)).series;
}

void StationTrend::addSample(quint8 station, int channel, qint64 msSinceEpoch, double celsius)
{
    lineFor(station, channel).series->append(double(msSinceEpoch), celsius);
    ++m_samples;
    if (m_samples > kSampleLimit)
        trim();
}

void StationTrend::trim()
{
    // The fullest line gives up its oldest tenth of what is over.
    while (m_samples > kSampleLimit) {
        QLineSeries *fullest = nullptr;
        for (const Line &l : std::as_const(m_lines)) {
            if (!fullest || l.series->count() > fullest->count())
                fullest = l.series;
        }
        // Drops what is over plus a hundredth of the limit, so that trimming does not run again at
        // the next sample: at 100001 samples it takes 1 + 1000 points and leaves 99000. A line
        // with fewer points gives all it has, and the loop goes on to the next fullest. The lower
        // bound of 1 keeps the loop moving.
        const int drop = std::max(1, std::min(int(fullest->count()), (m_samples - kSampleLimit) + kSampleLimit / 100));
        fullest->removePoints(0, drop);
        m_samples -= drop;
    }
}

void StationTrend::setShown(const QSet<quint8> &stations)
{
    m_shown = stations;
    for (const Line &l : std::as_const(m_lines)) {
        const bool on = stations.contains(l.station);
        l.series->setVisible(on);
        const auto markers = m_chart->legend()->markers(l.series);
        for (QLegendMarker *m : markers)
            m->setVisible(on);
    }
    refresh();
}

void StationTrend::setLimits(const LimitTable &limits)
{
    m_limits = limits;
    for (QLineSeries *s : std::as_const(m_levels)) {
        // removeSeries() hands the series back to the caller, so it has to be deleted here.
        m_chart->removeSeries(s);
        delete s;
    }
    m_levels.clear();
    // The limits for every station: station 0 stands for "any" in the table.
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelLimits l = limits.limits(0, ch);
        // High before low, channel 1 before channel 2, unset ones left out: refresh() walks the
        // limits in the same order to find each one's series in m_levels, so change both together.
        const struct { std::optional<int> value; QString name; } levels[] = {
            {l.high, tr("CH%1 上限 %2")}, {l.low, tr("CH%1 下限 %2")}};
        for (const auto &level : levels) {
            if (!level.value)
                continue;
            auto *s = new QLineSeries;
            s->setName(level.name.arg(ch + 1).arg(tenthsText(*level.value)));
            QPen pen(ch == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200));
            pen.setStyle(Qt::DotLine);
            s->setPen(pen);
            m_chart->addSeries(s);
            s->attachAxis(m_x);
            s->attachAxis(m_y);
            m_levels << s;
        }
    }
    refresh();
}

void StationTrend::clear()
{
    for (const Line &l : std::as_const(m_lines))
        l.series->clear();
    m_samples = 0;
    refresh();
}

void StationTrend::refresh()
{
    double first = std::numeric_limits<double>::max();
    double last = std::numeric_limits<double>::lowest();
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (const Line &l : std::as_const(m_lines)) {
        const QList<QPointF> points = l.series->points();
        // A hidden or empty line goes back to its bare name and has no say in the axis ranges.
        if (points.isEmpty() || !m_shown.contains(l.station)) {
            l.series->setName(lineName(l.station, l.channel));
            continue;
        }
        double mn = points.first().y();
        double mx = mn;
        double sum = 0;
        for (const QPointF &p : points) {
            mn = std::min(mn, p.y());
            mx = std::max(mx, p.y());
            sum += p.y();
        }
        l.series->setName(tr("%1  最小 %2 最大 %3 平均 %4")
                              .arg(lineName(l.station, l.channel))
                              .arg(mn, 0, 'f', 1)
                              .arg(mx, 0, 'f', 1)
                              .arg(sum / double(points.size()), 0, 'f', 2));
        // Takes the ends of the list as the time range without searching, which relies on the
        // samples of a line being added in time order.
        first = std::min(first, points.first().x());
        last = std::max(last, points.last().x());
        low = std::min(low, mn);
        high = std::max(high, mx);
    }
    // Still crossed over when no shown line had a point; the last minute up to now stands in.
    if (first > last) {
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        first = now - 60000;
        last = now;
    }
    // A single sample spans no time at all, so the axis gets at least one second.
    if (last - first < 1000)
        last = first + 1000;
    // The level lines span the time shown, and the value axis takes them in.
    int i = 0;
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelLimits l = m_limits.limits(0, ch);
        for (const std::optional<int> &v : {l.high, l.low}) {
            if (!v)
                continue;
            // The index moves on only for a limit that is set, as setLimits() made series only for
            // those.
            QLineSeries *s = m_levels.value(i++);
            if (!s)
                continue;
            const double y = *v / 10.0;
            s->replace(QList<QPointF>{{first, y}, {last, y}});
            low = std::min(low, y);
            high = std::max(high, y);
        }
    }
    if (low > high) {
        low = 0;
        high = 50;
    }
    // Values from 20 to 60 get a margin of 2 and an axis from 18 to 62. A flat line at 25 gets the
    // least margin, 0.5, so the axis does not shrink to nothing.
    const double margin = std::max(0.5, (high - low) * 0.05);
    m_x->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first)), QDateTime::fromMSecsSinceEpoch(qint64(last)));
    m_y->setRange(low - margin, high + margin);
}

QStringList StationTrend::lineNames() const
{
    QStringList names;
    for (const Line &l : std::as_const(m_lines)) {
        if (l.series->isVisible())
            names << lineName(l.station, l.channel);
    }
    // The hash has no order of its own. This one is by text, so "10/CH1" comes before "2/CH1".
    std::sort(names.begin(), names.end());
    return names;
}

QStringList StationTrend::levelNames() const
{
    QStringList names;
    for (const QLineSeries *s : m_levels)
        names << s->name();
    return names;
}
