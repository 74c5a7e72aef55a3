#pragma once

#include <chrono>

// A channel reading that moves with time: a ramp (a sawtooth that runs from
// one temperature to the other over the period, then starts again at the
// first) or a sine between two temperatures that starts at its middle,
// rising. Temperatures are in tenths of a degree, as the registers hold them.
struct SimWave
{
    enum class Form { Steady, Ramp, Sine };

    Form form = Form::Steady;
    int from = 0; // a ramp's start, a sine's low
    int to = 0;   // a ramp's end, a sine's high
    std::chrono::milliseconds period{0};

    bool isMoving() const { return form != Form::Steady && period.count() > 0; }
    // The reading t after the module started, in tenths, not yet rounded.
    double tenthsAt(std::chrono::milliseconds t) const;
};
