// Boundaries of the layout comparison and of the progress rule, and the
// gather measures of every gather mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nest/place/score.hpp"

namespace {

using namespace torvane::nest;
using torvane::kernel::Rect;

TEST(LayoutScoreRules, ScoreBetterBoundaries) {
  // In order: unplaced area, sheets used, gather score, box area and last sheet area. Lower is
  // better for each, and a later value counts only when the earlier ones tie.
  const LayoutScore base{10.0, 2, 100.0, 50.0, 7.0};
  struct Case {
    const char* what;
    LayoutScore a;
    bool a_better;
    bool b_better;
  };
  auto with = [&](auto f) {
    LayoutScore s = base;
    f(s);
    return s;
  };
  // Several cases improve one value and worsen a later one to show where the comparison stops. The
  // gather tolerance is relative: on a score of 100, 0.9e-9 lower is a tie and 2e-9 lower wins
  // even with a huge box area. A NaN gather score is passed over and the box area decides, unlike
  // in candidate_better, where a NaN is never better.
  const Case cases[] = {
      {"equal", base, false, false},
      {"unplaced 1e-6 lower ties, then more sheets loses",
       with([](LayoutScore& s) { s.unplaced_area -= 1e-6 * 0.999; s.sheets_used = 3; }), false, true},
      {"unplaced 2e-6 lower decides alone",
       with([](LayoutScore& s) { s.unplaced_area -= 2e-6; s.sheets_used = 3; }), true, false},
      {"fewer sheets wins next", with([](LayoutScore& s) { s.sheets_used = 1; s.gather_score = 1e9; }), true, false},
      {"gather 1e-9 relative lower ties", with([](LayoutScore& s) { s.gather_score = 100.0 * (1 - 0.9e-9); }), false,
       false},
      {"gather 2e-9 relative lower decides", with([](LayoutScore& s) { s.gather_score = 100.0 * (1 - 2e-9); s.box_area = 1e9; }),
       true, false},
      {"box area decides after a gather tie", with([](LayoutScore& s) { s.box_area = 49.0; }), true, false},
      {"last sheet area decides last", with([](LayoutScore& s) { s.last_sheet_area = 8.0; }), false, true},
      {"a NaN magnitude is ignored", with([](LayoutScore& s) { s.gather_score = std::nan(""); s.box_area = 49.0; }),
       true, false},
  };
  for (const Case& c : cases) {
    // Both directions are checked, since a tie must give false each way and a decided pair must
    // not be better both ways.
    EXPECT_EQ(score_better(c.a, base), c.a_better) << c.what;
    EXPECT_EQ(score_better(base, c.a), c.b_better) << c.what;
  }
  EXPECT_TRUE(score_better(base, worst_score()));
  // The comparison is strict, so even the worst score is not better than itself.
  EXPECT_FALSE(score_better(worst_score(), worst_score()));
}

TEST(LayoutScoreRules, ProgressBoundaries) {
  const LayoutScore old{10.0, 2, 100.0, 50.0, 7.0};
  const ProgressMark mark{old, {}};
  auto with = [&](auto f) {
    LayoutScore s = old;
    f(s);
    return s;
  };
  // A mark that holds no score yet accepts any first score as progress.
  EXPECT_TRUE(counts_as_progress(old, ProgressMark{}));
  // A smaller gather score alone must improve by a minimum share: 100 to 99.95 is too little, 100
  // to 99.8 is enough. Fewer sheets or less unplaced area count even when later values get worse,
  // and more unplaced area is not made up for by a better gather score.
  EXPECT_FALSE(counts_as_progress(with([](LayoutScore& s) { s.gather_score = 99.95; }), mark)) << "0.05 %";
  EXPECT_TRUE(counts_as_progress(with([](LayoutScore& s) { s.gather_score = 99.8; }), mark)) << "0.2 %";
  EXPECT_TRUE(counts_as_progress(with([](LayoutScore& s) { s.sheets_used = 1; s.gather_score = 500; }), mark));
  EXPECT_TRUE(counts_as_progress(with([](LayoutScore& s) { s.unplaced_area = 9.0; s.sheets_used = 5; }), mark));
  EXPECT_FALSE(counts_as_progress(with([](LayoutScore& s) { s.unplaced_area = 11.0; s.gather_score = 1; }), mark));
}

TEST(LayoutScoreRules, GatherMeasures) {
  const Rect usable{{0, 0}, {100, 200}};
  const Rect parts{{10, 20}, {40, 50}};
  struct Case {
    Gather gather;
    double a, b;
    bool corner;
  };
  // For corner gathers, a and b reach from the chosen corner to the far sides of the parts' box:
  // bottom_right gives 100 - 10 = 90 and 50, top_left 40 and 200 - 20 = 180.
  const Case cases[] = {{Gather::bottom_left, 40, 50, true},  {Gather::bottom_right, 90, 50, true},
                        {Gather::top_left, 40, 180, true},    {Gather::top_right, 90, 180, true},
                        {Gather::bottom, 40, 50, false},      {Gather::left, 40, 50, false}};
  for (const Case& c : cases) {
    const GatherMeasure m = gather_measure(c.gather, usable, parts);
    EXPECT_DOUBLE_EQ(m.box_area, c.a * c.b) << static_cast<int>(c.gather);
    double want = c.gather == Gather::bottom ? c.b : c.a;
    if (c.corner) {
      const double ratio = std::max(c.a, c.b) / std::min(c.a, c.b);
      // Boxes up to a side ratio of 1.3 score their plain area; longer ones pay extra. 40 x 50 has
      // ratio 1.25 and scores 2000, while 90 x 50 has ratio 1.8 and scores 4500 x 1.075 = 4837.5.
      want = c.a * c.b * (1 + 0.15 * std::max(0.0, ratio - 1.3));
    }
    EXPECT_DOUBLE_EQ(m.gather_score, want) << static_cast<int>(c.gather);
  }
  // Without a parts' box both measures are 0, even for a corner whose distances are taken from the
  // far sides of the sheet.
  const GatherMeasure none = gather_measure(Gather::top_right, usable, std::nullopt);
  EXPECT_EQ(none.box_area, 0.0);
  EXPECT_EQ(none.gather_score, 0.0);
}

}  // namespace
