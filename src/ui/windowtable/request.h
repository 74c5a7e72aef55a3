#pragma once

#include "registermap.h"

#include <QString>

#include <functional>

// Composition of request texts from the rows of the register map and the
// window's current inputs. The result is the hex text without CRC, address
// group first, ready for CompleteRequest.

// How the composer reads the window's inputs by name.
struct InputSource
{
    std::function<QString(const QString &source)> text; // a box's text
    std::function<int(const QString &source)> index;    // a list's selected index, -1 for none
};

struct Composition
{
    bool ok = false;
    QString request; // "01 03 00 21 00 01" when ok
    QString source;  // when not ok: the box or list whose input was refused
    QString message; // when not ok: what the window tells the user
};

// Address group and the row's text.
Composition composeRead(const ReadOperation &row, const InputSource &input);

// Address group and the row's text with its value groups filled in. A row
// that needs a selection and has none is refused too, with "请先选择", so
// that no placeholder index reaches the module.
Composition composeWrite(const WriteOperation &row, const InputSource &input);

// Either kind of row by its button; an unknown button is refused with an
// empty message.
Composition composeRequest(const QString &button, const InputSource &input);

// True when the row needs a selection and its list has none: the window asks
// for one ("请先选择") instead of sending.
bool lacksSelection(const WriteOperation &row, const InputSource &input);

// The message for a refused box, naming what it holds and what it accepts:
// "通道1偏移值无效, 设置范围为(-3276.8~3276.7)".
QString refusalMessage(const QString &source);

// The box text of the window's selection request, "请先选择" and a line break.
QString selectFirstMessage();
