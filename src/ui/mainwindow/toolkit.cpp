/*
 * Helpers shared by the windows for places, list selection, fonts and message boxes. They keep no
 * state except the font family, which is chosen once and reused by uiFont(). The two functions
 * that show a box return after it has been closed.
 */
#include "toolkit.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QTextCursor>

#include <memory>

int twipsToPixels(int value)
{
    // Divided as a double so that the result is rounded and not cut off: 100 twips are 6.67 and
    // give 7 pixels.
    return qRound(value / double(kTwipsPerPixel));
}

QRect twips(int left, int top, int width, int height)
{
    // Each number is rounded by itself, so edges can shift by a pixel: left 8 and width 8 give 1
    // and 1, ending at 2, while 16 twips alone give 1.
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

bool setListIndex(QComboBox *list, int index)
{
    if (index < -1 || index >= list->count())
        return false;
    list->setCurrentIndex(index);
    return true;
}

void moveCaretToEnd(QPlainTextEdit *box)
{
    QTextCursor cursor = box->textCursor();
    cursor.movePosition(QTextCursor::End);
    // textCursor() gives a copy; moving it has no effect on the box until it is set back.
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
}

QString uiFontFamily()
{
    // Worked out at the first call, which needs the GUI application to exist, and kept for the
    // rest of the run.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        const QStringList wanted = {
            QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
            QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Source Han Serif SC"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
            QStringLiteral("AR PL UMing CN"),
        };
        // The order of the names is the order of preference: the first one installed wins.
        for (const QString &name : wanted) {
            if (installed.contains(name, Qt::CaseInsensitive))
                return name;
        }
        // Any face that writes simplified Chinese beats boxes.
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QStringLiteral("宋体") : chinese.first();
    }();
    return family;
}

QFont uiFont(qreal pointSize, bool bold)
{
    QFont font(uiFontFamily());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

QString applicationTitle()
{
    return QCoreApplication::applicationName();
}

QMessageBox *makeMessageBox(QWidget *parent, const QString &text, const QString &title,
                            QMessageBox::Icon icon)
{
    return new QMessageBox(icon, title.isEmpty() ? applicationTitle() : title, text,
                           QMessageBox::Ok, parent);
}

void showMessageBox(QWidget *parent, const QString &text, const QString &title,
                    QMessageBox::Icon icon)
{
    // The pointer deletes the box on return, so boxes do not pile up under a long-lived parent.
    const std::unique_ptr<QMessageBox> box(makeMessageBox(parent, text, title, icon));
    box->exec();
}

int showQuestionBox(QWidget *parent, const QString &text, const QString &title,
                    const QStringList &choices)
{
    QMessageBox box(QMessageBox::Question, title.isEmpty() ? applicationTitle() : title, text,
                    QMessageBox::NoButton, parent);
    // Kept in the order of choices, so that a button's position is the index to return.
    QList<QPushButton *> buttons;
    for (const QString &choice : choices)
        buttons << box.addButton(choice, QMessageBox::ActionRole);
    if (!buttons.isEmpty()) {
        box.setDefaultButton(buttons.first());
        box.setEscapeButton(buttons.last());
    }
    box.exec();
    // With no clicked button the cast gives null, which is not in the list, and indexOf() answers
    // -1.
    return int(buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton())));
}
