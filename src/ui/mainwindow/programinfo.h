#pragma once

#include <QIcon>
#include <QString>

// What the program says of itself: its version, its icon and the text of
// "关于".

// The version, as the build names it ("1.0").
QString programVersion();
// The window icon; the same picture as the desktop entry's.
QIcon programIcon();
// The version, the Qt the program was built with and runs on, and the
// maker's link, as rich text.
QString aboutText();
