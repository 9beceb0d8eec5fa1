// Depth slices of a sheet's bevels, the segment bevels of mirrored copies and
// the stamping of the bevel planner's issues.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cam/mill/depth_slices.hpp"
#include "cam/tests/plan_fixture.hpp"

namespace torvane::cam {
namespace {

using namespace plan_fixture;
using B = geometry::Bevel;

// Copies the part from make_part so that its bevels can be set before it is shared as const. The
// square is 40 x 40, so a copy placed at (100, 100) spans 80 to 120 on both axes.
std::shared_ptr<const geometry::Part> beveled_square(std::vector<geometry::EdgeBevel> bevels, int id = 1) {
  auto p = std::make_shared<geometry::Part>(*make_part(id, "Square", rect_loop(0, 0, 40, 40, false)));
  p->bevels = std::move(bevels);
  return p;
}

// With no segment index, the bevel applies to every segment of contour 0, the outline.
geometry::EdgeBevel whole(B bevel) { return {0, std::nullopt, bevel}; }

// Every level expectation below assumes this plate thickness of 10.
std::vector<double> levels_of(std::vector<PlacedPart> copies) { return sheet_depth_slices(copies, 10).levels; }

TEST(SheetDepthSlices, LevelsOfTheBevelsBothWaysUpRefinedByQuarters) {
  // Neither V nor A adds a level inside the plate, so the single gap from 0 to 10 is split into
  // quarters of 2.5.
  EXPECT_EQ(levels_of({place(1, beveled_square({whole(B{B::V{30}})}), 100, 100),
                       place(2, beveled_square({whole(B{B::A{20}})}), 200, 100)}),
            (std::vector<double>{0, 2.5, 5, 7.5, 10}));
  // Depth 2 counts from both faces and gives 2 and 10 - 2 = 8. The gaps 0..2, 2..8 and 8..10 are
  // quartered into 12 steps, hence 13 levels, with the bevel's own levels at indices 4 and 8.
  const std::vector<double> y = levels_of({place(1, beveled_square({whole(B{B::YTop{30, 2}})}), 100, 100)});
  ASSERT_EQ(y.size(), 13u);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[1], 0.5);
  EXPECT_EQ(y[4], 2);
  EXPECT_EQ(y[8], 8);
  EXPECT_EQ(y[12], 10);
  // 2 and 2.005 (8 and 7.995) are one level each, the lower one.
  const std::vector<double> close = levels_of({place(1, beveled_square({whole(B{B::YTop{30, 2}})}), 100, 100),
                                               place(2, beveled_square({whole(B{B::YTop{30, 2.005}})}), 200, 100)});
  // Kept apart, the close pairs would make five gaps and 21 levels.
  ASSERT_EQ(close.size(), 13u);
  EXPECT_EQ(close[4], 2);
  EXPECT_EQ(close[8], 7.995);
  // X: a missing depth is the rest of the plate, both missing halve it.
  const std::vector<double> x = levels_of({place(1, beveled_square({whole(B{B::X{30, 30, 3, std::nullopt}})}), 100, 100)});
  EXPECT_EQ(x[4], 3);
  EXPECT_EQ(x[8], 7);
  // The halves meet at 5, so two gaps in quarters of 1.25 give nine levels.
  EXPECT_EQ(levels_of({place(1, beveled_square({whole(B{B::X{30, 30, std::nullopt, std::nullopt}})}), 100, 100)}),
            (std::vector<double>{0, 1.25, 2.5, 3.75, 5, 6.25, 7.5, 8.75, 10}));
}

// Slices are indexed by level first, then by copy in input order.
TEST(SheetDepthSlices, EveryCopyShapedAtEveryLevel) {
  const auto part = beveled_square({whole(B{B::V{45}})});
  const DepthSlices s = sheet_depth_slices(std::vector<PlacedPart>{place(1, part, 100, 100), place(2, part, 200, 100)}, 10);
  ASSERT_EQ(s.slices.size(), s.levels.size());
  for (const auto& level : s.slices) ASSERT_EQ(level.size(), 2u);
  // V from the top: full size at the bottom, 10 mm in on each side at the top.
  EXPECT_NEAR(s.slices.front()[0].extents.min.x, 80, 1e-9);
  // At 45 degrees the inset equals the height above the bottom: 80 + 10 = 90 here, and 220 - 10 =
  // 210 for the second copy.
  EXPECT_NEAR(s.slices.back()[0].extents.min.x, 90, 1e-9);
  EXPECT_NEAR(s.slices.back()[1].extents.max.x, 210, 1e-9);
}

// Height 2 on the turned-over copy is height 10 - 2 = 8 in the part's own frame, so both shapes
// are inset by 8 mm, and min x is 80 + 8 = 88.
TEST(CopyShapeAtDepth, AMirroredCopyIsTurnedOver) {
  const auto part = beveled_square({whole(B{B::V{45}})});
  const auto up = copy_shape_at_depth(place(1, part, 100, 100), 10, 8);
  const auto over = copy_shape_at_depth(place(1, part, 100, 100, 0, true), 10, 2);
  // Both results must hold a shape before they are dereferenced below.
  ASSERT_TRUE(up && over);
  EXPECT_NEAR(up->extents.min.x, 88, 1e-9);
  EXPECT_NEAR(over->extents.min.x, up->extents.min.x, 1e-9);
  EXPECT_NEAR(over->extents.max.y, up->extents.max.y, 1e-9);
}

// Mirroring reverses the segment order, so placed segments 0, 1, 2, 3 read the part's segments 2,
// 1, 0, 3. Turning over also swaps top and bottom: V becomes A, A becomes V and YTop becomes
// YBottom, with angles and depths unchanged.
TEST(SegmentBevelsOfContour, MirroredCopiesReadTheTurnedOverSegment) {
  const auto part = beveled_square({{0, 0, B{B::V{10}}}, {0, 1, B{B::V{20}}}, {0, 2, B{B::YTop{30, 2}}}, {0, 3, B{B::A{40}}}});
  const PlacedPart straight = place(1, part, 100, 100);
  const PlacedPart mirrored = place(2, part, 100, 100, 0, true);
  const auto placed = placed_contours_of_copy(mirrored);
  const auto bevels = segment_bevels_of_contour(*part, true, placed[0]);
  ASSERT_EQ(bevels.size(), 4u);
  EXPECT_EQ(bevels[0], (B{B::YBottom{30, 2}}));
  EXPECT_EQ(bevels[1], (B{B::A{20}}));
  EXPECT_EQ(bevels[2], (B{B::A{10}}));
  EXPECT_EQ(bevels[3], (B{B::V{40}}));
  const auto own = segment_bevels_of_contour(*part, false, placed_contours_of_copy(straight)[0]);
  EXPECT_EQ(own[0], (B{B::V{10}}));
  EXPECT_EQ(own[3], (B{B::A{40}}));
  // A whole-contour bevel holds for every segment; a hole without bevels has none.
  const auto round = beveled_square({whole(B{B::V{30}}), {0, 2, B{B::A{15}}}});
  // On segment 2 its own entry wins over the whole-contour bevel listed before it.
  const auto all = segment_bevels_of_contour(*round, false, placed_contours_of_copy(place(3, round, 50, 50))[0]);
  EXPECT_EQ(all, (std::vector<std::optional<B>>{B{B::V{30}}, B{B::V{30}}, B{B::A{15}}, B{B::V{30}}}));
}

// A finding that has a point keeps it, while one without gets (100, 100), where the copy is
// placed. The part and instance ids, empty in the findings, are filled in from the copy.
TEST(StampBevelIssues, PartCopyAndAPlace) {
  const auto part = beveled_square({whole(B{B::V{30}})});
  const PlacedPart copy = place(1, part, 100, 100);
  const auto placed = placed_contours_of_copy(copy);
  const std::vector<geometry::Issue> found{
      {geometry::Severity::Warning, geometry::IssueCode::Bevel, "here", std::nullopt, std::nullopt, P{1, 2}},
      {geometry::Severity::Warning, geometry::IssueCode::Bevel, "somewhere", std::nullopt, std::nullopt, std::nullopt}};
  std::vector<geometry::Issue> sheet;
  stamp_bevel_issues(found, copy, placed[0], sheet);
  ASSERT_EQ(sheet.size(), 2u);
  EXPECT_EQ(sheet[0].at, (P{1, 2}));
  EXPECT_EQ(sheet[1].at, (P{100, 100}));
  EXPECT_EQ(sheet[1].part_id, part->id);
  EXPECT_EQ(sheet[1].instance_id, copy.instance_id);
  EXPECT_EQ(sheet[1].message, "somewhere");
}

}  // namespace
}  // namespace torvane::cam
