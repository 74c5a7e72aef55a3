#pragma once

#include <QString>

// A pseudo-terminal for a program to open like a serial port, reached through
// an optional symlink.

// Opens a non-blocking master and, when linkPath is not empty, points a
// symlink there at its slave. An existing symlink into /dev/pts (one left by
// an earlier run) is replaced; any other file is refused. False, with the
// reason in *error and nothing left open, when either fails.
bool openLinkedPty(const QString &linkPath, int &master, QString &slavePath, QString *error);

// Removes the symlink if it still points at slavePath: another run may have
// taken the name over since, and its link stays.
void removePtyLink(const QString &linkPath, const QString &slavePath);
