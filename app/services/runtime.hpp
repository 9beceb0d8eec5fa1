// Where command bodies run: a fixed pool of command workers for detached
// tasks (bodies may hold the state's lock or wait on a drive for seconds),
// and a blocking pool that grows on demand for the long work a task waits
// for. Work that throws or is dropped reaches its waiter as a failure text;
// when no thread can be created the work runs on the calling thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace torvane::app {

using Task = std::move_only_function<void()>;

// The text a waiter gets for work that ended with an exception.
std::string failure_text(std::exception_ptr error);

// The end of one piece of blocking work.
template <class T>
class BlockingResult {
 public:
  explicit BlockingResult(std::future<T> future) : future_(std::move(future)) {}
  // Waits for the work: its value, or why it has none.
  expected<T, std::string> wait() {
    try {
      if constexpr (std::is_void_v<T>) {
        future_.get();
        return {};
      } else {
        return future_.get();
      }
    } catch (...) {
      return unexpected(failure_text(std::current_exception()));
    }
  }

 private:
  std::future<T> future_;
};

class Runtime {
 public:
  // The command workers: max(4, the CPUs the process may use) unless given.
  explicit Runtime(std::size_t command_workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs the task on a command worker; nobody waits for it. The workers start
  // with the first task.
  void spawn(Task task);

  // Runs the work on the blocking pool; the result is awaited by the caller.
  template <class F>
  auto spawn_blocking(F work) -> BlockingResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    auto job = std::make_shared<std::packaged_task<T()>>(std::move(work));
    BlockingResult<T> result(job->get_future());
    run_blocking([job] { (*job)(); });
    return result;
  }

  std::size_t command_workers() const { return worker_count_; }

 private:
  void start_workers();
  void command_loop(std::stop_token stop);
  void run_blocking(Task task);
  void blocking_loop();

  std::size_t worker_count_;
  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Task> tasks_;
  std::vector<std::jthread> workers_;
  bool started_ = false;
  bool stopping_ = false;

  std::mutex blocking_mutex_;
  std::condition_variable blocking_ready_;
  std::condition_variable blocking_done_;
  std::deque<Task> blocking_tasks_;
  std::size_t blocking_idle_ = 0;
  std::size_t blocking_threads_ = 0;
  bool blocking_stop_ = false;
};

}  // namespace torvane::app
