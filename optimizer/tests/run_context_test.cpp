/*
 * Covers what bounds a run, mostly under a fake clock: when a deadline or the stop flag ends it,
 * how the separation settings of the two phases relate, and how often the progress hook is called.
 */
#include "optimizer/run_context.hpp"

#include <gtest/gtest.h>

#include "optimizer/tests/optimizer_fixtures.hpp"

namespace torvane::optimizer {
namespace {

using namespace std::chrono_literals;

TEST(RunLimit, DeadlineIsInclusiveAndStopAlwaysEnds) {
  testing::ScopedFakeClock clock;
  std::atomic<bool> stop{false};
  const RunLimit limit(stop, base::steady_now() + 5s);
  const RunLimit unlimited(stop);
  clock.advance(5s);
  EXPECT_FALSE(limit.ran_out());
  clock.advance(1ns);
  EXPECT_TRUE(limit.ran_out());
  clock.advance(1000h);
  EXPECT_FALSE(unlimited.ran_out());
  // The limit looks at the flag itself, so a stop set after the limit was created still counts.
  stop = true;
  EXPECT_TRUE(unlimited.ran_out());
}

TEST(RunLimit, PhaseSettingsDifferOnlyInLevelStaleLimitAndStrikes) {
  SeparationSettings explore = exploration_separation_settings();
  const SeparationSettings compress = compression_separation_settings();
  EXPECT_EQ(explore.stale_iteration_limit, 200u);
  EXPECT_EQ(compress.max_strikes, 5u);
  // Three fields are made equal before the comparison, so a difference in another compared field
  // fails the test.
  explore.report_level = compress.report_level;
  explore.stale_iteration_limit = compress.stale_iteration_limit;
  explore.max_strikes = compress.max_strikes;
  EXPECT_EQ(explore, compress);
}

TEST(ProgressTicker, CallsAtMostEveryTenthOfASecond) {
  testing::ScopedFakeClock clock;
  struct Count : ProgressHook {
    int calls = 0;
    void progress() override { ++calls; }
  } hook;
  ProgressTicker ticker(hook, base::steady_now());
  ticker.tick();
  clock.advance(99ms);
  ticker.tick();
  EXPECT_EQ(hook.calls, 0);
  clock.advance(1ms);
  ticker.tick();
  // The call at 100 ms restarts the interval, so a second tick at the same instant does nothing.
  ticker.tick();
  EXPECT_EQ(hook.calls, 1);
}

}  // namespace
}  // namespace torvane::optimizer
