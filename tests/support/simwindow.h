#pragma once

#include "simlink.h"
#include "windowharness.h"

#include <QList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// The window over simulated modules served in this process, one on each line
// COM1, COM2, ... as KT60_PORTS maps them. Slaveaddr is set to 1.
struct SimWindow {
    explicit SimWindow(const SimEngine::Config &config = {}, const SimLink::Options &options = {});
    explicit SimWindow(const QList<SimEngine::Config> &modules, const SimLink::Options &options = {});
    ~SimWindow();
    SimWindow(const SimWindow &) = delete;
    SimWindow &operator=(const SimWindow &) = delete;

    // Opens COMport at rate in the port panel.
    bool open(int rate = 9600, int port = 1) { return harness && harness->open(port, rate); }
    // The line of COMport.
    SimLink &line(int port = 1) { return *links.at(size_t(port - 1)); }
    // What a read of r on the module of COMport gives now.
    quint16 reg(quint16 r, int port = 1);

    QTemporaryDir dir;
    std::vector<std::unique_ptr<SimLink>> links;
    std::unique_ptr<WindowHarness> harness;
};

// A module set up so that every value differs from the window's start and
// from its neighbours; channel readings include the offsets: channel 1 reads
// 24.7, channel 2 19.1, offsets 1.2 and -0.7, board 31.2, id 3A7C (14972),
// station 1 at 9600 with even parity and 2.0 stop bits, types PT1000 and PT100.
SimEngine::Config distinctModule();
