/*
 * Runs another program and waits for it to end. run_child leaves the child's stdout and stderr as
 * they are, while run_child_collecting_errors reads its stderr through a pipe. Both start it with
 * spawn_child and must then reach wait_child, which collects the ended process so that no zombie
 * stays behind.
 */
#include "app/services/child_process.hpp"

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

// Gives "exit code: 3" after a normal end and "signal: 9" after a kill.
std::string child_end_text(const ChildEnd& end) {
  return fmt::format("{}: {}", end.signalled ? "signal" : "exit code", end.code);
}

namespace {

// Spawns the program with stdin from /dev/null; with `error_pipe`, stdout goes
// to /dev/null and stderr to the pipe's write end, which is closed here.
expected<pid_t, base::Error> spawn_child(std::string_view program, std::span<const std::string> args,
                                         const int* error_pipe) {
  std::string file(program);
  std::vector<char*> argv;
  argv.push_back(file.data());
  // argv points into these strings, so they must stay alive and unchanged until the spawn has
  // returned.
  std::vector<std::string> owned(args.begin(), args.end());
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (error_pipe) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, error_pipe[0]);
    posix_spawn_file_actions_addclose(&actions, error_pipe[1]);
  }
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Closed on failure too, so the caller has only the read end left. If it stayed open here, the
  // reading loop would never see the end of the output.
  if (error_pipe) close(error_pipe[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (started != 0) return unexpected(base::Error{std::generic_category().message(started)});
  return pid;
}

expected<ChildEnd, base::Error> wait_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal that interrupts the wait just starts it again.
    if (errno != EINTR) return unexpected(base::Error{std::generic_category().message(errno)});
  }
  if (WIFSIGNALED(status)) return ChildEnd{true, WTERMSIG(status)};
  return ChildEnd{false, WEXITSTATUS(status)};
}

}  // namespace

expected<ChildEnd, base::Error> run_child(std::string_view program, std::span<const std::string> args) {
  auto pid = spawn_child(program, args, nullptr);
  if (!pid) return unexpected(pid.error());
  return wait_child(*pid);
}

expected<ChildRun, base::Error> run_child_collecting_errors(std::string_view program,
                                                            std::span<const std::string> args) {
  int fds[2];
  // Close-on-exec keeps the pipe out of children started meanwhile by other threads.
  if (pipe2(fds, O_CLOEXEC) != 0) return unexpected(base::Error{std::generic_category().message(errno)});
  auto pid = spawn_child(program, args, fds);
  if (!pid) {
    close(fds[0]);
    return unexpected(pid.error());
  }
  std::string output;
  char buffer[4096];
  // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
  // waiting first could hang both sides.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  auto end = wait_child(*pid);
  if (!end) return unexpected(end.error());
  return ChildRun{*end, std::move(output)};
}

}  // namespace torvane::app
