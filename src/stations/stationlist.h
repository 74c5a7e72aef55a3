#pragma once

#include <QString>
#include <QVector>

// A list of stations as the user types it: addresses and ranges separated by
// commas ("1-5,9,17"), spaces allowed around each. The addresses keep the
// order typed, each once. Address 0 is refused: every module answers it, so
// no reply could be credited to one station.
namespace StationList {

constexpr int kFirst = 1;
constexpr int kLast = 247;

// False with why (in English, for the command line; the window says its own
// words) when the text is no list of stations.
bool parse(const QString &text, QVector<quint8> &out, QString *why = nullptr);
// The list in its shortest typed form: runs of three or more become ranges.
QString text(const QVector<quint8> &stations);

} // namespace StationList
