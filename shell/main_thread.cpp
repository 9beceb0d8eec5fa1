#include "shell/main_thread.hpp"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

namespace torvane::shell {

namespace {

std::string closed_failure() { return nlohmann::json("The window is closed.").dump(); }

}  // namespace

struct MainThread::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;  // written on the main thread only, read anywhere under the mutex
};

namespace {

struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<MainAnswer> answer;
};

struct Task {
  std::shared_ptr<MainThread::State> state;
  std::function<void()> run;
};

gboolean run_task(gpointer data) {
  auto* task = static_cast<Task*>(data);
  bool closed;
  {
    std::lock_guard lock(task->state->mutex);
    closed = task->state->closed;
  }
  if (!closed) task->run();
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

MainThread::MainThread() : state_(std::make_shared<State>()) {}

void MainThread::post(std::function<void()> task) const {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
  }
  // Always through a source: g_main_context_invoke would run the task right
  // here when no thread holds the context at this instant.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task{state_, std::move(task)}, free_task);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

MainAnswer MainThread::call(std::function<void(MainReply)> task) const {
  auto pending = std::make_shared<Pending>();
  auto state = state_;
  MainReply reply = [pending, state](MainAnswer answer) {
    {
      std::lock_guard lock(pending->mutex);
      if (pending->answer) return;
      pending->answer = std::move(answer);
    }
    // The waiter sleeps on the shared state's signal as well as its own.
    std::lock_guard lock(state->mutex);
    state->changed.notify_all();
  };
  post([task = std::move(task), reply] { task(reply); });

  std::unique_lock lock(state_->mutex);
  for (;;) {
    {
      std::lock_guard answered(pending->mutex);
      if (pending->answer) return std::move(*pending->answer);
    }
    if (state_->closed) return unexpected(closed_failure());
    state_->changed.wait(lock);
  }
}

void MainThread::close() const {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

}  // namespace torvane::shell
