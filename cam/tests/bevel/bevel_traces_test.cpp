// Bottom traces of tilted cuts and the spacing of beveled parts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/bevel/bevel_traces.hpp"

namespace torvane::cam {
namespace {

// Pivot height plus thickness puts the plate's bottom 15 mm below the pivot, the lever arm behind
// the sideways offsets expected below.
BevelSetup trace_setup() {
  BevelSetup s;
  s.thickness_mm = 10;
  s.pivot_height_mm = 5;
  s.loop_extra_mm = 2;
  return s;
}

const PierceSource trace_source{base::Uuid{}, 1};

// Tilts as small as 0.005 and 0.01 degrees count as upright. Over 15 mm, 0.01 degrees moves the
// bottom by less than 0.003 mm.
TEST(TiltedCutBottomPaths, UprightCutsLeaveNoTrace) {
  const std::vector<ToolpathOp> ops{Pierce{{0, 0}, trace_source}, Tilt{0.005, 0}, Cut{Line{{10, 0}}, 1000, CutKind::Profile},
                                    TiltCut{Line{{20, 0}}, -0.01, 1000, CutKind::Profile}, TorchOff{}};
  EXPECT_TRUE(tilted_cut_bottom_paths(ops, {0, 0}, trace_setup()).empty());
}

// A straight cut is sampled every 0.5 mm with both ends included, so 10 mm gives 21 points. At 30
// degrees each lies tan 30 x 15 = 8.66 mm beside the path.
TEST(TiltedCutBottomPaths, StraightTiltedCutBesideThePath) {
  const std::vector<ToolpathOp> ops{Tilt{30, 2}, Pierce{{0, 0}, trace_source}, Cut{Line{{10, 0}}, 1000, CutKind::Profile},
                                    TorchOff{}};
  const auto traces = tilted_cut_bottom_paths(ops, {0, 0}, trace_setup());
  ASSERT_EQ(traces.size(), 1u);
  ASSERT_EQ(traces[0].size(), 21u);
  const double off = std::tan(std::numbers::pi / 6) * 15;
  for (std::size_t j = 0; j < 21; ++j) {
    EXPECT_NEAR(traces[0][j].x, 0.5 * static_cast<double>(j), 1e-12);
    EXPECT_NEAR(traces[0][j].y, -off, 1e-12);  // right of +x
  }
  // A negative tilt: on the left; the table turns the tilt into the angle.
  BevelSetup s = trace_setup();
  // The row maps a torch tilt of 35 back to a bevel angle of 30, so the offset stays 8.66 mm.
  // Taking the tilt itself would give about 10.5 mm.
  s.rows = {{30, 35, 1.5, 1000, 0}};
  const std::vector<ToolpathOp> left{Tilt{-35, 2}, Pierce{{0, 0}, trace_source}, Cut{Line{{0.2, 0}}, 1000, CutKind::Profile}};
  const auto l = tilted_cut_bottom_paths(left, {0, 0}, s);
  ASSERT_EQ(l.size(), 1u);
  ASSERT_EQ(l[0].size(), 2u);  // shorter than 0.5 mm: its two ends
  EXPECT_NEAR(l[0][1].y, off, 1e-12);
}

// The tilt outlives TorchOff: the second pierce has no Tilt of its own, yet its cut still leaves a
// trace at 30 degrees. TorchOff only closes the first trace, which is why two come back. As the
// tilt falls to 0 the offset shrinks with it, so the second trace ends on the path itself at (4,
// 10).
TEST(TiltedCutBottomPaths, TracesEndAtTorchOffAndUprightCuts) {
  const std::vector<ToolpathOp> ops{Tilt{30, 2},
                                    Pierce{{0, 0}, trace_source},
                                    Cut{Line{{2, 0}}, 1000, CutKind::Profile},
                                    TorchOff{},
                                    Rapid{{0, 10}},
                                    Pierce{{0, 10}, trace_source},
                                    Cut{Line{{2, 10}}, 1000, CutKind::Profile},
                                    TiltCut{Line{{4, 10}}, 0, 1000, CutKind::Profile},
                                    Cut{Line{{6, 10}}, 1000, CutKind::Profile},
                                    TorchOff{}};
  const auto traces = tilted_cut_bottom_paths(ops, {0, 0}, trace_setup());
  ASSERT_EQ(traces.size(), 2u);
  // The second trace runs over the tilting cut down to upright and stops
  // where the upright cut starts.
  EXPECT_NEAR(traces[1].back().x, 4, 1e-12);
  EXPECT_NEAR(traces[1].back().y, 10, 1e-12);
}

// A part without bevels needs no extra spacing. With two, the steeper one decides, whatever its
// place in the list: 45 degrees reaches tan 45 x 15 = 15 mm sideways, against about 5.5 mm for 20
// degrees.
TEST(BevelSpacing, LargestAngleReachAndLoops) {
  geometry::Part part;
  EXPECT_EQ(bevel_spacing(part, trace_setup(), 1.5), 0);
  part.bevels.push_back({0, std::nullopt, geometry::Bevel{geometry::Bevel::V{20}}});
  part.bevels.push_back({0, 1, geometry::Bevel{geometry::Bevel::V{45}}});
  EXPECT_NEAR(bevel_spacing(part, trace_setup(), 1.5), 38.5, 1e-9);
}

}  // namespace
}  // namespace torvane::cam
