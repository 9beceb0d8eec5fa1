// The one seam through which a sheet run starts its long-lived threads (the
// race's strategy threads, the search's workers): a scoped std::jthread, or
// word that the system could not start one, so the caller can run the work
// on its own thread instead. Tests replace the starter to inject failures.
#pragma once

#include <functional>
#include <optional>
#include <thread>

namespace torvane::nest {

// Starts `body` (copied into the thread) on a new thread; none when the
// thread could not be created (std::system_error is caught here).
std::optional<std::jthread> start_thread(const std::function<void()>& body);

// A replacement for the system's thread start, for tests only: it returns
// none to report a start that failed. nullptr restores the system's.
using ThreadStarter = std::optional<std::jthread> (*)(const std::function<void()>& body);
void set_thread_starter(ThreadStarter starter);

}  // namespace torvane::nest
