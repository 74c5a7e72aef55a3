/*
 * Shows a time range of the sample store as curves, figures and markers, and decides when to
 * redraw them. The timers, the buttons, the user's navigation and showing the window lead to
 * refresh(), which works from one from/to pair so that the figures describe the curves beside
 * them. While m_live is set, refresh() first moves that pair to the clock; otherwise it takes the
 * range the user left in the view. New data go through dataChanged(), which spaces the redraws
 * out.
 */
#include "trendwindow.h"

#include "trendview.h"
#include "valuecodec.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Room above and below the lines, and the least height of the value axis.
constexpr double kValueMargin = 0.1;
constexpr double kMinValueRange = 1.0;

QString degrees(double v, int decimals)
{
    return qIsNaN(v) ? QStringLiteral("—") : QString::number(v, 'f', decimals);
}

} // namespace

const QVector<qint64> &TrendWindow::spans()
{
    // The entries pair by index with the texts put into m_span by the constructor: index 1 is
    // 300000 ms and "5 分钟". Both lists must change together, and so must kDefaultSpan if the order
    // does.
    static const QVector<qint64> spans = {60000, 300000, 900000, 3600000, 21600000, 86400000, 0};
    return spans;
}

TrendWindow::TrendWindow(const TrendData *data, std::function<qint64()> clock, QWidget *parent)
    : QWidget(parent, Qt::Window), m_data(data), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("frmTrend"));
    setWindowTitle(tr("趋势图"));
    resize(900, 560);

    m_span = new QComboBox;
    m_span->setObjectName(QStringLiteral("cboSpan"));
    m_span->addItems({tr("1 分钟"), tr("5 分钟"), tr("15 分钟"), tr("1 小时"), tr("6 小时"), tr("24 小时"),
                      tr("全部")});
    // Set before the signal is connected below: the handler calls goLive(), which draws into
    // m_view, and that does not exist yet.
    m_span->setCurrentIndex(kDefaultSpan);
    m_liveButton = new QPushButton(tr("回到实时"));
    m_liveButton->setObjectName(QStringLiteral("cmdLive"));
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("lblTrendState"));
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("跨度:")));
    top->addWidget(m_span);
    top->addWidget(m_liveButton);
    top->addWidget(m_state, 1);

    auto *values = new QGridLayout;
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 2.4);
    big.setBold(true);
    for (int ch = 0; ch < TrendData::kChannels; ++ch) {
        auto *name = new QLabel(QStringLiteral("CH%1").arg(ch + 1));
        QPalette palette = name->palette();
        palette.setColor(QPalette::WindowText, TrendView::channelColor(ch));
        name->setPalette(palette);
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        m_value[ch] = new QLabel(QStringLiteral("—"));
        m_value[ch]->setObjectName(QStringLiteral("lblValue%1").arg(ch + 1));
        m_value[ch]->setFont(big);
        m_value[ch]->setPalette(palette);
        // Measured after the large font is set, so that the columns do not shift as signs and
        // digits come and go.
        m_value[ch]->setMinimumWidth(m_value[ch]->fontMetrics().horizontalAdvance(QStringLiteral("-200.0 ℃")));
        m_stats[ch] = new QLabel;
        m_stats[ch]->setObjectName(QStringLiteral("lblStats%1").arg(ch + 1));
        values->addWidget(name, 0, ch * 2);
        values->addWidget(m_value[ch], 1, ch * 2);
        values->addWidget(m_stats[ch], 2, ch * 2);
        values->setColumnStretch(ch * 2 + 1, 1);
    }

    m_view = new TrendView;
    m_view->setObjectName(QStringLiteral("trendView"));

    m_link = new QLabel;
    m_link->setObjectName(QStringLiteral("lblTrendLink"));
    m_resetButton = new QPushButton(tr("重置统计"));
    m_resetButton->setObjectName(QStringLiteral("cmdTrendResetStats"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_link, 1);
    bottom->addWidget(m_resetButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(values);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    m_redrawTimer.setSingleShot(true);
    connect(&m_redrawTimer, &QTimer::timeout, this, &TrendWindow::refresh);
    m_scrollTimer.setInterval(kLiveScroll);
    connect(&m_scrollTimer, &QTimer::timeout, this, &TrendWindow::refresh);
    connect(m_span, &QComboBox::currentIndexChanged, this, [this] {
        // A new span is a new look at the present.
        goLive();
    });
    connect(m_liveButton, &QPushButton::clicked, this, &TrendWindow::goLive);
    connect(m_resetButton, &QPushButton::clicked, this, &TrendWindow::resetStatisticsRequested);
    connect(m_view, &TrendView::navigated, this, &TrendWindow::userNavigated);
    connect(m_view, &TrendView::plotResized, this, &TrendWindow::dataChanged);
    updateLiveControls();
}

void TrendWindow::setSpanIndex(int index)
{
    if (index >= 0 && index < m_span->count())
        m_span->setCurrentIndex(index);
}

int TrendWindow::spanIndex() const
{
    return m_span->currentIndex();
}

void TrendWindow::goLive()
{
    m_live = true;
    updateLiveControls();
    refresh();
}

void TrendWindow::userNavigated()
{
    m_live = false;
    updateLiveControls();
    refresh();
}

void TrendWindow::updateLiveControls()
{
    m_liveButton->setEnabled(!m_live);
    m_state->setText(m_live ? tr("实时") : tr("已暂停 (缩放或平移中)"));
    if (m_live && isVisible())
        m_scrollTimer.start();
    else
        m_scrollTimer.stop();
}

void TrendWindow::dataChanged()
{
    // A hidden window needs no redraw, since showEvent() does one. A pending redraw will pick up
    // the later samples too; restarting its timer would put it off again with every poll.
    if (!isVisible() || m_redrawTimer.isActive())
        return;
    // Before the first redraw the gap counts as elapsed. With 50 ms since the last one the timer
    // waits 150 ms; with 500 ms the difference is negative and is held at 0.
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kMinRedraw.count();
    m_redrawTimer.start(std::chrono::milliseconds(std::max<qint64>(0, kMinRedraw.count() - since)));
}

void TrendWindow::refresh()
{
    // This redraw covers whatever a pending one was for, and the gap to the next is measured from
    // here.
    m_redrawTimer.stop();
    m_sinceRedraw.start();
    ++m_redraws;

    qint64 from = m_view->fromMs();
    qint64 to = m_view->toMs();
    if (m_live) {
        to = m_clock ? m_clock() : m_data->lastTimeMs();
        const qint64 span = spans().value(spanIndex());
        // A span of 300000 starts five minutes before to. For span 0 the range starts at the first
        // sample, but at least 1000 ms before to, so that a single fresh sample does not give an
        // empty range.
        if (span > 0)
            from = to - span;
        else
            from = m_data->isEmpty() ? to - spans().first() : std::min(m_data->firstTimeMs(), to - 1000);
        m_view->setTimeRange(from, to);
    }

    double low = qInf();
    double high = -qInf();
    for (int ch = 0; ch < TrendData::kChannels; ++ch) {
        m_shown[ch] = m_data->stats(ch, from, to);
        const TrendData::SpanStats &s = m_shown[ch];
        if (s.values > 0) {
            low = std::min(low, s.min);
            high = std::max(high, s.max);
        }
        m_stats[ch]->setText(statsText(ch));
        m_value[ch]->setText(valueText(ch));
    }
    // Still inverted infinities: neither channel has a value in the range, and the arithmetic
    // below needs finite numbers.
    if (low > high) {
        low = 0;
        high = kMinValueRange;
    }
    // Readings from 20.0 to 20.4 are widened to a range of 1 about 20.2, giving 19.6 to 20.8 with
    // the margins and 19 to 21 after rounding outward to whole degrees.
    const double range = std::max(high - low, kMinValueRange);
    const double mid = (low + high) / 2;
    m_view->setValueRange(std::floor(mid - range * (0.5 + kValueMargin)),
                          std::ceil(mid + range * (0.5 + kValueMargin)));
    // The curves are computed for the view's own range, which the value axis
    // has not changed.
    const int columns = m_view->columns();
    for (int ch = 0; ch < TrendData::kChannels; ++ch)
        m_view->setCurve(ch, m_data->curve(ch, from, to, columns));
    m_view->setMarkers(m_data->markers(from, to));
    if (m_linkSummary)
        m_link->setText(m_linkSummary());
}

QString TrendWindow::valueText(int ch) const
{
    if (m_data->isEmpty())
        return QStringLiteral("—");
    // The newest sample of the store, whatever range is visible: while the view is paused the
    // large figures still follow the polls.
    const TrendData::Sample &s = m_data->last();
    switch (s.state[ch]) {
    case ChannelReading::State::Value:
        return tenthsText(s.tenths[ch]) + QStringLiteral(" ℃");
    case ChannelReading::State::Fault:
        return temperatureText(kTemperatureFault);
    case ChannelReading::State::Missing:
        break;
    }
    return QStringLiteral("—");
}

QString TrendWindow::statsText(int ch) const
{
    const TrendData::SpanStats &s = m_shown[ch];
    return tr("最小 %1  最大 %2  平均 %3  标准差 %4  (%5 个读数, %6 个间断)")
        .arg(degrees(s.min, 1), degrees(s.max, 1), degrees(s.mean, 2), degrees(s.stddev, 2))
        .arg(s.values)
        .arg(s.gaps);
}

void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateLiveControls();
    refresh();
}

void TrendWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_scrollTimer.stop();
    m_redrawTimer.stop();
}

void TrendWindow::closeEvent(QCloseEvent *event)
{
    // Sent before the base class handles the close, while the window still has the geometry a
    // receiver may want to save.
    emit closed();
    QWidget::closeEvent(event);
}
