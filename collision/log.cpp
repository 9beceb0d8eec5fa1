/*
 * Holds one level and one receiver for the whole process in atomics, so threads can change and
 * test them without a lock.
 */
#include "collision/log.hpp"

#include <atomic>

namespace torvane::collision {
namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Off)};
std::atomic<LogReceiver*> g_receiver{nullptr};
}  // namespace

void set_log_level(LogLevel level) { g_level.store(static_cast<int>(level), std::memory_order_relaxed); }

LogLevel log_level() { return static_cast<LogLevel>(g_level.load(std::memory_order_relaxed)); }

void set_log_receiver(LogReceiver* receiver) { g_receiver.store(receiver, std::memory_order_release); }

bool log_enabled(LogLevel level, std::string_view target) {
  // Off is refused by name: as 0 it would pass the comparison at every level.
  if (level == LogLevel::Off || static_cast<int>(level) > g_level.load(std::memory_order_relaxed)) return false;
  LogReceiver* r = g_receiver.load(std::memory_order_acquire);
  return r != nullptr && r->admits(level, target);
}

void log_write(LogLevel level, std::string_view target, std::string_view message) {
  // Loaded again, because the receiver may have been detached since log_enabled.
  if (LogReceiver* r = g_receiver.load(std::memory_order_acquire)) r->write(level, target, message);
}

}  // namespace torvane::collision
