#include "app/services/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/tests/cpu_limit.hpp"

namespace torvane::app {
namespace {

TEST(Runtime, TasksRunOnTheCommandWorkersAndNotOnTheCaller) {
  std::set<std::thread::id> threads;
  std::mutex mutex;
  std::latch done(1000);
  {
    Runtime runtime(6);
    for (int i = 0; i < 1000; ++i)
      runtime.spawn([&] {
        {
          std::lock_guard lock(mutex);
          threads.insert(std::this_thread::get_id());
        }
        done.count_down();
      });
    done.wait();
  }
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_LE(threads.size(), 6u);
}

// The pool is as wide as the CPUs the process may use (at least four, for
// bodies that wait on a lock or a drive), read from its affinity mask, not
// from the machine's count; a width given stays.
TEST(Runtime, TheCommandPoolFollowsTheCpusTheProcessMayUse) {
  EXPECT_GE(Runtime().command_workers(), 4u);
  struct Case {
    std::size_t cpus, workers;
  };
  for (const Case c : {Case{1, 4}, Case{6, 6}, Case{12, 12}})
    base::testing::with_cpu_count(c.cpus, [&] { EXPECT_EQ(Runtime().command_workers(), c.workers) << c.cpus; });
  base::testing::with_cpu_count(12, [] { EXPECT_EQ(Runtime(3).command_workers(), 3u); });
  // Under a mask of 2 CPUs on a machine of more: the mask's count.
  if (!base::testing::with_cpus(2, [] { EXPECT_EQ(Runtime().command_workers(), 4u); }))
    GTEST_SKIP() << "fewer than 2 CPUs";
}

TEST(Runtime, ATaskThatThrowsDoesNotEndItsWorker) {
  // One worker: the task after the throwing one runs only if that worker
  // lived on. A bounded wait, so a dead worker fails the test instead of
  // hanging it.
  Runtime runtime(1);
  std::promise<std::thread::id> first, second;
  runtime.spawn([&] {
    first.set_value(std::this_thread::get_id());
    throw std::runtime_error("lost");
  });
  runtime.spawn([&] { second.set_value(std::this_thread::get_id()); });
  auto thrower = first.get_future();
  auto next = second.get_future();
  ASSERT_EQ(next.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(next.get(), thrower.get());
}

TEST(Runtime, BlockingWorkGivesItsValueOrWhyItFailed) {
  Runtime runtime;
  EXPECT_EQ(runtime.spawn_blocking([] { return 42; }).wait().value(), 42);
  auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("the nester stopped"); }).wait();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the nester stopped");
  EXPECT_TRUE(runtime.spawn_blocking([] {}).wait());
}

TEST(Runtime, TheBlockingPoolGrowsSoThatWorkWaitingForOtherWorkEnds) {
  // Each piece waits until all of them run at once: a pool of fixed size
  // smaller than 24 would never finish.
  Runtime runtime(2);
  std::latch all_running(24);
  std::vector<BlockingResult<int>> results;
  for (int i = 0; i < 24; ++i)
    results.push_back(runtime.spawn_blocking([&all_running, i] {
      all_running.arrive_and_wait();
      return i;
    }));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(results[i].wait().value(), i);
}

}  // namespace
}  // namespace torvane::app
