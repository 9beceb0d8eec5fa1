// The monotonic clock that deadlines are read from, behind one small seam:
// steady_now() reads std::chrono::steady_clock unless a test has installed a
// replacement source, so deadline logic can be tested without waiting.
#pragma once

#include <chrono>
#include <cstdint>

namespace torvane::base {

using SteadyInstant = std::chrono::steady_clock::time_point;
using SteadySource = SteadyInstant (*)();

// The current instant of the installed source, the steady clock by default.
SteadyInstant steady_now();

// Installs a replacement source for every thread (nullptr: the steady clock
// again). For tests only; the program never calls it.
void set_steady_source(SteadySource source);

// A clock of work done instead of time passed, for runs that are measured in
// steps so that they give the same result however busy the machine is: on a
// thread that has one installed, steady_now() reads start + steps × tick, and
// count_step() moves it on by one tick.
struct StepClock {
  SteadyInstant start{};
  std::chrono::nanoseconds tick{0};
  std::uint64_t steps = 0;
};

// Installs `clock` for the calling thread only (nullptr: the installed
// source again); the caller keeps it alive while it is installed.
void set_thread_step_clock(StepClock* clock);

// One step on the calling thread's step clock; nothing without one.
void count_step();

// Installs a step clock for the scope of the object.
class ThreadStepClock {
 public:
  ThreadStepClock(SteadyInstant start, std::chrono::nanoseconds tick) : clock_{start, tick, 0} {
    set_thread_step_clock(&clock_);
  }
  ~ThreadStepClock() { set_thread_step_clock(nullptr); }
  ThreadStepClock(const ThreadStepClock&) = delete;
  ThreadStepClock& operator=(const ThreadStepClock&) = delete;

 private:
  StepClock clock_;
};

}  // namespace torvane::base
