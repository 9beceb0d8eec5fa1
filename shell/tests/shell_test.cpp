/*
 * Runs the shell without a window and follows it from start to end, in this process through a
 * Shell object and as a separate headless program. In-process tests put the blocking run() on a
 * second thread, poll launch_address() until it is filled, and then call quit() and join before
 * reading what the run stored. HTTP requests use the port and token cut from that address. The
 * last test reads the same kind of address from the program's standard output and ends it with
 * SIGTERM.
 */
#include "shell/shell.hpp"

#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/tests/temp_folder.hpp"

extern char** environ;

namespace torvane::shell {
namespace {

using namespace std::chrono_literals;

int port_of(const std::string& address) {
  auto colon = address.rfind(':');
  return std::stoi(address.substr(colon + 1));
}

std::string token_of(const std::string& address) { return address.substr(address.find('=') + 1); }

TEST(Shell, HeadlessRunServesUntilQuitAndFiresTheExitEvent) {
  base::testing::TempFolder data;
  Shell shell;
  bool exited = false;
  shell.on_exit([&] { exited = true; });
  shell.set_command_handler([](Call call) {
    call.responder.resolve("42");
    return true;
  });
  // Starts at 1 so that the later check for 0 shows that run() stored its own result.
  expected<int, base::Error> code = 1;
  std::thread runner([&] { code = shell.run(ShellOptions{true, data.path(), {}, {"torvane"}}); });

  std::string address;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       address.empty() && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(2ms))
    address = shell.launch_address();
  ASSERT_FALSE(address.empty());

  httplib::Client cli("127.0.0.1", port_of(address));
  httplib::Headers h{{"X-Torvane-Token", token_of(address)},
                     {"Origin", fmt::format("http://127.0.0.1:{}", port_of(address))}};
  auto r = cli.Post("/invoke/anything", h, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "42");

  auto queued = cli.Post("/shell/test/dialog-answers", h, R"(["/tmp/a.dxf", null])", "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 200);
  // Answers come out in the order queued, as JSON text: the path keeps its quotes and a queued
  // null is the text "null". An empty queue gives nullopt instead.
  EXPECT_EQ(shell.take_dialog_answer(), "\"/tmp/a.dxf\"");
  EXPECT_EQ(shell.take_dialog_answer(), "null");
  EXPECT_EQ(shell.take_dialog_answer(), std::nullopt);
  EXPECT_TRUE(shell.emit("close-requested", "null"));

  shell.quit();
  runner.join();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(exited);
  EXPECT_FALSE(shell.emit("open-files", "null"));
}

TEST(Shell, SetupRunsBeforeTheLaunchAddressExistsAndItsFailureEndsTheRun) {
  base::testing::TempFolder data;
  Shell shell;
  bool exited = false;
  shell.on_exit([&] { exited = true; });
  int setups = 0;
  std::string address_during_setup = "unset";
  ShellOptions options{true, data.path(), {}, {"torvane"}};
  options.setup = [&]() -> expected<void, base::Error> {
    ++setups;
    address_during_setup = shell.launch_address();
    return unexpected(base::Error{"No data folder."});
  };
  auto code = shell.run(options);
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().message, "No data folder.");
  EXPECT_EQ(setups, 1);
  EXPECT_EQ(address_during_setup, "");
  // A run that fails in setup does not fire the exit event, and its error comes back from run()
  // unchanged.
  EXPECT_FALSE(exited);
  EXPECT_EQ(shell.launch_address(), "");

  // A setup that succeeds lets the run go on; the address comes after it.
  options.setup = [&]() -> expected<void, base::Error> {
    ++setups;
    return {};
  };
  // The same Shell runs again after the failed start, so the setup counter goes on from 1 to 2.
  std::thread runner([&] { code = shell.run(options); });
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       shell.launch_address().empty() && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(2ms)) {
  }
  EXPECT_FALSE(shell.launch_address().empty());
  shell.quit();
  runner.join();
  ASSERT_TRUE(code);
  EXPECT_EQ(setups, 2);
  EXPECT_TRUE(exited);
}

TEST(Shell, HeadlessProgramPrintsItsAddressAndEndsOnSigterm) {
  base::testing::TempFolder data;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = TORVANE_HEADLESS, flag = "--headless";
  char* argv[] = {program.data(), flag.data(), nullptr};
  std::vector<std::string> env_text{"TORVANE_DATA_DIR=" + data.path().string()};
  // The child gets this one variable and inherits nothing from the test's environment.
  std::vector<char*> env{env_text[0].data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);

  // The parent's write end is closed by now, so a child that dies early ends this loop with
  // end-of-file instead of blocking it.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  EXPECT_TRUE(line.starts_with("http://127.0.0.1:")) << line;
  EXPECT_EQ(token_of(line).size(), 64u);

  httplib::Client cli("127.0.0.1", port_of(line));
  // The client does not follow redirects by default, so the 303 itself is seen.
  auto page = cli.Get(line.substr(line.find("/?")).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 303);

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // SIGTERM's default action would kill the process and fail here; the program has to catch the
  // signal and exit by itself.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace torvane::shell
