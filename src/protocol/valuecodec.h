#pragma once

#include <QString>
#include <QtGlobal>

// The value encodings of the register map: what a typed box becomes in a
// request, and what a reply's bytes become on screen. Every group is two
// uppercase hex digits.

// Reads text as a whole number in decimal: surrounding blanks, one optional
// sign, ASCII digits only. False (and outValue untouched) when the text is
// not such a number or lies outside minValue..maxValue.
bool parseWholeNumber(const QString &text, int minValue, int maxValue, int &outValue);

// Reads text as a decimal number and gives it in tenths, rounded half to even
// on the exact decimal value (so "0.15" gives 2, "0.25" gives 2, "0.05" gives
// 0). Surrounding blanks, one optional sign, digits with at most one point.
// False when the text is not such a number or the tenths do not fit a signed
// 16-bit register (-32768..32767 after rounding).
bool parseTenths(const QString &text, int &outTenths);

// The byte's group: the last two hex digits of value, so 300 gives 2C and
// -1 gives FF.
QString hexGroup(int value);

// Address group of a station address (0 gives 00, 17 gives 11, 300 gives 2C).
// Composition hands it 0 to 255 only, so that the group is the typed station.
QString addressGroup(int address);

// Index group II of a list's selection; no selection (-1) gives FF.
QString indexGroup(int index);

// HH LL of an unsigned 16-bit value, high byte first.
QString unsignedPair(int value);

// HH LL of a value in tenths as a 16-bit two's-complement number: 15 gives
// 00 0F, -5 gives FF FB.
QString signedTenthsPair(int tenths);

// The register's signed value (high byte 80 or above counts below zero),
// stored into Nums as single precision.
void byte_to_Integer(float &Nums, quint8 hi, quint8 lo);

// The register's value as a signed 16-bit integer.
int signedValue(quint8 hi, quint8 lo);

// The register's value as an unsigned 16-bit integer.
int unsignedValue(quint8 hi, quint8 lo);

// v / 10 in its shortest decimal form: 235 gives "23.5", 200 "20", -5 "-0.5".
QString tenthsText(int v);

// A temperature register: "错误" for the sensor fault marker F800, otherwise
// the tenths as text.
QString temperatureText(int v);

// The value the module reports for a faulty or missing sensor.
inline constexpr int kTemperatureFault = -2048;
