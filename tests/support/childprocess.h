#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>

// What the test peers (the simulator, ser2net, the Modbus TCP bridge) share
// as child processes of a test.

// Waits until the process has written its first line on stdout, it has
// ended, or wait is over; returns what came, the line first.
QByteArray readFirstLine(QProcess &process, std::chrono::milliseconds wait);

// Ends the process this QProcess started (SIGTERM, then SIGKILL after wait)
// and no other; returns what it had left on stderr.
QByteArray endChild(QProcess &process, std::chrono::milliseconds wait);

// A port of 127.0.0.1 free at the time of asking (0 when none is).
quint16 freeLoopbackPort();

// Starts a server with startOn(port): on known when it is not 0 (a server
// started again), else on a free port, tried again on another when a program
// took the port between the look and the server's bind.
bool startOnFreeLoopbackPort(quint16 known, const std::function<bool(quint16)> &startOn);

// A server program the system installs under sbin: name from /usr/sbin or
// /usr/local/sbin, else from PATH; empty when it is nowhere.
QString findServerProgram(const QString &name);
