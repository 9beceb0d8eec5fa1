// The used areas of a planned sheet, its offcuts and rest piece, the bed
// test of their trim paths and the used area charged by the cost quote.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "post/sheet_offcuts.hpp"

namespace torvane::post {
namespace {

using cam::ToolpathOp;

// A square cut run with its lower-left corner at `at`.
std::vector<ToolpathOp> square_run(P at, double side) {
  // Each line holds only its end point and starts where the step before it ended, so the order of
  // the steps makes the shape. The last line returns to `at` and closes the square.
  return {cam::Rapid{at},
          cam::Pierce{at, {}},
          cam::Cut{cam::Line{{at.x + side, at.y}}, 1000},
          cam::Cut{cam::Line{{at.x + side, at.y + side}}, 1000},
          cam::Cut{cam::Line{{at.x, at.y + side}}, 1000},
          cam::Cut{cam::Line{at}, 1000},
          cam::TorchOff{}};
}

struct SheetSetup {
  geometry::Sheet sheet;
  core::ProcessPreset preset;
  core::MachineProfile machine;
  // The expected numbers below follow from these values. Half of the 2 mm kerf widens a cut by 1
  // mm on each side, and the recut clearance exceeds the part spacing by 20 - 10 = 10 mm.
  SheetSetup() {
    sheet.w_mm = 1000;
    sheet.l_mm = 500;
    preset.kerf_mm = 2;
    preset.part_spacing_mm = 10;
    machine.recut_clearance_mm = 20;
    machine.offcut_sizes = {{"quarter", 400, 400}};
    machine.offcut_smallest = 0.5;
  }
};

TEST(CutBoxesForSheet, EarlierCutsOnTheFirstSheetOnly) {
  SheetSetup s;
  // Earlier cuts are flat lists of x, y pairs. The first holds three points and gives the box from
  // (100, 100) to (200, 150); the second holds two points and must add no box.
  s.sheet.cut = {{100, 100, 200, 100, 200, 150}, {0, 0, 5, 5}};  // the second has too few points
  const std::vector<ToolpathOp> ops = square_run({500, 100}, 50);
  // The new cut covers 500 to 550 by 100 to 150 and grows by half the kerf to 499 to 551 by 99 to
  // 151. The earlier box grows by the recut clearance less the spacing, never below 0: 20 - 10
  // moves its edges out by 10, to (90, 90) and (210, 160), while 5 - 10 leaves it as it is. New
  // cuts come first in the result, since the vectors are compared in order.
  const struct {
    const char* name;
    std::size_t index;
    double recut;
    std::vector<Rect> want;
  } cases[] = {
      {"sheet 0 grows by recut minus spacing", 0, 20,
       {{{499, 99}, {551, 151}}, {{90, 90}, {210, 160}}}},
      {"a smaller recut clearance grows by 0", 0, 5,
       {{{499, 99}, {551, 151}}, {{100, 100}, {200, 150}}}},
      {"sheet 1 ignores earlier cuts", 1, 20, {{{499, 99}, {551, 151}}}},
  };
  for (const auto& c : cases) {
    s.machine.recut_clearance_mm = c.recut;
    EXPECT_EQ(cut_boxes_for_sheet(ops, s.sheet, c.index, s.preset, s.machine), c.want) << c.name;
  }
}

TEST(FindSheetOffcuts, EarlierCutsBlockOnlySheetZero) {
  SheetSetup s;
  // This earlier cut fills the left half of the 1000 by 500 sheet, so an offcut on sheet 0 has to
  // lie to the right of it.
  s.sheet.cut = {{0, 0, 500, 0, 500, 500, 0, 500}};
  for (const std::size_t index : {0u, 1u}) {
    const std::vector<cam::OffcutPiece> got =
        find_sheet_offcuts({}, s.sheet, index, s.preset, s.machine);
    ASSERT_FALSE(got.empty());
    // The search looks at the left edges of all pieces, as the order of the result isn't relied
    // on. The check for an empty result comes first because the iterator is dereferenced.
    const double leftmost = std::min_element(got.begin(), got.end(), [](const auto& a,
                                                                         const auto& b) {
                              return a.rect.min.x < b.rect.min.x;
                            })->rect.min.x;
    if (index == 0) {
      EXPECT_GE(leftmost, 520);  // 10 mm of recut beyond the spacing, then the spacing
    } else {
      EXPECT_EQ(leftmost, 0);
    }
    // The rest piece must start exactly at the limit: 500 + 10 + 10 = 520 on sheet 0, and the
    // sheet's own edge at 0 on sheet 1.
    const std::optional<cam::OffcutPiece> rest =
        find_sheet_rest({}, s.sheet, index, s.preset, s.machine, {});
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->name, "Rest of Sheet");
    EXPECT_EQ(rest->rect.min.x, index == 0 ? 520 : 0);
  }
}

TEST(FindSheetOffcuts, MillGetsNeitherAndNoSizesStillGiveARest) {
  SheetSetup s;
  // The sheet is empty and large enough for the 400 by 400 size, so the process alone accounts for
  // the missing pieces.
  s.preset.process = core::Process::Mill;
  EXPECT_TRUE(find_sheet_offcuts({}, s.sheet, 0, s.preset, s.machine).empty());
  EXPECT_FALSE(find_sheet_rest({}, s.sheet, 0, s.preset, s.machine, {}));
  s.preset.process = core::Process::Plasma;
  // The size list feeds the offcuts only, so clearing it must not take the rest piece away.
  s.machine.offcut_sizes.clear();
  EXPECT_TRUE(find_sheet_offcuts({}, s.sheet, 0, s.preset, s.machine).empty());
  EXPECT_TRUE(find_sheet_rest({}, s.sheet, 0, s.preset, s.machine, {}));
}

TEST(FindSheetRest, AvoidsTheChosenOffcuts) {
  SheetSetup s;
  const std::vector<ToolpathOp> ops = square_run({0, 0}, 300);
  const std::vector<cam::OffcutPiece> offcuts =
      find_sheet_offcuts(ops, s.sheet, 0, s.preset, s.machine);
  ASSERT_FALSE(offcuts.empty());
  const std::optional<cam::OffcutPiece> alone =
      find_sheet_rest(ops, s.sheet, 0, s.preset, s.machine, {});
  const std::optional<cam::OffcutPiece> beside =
      find_sheet_rest(ops, s.sheet, 0, s.preset, s.machine, offcuts);
  ASSERT_TRUE(alone && beside);
  // The comparisons are strict, so pieces that share just an edge don't overlap.
  const auto overlaps = [](const Rect& a, const Rect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
  };
  // Without the offcuts passed in, the rest piece runs into the first of them. This shows that the
  // separation checked next comes from the last argument and not from the layout.
  EXPECT_TRUE(overlaps(alone->rect, offcuts[0].rect));
  for (const cam::OffcutPiece& o : offcuts) EXPECT_FALSE(overlaps(beside->rect, o.rect));
}

TEST(PathsInsideBox, BedEdgesAreInside) {
  SheetSetup s;
  const Rect sheet = sheet_rect(s.sheet);
  // The trim path of this piece runs (41, 0), (41, 31), (0, 31) with a 2 mm kerf.
  const cam::OffcutPiece corner{"c", {{0, 0}, {40, 30}}};
  // This piece lies well outside the 1 by 1 bed it is tried with and still passes, because the bed
  // test looks at trim paths and not at the piece.
  const cam::OffcutPiece middle{"m", {{100, 100}, {200, 200}}};
  const struct {
    const char* name;
    const cam::OffcutPiece& piece;
    Rect bed;
    bool inside;
  } cases[] = {
      {"on the bed edge", corner, {{0, 0}, {41, 31}}, true},
      {"0.001 beyond in x", corner, {{0, 0}, {40.999, 31}}, false},
      {"0.001 beyond in y", corner, {{0, 0}, {41, 30.999}}, false},
      {"no trim path", middle, {{0, 0}, {1, 1}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paths_inside_box(sheet, s.preset, c.bed, c.piece), c.inside) << c.name;
  }
}

TEST(LayoutAreaForCost, UsedBoxLessEarlierCuts) {
  const Rect sheet{{0, 0}, {1000, 500}};
  // The line is a cut operation of the mark kind, which must not count as used area.
  std::vector<ToolpathOp> marks_only{cam::MarkOn{{10, 10}},
                                     cam::Cut{cam::Line{{50, 10}}, 1000, cam::CutKind::Mark},
                                     cam::MarkOff{}};
  // The triangle itself leaves part of the square uncovered, but its bounding box from -10 to 300
  // covers it all. An area of 0 is therefore right only if boxes are subtracted.
  const std::vector<std::vector<P>> over_all{{{-10, -10}, {300, -10}, {300, 300}}};
  // The boxes span x 100 to 150 and x 125 to 175, both y 100 to 150, so together they take 75 by
  // 50. A clearance of 5 stretches the union to 95 to 180 by 95 to 155, which is 85 by 60.
  const std::vector<std::vector<P>> two_overlapping{{{100, 100}, {150, 100}, {150, 150}},
                                                   {{125, 100}, {175, 100}, {175, 150}}};
  // With a width of 2, a 200 mm square inside the sheet spans 99 to 301, or 202 each way. At the
  // corner the grown box would start at -1, but is clipped to the sheet and spans 0 to 201.
  const struct {
    const char* name;
    std::vector<ToolpathOp> ops;
    std::vector<std::vector<P>> earlier;
    double want;
  } cases[] = {
      {"marks only", marks_only, {}, 0},
      {"along the sheet edge: nothing beyond it", square_run({0, 0}, 200), {}, 201 * 201},
      {"inside: grown by half the width", square_run({100, 100}, 200), {}, 202 * 202},
      {"cut over earlier cuts", square_run({0, 0}, 200), over_all, 0},
      {"overlapping earlier cuts counted once", square_run({0, 0}, 200), two_overlapping,
       201 * 201 - 75 * 50},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(layout_area_for_cost(c.ops, 2, sheet, c.earlier, 0), c.want) << c.name;
  }
  // The clearance grows the earlier-cut boxes.
  EXPECT_DOUBLE_EQ(layout_area_for_cost(square_run({0, 0}, 200), 2, sheet, two_overlapping, 5),
                   201 * 201 - 85 * 60);
}

}  // namespace
}  // namespace torvane::post
