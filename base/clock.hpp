// The monotonic clock that deadlines are read from, behind one small seam:
// steady_now() reads std::chrono::steady_clock unless a test has installed a
// replacement source, so deadline logic can be tested without waiting.
#pragma once

#include <chrono>

namespace torvane::base {

using SteadyInstant = std::chrono::steady_clock::time_point;
using SteadySource = SteadyInstant (*)();

// The current instant of the installed source, the steady clock by default.
SteadyInstant steady_now();

// Installs a replacement source for every thread (nullptr: the steady clock
// again). For tests only; the program never calls it.
void set_steady_source(SteadySource source);

}  // namespace torvane::base
