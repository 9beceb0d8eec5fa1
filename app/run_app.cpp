#include "app/run_app.hpp"

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "app/services/folders.hpp"
#include "app/services/log.hpp"
#include "app/services/startup.hpp"
#include "app/services/update.hpp"
#include "shell/shell.hpp"

namespace torvane::app {

namespace {

// The shell port of the program: the window and the events of the shell.
class ShellPortOverShell final : public ShellPort {
 public:
  explicit ShellPortOverShell(shell::Shell& shell) : shell_(shell) {}
  void focus_main_window() override { shell_.focus_main_window(); }
  expected<void, base::Error> emit(std::string_view event, std::string_view payload_json) override {
    return shell_.emit(event, payload_json);
  }
  // The quit waits a moment on the main loop, so that the install's answer
  // reaches the page before the page server goes.
  void close_to_start_again() override {
    start_again_ = true;
    g_timeout_add(
        500,
        [](gpointer shell) {
          static_cast<shell::Shell*>(shell)->quit();
          return G_SOURCE_REMOVE;
        },
        &shell_);
  }
  bool start_again() const { return start_again_; }

 private:
  shell::Shell& shell_;
  std::atomic<bool> start_again_{false};
};

int run_once(int argc, char** argv, RunHooks& hooks, bool& start_again);

}  // namespace

int run_app(int argc, char** argv, RunHooks hooks) {
  // Read now: once an update has replaced the file, this names the old one.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  bool start_again = false;
  const int code = run_once(argc, argv, hooks, start_again);
  if (!start_again || ec) return code;
  // Everything of this run has closed, the data folder's lock included.
  const std::vector<std::string> args(argv, argv + argc);
  const base::Error failed = start_again_as(program, args);
  log_error("torvane_app", failed.message);
  std::fprintf(stderr, "%s\n", failed.message.c_str());
  return code;
}

namespace {

int run_once(int argc, char** argv, RunHooks& hooks, bool& start_again) {
  shell::ShellOptions options;
  options.argv.assign(argv, argv + argc);
  options.icons = hooks.icons;
  // The command line for the start-up files: the program, then every
  // argument that is not an option of the program.
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::string_view(argv[i]) == "--headless")
      options.headless = true;
    else
      files.emplace_back(argv[i]);
  }

  const auto folders = name_app_folders();
  if (folders) options.data_folder = folders->data_dir;

  AppContext context;
  shell::Shell shell;
  ShellPortOverShell port(shell);
  context.shell = &port;

  // One copy per data folder: the default folder's is the user's one copy;
  // a later start on the same folder hands its files to the running copy.
  options.on_second_instance = [&context, &port](shell::InstanceMessage message) {
    on_second_instance(port, context.handed, message);
  };
  if (auto given = data_dir_override()) options.instance_name = shell::instance_name_for(*given);

  shell::CommandHandler handler = [&context](shell::Call call) {
    return dispatch_app_command(context, std::move(call));
  };
  if (hooks.wrap_handler) handler = hooks.wrap_handler(context, std::move(handler));
  shell.set_command_handler(std::move(handler));
  shell.on_exit([&context] { run_event_handler(context); });

  bool setup_failed = false;
  options.setup = [&]() -> expected<void, base::Error> {
    expected<void, base::Error> ready =
        folders ? setup_app(context, *folders, files) : expected<void, base::Error>(unexpected(folders.error()));
    setup_failed = !ready;
    return ready;
  };

  if (hooks.on_shell) hooks.on_shell(shell);
  auto ran = shell.run(options);
  start_again = port.start_again();
  if (ran) return *ran;
  if (setup_failed) {
    // The start-up could not finish: its own sentence, and no log line.
    std::fprintf(stderr, "%s\n", ran.error().message.c_str());
    return 1;
  }
  const std::string line = "Torvane could not start: " + ran.error().message;
  log_error("torvane_app", line);
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace

}  // namespace torvane::app
