#include "base/clock.hpp"

#include <atomic>

namespace torvane::base {

namespace {
std::atomic<SteadySource> installed_source{nullptr};
}  // namespace

SteadyInstant steady_now() {
  const SteadySource s = installed_source.load(std::memory_order_acquire);
  return s ? s() : std::chrono::steady_clock::now();
}

void set_steady_source(SteadySource source) { installed_source.store(source, std::memory_order_release); }

}  // namespace torvane::base
