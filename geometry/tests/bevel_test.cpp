/*
 * Checks how a bevel and a plate thickness become a profile of a top and a bottom band, which
 * values are refused with which messages, and how a contour is divided into sides at its corners.
 * The profile links the first checks: bevel_profile makes it, and the depth levels and the inset
 * at a height are both read from it. Heights run from the bottom face upwards, so a top band of
 * depth d ends at the thickness minus d, while a bottom band ends at d itself. Most tests walk a
 * table of cases and name the failing row in a trace.
 */
#include "geometry/bevel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// An inset is the remaining depth times this tangent, so the tables can state one as a depth and
// an angle instead of a rounded decimal.
double tan_deg(double deg) { return std::tan(deg * std::numbers::pi / 180.0); }

Bevel v(double a) { return Bevel{Bevel::V{a}}; }
Bevel a_shape(double a) { return Bevel{Bevel::A{a}}; }
Bevel y_top(double a, double land) { return Bevel{Bevel::YTop{a, land}}; }
Bevel y_bottom(double a, double land) { return Bevel{Bevel::YBottom{a, land}}; }
// An absent depth is worked out from the plate: on 10 mm, no depths give 5 and 5, and a bottom
// depth of 4 leaves 6 for the top.
Bevel x(double top, double bottom, std::optional<double> td = {}, std::optional<double> bd = {}) {
  return Bevel{Bevel::X{top, bottom, td, bd}};
}
// The land is taken off before the depths are shared out. On 10 mm with land 2, a top depth of 3
// leaves 5 for the bottom, and no depths give 4 each.
Bevel k(double top, double bottom, double land, std::optional<double> td = {},
        std::optional<double> bd = {}) {
  return Bevel{Bevel::K{top, bottom, land, td, bd}};
}

// The checks compare whole strings, so this wording has to match the messages under test character
// for character.
const std::string angle_message = "A bevel angle must be more than 0\u00B0 and at most 60\u00B0.";
const std::string depth_message = "A land or bevel depth must be more than 0.";

// The thickness comes in as text because its format is part of the expectation: 7.5 must appear as
// 7.50.
std::string fit_message(const std::string& name, const std::string& thickness) {
  return "This " + name + " bevel's land and depths don't fit the " + thickness +
         " mm plate. Make them add up to the thickness, with each bevel more than 0 deep.";
}

