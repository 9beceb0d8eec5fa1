#include "app/services/runtime.hpp"

#include "base/parallel.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace torvane::app {

namespace {

// A blocking thread that found no work for this long ends.
constexpr auto blocking_idle_time = std::chrono::seconds(30);

}  // namespace

std::string failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) return "the work was dropped before it ended";
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the work failed with an unknown error";
  }
}

Runtime::Runtime(std::size_t command_workers)
    : worker_count_(command_workers ? command_workers
                                    : std::max<std::size_t>(4, base::usable_cpus())) {}

Runtime::~Runtime() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (auto& w : workers_) w.request_stop();
  ready_.notify_all();
  workers_.clear();  // joins; running tasks finish, queued ones are dropped
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(tasks_);
  }
  dropped.clear();

  std::unique_lock lock(blocking_mutex_);
  blocking_stop_ = true;
  blocking_ready_.notify_all();
  blocking_done_.wait(lock, [this] { return blocking_threads_ == 0; });
}

void Runtime::start_workers() {
  started_ = true;
  for (std::size_t i = 0; i < worker_count_; ++i) {
    try {
      workers_.emplace_back([this](std::stop_token stop) { command_loop(stop); });
    } catch (const std::system_error&) {
      break;  // fewer workers; none at all runs tasks on the caller
    }
  }
}

void Runtime::spawn(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!started_ && !stopping_) start_workers();
    if (!workers_.empty() && !stopping_) {
      tasks_.push_back(std::move(task));
      ready_.notify_one();
      return;
    }
  }
  try {
    task();
  } catch (...) {
  }
}

void Runtime::command_loop(std::stop_token stop) {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      if (!ready_.wait(lock, stop, [this] { return !tasks_.empty(); })) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task answers its own call; an escaped exception must not end the worker.
    }
  }
}

void Runtime::run_blocking(Task task) {
  {
    std::lock_guard lock(blocking_mutex_);
    blocking_tasks_.push_back(std::move(task));
    if (blocking_idle_ >= blocking_tasks_.size()) {
      blocking_ready_.notify_one();
      return;
    }
    try {
      std::thread([this] { blocking_loop(); }).detach();
      ++blocking_threads_;
      return;
    } catch (const std::system_error&) {
      task = std::move(blocking_tasks_.back());
      blocking_tasks_.pop_back();
    }
  }
  task();  // no thread: the caller does the work
}

void Runtime::blocking_loop() {
  std::unique_lock lock(blocking_mutex_);
  for (;;) {
    ++blocking_idle_;
    blocking_ready_.wait_for(lock, blocking_idle_time,
                             [this] { return !blocking_tasks_.empty() || blocking_stop_; });
    --blocking_idle_;
    if (blocking_tasks_.empty()) break;  // idle too long, or the runtime ends
    Task task = std::move(blocking_tasks_.front());
    blocking_tasks_.pop_front();
    lock.unlock();
    task();  // a packaged task: it keeps its own exception
    lock.lock();
  }
  --blocking_threads_;
  blocking_done_.notify_all();
}

}  // namespace torvane::app
