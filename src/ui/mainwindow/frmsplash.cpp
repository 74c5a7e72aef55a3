#include "frmsplash.h"

#include "makerinfo.h"
#include "module1.h"
#include "toolkit.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cmath>

namespace {

constexpr std::chrono::milliseconds kTick{100};
constexpr qint32 kTickShowMain = 15;
constexpr qint32 kTickClose = 20;
// Timer1's own interval while its shortened first tick is due.
constexpr const char *kNormalIntervalProperty = "kt60NormalInterval";
constexpr qreal kLabelPoints = 9;

} // namespace

frmSplash::frmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("KT60"));
    // A splash is no primary window to Qt; this one is, when the user closes
    // it before the main window came: then the program must end.
    setAttribute(Qt::WA_QuitOnClose, true);
    setFixedSize(twips(0, 0, 12015, 10680).size());
    m_background = paintBackground(size());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kTick);
    // Twenty ticks make the splash's two seconds; a coarse timer's slack
    // would add up over them.
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmSplash::Timer1_Timer);

    Frame1 = new QGroupBox(tr("版权信息"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(0, 9630, 12030, 1005));
    Frame1->setFont(uiFont(kLabelPoints));
    Frame1->setAutoFillBackground(true);
    Frame1->setMouseTracking(true);
    Frame1->installEventFilter(this);

    Label1 = new QLabel(Frame1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twips(135, 270, 7260, 285));
    Label1->setFont(uiFont(kLabelPoints));

    labURL = new QLabel(QString::fromLatin1(kMakerUrl), Frame1);
    labURL->setObjectName(QStringLiteral("labURL"));
    labURL->setFont(uiFont(kLabelPoints));
    labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labURL->setCursor(Qt::PointingHandCursor);
    labURL->setMouseTracking(true);
    labURL->installEventFilter(this);
    labURL->move(twips(5190, 540, 0, 0).topLeft());
    labURL->adjustSize();

    showMainHook = [] { Module1::ShowMainForm(); };
    openUrlHook = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    Form_Load();
}

void frmSplash::Form_Load()
{
    Label1->setText(tr("KT60 温度变送模块调试软件 Corvane") + QLatin1Char(' ')
                    + QStringLiteral("V1.0"));
}

void frmSplash::Form_Activate()
{
    if (!Module1::SplashTimerOn) {
        Timer1->stop();
    } else if (!Timer1->isActive()) {
        // The splash's life is counted from the program's start: the first
        // tick comes as much sooner as the program took to put the splash up.
        const qint64 sinceStart = Module1::MsSinceProgramStart();
        const int interval = Timer1->interval();
        if (Module1::SplashTicks == 0 && !m_firstTickShortened && sinceStart > 0) {
            m_firstTickShortened = true;
            Timer1->start(int(qBound(qint64(1), qint64(interval) - sinceStart, qint64(interval))));
            Timer1->setProperty(kNormalIntervalProperty, interval);
        } else {
            Timer1->start();
        }
    }
}

void frmSplash::Timer1_Timer()
{
    const QVariant normal = Timer1->property(kNormalIntervalProperty);
    if (normal.isValid()) {
        Timer1->setInterval(normal.toInt());
        Timer1->setProperty(kNormalIntervalProperty, QVariant());
    }
    ++Module1::SplashTicks;
    if (Module1::SplashTicks == kTickShowMain) {
        Module1::SplashTimerOn = false;
        if (showMainHook)
            showMainHook();
    }
    if (Module1::SplashTicks == kTickClose) {
        Timer1->stop();
        Module1::SplashTicks = 0;
        close();
    }
}

void frmSplash::Form_Click()
{
    Timer1->stop();
    close();
}

void frmSplash::labURL_Click()
{
    if (openUrlHook)
        openUrlHook(QUrl(labURL->text()));
}

void frmSplash::labURL_MouseMove()
{
    setUrlColour(Qt::blue);
}

void frmSplash::Frame1_MouseMove()
{
    setUrlColour(Qt::black);
}