// One table drives three functions, so a wrong profile usually shows up in the levels and insets
// of the same row too.
TEST(BevelProfile, DepthLevelsAndInsets) {
  // Levels are listed from the bottom face up and include both faces. A row with an empty inset
  // list checks the profile and the levels only.
  struct Case {
    std::string name;
    Bevel bevel;
    double t;
    BevelProfile profile;
    std::vector<double> levels;
    std::vector<std::pair<double, double>> insets;  // (z, inset)
  };
  const std::vector<Case> cases = {
      {"V 45 on 10", v(45), 10, {BevelBand{45, 10}, {}}, {0, 10}, {{10, 10 * tan_deg(45)}, {0, 0}, {5, 5 * tan_deg(45)}}},
      {"A 30 on 10", a_shape(30), 10, {{}, BevelBand{30, 10}}, {0, 10}, {{0, 10 * tan_deg(30)}, {10, 0}}},
      {"YTop 30 land 2 on 10", y_top(30, 2), 10, {BevelBand{30, 8}, {}}, {0, 2, 10},
       {{2, 0}, {0, 0}, {10, 8 * tan_deg(30)}}},
      {"YBottom 20 land 3 on 10", y_bottom(20, 3), 10, {{}, BevelBand{20, 7}}, {0, 7, 10},
       {{0, 7 * tan_deg(20)}, {7, 0}, {9, 0}}},
      {"X without depths on 10", x(30, 45), 10, {BevelBand{30, 5}, BevelBand{45, 5}}, {0, 5, 10},
       {{10, 5 * tan_deg(30)}, {0, 5 * tan_deg(45)}, {5, 0}}},
      {"X with the bottom depth only", x(30, 45, {}, 4), 10, {BevelBand{30, 6}, BevelBand{45, 4}}, {0, 4, 10},
       {{4, 0}, {2, 2 * tan_deg(45)}}},
      {"K land 2 top depth 3 on 10", k(30, 45, 2, 3), 10, {BevelBand{30, 3}, BevelBand{45, 5}}, {0, 5, 7, 10},
       {{6, 0}, {10, 3 * tan_deg(30)}, {0, 5 * tan_deg(45)}}},
      {"K without depths", k(30, 45, 2), 10, {BevelBand{30, 4}, BevelBand{45, 4}}, {0, 4, 6, 10}, {}},
      // Levels within 0.01 of a kept one merge; depths outside the plate go.
      {"levels 0.005 apart merge", x(30, 30, 5.005, 5), 10, {BevelBand{30, 5.005}, BevelBand{30, 5}},
       {0, 10 - 5.005, 10}, {}},
      {"a depth beyond the plate is dropped", x(30, 30, 12, 1), 10, {BevelBand{30, 12}, BevelBand{30, 1}},
       {0, 1, 10}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BevelProfile profile = bevel_profile(c.bevel, c.t);
    EXPECT_EQ(profile, c.profile);
    // This compares doubles exactly, which is why one row writes 10 - 5.005 rather than 4.995: the
    // expression rounds the same way as thickness minus depth.
    EXPECT_EQ(bevel_depth_levels(profile, c.t), c.levels);
    for (const auto& [z, inset] : c.insets) {
      // The inset shrinks linearly to 0 where the band ends. With a bottom band 4 deep at 45
      // degrees, height 2 still has 4 - 2 = 2 mm of band above it, giving 2 * tan 45.
      EXPECT_DOUBLE_EQ(bevel_inset_at(profile, c.t, z), inset) << "z = " << z;
    }
  }
}

TEST(BevelProfile, NotANumberLevelsAndInsets) {
  // The profile is built by hand to put a NaN depth straight into the two readers, without going
  // through bevel_profile.
  const BevelProfile profile{BevelBand{30, nan}, BevelBand{45, 4}};
  // The top level would be 10 - NaN, which is NaN again, so just the two faces and the bottom
  // level 4 may remain.
  EXPECT_EQ(bevel_depth_levels(profile, 10), (std::vector<double>{0, 4, 10}));
  // The top part is NaN; the bottom part is taken.
  EXPECT_DOUBLE_EQ(bevel_inset_at(profile, 10, 1), 3 * tan_deg(45));
}

// Angles are listed top before bottom. The largest one never drops below 0 here, and a NaN is
// passed over even when it comes first, as in the pair NaN and 20.
TEST(BevelAngles, ListsAndLargest) {
  EXPECT_EQ(bevel_angles(y_bottom(20, 1)), std::vector<double>{20});
  EXPECT_EQ(bevel_angles(k(30, 45, 2)), (std::vector<double>{30, 45}));
  EXPECT_EQ(bevel_max_angle(k(30, 45, 2)), 45);
  EXPECT_EQ(bevel_max_angle(x(nan, 20)), 20);
  EXPECT_EQ(bevel_max_angle(v(-5)), 0);
  EXPECT_EQ(bevel_max_angle(v(nan)), 0);
}

// Each kind of fault is reported once however many values have it, and the angle message comes
// before the depth message. Exactly 60 is allowed and 60.0001 is not. Depths of an X or K count
// only when they are present.
TEST(CheckBevel, AngleThenLandMessages) {
  struct Case {
    std::string name;
    Bevel bevel;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"60 passes", v(60), {}},
      {"0", v(0), {angle_message}},
      {"negative", a_shape(-1), {angle_message}},
      {"60.0001", v(60.0001), {angle_message}},
      {"NaN", v(nan), {angle_message}},
      {"infinite", v(inf), {angle_message}},
      {"angle 0 and land 0", y_top(0, 0), {angle_message, depth_message}},
      {"one message for two bad angles", x(0, 70), {angle_message}},
      {"bad bottom angle of K", k(30, 61, 2), {angle_message}},
      {"negative land", y_bottom(30, -1), {depth_message}},
      {"X depths that are present", x(30, 30, {}, 0), {depth_message}},
      {"X without depths", x(30, 30), {}},
      {"K land NaN and bad depth: one message", k(30, 30, nan, -1), {depth_message}},
      {"K bad top depth", k(30, 30, 2, 0), {depth_message}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_bevel(c.bevel), c.messages);
  }
}

