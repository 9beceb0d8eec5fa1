// Pass heights and milling laps: tab bumps, breakpoints, plunge-limited
// descents and the pieces of lines and arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cam/offset/measure.hpp"
#include "cam/mill/mill_lap.hpp"
#include "cam/mill/pass_levels.hpp"

namespace torvane::cam {
namespace {

// Pass numbers count from 1 and both ends of the range are included, so a range whose first pass
// lies after its last gives no heights. The comparisons are exact, which ties the code to the
// rounding of depth times pass, then divided by the pass count.
TEST(PassZLevels, MultipliedBeforeDivided) {
  EXPECT_EQ(pass_z_levels(6, 3, 1, 3), (std::vector<double>{-2, -4, -6}));
  EXPECT_EQ(pass_z_levels(0.3, 3, 3, 3), (std::vector<double>{-0.3 * 3 / 3}));
  EXPECT_TRUE(pass_z_levels(6, 3, 2, 1).empty());
}

// The line starts at the origin and runs along x, so an x coordinate is also the distance along
// the path. The tab test compares x values on that ground.
MeasuredPath line_path(double length) { return measure_path({Line{{length, 0}}}, {0, 0}); }

MeasuredPath square_path() {
  return measure_path({Line{{100, 0}}, Line{{100, 100}}, Line{{0, 100}}, Line{{0, 0}}}, {0, 0});
}

// A line, a half circle and a line back, with a zero-length segment between.
MeasuredPath mixed_path() {
  // Lengths are 60, 0, 20 pi = 62.8 and 60, about 182.8 in all. The arc covers distances 60 to
  // 122.8, so a tab at 100 falls on it.
  return measure_path({Line{{60, 0}}, Line{{60, 0}}, Arc{{60, 40}, {60, 20}, true}, Line{{0, 40}}},
                      {0, 0});
}

// Only Cut and Ramp carry a segment; on other steps std::get throws, so callers must step over
// ZMoves first.
P seg_end(const ToolpathOp& op) {
  if (const auto* c = std::get_if<Cut>(&op)) return seg_to(c->seg);
  return seg_to(std::get<Ramp>(op).seg);
}
// Returns a reference into the step, which must outlive its use.
const Seg& op_seg(const ToolpathOp& op) {
  if (const auto* c = std::get_if<Cut>(&op)) return c->seg;
  return std::get<Ramp>(op).seg;
}

TEST(CutLap, TabOnALevelLap) {
  MillOps out;
  out.plunge_mm_min = 300;
  const std::vector<PlacedTab> tabs{{50, 10}};
  // The tab is flat from 45 to 55. Its top lies 3.3 above the lap, and the slopes rise and fall as
  // much as they run, so they start at 41.7 and end at 58.3. Going down at 45 degrees the feed is
  // sqrt(2) * 300, which keeps the vertical part at the plunge rate; the climb has no such limit.
  cut_lap(out, line_path(100), -18.3, -18.3, 1000, tabs, -15, CutKind::Profile);
  ASSERT_EQ(out.ops.size(), 6u);
  EXPECT_EQ(out.ops[0], ToolpathOp(ZMove{-18.3, 300}));
  const struct {
    double x;
    bool ramp;
    double z;
    double feed;
  } want[] = {{41.7, false, -18.3, 1000},
              {45, true, -15, 1000},
              {55, false, -15, 1000},
              {58.3, true, -18.3, std::sqrt(2.0) * 300},
              {100, false, -18.3, 1000}};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const ToolpathOp& op = out.ops[i + 1];
    EXPECT_NEAR(seg_end(op).x, want[i].x, 1e-9) << i;
    ASSERT_EQ(std::holds_alternative<Ramp>(op), want[i].ramp) << i;
    if (const auto* r = std::get_if<Ramp>(&op)) {
      EXPECT_NEAR(r->to_z, want[i].z, 1e-9) << i;
      EXPECT_NEAR(r->feed_mm_min, want[i].feed, 1e-9) << i;
    } else {
      EXPECT_NEAR(std::get<Cut>(op).feed_mm_min, want[i].feed, 1e-9) << i;
    }
  }
  // The height is left in the output for the next lap, which needs no ZMove if it starts there.
  EXPECT_NEAR(*out.z, -18.3, 1e-12);
}

TEST(CutLap, LevelLapsWithoutSplits) {
  const std::vector<PlacedTab> tabs{{50, 10}};
  const struct {
    const char* name;
    std::optional<double> commanded;
    double z;
    std::size_t want_ops;
  } cases[] = {
      {"already at the height: no ZMove", -6, -6, 4},
      {"above the tab top: tabs ignored", std::nullopt, -2, 5},
  };
  for (const auto& c : cases) {
    MillOps out;
    out.z = c.commanded;
    out.plunge_mm_min = 300;
    // The lap at -6 gets no tabs, so it tests only the skipped ZMove. The lap at -2 does get one,
    // but already runs above its top at -15.
    cut_lap(out, square_path(), c.z, c.z, 1200, c.z < -5 ? std::span<const PlacedTab>{}
                                                           : std::span<const PlacedTab>{tabs},
            -15, CutKind::Pocket);
    ASSERT_EQ(out.ops.size(), c.want_ops) << c.name;
    const std::size_t first = c.commanded ? 0 : 1;
    if (!c.commanded) {
      EXPECT_EQ(out.ops[0], ToolpathOp(ZMove{c.z, 300})) << c.name;
    }
    for (std::size_t i = first; i < out.ops.size(); ++i) {
      // Whole segments are compared, so a needless split at a tab edge would fail here.
      EXPECT_EQ(out.ops[i], ToolpathOp(Cut{square_path().segs[i - first], 1200, CutKind::Pocket}))
          << c.name;
    }
  }
}

TEST(CutLap, RampWithoutTabsFallsLinearly) {
  MillOps out;
  // Starting at the height the lap begins from leaves only the four Ramps, with no ZMove before
  // them.
  out.z = 0;
  out.plunge_mm_min = 300;
  cut_lap(out, square_path(), 0, -4, 1000, {}, -15, CutKind::Profile);
  ASSERT_EQ(out.ops.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const Ramp& r = std::get<Ramp>(out.ops[i]);
    EXPECT_NEAR(r.to_z, -1.0 * static_cast<double>(i + 1), 1e-12);
    // 1 mm down over 100 mm: the plunge cap of hypot(100, 1) * 300 lies above the lap feed.
    EXPECT_EQ(r.feed_mm_min, 1000);
  }
}

TEST(CutLap, PiecesJoinAndAddUpToThePath) {
  // The two nearly touching tabs have edges at 55 and 55 + 1e-10, which must not leave a sliver
  // between them. The tabs centred at -4 and 404 lie off the path with their flat tops, but their
  // slopes reach 1.3 mm into its start and end.
  const struct {
    const char* name;
    MeasuredPath path;
    double z_from, z_to;
    std::vector<PlacedTab> tabs;
  } cases[] = {
      {"tabs on line and arc", mixed_path(), -18.3, -18.3, {{30, 8}, {100, 10}, {150, 6}}},
      {"ramp over tabs", mixed_path(), -10, -18.3, {{20, 10}, {90, 10}}},
      {"edges within 1e-9 of each other", line_path(100), -18.3, -18.3,
       {{50, 10}, {60 + 1e-10, 10}}},
      {"tab across the path start", square_path(), -18.3, -18.3, {{2, 10}}},
      {"tab copies before the start and past the end", square_path(), -18.3, -18.3,
       {{-4, 4}, {404, 4}}},
  };
  for (const auto& c : cases) {
    MillOps out;
    out.plunge_mm_min = 250;
    cut_lap(out, c.path, c.z_from, c.z_to, 900, c.tabs, -15, CutKind::Profile);
    P at = c.path.starts.front();
    double sum = 0;
    for (const ToolpathOp& op : out.ops) {
      if (std::holds_alternative<ZMove>(op)) continue;
      // Measured from the end of the previous piece, so a gap or overlap would upset the sum
      // checked below.
      const double len = segment_length(at, op_seg(op));
      EXPECT_GT(len, 1e-9) << c.name;
      sum += len;
      at = seg_end(op);
    }
    EXPECT_NEAR(sum, c.path.total, 1e-9) << c.name;
    // Exact equality: the last piece must end on the path's own end point, with no rounding error
    // left over from splitting.
    EXPECT_EQ(at, seg_to(c.path.segs.back())) << c.name;
    // One height move at most: at the start, then every climb and fall is a Ramp.
    EXPECT_TRUE(std::holds_alternative<ZMove>(out.ops[0])) << c.name;
    EXPECT_EQ(std::count_if(out.ops.begin(), out.ops.end(),
                            [](const ToolpathOp& op) { return std::holds_alternative<ZMove>(op); }),
              1)
        << c.name;
  }
}

}  // namespace
}  // namespace torvane::cam
