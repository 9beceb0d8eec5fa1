// The shell's test program: serves the carried page with a few test commands
// (echo, fail, progress, calls) so that a browser can drive the page server end
// to end, or shows it in the window. The real program, with every command, is
// built in app/.
//   shell_headless --headless    (no window: prints the launch address)
//   shell_headless               (the window "main")
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace {

using torvane::shell::Call;

std::filesystem::path data_folder() {
  if (const char* dir = std::getenv("TORVANE_DATA_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "com.marrowfield.torvane";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/com.marrowfield.torvane";
}

std::atomic<int> echo_calls{0};

bool test_commands(Call call) {
  if (call.name == "echo") {
    ++echo_calls;
    call.responder.resolve(call.args_text);
    return true;
  }
  if (call.name == "fail") {
    call.responder.reject(R"({"kind":"busy","message":"Arrange is already running."})");
    return true;
  }
  if (call.name == "calls") {
    call.responder.resolve(nlohmann::json{{"echo", echo_calls.load()}}.dump());
    return true;
  }
  if (call.name == "progress") {
    // Answered from another thread, as the app's runtime does.
    std::thread([call = std::move(call)] {
      auto args = nlohmann::json::parse(call.args_text, nullptr, false);
      int count = args.value("count", 0);
      auto channel = call.channel(args.value("on_progress", std::uint64_t{0}));
      for (int i = 1; i <= count; ++i) (void)channel.send(nlohmann::json{{"step", i}}.dump());
      call.responder.resolve(nlohmann::json{{"sent", count}}.dump());
    }).detach();
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  torvane::shell::ShellOptions options;
  options.argv.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--headless") == 0) options.headless = true;
  options.data_folder = data_folder();

  torvane::shell::Shell shell;
  shell.set_command_handler(test_commands);
  if (!std::getenv("TORVANE_DATA_DIR")) {
    options.on_second_instance = [&shell](torvane::shell::InstanceMessage) {
      shell.focus_main_window();
      (void)shell.emit("open-files", "null");
    };
  }
  auto code = shell.run(options);
  if (!code) {
    std::fprintf(stderr, "Torvane could not start: %s\n", code.error().message.c_str());
    return 1;
  }
  return *code;
}
