// The program: reads the command line, names the folders once for the shell
// and the start-up, builds the desktop shell with the one command handler,
// the hand-over of later starts, the setup step and the exit handler, and
// runs it until the window closes, quit, SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app/services/state.hpp"
#include "shell/call.hpp"
#include "shell/shell.hpp"

namespace torvane::app {

struct RunHooks {
  // Wraps the command handler (tests add a command of their own); empty
  // keeps it as it is.
  std::function<shell::CommandHandler(AppContext&, shell::CommandHandler)> wrap_handler;
  // Sees the shell before it runs (tests read its launch address).
  std::function<void(shell::Shell&)> on_shell;
  // The window's icon: PNG files of several sizes.
  std::vector<std::string_view> icons;
};

// The process's exit code: 0 after a normal end or a hand-over to the
// running copy, 1 when the program could not start (the reason on stderr).
// After an installed update it does not return: once everything of this run
// has closed, the new program file runs in its place with the same command
// line (and returns the code only when that cannot start).
int run_app(int argc, char** argv, RunHooks hooks = {});

}  // namespace torvane::app
