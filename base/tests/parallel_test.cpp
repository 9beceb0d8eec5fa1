/*
 * Runs index loops through parallel_for, parallel_for_on_threads and a reusable ParallelArena, and
 * checks coverage, width and error reporting. The bodies count their work in atomics that the test
 * reads after the loop call has returned, so the checks rely on no body still running by then. A
 * body fails by returning an Error or by throwing, and both reach the caller as the loop's result.
 * Where several indices can fail, the exact message is compared only at width 1, where the order
 * is fixed.
 */
#include "base/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/cpu_limit.hpp"

namespace torvane::base {
namespace {

TEST(Parallel, EveryIndexRunsOnceWithinTheWidth) {
  // Width 0 leaves the number of threads to the loop, so the check of the peak below is skipped
  // for it.
  for (std::size_t width : {1u, 2u, 4u, 0u}) {
    std::vector<std::atomic<int>> hits(5000);
    std::atomic<int> running{0}, most{0};
    auto r = parallel_for(10, 5000, width, [&](std::size_t i) {
      const int now = ++running;
      int seen = most.load();
      // Raises most to now unless another thread has stored more. A failed exchange reloads seen:
      // with now = 3 and seen = 2, if another thread stores 4 first, seen becomes 4 and the loop
      // ends.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      ++hits[i];
      // The volatile sum keeps the compiler from dropping this work, which makes bodies last long
      // enough to overlap.
      volatile double x = 0;
      for (int k = 0; k < 200; ++k) x = x + k;
      --running;
    });
    ASSERT_TRUE(r) << r.error().message;
    // The range starts at 10, so the first ten counters must stay at 0.
    for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), i < 10 ? 0 : 1) << i;
    if (width != 0) {
      EXPECT_LE(most.load(), static_cast<int>(width));
    }
  }
}

TEST(Parallel, WidthOneRunsOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  // A plain bool is enough because at width 1 each body is expected on the calling thread.
  bool elsewhere = false;
  auto r = parallel_for(0, 100, 1, [&](std::size_t) { elsewhere |= std::this_thread::get_id() != caller; });
  ASSERT_TRUE(r);
  EXPECT_FALSE(elsewhere);
}

TEST(Parallel, EmptyRangeRunsNothing) {
  int calls = 0;
  EXPECT_TRUE(parallel_for(5, 5, 4, [&](std::size_t) { ++calls; }));
  // A start past the end counts as empty. Taking 3 - 7 in std::size_t would wrap to a huge count.
  EXPECT_TRUE(parallel_for(7, 3, 4, [&](std::size_t) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST(Parallel, FailuresComeBackAsErrors) {
  auto failing = [](std::size_t i) -> IndexResult {
    if (i == 700) return unexpected(Error{"item 700 does not fit"});
    return {};
  };
  // Only index 700 fails, so the message is the same whichever thread meets it.
  auto r = parallel_for(0, 1000, 4, failing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "item 700 does not fit");

  // On one thread the indices run in order, so the first failure is the lowest.
  auto many = [](std::size_t i) -> IndexResult {
    if (i % 100 == 37) return unexpected(Error{std::to_string(i)});
    return {};
  };
  auto first = parallel_for(0, 1000, 1, [&](std::size_t i) { return many(i); });
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "37");

  // An exception that escaped a std::thread would end the program. Here it must come back as an
  // Error carrying the what() text after a fixed prefix.
  auto thrown = parallel_for(0, 1000, 4, [](std::size_t i) {
    if (i == 3) throw std::runtime_error("bad index 3");
  });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "unexpected failure: bad index 3");

  // An int has no what(), so the message is the prefix alone.
  auto odd = parallel_for(0, 10, 2, [](std::size_t) { throw 42; });
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "unexpected failure");
}

