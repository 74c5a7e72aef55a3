#pragma once

#include "trenddata.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class TrendView;

// "趋势图": both channels against wall-clock time over a span to choose, the
// last value of each in large type with its minimum, maximum, mean and
// standard deviation over the visible span, and the link statistics.
//
// Live, the view follows the clock; a zoom or pan by the user pauses it
// (the data still come in) until "回到实时". Redraws are gathered: at most
// one per kMinRedraw however fast the polls come, and one a second while
// live, so that the view scrolls between slow polls.
class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kMinRedraw{200};
    static constexpr std::chrono::milliseconds kLiveScroll{1000};

    // The spans to choose, in ms; 0 stands for all samples.
    static const QVector<qint64> &spans();
    static constexpr int kDefaultSpan = 1; // 5 minutes

    // data is not owned and must outlive the window. clock gives the time in
    // ms since the epoch on the samples' own clock.
    TrendWindow(const TrendData *data, std::function<qint64()> clock, QWidget *parent = nullptr);

    void setSpanIndex(int index);
    int spanIndex() const;
    bool isLive() const { return m_live; }
    void goLive();
    // Samples or markers came: the view is redrawn soon.
    void dataChanged();
    // The link statistics line, and the function that gives it.
    void setLinkSummary(std::function<QString()> summary) { m_linkSummary = std::move(summary); }
    // Redraws now.
    void refresh();
    qint64 redraws() const { return m_redraws; }

    TrendView *view() const { return m_view; }
    // The figures shown for a channel (0 or 1), for tests.
    QString valueText(int ch) const;
    QString statsText(int ch) const;
    TrendData::SpanStats shownStats(int ch) const { return m_shown[ch]; }

signals:
    void resetStatisticsRequested();
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void userNavigated();
    void updateLiveControls();

    const TrendData *m_data;
    std::function<qint64()> m_clock;
    std::function<QString()> m_linkSummary;
    TrendView *m_view;
    QComboBox *m_span;
    QPushButton *m_liveButton;
    QLabel *m_state;
    QLabel *m_value[TrendData::kChannels];
    QLabel *m_stats[TrendData::kChannels];
    QLabel *m_link;
    QPushButton *m_resetButton;
    bool m_live = true;
    QTimer m_redrawTimer;
    QTimer m_scrollTimer;
    QElapsedTimer m_sinceRedraw;
    qint64 m_redraws = 0;
    TrendData::SpanStats m_shown[TrendData::kChannels];
};