void frmSplash::setUrlColour(const QColor &colour)
{
    QPalette palette = labURL->palette();
    palette.setColor(QPalette::WindowText, colour);
    labURL->setPalette(palette);
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

void frmSplash::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            QRect place = rect();
            place.moveCenter(s->availableGeometry().center());
            move(place.topLeft());
        }
    }
    QWidget::showEvent(event);
    // A splash is not always given the focus by the window manager; showing
    // it counts as its first activation.
    Form_Activate();
}

bool frmSplash::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        Form_Activate();
    return QWidget::event(event);
}

void frmSplash::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void frmSplash::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (m_pressed && event->button() == Qt::LeftButton) {
        m_pressed = false;
        Form_Click();
    }
}

bool frmSplash::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == labURL) {
        switch (event->type()) {
        case QEvent::MouseMove:
            labURL_MouseMove();
            return true;
        case QEvent::MouseButtonPress:
            return true;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && labURL->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint()))
                labURL_Click();
            return true;
        default:
            break;
        }
    } else if (watched == Frame1 && event->type() == QEvent::MouseMove) {
        Frame1_MouseMove();
    }
    return QWidget::eventFilter(watched, event);
}

// Our own picture: a deep blue field with a scale, a thermometer and the
// curve of a channel settling on its value.
QPixmap frmSplash::paintBackground(QSize size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();

    QLinearGradient sky(0, 0, w, h);
    sky.setColorAt(0.0, QColor(12, 38, 92));
    sky.setColorAt(0.55, QColor(24, 98, 160));
    sky.setColorAt(1.0, QColor(90, 190, 210));
    p.fillRect(pixmap.rect(), sky);

    // Grid of the chart.
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int x = 40; x < w; x += 40)
        p.drawLine(QPointF(x, 0), QPointF(x, h));
    for (int y = 40; y < h; y += 40)
        p.drawLine(QPointF(0, y), QPointF(w, y));

    // A reading that rises and settles, with a second channel below it.
    auto curve = [&](qreal base, qreal rise, qreal phase) {
        QPainterPath path;
        for (int x = 0; x <= int(w); x += 4) {
            const qreal t = x / w;
            const qreal y = base - rise * (1 - std::exp(-5 * t))
                            + 6 * std::sin(t * 18 + phase) * std::exp(-3 * t);
            if (x == 0)
                path.moveTo(x, y);
            else
                path.lineTo(x, y);
        }
        return path;
    };
    p.setPen(QPen(QColor(255, 200, 60, 220), 4));
    p.drawPath(curve(h * 0.78, h * 0.42, 0));
    p.setPen(QPen(QColor(120, 255, 200, 180), 3));
    p.drawPath(curve(h * 0.82, h * 0.30, 1.3));

    // The thermometer.
    const QPointF bulb(w * 0.80, h * 0.70);
    const qreal r = 38;
    const QRectF tube(bulb.x() - 14, h * 0.14, 28, bulb.y() - h * 0.14);
    p.setPen(QPen(QColor(255, 255, 255, 230), 4));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawRoundedRect(tube, 14, 14);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(bulb, r, r);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(tube.x() + 7, h * 0.32, 14, bulb.y() - h * 0.32), 7, 7);
    p.setPen(QPen(QColor(255, 255, 255, 200), 2));
    for (int i = 0; i <= 10; ++i) {
        const qreal y = tube.top() + 20 + i * (tube.height() - 60) / 10;
        p.drawLine(QPointF(tube.right() + 8, y), QPointF(tube.right() + (i % 5 ? 18 : 30), y));
    }

    // The product's name in large letters.
    QFont big = uiFont(60, true);
    p.setFont(big);
    p.setPen(QColor(255, 255, 255, 235));
    p.drawText(QRectF(48, h * 0.10, w * 0.6, h * 0.18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("KT60"));
    p.setFont(uiFont(20));
    p.setPen(QColor(255, 255, 255, 210));
    p.drawText(QRectF(52, h * 0.27, w * 0.7, h * 0.08), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("PT100 / PT1000  RTD  Modbus RTU"));
    return pixmap;
}