TEST(Parallel, PlainThreadFormGivesTheSameResults) {
  using Loop = IndexResult (*)(std::size_t, std::size_t, std::size_t, IndexBody);
  const Loop forms[] = {&parallel_for, &parallel_for_on_threads};
  for (std::size_t width : {1u, 3u, 0u}) {
    std::vector<std::string> answers;
    for (Loop loop : forms) {
      std::vector<std::atomic<int>> hits(3000);
      auto all = [&](std::size_t i) -> IndexResult {
        ++hits[i];
        return {};
      };
      ASSERT_TRUE(loop(5, 3000, width, all));
      for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), i < 5 ? 0 : 1) << i;
      auto failing = [](std::size_t i) -> IndexResult {
        // Two indices far apart fail. At width 1 the indices run in order and 300 is met first.
        if (i == 300 || i == 2900) return unexpected(Error{"item " + std::to_string(i) + " does not fit"});
        return {};
      };
      auto throwing = [](std::size_t i) -> IndexResult {
        if (i == 42) throw std::runtime_error("bad item");
        return {};
      };
      const auto f = loop(0, 3000, width, failing);
      const auto t = loop(0, 100, width, throwing);
      ASSERT_FALSE(f);
      ASSERT_FALSE(t);
      // The text of f is kept only at width 1, because more threads may meet 2900 before 300. The
      // text of t has a single source, index 42, so it is compared at every width.
      answers.push_back((width == 1 ? f.error().message : std::string()) + "|" + t.error().message);
    }
    EXPECT_EQ(answers[0], answers[1]) << width;
  }
}

// A kept pool runs loop after loop as a fresh one would: every index once,
// within its width, and the lowest failure of a loop with its message.
TEST(Parallel, KeptArenaRunsManyLoops) {
  for (std::size_t width : {1u, 3u}) {
    // The pool outlives all 50 loops, so state left over from one loop would show up in a later
    // one.
    ParallelArena pool(width);
    for (int loop = 0; loop < 50; ++loop) {
      std::vector<std::atomic<int>> hits(200);
      std::atomic<int> running{0}, most{0};
      auto r = pool.parallel_for(0, hits.size(), [&](std::size_t i) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ++hits[i];
        --running;
      });
      ASSERT_TRUE(r) << r.error().message;
      for (std::size_t i = 0; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << loop << " " << i;
      EXPECT_LE(most.load(), static_cast<int>(width));
    }
    // The pool runs again after this failure, through moved, so a failed loop must not leave it
    // stopped.
    auto failed = pool.parallel_for(0, 100, [](std::size_t i) -> IndexResult {
      if (i % 10 == 7) return unexpected(Error{std::to_string(i)});
      return {};
    });
    ASSERT_FALSE(failed);
    if (width == 1) {
      EXPECT_EQ(failed.error().message, "7");
    }
    // From here on only moved is used; the move must carry over a pool that still runs loops.
    ParallelArena moved = std::move(pool);
    EXPECT_TRUE(moved.parallel_for(0, 10, [](std::size_t) {}));
  }
}

// The CPUs are counted from the affinity mask, not the machine; every
// loop's width stays within them and within the thread's own limit.
TEST(Parallel, WidthsFollowTheUsableCpus) {
  struct Case {
    std::vector<unsigned char> mask;
    std::size_t cpus;
  };
  // Each set bit is one CPU: 0x0c has two, and 0xff with 0x81 gives 8 + 2 = 10. A mask with no
  // bits still counts as 1, so a width taken from it is never zero.
  for (const Case& c : {Case{{0, 0}, 1}, Case{{0x01}, 1}, Case{{0x0c, 0x00}, 2}, Case{{0xff, 0x81}, 10}})
    EXPECT_EQ(cpus_in_mask(c.mask.data(), c.mask.size()), c.cpus);
  // Returns the highest number of bodies seen running at the same moment, which is the width the
  // loop really used.
  const auto most_running = [](std::size_t width) {
    std::atomic<int> running{0}, most{0};
    (void)parallel_for(0, 64, width, [&](std::size_t) {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      // The sleep holds each body open, so that a loop with too many threads would show a higher
      // peak.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
    });
    return most.load();
  };
  for (const std::size_t n : {1u, 2u}) {
    const bool limited = testing::with_cpus(n, [&] {
      EXPECT_EQ(usable_cpus(), n);
      EXPECT_LE(most_running(0), static_cast<int>(n)) << "width 0 is the usable CPUs";
      EXPECT_LE(most_running(8), static_cast<int>(n)) << "no wider than the usable CPUs";
    });
    // The skip leaves the whole test, so the check of the thread's own limit below does not run
    // either.
    if (!limited) GTEST_SKIP() << "fewer than " << n << " CPUs to limit to";
  }
  // With one usable CPU the peak would be 1 even without the limit, and the check would prove
  // nothing.
  if (usable_cpus() >= 2) {
    const ThreadWidthLimit limit(1);
    EXPECT_EQ(most_running(4), 1) << "the thread's own limit";
  }
}

}  // namespace
}  // namespace torvane::base
