#pragma once

#include <QtGlobal>

#include <random>

// One stream of the simulator's dice. Each fault and each wandering value
// throws its own stream, made from the seed and the stream's number, so that
// what one of them does depends only on the seed and how often it has thrown:
// a fault added to the mix, or noise bursts that come as the clock allows,
// leave the others' choices as they were. The engine and the distributions
// here are fixed by their definitions, so a seed gives the same run on every
// build.
class SimDice
{
public:
    // The streams, by what they drive.
    enum Stream : unsigned {
        kDrop = 1,
        kBadCrc,
        kLate,
        kLateBy,
        kNoiseBytes,
        kFloodBytes,
        kDrift,
        kTemperatureNoise,
    };

    // module tells apart the streams of modules on one line.
    SimDice(unsigned seed, Stream stream, unsigned module = 0);

    // True percent times in a hundred.
    bool chance(int percent);
    // Uniform from low to high, both included (low <= high).
    int between(int low, int high);
    char byte();
    // Normal with mean 0 and standard deviation 1.
    double gaussian();

private:
    std::mt19937 m_engine;
    bool m_hasSpare = false;
    double m_spare = 0;
};
