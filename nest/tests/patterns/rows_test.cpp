// Simple rows: spacing along and between rows, the edge margin, copies that
// do not fit, the turn of a copy that fits only turned, and rows laid around
// a locked copy.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/uuid.hpp"
#include "geometry/place.hpp"
#include "nest/patterns/rows.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using kernel::Rect;

geometry::Part rows_test_part(double w, double h) {
  // Drawn away from the origin so the bbox centre matters.
  const std::vector<P> pts{{10, 20}, {10 + w, 20}, {10 + w, 20 + h}, {10, 20 + h}};
  return geometry::new_part_with_issues(base::uuid_from_value(1), "r", {},
                                        {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer},
                                        {}, {});
}

// Placed boxes of the copies (none when unplaced).
std::vector<std::optional<Rect>> rows_boxes(const std::vector<geometry::Part>& parts, const Rect& usable, double s,
                                            std::span<const Rect> obstacles = {}) {
  std::vector<const geometry::Part*> refs;
  for (const auto& p : parts) refs.push_back(&p);
  const auto placed = simple_rows(refs, usable, s, obstacles);
  EXPECT_EQ(placed.size(), parts.size());
  std::vector<std::optional<Rect>> out;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (!placed[i]) {
      out.emplace_back();
      continue;
    }
    EXPECT_EQ(placed[i]->sheet, 0u);
    const auto [lo, hi] = geometry::placed_outline_extents(*placed[i], parts[i]);
    out.push_back(Rect{lo, hi});
  }
  return out;
}

void expect_row_box(const std::optional<Rect>& got, Rect want, const char* what) {
  ASSERT_TRUE(got) << what;
  EXPECT_NEAR(got->min.x, want.min.x, 1e-9) << what;
  EXPECT_NEAR(got->min.y, want.min.y, 1e-9) << what;
  EXPECT_NEAR(got->max.x, want.max.x, 1e-9) << what;
  EXPECT_NEAR(got->max.y, want.max.y, 1e-9) << what;
}

TEST(SimpleRows, RowsTallestFirstSpacedBySpacing) {
  // Inset area with s = 4: x in [2, 98], y in [2, 58].
  const Rect usable{{0, 0}, {100, 60}};
  const std::vector<geometry::Part> parts{rows_test_part(30, 10), rows_test_part(40, 20), rows_test_part(30, 15),
                                          rows_test_part(30, 30)};
  const auto boxes = rows_boxes(parts, usable, 4);
  // Heights 30, 20, 15, 10 in that order.
  expect_row_box(boxes[3], {{2, 2}, {32, 32}}, "tallest first at the inset corner");
  expect_row_box(boxes[1], {{36, 2}, {76, 22}}, "next exactly s along the row");
  expect_row_box(boxes[2], {{2, 36}, {32, 51}}, "new row s above the row's tallest");
  expect_row_box(boxes[0], {{36, 36}, {66, 46}}, "on along the second row");
}

TEST(SimpleRows, TooTallCopyStaysOutWhileAShorterOneFillsTheRow) {
  const Rect usable{{0, 0}, {100, 50}};
  // The 60 x 25 copy opens a second row at y = 30 but needs 55 of height;
  // the 20 x 5 copy still goes into that row.
  const std::vector<geometry::Part> parts{rows_test_part(60, 30), rows_test_part(60, 25), rows_test_part(20, 5)};
  const auto boxes = rows_boxes(parts, usable, 0);
  expect_row_box(boxes[0], {{0, 0}, {60, 30}}, "first row");
  EXPECT_FALSE(boxes[1]);
  expect_row_box(boxes[2], {{0, 30}, {20, 35}}, "the row the tall copy opened");
}

TEST(SimpleRows, CopiesThatDoNotFitAndTheTurn) {
  const Rect usable{{0, 0}, {100, 50}};
  struct Case {
    double w, h;
    bool placed;
    double rotation;
  };
  const std::vector<Case> cases = {
      {40, 30, true, 0},      // fits as drawn
      {30, 90, true, 90},     // fits only turned
      {120, 120, false, 0},   // fits neither way
  };
  for (const Case& c : cases) {
    geometry::Part part = rows_test_part(c.w, c.h);
    const geometry::Part* ref = &part;
    const auto out = simple_rows({&ref, 1}, usable, 0);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].has_value(), c.placed) << c.w << "x" << c.h;
    if (c.placed) {
      EXPECT_EQ(out[0]->rotation_deg, c.rotation);
    }
  }
  EXPECT_TRUE(simple_rows({}, usable, 3).empty());
}

