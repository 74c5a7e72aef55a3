#pragma once

#include <QtGlobal>

#include <functional>

// The millisecond tick: a 32-bit counter that wraps. Two ticks are compared by
// their difference modulo 2^32.
using TickSource = std::function<quint32()>;

// Milliseconds from a monotonic clock, truncated to 32 bits.
quint32 systemTick();
