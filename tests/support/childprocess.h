#pragma once

#include <QByteArray>
#include <QProcess>

#include <chrono>

// What the test peers (the simulator, ser2net, the Modbus TCP bridge) share
// as child processes of a test.

// Waits until the process has written its first line on stdout, it has
// ended, or wait is over; returns what came, the line first.
QByteArray readFirstLine(QProcess &process, std::chrono::milliseconds wait);

// Ends the process this QProcess started (SIGTERM, then SIGKILL after wait)
// and no other; returns what it had left on stderr.
QByteArray endChild(QProcess &process, std::chrono::milliseconds wait);
