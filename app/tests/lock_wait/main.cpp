// The program with one more command pair, for the check that a `lock` waiting
// for the state's lock leaves the window's main loop free: `hold_state_lock`
// takes the lock and keeps it until `release_state_lock`. The launch address
// is printed on stdout once the page server runs, also with the window.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/dispatch.hpp"
#include "app/run_app.hpp"
#include "app/wrapper.hpp"

namespace {

using namespace torvane;

std::mutex release_mutex;
std::condition_variable released_cv;
bool released = false;

std::nullptr_t hold_state_lock(app::AppState& state) {
  auto inner = app::lock_inner(state);
  // The check waits for this line before it calls `lock`: a task that starts
  // late on a busy machine must not let `lock` in first.
  std::printf("held\n");
  std::fflush(stdout);
  std::unique_lock lock(release_mutex);
  released_cv.wait(lock, [] { return released; });
  return nullptr;
}

std::nullptr_t release_state_lock() {
  {
    std::lock_guard lock(release_mutex);
    released = true;
  }
  released_cv.notify_all();
  return nullptr;
}

constexpr std::array<app::CommandRow, 2> lock_rows = {
    app::command_row<&hold_state_lock, app::GivenState>("hold_state_lock", app::Runs::task),
    app::command_row<&release_state_lock>("release_state_lock", app::Runs::handler),
};

}  // namespace

int main(int argc, char** argv) {
  app::RunHooks hooks;
  hooks.wrap_handler = [](app::AppContext& context, shell::CommandHandler inner) -> shell::CommandHandler {
    return [&context, inner = std::move(inner)](shell::Call call) {
      if (app::find_command(lock_rows, call.name)) return app::dispatch_call(lock_rows, context, std::move(call));
      return inner(std::move(call));
    };
  };
  hooks.on_shell = [](shell::Shell& shell) {
    std::thread([&shell] {
      std::string address;
      while ((address = shell.launch_address()).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::printf("%s\n", address.c_str());
      std::fflush(stdout);
    }).detach();
  };
  return app::run_app(argc, argv, hooks);
}
