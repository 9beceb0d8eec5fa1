/*
 * Feeds parts from the plate fixture, or built by hand, to part_edit_transform or part_infos and
 * compares the point lists, ids and flags that come back. Points are flat lists of x, y, x, y,
 * moved so that the centre of the part's box becomes the origin. The fixture's 100 by 50 plate has
 * its centre at (60, 45), which is what the expected points have had subtracted.
 */
#include "app/job/part_info.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/tests/forms_part_fixture.hpp"

namespace torvane::app {
namespace {

using forms::fixture::plate_with_hole;
using forms::fixture::round_hole;

// Code and message are fixed, so two issues can differ only in their severity.
geometry::Issue issue(geometry::Severity severity) {
  geometry::Issue i;
  i.severity = severity;
  i.code = geometry::IssueCode::UnitsMissing;
  i.message = "m";
  return i;
}

TEST(PartInfo, RectangleIsWrittenAroundTheCentreOfItsBoxWithItsSides) {
  const auto part = plate_with_hole(std::nullopt);
  const auto info = part_edit_transform(part);
  EXPECT_EQ(info.w_mm, 100);
  EXPECT_EQ(info.h_mm, 50);
  EXPECT_EQ(info.outline, (std::vector<double>{-50, -25, 50, -25, 50, 25, -50, 25}));
  EXPECT_EQ(info.outer_id, 1u);
  EXPECT_EQ(info.hole_count, 0u);
  EXPECT_TRUE(info.placeable);
  ASSERT_EQ(info.sides.size(), 4u);
  for (std::uint64_t i = 0; i < 4; ++i) {
    EXPECT_EQ(info.sides[i].contour, 1u);
    EXPECT_EQ(info.sides[i].first, i);
    EXPECT_EQ(info.sides[i].count, 1u);
  }
  // The last side closes the outline: it runs from the fourth corner back to the first and carries
  // both end points.
  EXPECT_EQ(info.sides[3].points, (std::vector<double>{-50, 25, -50, -25}));
}

TEST(PartInfo, CoordinatesAreRoundedToATenThousandthHalvesAwayFromZero) {
  geometry::Part part;
  // A box centred on the origin makes the shift zero, so only the rounding changes the numbers.
  // 0.03125 is exact in binary and therefore a true half: 312.5 ten-thousandths become 313, and
  // the negative one becomes -313.
  part.bbox = {{-1, -1}, {1, 1}};
  part.open_lines.push_back({kernel::Pline{{{1.23456, 0.03125, 0}, {-0.03125, -1.23454, 0}}, false}, {}});
  const auto info = part_edit_transform(part);
  ASSERT_EQ(info.open_lines.size(), 1u);
  EXPECT_EQ(info.open_lines[0], (std::vector<double>{1.2346, 0.0313, -0.0313, -1.2345}));
}

TEST(PartInfo, HoleDiametersOnlyForTrueCircles) {
  const kernel::Pline square{{{30, 30, 0}, {40, 30, 0}, {40, 40, 0}, {30, 40, 0}}, true};
  // Two half-arcs whose chords differ: radii 5 and about 7.07.
  const kernel::Pline two_radii{{{35, 45, -1}, {45, 45, -0.4142135623730951}}, true};
  struct Case {
    const char* name;
    kernel::Pline hole;
    std::optional<double> diameter;
  } cases[] = {
      {"circle of two half-arcs", round_hole(5), 10.0},
      {"square", square, std::nullopt},
      {"two radii", two_radii, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto info = part_edit_transform(plate_with_hole(c.hole));
    // A hole that is no circle still gets an entry, an empty one, so diameters and holes keep the
    // same index.
    ASSERT_EQ(info.hole_diameters.size(), 1u) << c.name;
    EXPECT_EQ(info.hole_diameters[0], c.diameter) << c.name;
    EXPECT_EQ(info.hole_ids, std::vector<std::uint32_t>{7}) << c.name;
  }
}

TEST(PartInfo, ArcsAreCutIntoStepsWithinTheTolerance) {
  struct Case {
    double radius;
    std::size_t points;  // per closed two-arc circle
  } cases[] = {
      {10, 2 * 25},  // ceil(pi / (2 acos(1 - 0.002))) = 25 steps per half
      {0.01, 2},     // below the tolerance: each arc one chord
  };
  for (const auto& c : cases) {
    const auto info = part_edit_transform(plate_with_hole(round_hole(c.radius)));
    ASSERT_EQ(info.holes.size(), 1u);
    // A point is two numbers, and a hole does not repeat its first point: radius 10 gives 50
    // points, so 100 numbers. The tiny circle keeps just its two arc ends, 4 numbers.
    EXPECT_EQ(info.holes[0].size(), 2 * c.points) << c.radius;
  }
}

TEST(PartInfo, ClosedMarksRepeatTheirFirstPointOpenOnesDoNot) {
  auto part = plate_with_hole(std::nullopt);
  part.marks.push_back({kernel::Pline{{{20, 30, 0}, {30, 30, 0}, {30, 40, 0}}, true}});
  part.marks.push_back({kernel::Pline{{{20, 30, 0}, {30, 30, 0}, {30, 40, 0}}, false}});
  part.open_lines.push_back({kernel::Pline{{{20, 30, 0}, {30, 30, 0}, {30, 40, 0}}, false}, {20, 30}});
  const auto info = part_edit_transform(part);
  ASSERT_EQ(info.marks.size(), 2u);
  // (20, 30) minus the centre (60, 45) is (-40, -15), and the closed mark ends on it again. The
  // same points left open stop at (-30, -5).
  EXPECT_EQ(info.marks[0], (std::vector<double>{-40, -15, -30, -15, -30, -5, -40, -15}));
  EXPECT_EQ(info.marks[1], (std::vector<double>{-40, -15, -30, -15, -30, -5}));
  EXPECT_EQ(info.open_lines[0], info.marks[1]);
  EXPECT_EQ(info.mark_diameters, (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
}

TEST(PartInfo, OneErrorMakesAPartUnplaceableAndTheListKeepsItsOrder) {
  auto warned = plate_with_hole(std::nullopt);
  warned.issues = {issue(geometry::Severity::Warning)};
  auto broken = plate_with_hole(std::nullopt);
  // The error comes second, so a verdict taken from the first issue alone would fail here.
  broken.issues = {issue(geometry::Severity::Warning), issue(geometry::Severity::Error)};
  broken.name = "Broken";
  const std::vector<geometry::Part> parts{warned, broken};
  const auto infos = part_infos(parts);
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_TRUE(infos[0].placeable);
  EXPECT_FALSE(infos[1].placeable);
  EXPECT_EQ(infos[1].name, "Broken");
  EXPECT_EQ(infos[1].issues, broken.issues);
}

}  // namespace
}  // namespace torvane::app
