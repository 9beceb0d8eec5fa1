#include "app/services/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>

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

TEST(Runtime, AtLeastFourCommandWorkers) { EXPECT_GE(Runtime().command_workers(), 4u); }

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
