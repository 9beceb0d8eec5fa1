// Holding tabs: the decision, the turn spans of a path and the sliding of
// tabs off sharp corners and tight arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "cam/offset/measure.hpp"
#include "cam/mill/tabs.hpp"

namespace torvane::cam {
namespace {

MeasuredPath rectangle(double w, double h) {
  return measure_path({Line{{w, 0}}, Line{{w, h}}, Line{{0, h}}, Line{{0, 0}}}, {0, 0});
}

MeasuredPath circle(double r) { return measure_path({Arc{{r, 0}, {0, 0}, true}}, {r, 0}); }

// Tabs 4 wide, 3 high, every 80 mm; 6 mm tool, 18 mm stock, 0.3 breakthrough.
MillParams tab_params() {
  MillParams p;
  p.tabs = core::Tabs{4, 3, 80, false};
  p.tool_diameter_mm = 6;
  p.thickness_mm = 18;
  p.breakthrough_mm = 0.3;
  return p;
}

TEST(PlaceTabs, RectangleTabsSlideOffTheCorners) {
  const TabPlacement got = place_tabs(rectangle(100, 40), true, tab_params());
  EXPECT_FALSE(got.left_out);
  EXPECT_EQ(got.tab_top_z, -15);
  const std::vector<double> want{35, 108.3, 175, 248.3};
  ASSERT_EQ(got.tabs.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got.tabs[i].center_mm, want[i], 1e-9) << i;
    EXPECT_EQ(got.tabs[i].width_mm, 10) << i;
  }
}

TEST(PlaceTabs, Decisions) {
  const struct {
    const char* name;
    MeasuredPath path;
    bool gets_tabs;
    void (*change)(MillParams&);
    std::size_t count;
    bool left_out;
  } cases[] = {
      {"no tab settings", rectangle(100, 40), true, [](MillParams& p) { p.tabs.reset(); }, 0,
       false},
      {"height 0", rectangle(100, 40), true, [](MillParams& p) { p.tabs->height_mm = 0; }, 0,
       false},
      {"height of the stock", rectangle(100, 40), true,
       [](MillParams& p) { p.tabs->height_mm = 18; }, 0, false},
      {"contour without tabs", rectangle(100, 40), false, [](MillParams&) {}, 0, false},
      {"width 0", rectangle(100, 40), true, [](MillParams& p) { p.tabs->width_mm = 0; }, 0, true},
      {"spacing 0", rectangle(100, 40), true, [](MillParams& p) { p.tabs->spacing_mm = 0; }, 0,
       true},
      {"54 mm: no room for 2 tabs", rectangle(13.5, 13.5), true, [](MillParams&) {}, 0, true},
      {"54.8 mm: room for 2 tabs", rectangle(13.7, 13.7), true, [](MillParams&) {}, 2, false},
      {"spacing beyond the contour", rectangle(100, 40), true,
       [](MillParams& p) { p.tabs->spacing_mm = 1000; }, 2, false},
  };
  for (const auto& c : cases) {
    MillParams p = tab_params();
    c.change(p);
    const TabPlacement got = place_tabs(c.path, c.gets_tabs, p);
    EXPECT_EQ(got.tabs.size(), c.count) << c.name;
    EXPECT_EQ(got.left_out, c.left_out) << c.name;
  }
}

TEST(PlaceTabs, CirclesKeepTheirIdealCentres) {
  // r = 20: the window of 16.6 turns more than 30 degrees everywhere, so the
  // whole circle is forbidden and no slot holds an end of it; r = 200: the
  // arc is not sharp and nothing is forbidden.
  for (const double r : {20.0, 200.0}) {
    const MeasuredPath path = circle(r);
    const TabPlacement got = place_tabs(path, true, tab_params());
    const double n = static_cast<double>(got.tabs.size());
    ASSERT_GE(got.tabs.size(), 2u) << r;
    for (std::size_t i = 0; i < got.tabs.size(); ++i) {
      EXPECT_NEAR(got.tabs[i].center_mm, path.total * (static_cast<double>(i) + 0.5) / n, 1e-9)
          << r;
    }
    const std::vector<TurnSpan> spans = turn_spans(path, 16.6);
    ASSERT_EQ(spans.size(), 3u) << r;  // the arc a lap before, on, and after the path
    EXPECT_EQ(spans[1].sharp, r == 20.0) << r;
  }
}

TEST(TurnSpans, SegmentsWithLengthAndClosingCorner) {
  const MeasuredPath path =
      measure_path({Line{{10, 0}}, Line{{10, 0}}, Line{{10, 10}}, Line{{0, 0}}}, {0, 0});
  EXPECT_EQ(segments_with_length(path), (std::vector<std::size_t>{0, 2, 3}));
  const std::vector<TurnSpan> spans = turn_spans(path, 5);
  // Corners at 0 (closing), 10 and 20; of the copies only those within -5 .. L + 5.
  const double len = path.total;
  std::vector<double> at;
  for (const TurnSpan& t : spans) {
    EXPECT_EQ(t.start_mm, t.end_mm);
    EXPECT_TRUE(t.sharp);
    at.push_back(t.start_mm);
  }
  EXPECT_EQ(at, (std::vector<double>{0, 10, 20, len}));
  EXPECT_NEAR(spans[1].turn_rad, std::numbers::pi / 2, 1e-12);
  // An open path has no closing corner.
  EXPECT_EQ(turn_spans(measure_path({Line{{10, 0}}, Line{{10, 10}}}, {0, 0}), 5).size(), 1u);
}

TEST(TurnSpans, CornersAtEitherWindowEndCount) {
  const std::vector<TurnSpan> spans{{10, 10, 1.0, true}, {20, 30, 0.5, false}};
  const std::vector<double> t = cumulative_turns(spans);
  EXPECT_EQ(t, (std::vector<double>{0, 1.0, 1.5}));
  const struct {
    double s, e, want;
  } cases[] = {
      {10, 15, 1.0},   // corner at the start
      {5, 10, 1.0},    // corner at the end
      {11, 20, 0.0},   // between the two
      {11, 25, 0.25},  // half into the arc
      {0, 40, 1.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(window_turn(spans, t, c.s, c.e), c.want) << c.s << " " << c.e;
  }
}

TEST(TurnSpans, CopiesOverLapsAndTightWindows) {
  const std::vector<TurnSpan> base{{0, 0, 1.0, true}, {395, 395, 1.0, true}};
  const std::vector<double> offsets{-400, 0, 400};
  const std::vector<TurnSpan> repeated = repeat_turn_spans_over_laps(base, offsets, 400, 10);
  std::vector<double> at;
  for (const TurnSpan& t : repeated) at.push_back(t.start_mm);
  EXPECT_EQ(at, (std::vector<double>{-5, 0, 395, 400}));

  const std::vector<TurnSpan> corner{{50, 50, std::numbers::pi / 2, true}};
  const std::vector<double> t = cumulative_turns(corner);
  EXPECT_EQ(tight_window_starts(corner, t, 10), (std::vector<double>{50, 50, 40, 40}));
  const std::vector<double> sorted{40, 40, 50, 50};
  EXPECT_EQ(sharp_spans_near_tight_windows(corner, sorted, 10), corner);
  EXPECT_TRUE(sharp_spans_near_tight_windows(corner, std::vector<double>{30, 60}, 10).empty());

  const struct {
    double turn;
    bool tight;
  } cases[] = {{std::numbers::pi / 6, true}, {0.5235978, true}, {0.5235977, false}};
  for (const auto& c : cases) {
    const std::vector<TurnSpan> one{{5, 5, c.turn, true}};
    EXPECT_EQ(path_distance_lookup(one, cumulative_turns(one), 10, 0), c.tight) << c.turn;
  }
}

}  // namespace
}  // namespace torvane::cam