// The sum may miss the thickness by a little: 6 + 4.005 on 10 passes, 6 + 5 does not. The same
// slack works against a very thin bevel, since a land of 9.995 leaves 0.005, which does not count
// as more than 0 deep.
TEST(CheckBevelFit, ThicknessWithTwoDecimals) {
  struct Case {
    std::string name;
    Bevel bevel;
    double t;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"V fits", v(30), 10, {}},
      {"X 6 + 5 on 10", x(30, 30, 6, 5), 10, {fit_message("X", "10.00")}},
      {"X 6 + 4.005 on 10", x(30, 30, 6, 4.005), 10, {}},
      {"YTop land 9.995 on 10", y_top(30, 9.995), 10, {fit_message("Y Top", "10.00")}},
      {"YBottom land equal to the plate", y_bottom(30, 7.5), 7.5, {fit_message("Y Bottom", "7.50")}},
      {"K adds up", k(30, 30, 2, 3, 5), 10, {}},
      {"K too thick a land", k(30, 30, 12), 10, {fit_message("K", "10.00")}},
      {"A fits", a_shape(30), 3, {}},
      {"check messages come first", k(0, 30, 20), 10, {angle_message}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last row would fail on its land of 20 as well, but its bad angle is the only message
    // expected: the fit is judged once the values themselves pass.
    EXPECT_EQ(check_bevel_fit(c.bevel, c.t), c.messages);
  }
}

Pline closed(std::vector<PlineVertex> v) { return Pline{std::move(v), true}; }

// Counter-clockwise from the origin, so segment 0 is the bottom and segment 3 the left side
// running back down to vertex 0.
Pline rectangle() { return closed({{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}}); }

// A closed triangle whose second vertex turns by `deg`.
Pline turning_by(double deg) {
  // The first segment heads along x and the second leaves at `deg`, both 10 long. The other two
  // corners each turn by 180 - deg / 2, about 175 degrees, so only the second vertex is near the
  // limit.
  const double r = deg * std::numbers::pi / 180.0;
  return closed({{0, 0, 0}, {10, 0, 0}, {10 + 10 * std::cos(r), 10 * std::sin(r), 0}});
}

TEST(PlineSides, SplitAtCorners) {
  // A bulge is the tangent of a quarter of the arc's sweep, so 90 degrees gives tan(22.5 degrees).
  const double t = std::tan(std::numbers::pi / 8);  // quarter-turn arcs
  const Pline rounded = closed({{2, 0, 0}, {18, 0, t}, {20, 2, 0}, {20, 8, t},
                                {18, 10, 0}, {2, 10, t}, {0, 8, 0}, {0, 2, t}});
  // One sharp corner where a semicircle meets a line: a single side.
  const Pline d_shape = closed({{0, 0, 0}, {10, 0, 1}, {10, 10, 0}, {0, 10, 0}});
  // A side is its first segment and its number of segments. In the D shape the lines meet the
  // semicircle along its tangents, so it splits only at (0, 10) and (0, 0), giving segments 0 to 2
  // and segment 3. An open polyline stays one side in spite of its right angles.
  struct Case {
    std::string name;
    Pline pl;
    std::vector<ContourSide> sides;
  };
  const std::vector<Case> cases = {
      {"rectangle", rectangle(), {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {"two-arc circle", closed({{5, 0, 1}, {-5, 0, 1}}), {{0, 2}}},
      {"tangent rounded corners", rounded, {{0, 8}}},
      {"open polyline", Pline{{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, false}, {{0, 3}}},
      {"line into a semicircle", d_shape, {{0, 3}, {3, 1}}},
      {"10 degrees is a corner", turning_by(10), {{0, 1}, {1, 1}, {2, 1}}},
      {"9.9 degrees is not", turning_by(9.9), {{0, 2}, {2, 1}}},
      {"no segments", closed({{1, 1, 0}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pline_sides(c.pl), c.sides);
  }
}

TEST(PlineSide, OpenPolylineWrappingPastTheEnd) {
  Pline pl = rectangle();
  // Segment 0 comes after the wrap in the side taken below, so its bulge shows that arcs survive
  // the step from the last vertex to the first.
  pl.vertices[0].bulge = 0.25;
  // Two segments from vertex 3 need three vertices: 3, then 0, then 1.
  const Pline side = pline_side(pl, 3, 2);
  EXPECT_FALSE(side.closed);
  EXPECT_EQ(side.vertices, (std::vector<PlineVertex>{{0, 10, 0}, {0, 0, 0.25}, {20, 0, 0}}));
  // No segments still leaves the start vertex, whereas a polyline without vertices gives an empty
  // open one whatever the count.
  EXPECT_EQ(pline_side(pl, 1, 0).vertices, (std::vector<PlineVertex>{{20, 0, 0}}));
  EXPECT_EQ(pline_side(Pline{{}, true}, 0, 3), (Pline{{}, false}));
}

}  // namespace
}  // namespace torvane::geometry
