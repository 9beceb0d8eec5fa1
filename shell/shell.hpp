// The desktop shell: runs the page server and the main loop, shows the page in
// the window "main", answers the page's window and dialog operations, delivers
// the page's calls to the one command handler, sends events to the page, and
// ends when the window closes, on quit, SIGINT or SIGTERM with the exit event.
// In headless mode there is no window: the launch address is printed as one
// line on stdout instead, and dialogs answer queued test answers or are shown
// by the page itself over a folder listing of the shell's.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "shell/call.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_server.hpp"
#include "shell/single_instance.hpp"

typedef struct _GMainLoop GMainLoop;

namespace torvane::shell {

class Window;

struct ShellOptions {
  bool headless = false;
  // Where the page's storage is kept.
  std::filesystem::path data_folder;
  // When set, only one copy runs per user (per `instance_name`): a later
  // start hands its command line to this callback (on the main loop) and ends
  // with exit code 0, printing the running copy's address when that one is
  // headless.
  std::function<void(InstanceMessage)> on_second_instance;
  std::string instance_name = "instance";
  // The program's own command line, handed over by a later start.
  std::vector<std::string> argv;
  // Runs on the calling thread once this copy holds the single-instance
  // claim and the page server runs, before the window opens (or the headless
  // address is printed), so that no page can call before it is done. A
  // failure stops the server and is run's error; no window is shown.
  std::function<expected<void, base::Error>()> setup;
  // The window's icon: PNG files of several sizes (kept by the caller).
  std::vector<std::string_view> icons{};
};

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Set before run: the one command handler and the exit callbacks.
  void set_command_handler(CommandHandler handler);
  void on_exit(std::function<void()> callback);
  // A shell facility answering POST /shell/<name>; may be added before run.
  void add_operation(std::string name, ShellOperation operation);

  // Runs until the window closes, quit or a signal; answers the exit code.
  // With a window, on the main thread.
  expected<int, base::Error> run(const ShellOptions& options);

  // Thread-safe; events sent while nothing runs are dropped.
  expected<void, base::Error> emit(std::string_view event, std::string_view payload_json);
  void focus_main_window();
  void quit();

  // Headless only: the next queued dialog answer (POST /shell/test/dialog-answers).
  std::optional<std::string> take_dialog_answer();
  // The running server's launch address, empty before run.
  std::string launch_address() const;
  // The window while it is open, else null. On the main loop only.
  Window* main_window() const { return window_.get(); }

 private:
  mutable std::mutex mutex_;
  CommandHandler handler_;
  std::vector<std::function<void()>> on_exit_;
  std::vector<std::pair<std::string, ShellOperation>> operations_;
  std::deque<std::string> dialog_answers_;
  PageServer* server_ = nullptr;
  std::shared_ptr<MainThread> main_;  // while a window runs
  std::unique_ptr<Window> window_;    // main loop only
  GMainLoop* loop_ = nullptr;
  bool quit_asked_ = false;

  void add_headless_operations(PageServer& server);
  void add_window_operations(PageServer& server, const std::shared_ptr<MainThread>& main);
};

}  // namespace torvane::shell
