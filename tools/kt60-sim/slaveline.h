#pragma once

// What the program on the slave side of a pseudo-terminal has set on its line,
// read from the master. The rates are in bit/s, also for rates that have no
// B-constant (43000, 56000), which a plain termios cannot tell.
struct SlaveLine
{
    bool valid = false;  // the settings could be read
    int inputRate = 0;
    int outputRate = 0;
    bool raw = false;    // bytes pass unchanged both ways and nothing is echoed
    bool twoStopBits = false;
};

SlaveLine readSlaveLine(int masterFd);
