#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QGroupBox;
class QLabel;
class QTimer;
class QUrl;

// The splash: the product line, the version and the maker's link, for two
// seconds. Its timer shows the main window after 1.5 s and closes the splash
// at 2 s; a click closes it at once.
class frmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit frmSplash(QWidget *parent = nullptr);

    // Shows the main window at the 15th tick. Defaults to Module1's.
    std::function<void()> showMainHook;
    // Hands an address to the desktop; the result is not looked at.
    // Defaults to QDesktopServices::openUrl.
    std::function<void(const QUrl &)> openUrlHook;

    QTimer *Timer1;
    QGroupBox *Frame1;
    QLabel *Label1;
    QLabel *labURL;

public slots:
    void Form_Load();
    void Form_Activate();
    void Timer1_Timer();
    void Form_Click();
    void labURL_Click();
    void labURL_MouseMove();
    void Frame1_MouseMove();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUrlColour(const QColor &colour);
    static QPixmap paintBackground(QSize size);

    QPixmap m_background;
    bool m_pressed = false;
    bool m_firstTickShortened = false;
};
