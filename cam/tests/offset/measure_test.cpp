// Segment lengths, measured runs, point rows and reversed runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "cam/offset/measure.hpp"

namespace torvane::cam {
namespace {

TEST(SegmentLength, LinesByChordArcsByStartRadiusAndSweep) {
  // An arc's length is its start radius times its sweep: 10 times pi / 2 gives 5 pi, and the other
  // way round 10 times 3 pi / 2 gives 15 pi. Equal ends mean a full circle for an arc but length 0
  // for a line.
  const struct {
    const char* name;
    P from;
    Seg seg;
    double length;
  } cases[] = {
      {"line 3-4-5", {0, 0}, Line{{3, 4}}, 5.0},
      {"closed ccw arc is a full circle", {3, 0}, Arc{{3, 0}, {1, 0}, true}, 4 * std::numbers::pi},
      {"closed cw arc is a full circle", {3, 0}, Arc{{3, 0}, {1, 0}, false}, 4 * std::numbers::pi},
      {"quarter ccw", {10, 0}, Arc{{0, 10}, {0, 0}, true}, 5 * std::numbers::pi},
      {"same ends cw", {10, 0}, Arc{{0, 10}, {0, 0}, false}, 15 * std::numbers::pi},
      // The radius is the start's: an end off the circle does not change it.
      {"radius from the start", {2, 0}, Arc{{0, 5}, {0, 0}, true}, std::numbers::pi},
      {"zero-length line", {1, 1}, Line{{1, 1}}, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(segment_length(c.from, c.seg), c.length, 1e-12) << c.name;
}

TEST(MeasurePath, TablesOfStartsAndDistances) {
  // An entry in distances is the length before that segment, so a single segment has the entry 0
  // and its own length appears only in total.
  const MeasuredPath one = measure_path({Line{{3, 4}}}, {0, 0});
  EXPECT_EQ(one.starts, (std::vector<P>{{0, 0}}));
  EXPECT_EQ(one.distances, (std::vector<double>{0.0}));
  EXPECT_EQ(one.total, 5.0);

  // With no segments the start point is not recorded either; starts has one entry per segment.
  const MeasuredPath empty = measure_path({}, {7, 7});
  EXPECT_TRUE(empty.segs.empty());
  EXPECT_TRUE(empty.starts.empty());
  EXPECT_TRUE(empty.distances.empty());
  EXPECT_EQ(empty.total, 0.0);

  const MeasuredPath run =
      measure_path({Line{{10, 0}}, Arc{{10, 10}, {10, 5}, true}, Line{{0, 10}}}, {0, 0});
  EXPECT_EQ(run.starts, (std::vector<P>{{0, 0}, {10, 0}, {10, 10}}));
  ASSERT_EQ(run.distances.size(), 3u);
  EXPECT_EQ(run.distances[0], 0.0);
  EXPECT_EQ(run.distances[1], 10.0);
  // The arc is half a circle of radius 5, so the last line begins at 10 + 5 pi and its own 10
  // bring the total to 20 + 5 pi.
  EXPECT_NEAR(run.distances[2], 10.0 + 5 * std::numbers::pi, 1e-12);
  EXPECT_NEAR(run.total, 20.0 + 5 * std::numbers::pi, 1e-12);
}

TEST(SegmentHasLength, AboveOneNanometre) {
  // The first two lengths, 1e-10 and 2e-9, lie on either side of the limit. The arc ends where it
  // starts, so its chord would wrongly say it has no length.
  const std::vector<Seg> segs{Line{{1e-10, 0}}, Line{{1e-10 + 2e-9, 0}},
                              Arc{{1e-10 + 2e-9, 0}, {5, 0}, true}};
  const std::vector<P> starts{{0, 0}, {1e-10, 0}, {1e-10 + 2e-9, 0}};
  EXPECT_FALSE(segment_has_length(segs, starts, 0));
  EXPECT_TRUE(segment_has_length(segs, starts, 1));
  EXPECT_TRUE(segment_has_length(segs, starts, 2));  // a closed arc is a full circle
}

TEST(SampleSegment, CountsAndEnds) {
  // The count is the length over the step plus one: 1 / 0.05 gives 20 steps and 21 points. 1000 /
  // 0.05 would be 20000 steps and is capped at 4096. Where no usable count comes out, a single
  // step is left, hence 2 points.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    P to;
    double step;
    std::size_t points;
  } cases[] = {
      {"1 mm at 0.05", {1, 0}, 0.05, 21},
      {"1000 mm at 0.05 is capped", {1000, 0}, 0.05, 4097},
      {"step 0", {1, 0}, 0.0, 2},
      {"negative step", {1, 0}, -0.05, 2},
      {"NaN step", {1, 0}, std::nan(""), 2},
      {"zero length", {0, 0}, 0.05, 2},
      {"infinite length", {inf, 0}, 0.05, 2},
  };
  for (const auto& c : cases) {
    const auto pts = sample_segment({0, 0}, Line{c.to}, c.step);
    ASSERT_EQ(pts.size(), c.points) << c.name;
    // The ends are compared only for finite targets; the infinite row checks just the count.
    if (std::isfinite(c.to.x)) {
      EXPECT_EQ(pts.front(), (P{0, 0})) << c.name;
      EXPECT_EQ(pts.back(), c.to) << c.name;
    }
  }
  const auto line = sample_segment({0, 0}, Line{{1, 0}}, 0.05);
  EXPECT_NEAR(line[10].x, 0.5, 1e-15);
}

TEST(SampleSegment, ClosedArcsGoRoundTheirWay) {
  for (const bool ccw : {true, false}) {
    const auto pts = sample_segment({2, 0}, Arc{{2, 0}, {0, 0}, ccw}, 0.05);
    const std::size_t n = pts.size() - 1;
    // Radius 2 gives a length of 4 pi, about 12.57; over 0.05 that is 251.3 steps, rounded up to
    // 252 so that no step is longer than asked.
    ASSERT_EQ(n, static_cast<std::size_t>(std::ceil(4 * std::numbers::pi / 0.05)));
    // A quarter of the way round lies at the top counter-clockwise, at the bottom clockwise.
    const P quarter = sample_arc_points({2, 0}, Arc{{2, 0}, {0, 0}, ccw}, 4)[1];
    EXPECT_NEAR(quarter.x, 0.0, 1e-12);
    EXPECT_NEAR(quarter.y, ccw ? 2.0 : -2.0, 1e-12);
    // The last point comes back to the start only within rounding, hence the tolerance.
    EXPECT_NEAR(pts.back().x, 2.0, 1e-12);
    EXPECT_NEAR(pts.back().y, 0.0, 1e-12);
    for (const P& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-12);
  }
}

TEST(ReversePath, RunsBackwardsWithArcsTurnedTheOtherWay) {
  const P a{0, 0}, b{10, 0}, c{20, 0}, o{15, 0};
  const std::vector<Seg> segs{Line{b}, Arc{c, o, true}};
  // The order is reversed, and a segment's new end is its old start; the arc keeps its centre and
  // swaps its direction. The caller passes the start because segments store only their ends.
  EXPECT_EQ(reverse_path(segs, a), (std::vector<Seg>{Arc{b, o, false}, Line{a}}));
  const std::vector<P> starts{a, b};
  // With the table of starts at hand the result must be the same as when they are worked out from
  // the first point.
  EXPECT_EQ(reverse_segment_list(segs, starts), reverse_path(segs, a));
  // As many segments as the shorter list.
  EXPECT_EQ(reverse_segment_list(segs, std::vector<P>{a}), (std::vector<Seg>{Line{a}}));
  EXPECT_TRUE(reverse_path({}, a).empty());
  // Run backwards, the path keeps its length.
  const auto back = reverse_path(segs, a);
  // The reversed run begins at c, where the original ended, so it has to be measured from there.
  EXPECT_NEAR(measure_path(back, c).total, measure_path(segs, a).total, 1e-12);
}

}  // namespace
}  // namespace torvane::cam
