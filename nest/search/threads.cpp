#include "nest/search/threads.hpp"

#include <atomic>
#include <system_error>

namespace torvane::nest {

namespace {

std::atomic<ThreadStarter> installed_starter{nullptr};

}  // namespace

std::optional<std::jthread> start_thread(const std::function<void()>& body) {
  if (const ThreadStarter s = installed_starter.load()) return s(body);
  try {
    return std::jthread(body);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void set_thread_starter(ThreadStarter starter) { installed_starter.store(starter); }

}  // namespace torvane::nest