TEST(SimpleRows, CopyTooLargeBothWaysDoesNotMoveTheCursor) {
  const Rect usable{{0, 0}, {100, 50}};
  // The huge copy sorts first (tallest) yet leaves the cursor at the corner.
  const std::vector<geometry::Part> parts{rows_test_part(200, 200), rows_test_part(10, 10)};
  const auto boxes = rows_boxes(parts, usable, 0);
  EXPECT_FALSE(boxes[0]);
  expect_row_box(boxes[1], {{0, 0}, {10, 10}}, "at the corner");
}

TEST(SimpleRows, RowsPassOverFixedObstacles) {
  const Rect usable{{0, 0}, {100, 100}};
  const double s = 2;
  // A locked 20 x 20 copy centred at (35, 11), in the first row's path.
  NestInput in;
  in.spacing = s;
  auto locked = std::make_shared<const geometry::Part>(rows_test_part(20, 20));
  in.fixed.push_back(FixedItem{FixedKind::copy, 0, 35, 11, 0, 0, false, locked, {}});
  in.fixed.push_back(FixedItem{FixedKind::copy, 0, 500, 500, 0, 1, false, locked, {}});  // another sheet
  const auto obstacles = rows_obstacle_boxes(in);
  ASSERT_EQ(obstacles.size(), 1u);
  expect_row_box(obstacles[0], {{23, -1}, {47, 23}}, "grown by the spacing");

  const std::vector<geometry::Part> parts(8, rows_test_part(20, 10));
  const auto boxes = rows_boxes(parts, usable, s, obstacles);
  const Rect locked_box{{25, 1}, {45, 21}};
  std::size_t placed = 0;
  for (const auto& b : boxes) {
    if (!b) continue;
    ++placed;
    const bool overlaps_x = b->min.x < locked_box.max.x + s && locked_box.min.x - s < b->max.x;
    const bool overlaps_y = b->min.y < locked_box.max.y + s && locked_box.min.y - s < b->max.y;
    EXPECT_FALSE(overlaps_x && overlaps_y) << b->min.x << "," << b->min.y;
  }
  EXPECT_EQ(placed, 8u);
  expect_row_box(boxes[0], {{1, 1}, {21, 11}}, "before the obstacle");
  expect_row_box(boxes[1], {{47, 1}, {67, 11}}, "past the obstacle");
}

TEST(SimpleRows, ARowFullyBlockedMovesAboveTheObstacle) {
  // Zero spacing and an obstacle across the whole first row: the next row
  // starts on the obstacle's top instead of retrying the same row forever.
  const Rect usable{{0, 0}, {50, 50}};
  const std::vector<Rect> obstacles{{{0, 0}, {50, 12}}};
  const std::vector<geometry::Part> parts{rows_test_part(10, 10)};
  const auto boxes = rows_boxes(parts, usable, 0, obstacles);
  expect_row_box(boxes[0], {{0, 12}, {10, 22}}, "above the obstacle");
}

