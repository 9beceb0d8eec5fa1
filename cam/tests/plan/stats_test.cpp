// Toolpath statistics and per-step seconds, walked with the step measure.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "cam/plan/stats.hpp"

namespace torvane::cam {
namespace {

// Checks toolpath totals and per-step seconds against figures worked out by hand. Both
// calculations walk the ops in order from a start point, carrying the position and height each
// step leaves for the next. Speeds are in mm/min and times in seconds, so a timed length is
// divided by its speed and multiplied by 60. The last test ties the two together: the step values
// must add up to the estimated time.
const PierceSource any_source{};

TEST(ToolpathStats, CaseTable) {
  const struct {
    const char* name;
    std::vector<ToolpathOp> ops;
    double rapid_speed;
    // Figures run pierces, cut length, rapid length, seconds. The profile ramp drops from 0 to -4
    // over 3 mm: it counts 3 mm of cut but is timed over hypot(3, 4) = 5 mm, which takes 5 s at 60
    // mm/min.
    ToolpathStats expected;
  } cases[] = {
      {"empty", {}, 6000, {0, 0, 0, 0}},
      {"first RapidZ adds nothing, the next the difference",
       {RapidZ{25}, RapidZ{5}}, 6000, {0, 0, 20, 0.2}},
      {"mark cut adds time, no length",
       {Cut{Line{{10, 0}}, 600, CutKind::Mark}}, 6000, {0, 0, 0, 1.0}},
      {"mark tilt cut adds both",
       {TiltCut{Line{{10, 0}}, 20, 600, CutKind::Mark}}, 6000, {0, 10, 0, 1.0}},
      {"feed 0 adds length only",
       {Cut{Line{{10, 0}}, 0, CutKind::Profile}}, 6000, {0, 10, 0, 0}},
      {"negative feed adds length only",
       {Cut{Line{{10, 0}}, -5, CutKind::Profile}}, 6000, {0, 10, 0, 0}},
      {"rapid speed 0 keeps the length, no time",
       {Rapid{{30, 40}}, Pierce{{30, 40}, any_source}}, 0, {1, 0, 50, 2.0}},
      {"tilt with negative secs adds nothing", {Tilt{10, -1}}, 6000, {0, 0, 0, 0}},
      {"tilt with NaN secs adds nothing", {Tilt{10, std::nan("")}}, 6000, {0, 0, 0, 0}},
      {"tilt secs count", {Tilt{10, 0.75}}, 6000, {0, 0, 0, 0.75}},
      {"the jump to a pierce or mark point is in no total",
       {Pierce{{30, 40}, any_source}, MarkOn{{60, 80}}, Cut{Line{{60, 90}}, 600, CutKind::Profile}},
       6000, {1, 10, 0, 3.0}},
      {"ramp: XY length cut, 3-D length timed",
       {ZMove{0, 100}, Ramp{Line{{3, 0}}, -4, 60, CutKind::Profile}}, 6000, {0, 3, 0, 5.0}},
      {"ZMove height travel at its feed",
       {ZMove{5, 100}, ZMove{-5, 100}}, 6000, {0, 0, 0, 6.0}},
      {"mark ramp is no cut length",
       {RapidZ{0}, Ramp{Line{{3, 0}}, -4, 60, CutKind::Mark}}, 6000, {0, 0, 0, 5.0}},
  };
  for (const auto& c : cases) {
    // Every case starts at the origin with a 2 s pierce delay. In the jump case the cut measures
    // 10 mm only if MarkOn has moved the position to (60, 80); its 3 s are 2 for the pierce and 1
    // for the cut at 600 mm/min.
    const ToolpathStats s = toolpath_stats(c.ops, {0, 0}, 2.0, c.rapid_speed);
    EXPECT_EQ(s.pierces, c.expected.pierces) << c.name;
    EXPECT_NEAR(s.cut_len_mm, c.expected.cut_len_mm, 1e-12) << c.name;
    EXPECT_NEAR(s.rapid_len_mm, c.expected.rapid_len_mm, 1e-12) << c.name;
    EXPECT_NEAR(s.est_time_s, c.expected.est_time_s, 1e-12) << c.name;
  }
}

// An arc that ends where it starts counts as a full turn, not as zero length: radius 2 about (3,
// 2) gives 4π mm, or 0.4π s at 600 mm/min. The rapid is 3 mm because the walk starts at (0, 4),
// and takes 0.3 s.
TEST(ToolpathStats, WalksFromTheStartAndMeasuresFullCircles) {
  const std::vector<ToolpathOp> ops{Rapid{{3, 4}}, Pierce{{3, 4}, any_source},
                                    Cut{Arc{{3, 4}, {3, 2}, false}, 600, CutKind::Profile}};
  const ToolpathStats s = toolpath_stats(ops, {0, 4}, 0.5, 600);
  EXPECT_EQ(s.rapid_len_mm, 3.0);
  EXPECT_NEAR(s.cut_len_mm, 4 * std::numbers::pi, 1e-12);
  EXPECT_NEAR(s.est_time_s, 0.5 + 0.3 + 0.4 * std::numbers::pi, 1e-12);
}

// The size check comes first because the loop indexes both lists by the length of `got`. A failed
// ASSERT leaves only this helper, so the calling test carries on.
void expect_seconds(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(StepSeconds, OneValuePerStep) {
  const std::vector<ToolpathOp> rapid{Rapid{{100, 0}}};
  expect_seconds(step_seconds(rapid, 1.0, 10000), {0.6});
  // A rapid speed of 0 must give exactly zero seconds, not the infinity a plain division would
  // produce.
  EXPECT_EQ(step_seconds(rapid, 1.0, 0), (std::vector<double>{0.0}));
  EXPECT_TRUE(step_seconds({}, 1.0, 10000).empty());
  const std::vector<ToolpathOp> comments{Comment{"a"}, Comment{"b"}};
  EXPECT_EQ(step_seconds(comments, 1.0, 10000), (std::vector<double>{0.0, 0.0}));
  const std::vector<ToolpathOp> heights{RapidZ{25}, RapidZ{5}, Tilt{3, -1}, Pierce{{}, any_source}};
  expect_seconds(step_seconds(heights, 1.5, 6000), {0.0, 0.2, 0.0, 1.5});
}

TEST(StepSeconds, MixedRouterToolpathAddsUpToTheEstimatedTime) {
  const std::vector<ToolpathOp> ops{
      Comment{"Plate"},
      RapidZ{15},
      Rapid{{20, 10}},
      RapidZ{1},
      Pierce{{20, 10}, any_source},
      ZMove{-2, 300},
      Ramp{Line{{40, 10}}, -4, 1200, CutKind::Profile},
      Cut{Arc{{40, 30}, {40, 20}, true}, 1500, CutKind::Profile},
      Ramp{Arc{{40, 10}, {40, 20}, false}, -6.5, 1200, CutKind::Pocket},
      Cut{Line{{20, 10}}, 0, CutKind::Profile},
      Tilt{15, 0.35},
      TiltCut{Line{{20, 30}}, 0, 900, CutKind::Link},
      Tilt{0, -2},
      ZMove{-7, 300},
      RapidZ{15},
      TorchOff{},
      MarkOn{{5, 5}},
      Cut{Line{{9, 5}}, 800, CutKind::Mark},
      MarkOff{},
  };
  // A start away from the origin shows up if either calculation ignores it, since the first rapid
  // would then have another length.
  const P start{3, 7};
  const double pierce_s = 0.8, rapid = 9000;
  const auto secs = step_seconds(ops, pierce_s, rapid, start);
  ASSERT_EQ(secs.size(), ops.size());
  const double sum = std::accumulate(secs.begin(), secs.end(), 0.0);
  const double est = toolpath_stats(ops, start, pierce_s, rapid).est_time_s;
  // The tolerance scales with the total, as rounding builds up over the summed steps.
  EXPECT_NEAR(sum, est, 1e-9 * est);
  EXPECT_EQ(secs[1], 0.0);  // no height known before the first RapidZ
  EXPECT_EQ(secs[4], pierce_s);
  // The ZMove before it left the height at -2, so this ramp falls 2 mm over its 20 mm run.
  EXPECT_NEAR(secs[6], std::hypot(20.0, 2.0) / 1200 * 60, 1e-12);

  // The walker hands every rule the same measures in step order.
  const auto xy = collect_per_op_values(ops, PositionTracker{.xy = start},
                                        [](const ToolpathOp&, OpMeasure m) { return m.xy_mm; });
  ASSERT_EQ(xy.size(), ops.size());
  EXPECT_NEAR(xy[2], std::hypot(17.0, 3.0), 1e-12);
  EXPECT_EQ(xy[16], std::hypot(15.0, 25.0));  // the jump to a MarkOn point is measured, not timed
  EXPECT_EQ(secs[16], 0.0);
}

}  // namespace
}  // namespace torvane::cam
