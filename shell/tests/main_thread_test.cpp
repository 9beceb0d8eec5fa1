/*
 * Checks how work from other threads is handed to the GLib main loop and how its answer comes
 * back. The test thread plays the loop while a worker blocks in call(), so it must iterate the
 * context before joining, or the task would never run.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace torvane::shell {
namespace {

// Serves the default main context on this thread until `done`.
void serve_until(const std::atomic<bool>& done) {
  while (!done) g_main_context_iteration(nullptr, FALSE), std::this_thread::yield();
}

TEST(MainThread, RunsTasksOnTheMainLoopAndWaitsForALateReply) {
  MainThread main;
  const auto loop_thread = std::this_thread::get_id();
  std::atomic<bool> done{false};
  // Starts as an error, so the success below can only come from the reply.
  MainAnswer answer = unexpected(std::string());
  bool on_loop = false;
  std::thread worker([&] {
    answer = main.call([&](MainReply reply) {
      on_loop = std::this_thread::get_id() == loop_thread;
      // Answered later, from another round of the loop.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) {
            auto* r = static_cast<MainReply*>(data);
            (*r)("\"late\"");
            (*r)("\"ignored\"");
            // Removing the source runs the destroy notify, which frees the copied reply.
            return G_SOURCE_REMOVE;
          },
          new MainReply(reply), [](gpointer data) { delete static_cast<MainReply*>(data); });
    });
    done = true;
  });
  serve_until(done);
  worker.join();
  EXPECT_TRUE(on_loop);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "\"late\"");
}

TEST(MainThread, CloseReleasesWaitingCallsAndRefusesNewOnes) {
  MainThread main;
  std::atomic<bool> started{false};
  // Starts as a success, so the failure below shows that close() ended the call.
  MainAnswer answer = std::string();
  std::thread worker([&] { answer = main.call([&](MainReply) { started = true; }); });  // never replies
  while (!started) g_main_context_iteration(nullptr, FALSE);
  main.close();
  worker.join();
  EXPECT_FALSE(answer);
  bool ran = false;
  std::thread late([&] { answer = main.call([&](MainReply reply) { ran = true, reply("null"); }); });
  late.join();
  // Drains the loop: a task queued despite the close would run here and set `ran`.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_FALSE(answer);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace torvane::shell
