// Boxes of segments, of cut and mark runs, and of what a toolpath cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cam/order/cut_boxes.hpp"

namespace torvane::cam {
namespace {

using kernel::Rect;

void expect_box(const Rect& got, const Rect& want, const char* name) {
  EXPECT_NEAR(got.min.x, want.min.x, 1e-12) << name;
  EXPECT_NEAR(got.min.y, want.min.y, 1e-12) << name;
  EXPECT_NEAR(got.max.x, want.max.x, 1e-12) << name;
  EXPECT_NEAR(got.max.y, want.max.y, 1e-12) << name;
}

// A box from the end points alone is too small once an arc passes an axis extreme. From (10, 0) to
// (0, 10), the counter-clockwise arc stays in one quadrant, but the clockwise one passes (0, -10)
// and (-10, 0), so its box covers the whole circle. Equal start and end mean a full circle, not an
// empty arc.
TEST(SegmentBox, ArcsReachTheirAxisExtremes) {
  const struct {
    const char* name;
    P start;
    Seg seg;
    Rect box;
  } cases[] = {
      {"line", {3, 9}, Line{{-1, 2}}, {{-1, 2}, {3, 9}}},
      {"quarter ccw", {10, 0}, Arc{{0, 10}, {0, 0}, true}, {{0, 0}, {10, 10}}},
      {"same ends cw", {10, 0}, Arc{{0, 10}, {0, 0}, false}, {{-10, -10}, {10, 10}}},
      {"full ccw circle", {5, 0}, Arc{{5, 0}, {0, 0}, true}, {{-5, -5}, {5, 5}}},
      {"full cw circle off centre", {3, 1}, Arc{{3, 1}, {1, 1}, false}, {{-1, -1}, {3, 3}}},
      {"small arc inside a quadrant", {std::sqrt(50.0), std::sqrt(50.0)},
       Arc{{0, 10}, {0, 0}, true}, {{0, std::sqrt(50.0)}, {std::sqrt(50.0), 10}}},
      {"half ccw under the centre", {-4, 0}, Arc{{4, 0}, {0, 0}, true}, {{-4, -4}, {4, 0}}},
  };
  for (const auto& c : cases) expect_box(segment_box(c.start, c.seg), c.box, c.name);
}

TEST(CutRunBoxes, OneGrownBoxPerRun) {
  const PierceSource src{};
  const std::vector<ToolpathOp> ops{
      Rapid{{10, 10}},
      Pierce{{10, 10}, src},
      Cut{Line{{20, 10}}, 1000, CutKind::Profile},
      Ramp{Line{{90, 90}}, -1, 1000, CutKind::Profile},  // not in the run box
      TorchOff{},
      Rapid{{0, 0}},
      MarkOn{{0, 0}},
      Cut{Line{{0, 5}}, 800, CutKind::Mark},
      MarkOff{},
      Rapid{{50, 50}},
      Pierce{{50, 50}, src},
      TiltCut{Line{{55, 40}}, 10, 1000, CutKind::Profile},
  };
  // Each box grows by half the cut width, 1 mm here, on every side: the cut from (10, 10) to (20,
  // 10) gives (9, 9) to (21, 11). A run still open when the ops end gets its box too.
  const auto boxes = cut_run_boxes(ops, 2.0);
  ASSERT_EQ(boxes.size(), 3u);
  expect_box(boxes[0], {{9, 9}, {21, 11}}, "cut run");
  expect_box(boxes[1], {{-1, -1}, {1, 6}}, "mark run");
  expect_box(boxes[2], {{49, 39}, {56, 51}}, "run without TorchOff");
  EXPECT_TRUE(cut_run_boxes({}, 2.0).empty());

  // This box is not grown, and unlike the run boxes it takes in the ramp to (90, 90).
  const auto box = toolpath_cut_box(ops);
  ASSERT_TRUE(box);
  expect_box(*box, {{10, 10}, {90, 90}}, "ramps count, marks do not");
}

TEST(ToolpathCutBox, MarksAndSheetTrimsDoNotCount) {
  // The contour id in the pierce's source decides for the cuts that follow it: with
  // no_part_contour_id the whole run is left out.
  const PierceSource trim{base::Uuid{}, no_part_contour_id};
  const PierceSource part{base::Uuid{}, 3};
  const std::vector<ToolpathOp> trims_and_marks{
      Pierce{{0, 0}, trim}, Cut{Line{{100, 0}}, 1000, CutKind::Profile}, TorchOff{},
      MarkOn{{5, 5}}, Cut{Line{{6, 6}}, 800, CutKind::Mark}, MarkOff{}};
  EXPECT_FALSE(toolpath_cut_box(trims_and_marks));
  EXPECT_FALSE(toolpath_cut_box({}));

  std::vector<ToolpathOp> with_part = trims_and_marks;
  with_part.insert(with_part.end(), {Rapid{{7, 7}}, Pierce{{7, 7}, part},
                                     Cut{Arc{{7, 7}, {8, 7}, true}, 1000, CutKind::Profile}});
  const auto box = toolpath_cut_box(with_part);
  ASSERT_TRUE(box);
  // The arc ends where it starts, so it is a full circle of radius 1 about (8, 7). The 100 mm trim
  // and the mark leave no trace in the box.
  expect_box(*box, {{7, 6}, {9, 8}}, "only the part's cut");
}

}  // namespace
}  // namespace torvane::cam
