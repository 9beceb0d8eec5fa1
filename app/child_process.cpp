/*
 * Runs a program to its end and reports how it ended. The caller's thread blocks in waitpid, which
 * also reaps the child, and a non-zero exit code is a normal result; only a failed start or wait
 * is an error.
 */
#include "app/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace torvane::app {

std::string child_end_text(const ChildEnd& end) {
  return fmt::format("{}: {}", end.signalled ? "signal" : "exit code", end.code);
}

expected<ChildEnd, base::Error> run_child(std::string_view program, std::span<const std::string> args) {
  std::string file(program);
  std::vector<char*> argv;
  argv.push_back(file.data());
  // argv points into these strings, so the vector must be complete before the first pointer is
  // taken.
  std::vector<std::string> owned(args.begin(), args.end());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return unexpected(base::Error{std::generic_category().message(started)});

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal caught while waiting interrupts waitpid; the loop then waits again.
    if (errno != EINTR) return unexpected(base::Error{std::generic_category().message(errno)});
  }
  if (WIFSIGNALED(status)) return ChildEnd{true, WTERMSIG(status)};
  return ChildEnd{false, WEXITSTATUS(status)};
}

}  // namespace torvane::app
