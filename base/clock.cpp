/*
 * Gives the steady time from the first source that is set: the calling thread's step clock, the
 * installed source, or the system's clock.
 */
#include "base/clock.hpp"

#include <atomic>

namespace torvane::base {

namespace {
std::atomic<SteadySource> installed_source{nullptr};
thread_local StepClock* thread_clock = nullptr;
}  // namespace

SteadyInstant steady_now() {
  // With a tick of 5 ms, three counted steps read as start plus 15 ms.
  if (const StepClock* c = thread_clock) return c->start + c->tick * static_cast<std::int64_t>(c->steps);
  const SteadySource s = installed_source.load(std::memory_order_acquire);
  return s ? s() : std::chrono::steady_clock::now();
}

void set_steady_source(SteadySource source) { installed_source.store(source, std::memory_order_release); }

}  // namespace torvane::base

namespace torvane::base {

void set_thread_step_clock(StepClock* clock) { thread_clock = clock; }

void count_step() {
  if (StepClock* c = thread_clock) ++c->steps;
}

}  // namespace torvane::base
