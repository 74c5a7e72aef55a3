#pragma once

#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QStringList>

class QComboBox;
class QFont;
class QPlainTextEdit;

// What the windows rely on from the widget toolkit, in one place, so that
// every list, text box and message box of the tool behaves the same way.

// Places are given in twips; 15 twips make one logical pixel. High-DPI
// scaling takes it from there.
constexpr int kTwipsPerPixel = 15;
QRect twips(int left, int top, int width, int height);
int twipsToPixels(int value);

// Selects index in list and notifies the list's selection handler as a
// user's choice does. -1 clears the selection. Any other index that is not
// one of the entries is refused and the selection stays as it was (a bare
// QComboBox would clear it). Gives whether the index was taken.
bool setListIndex(QComboBox *list, int index);

// Puts the caret at the end of the box's text so that the box shows its last
// line.
void moveCaretToEnd(QPlainTextEdit *box);

// The tool's typeface: "宋体" where the system has it, else an installed
// Chinese face, so that no text shows as empty boxes.
QString uiFontFamily();
QFont uiFont(qreal pointSize, bool bold = false);

// The title of message boxes that are given none.
QString applicationTitle();

// A message box with the given icon (Information or NoIcon) and title, and
// an OK button; an empty title stands for the application's title. The
// caller owns it.
QMessageBox *makeMessageBox(QWidget *parent, const QString &text, const QString &title,
                            QMessageBox::Icon icon);
// The same box, shown modal.
void showMessageBox(QWidget *parent, const QString &text, const QString &title,
                    QMessageBox::Icon icon);

// A modal question with one button per choice; the last choice is taken by
// Escape. Gives the index of the choice taken, -1 when none was.
int showQuestionBox(QWidget *parent, const QString &text, const QString &title,
                    const QStringList &choices);