TEST(SimpleRows, CopiesTheRowsPassByGoIntoTheLowestGap) {
  // A bar across the area at y 30-35: the tall copy opens the rows above it,
  // and four of the six short ones find no row there; the band below the
  // bar holds them, lowest level first, left to right.
  const Rect usable{{0, 0}, {100, 80}};
  const std::vector<Rect> bar{{{0, 30}, {100, 35}}};
  std::vector<geometry::Part> parts{rows_test_part(40, 40)};
  for (int k = 0; k < 6; ++k) parts.push_back(rows_test_part(30, 10));
  const auto boxes = rows_boxes(parts, usable, 0, bar);
  expect_row_box(boxes[0], {{0, 35}, {40, 75}}, "the tall copy above the bar");
  expect_row_box(boxes[1], {{40, 35}, {70, 45}}, "its row");
  expect_row_box(boxes[2], {{70, 35}, {100, 45}}, "its row");
  expect_row_box(boxes[3], {{0, 0}, {30, 10}}, "below the bar");
  expect_row_box(boxes[4], {{30, 0}, {60, 10}}, "below the bar, on along");
  expect_row_box(boxes[5], {{60, 0}, {90, 10}}, "below the bar, on along");
  expect_row_box(boxes[6], {{0, 10}, {30, 20}}, "the next level up");
  // With the spacing, a gap copy keeps it from the copies laid and the edges.
  const auto spaced = rows_boxes(parts, usable, 2, {{{{0, 30}, {100, 35}}}});
  for (std::size_t i = 0; i < spaced.size(); ++i)
    for (std::size_t j = i + 1; j < spaced.size(); ++j) {
      if (!spaced[i] || !spaced[j]) continue;
      const bool apart = spaced[i]->max.x + 2 <= spaced[j]->min.x + 1e-9 || spaced[j]->max.x + 2 <= spaced[i]->min.x + 1e-9 ||
                         spaced[i]->max.y + 2 <= spaced[j]->min.y + 1e-9 || spaced[j]->max.y + 2 <= spaced[i]->min.y + 1e-9;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  // Without obstacles the rows are the plain ones: what they leave out stays out.
  EXPECT_FALSE(rows_boxes({rows_test_part(60, 30), rows_test_part(60, 25)}, {{0, 0}, {100, 50}}, 0)[1]);
}

TEST(RunSimpleRows, OneRecordPerItemAroundTheFixedItems) {
  std::vector<ArrangeProgress> reports;
  const ArrangeProgressCallback sink = [&](const ArrangeProgress& r) { reports.push_back(r); };
  NestInput empty;
  empty.usable = {{0, 0}, {100, 60}};
  const NestOutcome none = run_simple_rows(empty, sink);
  EXPECT_TRUE(none.placements.empty());
  EXPECT_EQ(none.utilization, 0.0);
  EXPECT_FALSE(none.warning);
  EXPECT_FALSE(none.stopped);
  EXPECT_EQ(reports, (std::vector<ArrangeProgress>{{0, 0, 0.0, 0.0}}));

  // Two copies fit beside a locked copy, the third is too large; the area
  // counts the placed parts only (not the fixed one).
  const auto small = std::make_shared<const geometry::Part>(rows_test_part(20, 10));
  const auto large = std::make_shared<const geometry::Part>(rows_test_part(200, 10));
  NestInput in;
  in.usable = {{0, 0}, {100, 60}};
  in.spacing = 2;
  in.items = {{small, {}, base::uuid_from_value(11), false}, {large, {}, base::uuid_from_value(12), false},
              {small, {}, base::uuid_from_value(13), false}};
  FixedItem locked;
  locked.part = small;
  locked.x = 15;  // its box (5, 1)-(25, 11) blocks the row's start
  locked.y = 6;
  in.fixed = {locked};
  reports.clear();
  const NestOutcome out = run_simple_rows(in, sink);
  ASSERT_EQ(out.placements.size(), 3u);
  EXPECT_EQ(out.placements[0].id, base::uuid_from_value(11));
  EXPECT_FALSE(out.placements[1].placed);
  ASSERT_TRUE(out.placements[0].placed);
  ASSERT_TRUE(out.placements[2].placed);
  EXPECT_GE(out.placements[0].placed->x_mm - 10, 27 - 1e-9) << "clear of the locked copy";
  EXPECT_DOUBLE_EQ(out.utilization, 400.0 / 6000.0);
  EXPECT_EQ(reports, (std::vector<ArrangeProgress>{{2, 3, 400.0 / 6000.0, 0.0}}));
  EXPECT_NO_THROW(run_simple_rows(in, {}));
}

TEST(RunSimpleRows, FurtherSheetsTakeWhatDidNotFit) {
  // Five 40 x 50 copies; a 100 x 60 sheet takes two. With two sheets the
  // next two go to sheet 1 in the same places and the fifth stays out; a
  // locked copy on sheet 1 pushes its rows aside.
  const auto plate = std::make_shared<const geometry::Part>(rows_test_part(40, 50));
  NestInput in;
  in.usable = {{0, 0}, {100, 60}};
  in.spacing = 2;
  in.max_sheets = 2;
  for (unsigned i = 0; i < 5; ++i) in.items.push_back({plate, {}, base::uuid_from_value(20 + i), false});
  const NestOutcome out = run_simple_rows(in, {});
  ASSERT_EQ(out.placements.size(), 5u);
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(out.placements[i].placed) << i;
    EXPECT_EQ(out.placements[i].placed->sheet, i / 2) << i;
  }
  EXPECT_EQ(out.placements[2].placed->x_mm, out.placements[0].placed->x_mm);
  EXPECT_EQ(out.placements[3].placed->y_mm, out.placements[1].placed->y_mm);
  EXPECT_FALSE(out.placements[4].placed);
  EXPECT_DOUBLE_EQ(out.utilization, 4 * 2000.0 / (2 * 6000.0));

  FixedItem locked;
  locked.part = plate;
  locked.sheet = 1;
  locked.x = 21;
  locked.y = 25;
  in.fixed = {locked};
  in.max_sheets = 3;
  const NestOutcome around = run_simple_rows(in, {});
  std::vector<std::uint32_t> sheets;
  for (const PlacedInstance& r : around.placements) sheets.push_back(r.placed ? r.placed->sheet : 99);
  EXPECT_EQ(sheets, (std::vector<std::uint32_t>{0, 0, 1, 2, 2})) << "one beside the locked copy on sheet 1";
}

}  // namespace
