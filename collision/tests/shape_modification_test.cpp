/*
 * Checks polygon simplification and offsetting, first as whole runs and then step by step. Whole
 * runs are held to worked results and log lines, and the fast simplification is held to the
 * stepwise one, which serves as its reference. The step tests follow a candidate through
 * gathering, area change, validity, ordering and execution on small outlines whose numbers can be
 * checked by hand. Random outlines come from fixed seeds, and log lines are compared after the
 * scope that captured them has ended.
 */
#include "collision/shape_modification.hpp"

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "collision/tests/shape_log_capture.hpp"

namespace torvane::collision {
namespace {

using Points = std::vector<Point>;
using Lines = std::vector<std::string>;
using Kind = SimplificationCandidate::Kind;
using testing::ScopedShapeLog;
using testing::ShapeLogCapture;

// Goes through the checked constructor, so a clockwise list would come back reversed and the
// indices in the expected corners would no longer fit. The fixtures are therefore listed
// counter-clockwise.
SimplePolygon polygon(Points pts) { return new_simple_polygon(std::move(pts)).value(); }

const Points kTriangle{{0, 0}, {10, 0}, {0, 10}};
const Points kSquareWithMidpoint{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}};
const Points kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// Area 19, with its one reflex vertex (1, 1) at index 3.
const Points kLHexagon{{0, 0}, {10, 0}, {10, 1}, {1, 1}, {1, 10}, {0, 10}};
// The square with the corner (10, 10) cut off between indices 2 and 3, which leaves an area of
// 99.5.
const Points kChamfered{{0, 0}, {10, 0}, {10, 9}, {9, 10}, {0, 10}};

const std::string kNothing = "INFO [PS] no simplification possible within area change constraints";

// The bound is a share of the input's area, so 0.01 allows a change of 1%.
struct SimplifyCase {
  const char* name;
  Points input;
  ModificationMode mode;
  float bound;
  Points expected;
  Lines lines;
};

TEST(SimplifyPolygon, WorkedCases) {
  const auto grow = ModificationMode::Grow;
  const auto shrink = ModificationMode::Shrink;
  // The chamfer's figures: growing back to the full corner adds 0.5 to 99.5, which is 0.503%, so a
  // bound of 1% admits it and 0.1% does not. Shrinking cuts off the triangle (0, 10), (9, 10),
  // (10, 9) of area 4.5, which is 4.523% and passes at 5% but not at 1%. Filling the L's notch
  // would add 40.5 to 19, far beyond its bound.
  const std::vector<SimplifyCase> cases{
      {"triangle", kTriangle, grow, 0.001f, kTriangle, {kNothing}},
      {"square with a midpoint", kSquareWithMidpoint, grow, 0.001f, kSquare,
       {"DEBUG [PS] executed Collinear(Corner(0, 1, 2)) simplification causing 0.00% area change",
        "INFO [PS] simplified from 5 to 4 edges with 0.000% area difference"}},
      {"L hexagon", kLHexagon, grow, 0.001f, kLHexagon, {kNothing}},
      {"chamfer grown within 1%", kChamfered, grow, 0.01f, kSquare,
       {"DEBUG [PS] executed ConvexConvex(Corner(1, 2, 3), Corner(2, 3, 4)) simplification causing 0.50% area "
        "change",
        "INFO [PS] simplified from 5 to 4 edges with 0.503% area difference"}},
      {"chamfer grown within 0.1%", kChamfered, grow, 0.001f, kChamfered, {kNothing}},
      {"chamfer shrunk within 5%", kChamfered, shrink, 0.05f, {{0, 0}, {10, 0}, {10, 9}, {0, 10}},
       {"DEBUG [PS] executed Concave(Corner(4, 3, 2)) simplification causing 4.52% area change",
        "INFO [PS] simplified from 5 to 4 edges with -4.523% area difference"}},
      {"chamfer shrunk within 1%", kChamfered, shrink, 0.01f, kChamfered, {kNothing}},
      // Bound 0: only steps that keep the computed area exactly.
      {"midpoint at bound 0", kSquareWithMidpoint, grow, 0.0f, kSquare,
       {"DEBUG [PS] executed Collinear(Corner(0, 1, 2)) simplification causing 0.00% area change",
        "INFO [PS] simplified from 5 to 4 edges with 0.000% area difference"}},
      {"chamfer at bound 0", kChamfered, grow, 0.0f, kChamfered, {kNothing}},
  };
  for (const SimplifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SimplePolygon input = polygon(c.input);
    ShapeLogCapture log;
    // The scope lives inside the lambda, so the receiver is detached before any assertion can
    // leave the test early.
    Result<SimplePolygon> out = [&] {
      ScopedShapeLog on(log);
      return simplify_polygon(input, c.mode, c.bound);
    }();
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->points, c.expected);
    // Compared exactly with a polygon built afresh from the expected points, so the stored area
    // has to belong to the final outline and not to the input.
    EXPECT_EQ(out->area, polygon(c.expected).area);
    EXPECT_FALSE(out->surrogate.has_value());
    EXPECT_EQ(input.points, c.input);  // the input is never changed
    EXPECT_EQ(log.lines, c.lines);
  }
}

TEST(SimplifyPolygon, NothingFormattedWithoutReceiver) {
  ShapeLogCapture log;
  {
    // The capture itself takes every level for its target. Only the program's level holds back the
    // lines which the same input and bound write in the worked cases.
    ScopedShapeLog on(log, LogLevel::Warn);  // below info: the lines are dropped
    ASSERT_TRUE(simplify_polygon(polygon(kChamfered), ModificationMode::Grow, 0.01f));
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(SimplifyPolygon, BrokenPolygonIsAnInvariantError) {
  SimplePolygon broken = polygon(kChamfered);
  // Set after construction, because the constructor refuses a vertex that is not finite. The
  // failure comes back as an error value here, while the inner steps tested further down throw
  // InvariantError.
  broken.points[2].x = std::numeric_limits<float>::quiet_NaN();
  auto out = simplify_polygon(broken, ModificationMode::Grow, 0.01f);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), (CollisionError{CollisionErrorKind::Invariant, "cross product is NaN"}));
}

// Outlines for holding the fast run to the step-by-step one: stars with deep
// random spikes, finely flattened circles with a little noise, and staircases
// on whole numbers full of collinear vertices; some far from the origin.
Points star(std::size_t n, base::Xoshiro256pp& rng, float at) {
  Points pts;
  for (std::size_t k = 0; k < n; ++k) {
    // Each vertex stays within the first 0.8 of its own slice of the turn, so the angles keep
    // rising and the outline cannot cross itself. With 5 vertices the widest gap is 1.8 slices,
    // about 130 degrees, still under the half turn that would leave the centre outside.
    double a = 2 * std::numbers::pi * (double(k) + 0.8 * rng.unit_f64()) / double(n);
    double r = 50 + 50 * rng.unit_f64();
    pts.push_back({at + float(r * std::cos(a)), at + float(r * std::sin(a))});
  }
  return pts;
}

Points noisy_circle(std::size_t n, base::Xoshiro256pp& rng, float at) {
  Points pts;
  for (std::size_t k = 0; k < n; ++k) {
    double a = 2 * std::numbers::pi * double(k) / double(n);
    // The vertex count decides what the noise does. With 400 vertices a corner stands about 0.012
    // above the chord of its neighbours, more than the noise of 0.01, so it stays convex. With
    // 1500 it stands only 0.0009 above, so the noise can make it reflex.
    double r = 100 + 0.01 * rng.unit_f64();
    pts.push_back({at + float(r * std::cos(a)), at + float(r * std::sin(a))});
  }
  return pts;
}

Points staircase(std::size_t n, base::Xoshiro256pp& rng, float at) {
  // Steps up and right with a random run length of 1 to 3 on each side, then
  // back along two straight sides with a vertex at every whole number.
  Points pts{{at, at}};
  float x = at, y = at;
  // Here n is only a rough size. For 60 the stairs stop at 31 points after 15 steps, and the two
  // straight sides bring the total to between 60 and 120, depending on the run lengths.
  while (pts.size() < n / 2) {
    x += float(1 + rng.below(3));
    pts.push_back({x, y});
    y += float(1 + rng.below(3));
    pts.push_back({x, y});
  }
  // Stopping short of the start value keeps the corners from being added twice, since the
  // constructor refuses duplicate points.
  for (float t = x - 1; t > at; t -= 1) pts.push_back({t, y});
  pts.push_back({at, y});
  for (float t = y - 1; t > at; t -= 1) pts.push_back({at, t});
  return pts;
}

TEST(SimplifyPolygon, FastRunEqualsTheStepwiseRun) {
  using Maker = Points (*)(std::size_t, base::Xoshiro256pp&, float);
  const Maker makers[] = {star, noisy_circle, staircase};
  // One generator feeds all outlines in turn, so adding or reordering sizes or shapes changes
  // every outline drawn after that place.
  base::Xoshiro256pp rng(11);
  struct Size {
    std::size_t n;
    std::vector<float> bounds;
  };
  const std::vector<Size> sizes{{5, {0.0f, 0.001f, 0.05f, 0.3f}},
                                {12, {0.0f, 0.001f, 0.05f, 0.3f}},
                                {60, {0.0001f, 0.001f, 0.05f, 0.3f}},
                                {400, {0.0001f, 0.001f, 0.01f, 0.05f}},
                                {1500, {0.0001f, 0.001f, 0.02f}},
                                {5000, {0.001f}}};
  // At 3000 neighbouring floats are about 0.00024 apart, against 0.000008 near 100, so the shifted
  // outlines bring more rounding and more equal or nearly equal area changes.
  for (const Size& size : sizes)
    for (int shape = 0; shape < 3; ++shape)
      for (float at : {0.0f, 3000.0f}) {
        if (size.n > 2000 && at != 0.0f) continue;  // the stepwise run is slow there
        const SimplePolygon input = polygon(makers[shape](size.n, rng, at));
        for (float bound : size.bounds)
          for (ModificationMode mode : {ModificationMode::Grow, ModificationMode::Shrink}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << ", " << size.n << " vertices at " << at
                                            << ", bound " << bound << ", mode " << int(mode));
            const SimplePolygon want = inner::simplify_polygon_stepwise(input, mode, bound);
            const SimplePolygon got = inner::simplify_polygon(input, mode, bound);
            // Exact equality is intended: one different choice between close candidates changes
            // the points that remain, and a tolerance would hide it.
            ASSERT_EQ(got.points, want.points);
            ASSERT_EQ(got.area, want.area);
          }
      }
}

// The debug lines of the fast run name the same candidates and ratios.
// Small random simple polygons, full of notches and fingers close to one
// another: many steps are refused for a crossing of an edge just beyond the
// edges the step's ends touch, which the fast run must test too.
TEST(SimplifyPolygon, FastRunRefusesTheSameCrossingsNearTheStep) {
  base::Xoshiro256pp rng(7);
  int tried = 0;
  for (int attempt = 0; attempt < 20000 && tried < 400; ++attempt) {
    // Six to ten points on a 12 by 12 grid. Tangles and repeated points are refused by the
    // constructor and skipped, which is why far more attempts are allowed than polygons wanted.
    Points pts(6 + rng.below(5));
    for (Point& p : pts) p = {float(rng.below(12)), float(rng.below(12))};
    const auto input = new_simple_polygon(pts);
    if (!input) continue;
    ++tried;
    for (ModificationMode mode : {ModificationMode::Grow, ModificationMode::Shrink}) {
      SCOPED_TRACE(::testing::Message() << "attempt " << attempt << ", mode " << int(mode));
      // Half the area is a wide bound, so steps are less often ruled out by size and their
      // crossings get to matter.
      const SimplePolygon want = inner::simplify_polygon_stepwise(*input, mode, 0.5f);
      const SimplePolygon got = inner::simplify_polygon(*input, mode, 0.5f);
      ASSERT_EQ(got.points, want.points);
      ASSERT_EQ(got.area, want.area);
    }
  }
  // Guards against a pass in which hardly any random outline was simple and little was compared.
  EXPECT_GT(tried, 100);
}

TEST(SimplifyPolygon, FastRunLogsTheSameSteps) {
  base::Xoshiro256pp rng(4);
  const SimplePolygon input = polygon(star(80, rng, 0.0f));
  for (ModificationMode mode : {ModificationMode::Grow, ModificationMode::Shrink}) {
    ShapeLogCapture want, got;
    {
      ScopedShapeLog on(want);
      inner::simplify_polygon_stepwise(input, mode, 0.05f);
    }
    {
      ScopedShapeLog on(got);
      inner::simplify_polygon(input, mode, 0.05f);
    }
    // Makes sure that steps were really executed, since two runs that did nothing would log the
    // same single line.
    EXPECT_GT(want.lines.size(), 3u);
    EXPECT_EQ(got.lines, want.lines);
  }
}

TEST(SimplificationSteps, CornersAndDebugTexts) {
  // Corner i is made of the vertices i - 1, i and i + 1 around the ring, so the first one starts
  // at the last vertex.
  EXPECT_EQ(inner::corners_of(3), (std::vector<Corner>{{2, 0, 1}, {0, 1, 2}, {1, 2, 0}}));
  EXPECT_EQ(candidate_debug({Kind::Concave, {4, 5, 6}, {}}), "Concave(Corner(4, 5, 6))");
  EXPECT_EQ(candidate_debug({Kind::ConvexConvex, {4, 5, 6}, {5, 6, 7}}),
            "ConvexConvex(Corner(4, 5, 6), Corner(5, 6, 7))");
  EXPECT_EQ(candidate_debug({Kind::Collinear, {9, 0, 1}, {}}), "Collinear(Corner(9, 0, 1))");
  EXPECT_EQ(invalid_candidate_debug(InvalidCandidate{}), "InvalidCandidate");
}

TEST(SimplificationSteps, GatheringStartsWithTheWrapAroundPair) {
  // All four corners convex: the pair (last, first) first, then in order.
  auto got = inner::gather_candidates(kSquare, ModificationMode::Grow);
  // Each pair holds two consecutive corners that share an edge, the first pair sharing the edge
  // from 3 to 0. The sequence matters because ordering is stable: among equal area changes, the
  // candidate gathered first stays ahead.
  std::vector<SimplificationCandidate> want{{Kind::ConvexConvex, {2, 3, 0}, {3, 0, 1}},
                                            {Kind::ConvexConvex, {3, 0, 1}, {0, 1, 2}},
                                            {Kind::ConvexConvex, {0, 1, 2}, {1, 2, 3}},
                                            {Kind::ConvexConvex, {1, 2, 3}, {2, 3, 0}}};
  EXPECT_EQ(got, want);
  // Shrink: reversed list with swapped ends, every corner concave.
  auto shrunk = inner::gather_candidates(kSquare, ModificationMode::Shrink);
  // Swapping the ends reverses the turn, so a convex corner reads as concave and cutting it off
  // takes area away. Corner (2, 3, 0), last in the list, becomes (0, 3, 2) and comes first.
  std::vector<SimplificationCandidate> concave{{Kind::Concave, {0, 3, 2}, {}},
                                               {Kind::Concave, {3, 2, 1}, {}},
                                               {Kind::Concave, {2, 1, 0}, {}},
                                               {Kind::Concave, {1, 0, 3}, {}}};
  EXPECT_EQ(shrunk, concave);
}

TEST(SimplificationSteps, ReplacementPoint) {
  // Vertices 2 and 3 give way to the point where the outer edges meet: the side x = 10 carried
  // upwards and the side y = 10 carried to the right.
  auto p = inner::replacement_point({1, 2, 3}, {2, 3, 4}, kChamfered);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (Point{10, 10}));
  // Parallel outer edges, and edges that meet behind the vertices.
  EXPECT_FALSE(inner::replacement_point({3, 0, 1}, {0, 1, 2}, kSquare));
  const Points wide{{0, 0}, {10, 0}, {12, 5}, {-2, 5}};  // outer edges diverge upwards
  EXPECT_FALSE(inner::replacement_point({0, 1, 2}, {1, 2, 3}, wide));
  EXPECT_THROW(inner::replacement_point({0, 1, 2}, {2, 3, 0}, kSquare), InvariantError);
  // The check above already fails if nothing is thrown, so this second call is only for the text,
  // which names both corners.
  try {
    inner::replacement_point({0, 1, 2}, {2, 3, 0}, kSquare);
  } catch (const InvariantError& e) {
    EXPECT_STREQ(e.what(), "non-consecutive corners Corner(0, 1, 2),Corner(2, 3, 0)");
  }
}

TEST(SimplificationSteps, AreaChangesAndValidity) {
  // The chamfer: ConvexConvex adds the triangle (10, 9), (10, 10), (9, 10).
  auto change = inner::candidate_area_change({Kind::ConvexConvex, {1, 2, 3}, {2, 3, 4}}, kChamfered);
  ASSERT_TRUE(change);
  EXPECT_EQ(*change, 0.5f);
  // The notch is a right triangle with two legs of 9, so filling it adds 81 / 2.
  EXPECT_EQ(inner::candidate_area_change({Kind::Concave, {2, 3, 4}, {}}, kLHexagon).value(), 40.5f);
  EXPECT_EQ(inner::candidate_area_change({Kind::Collinear, {0, 1, 2}, {}}, kSquareWithMidpoint).value(), 0.0f);
  // The outer edges are parallel, so there is no replacement point and hence no area to give.
  EXPECT_FALSE(inner::candidate_area_change({Kind::ConvexConvex, {3, 0, 1}, {0, 1, 2}}, kSquare));

  // A reflex vertex whose shortcut would cross the outline is not valid: a
  // finger hanging from a bar above reaches into the V notch through its mouth.
  const Points finger{{0, 0},    {10, 0},   {10, 12}, {4.8f, 12}, {4.8f, 8}, {5.2f, 8}, {5.2f, 11},
                      {9, 11},   {9, 10},   {6, 10},  {5, 2},     {4, 10},   {0, 10}};
  // The outline itself must be simple, so that the refusal below can only come from the shortcut.
  ASSERT_TRUE(new_simple_polygon(finger));
  // The shortcut runs along y = 10 from x = 6 to x = 4, and the finger's sides at 5.2 and 4.8 both
  // cross it.
  EXPECT_FALSE(inner::candidate_is_valid({Kind::Concave, {9, 10, 11}, {}}, finger));
  // Valid although it would more than triple the area: validity does not look at the bound, which
  // is a separate test.
  EXPECT_TRUE(inner::candidate_is_valid({Kind::Concave, {2, 3, 4}, {}}, kLHexagon));
  EXPECT_TRUE(inner::candidate_is_valid({Kind::ConvexConvex, {1, 2, 3}, {2, 3, 4}}, kChamfered));
  EXPECT_FALSE(inner::candidate_is_valid({Kind::ConvexConvex, {3, 0, 1}, {0, 1, 2}}, kSquare));
}

TEST(SimplificationSteps, OrderingIsStableWithInvalidAndNaNLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Points pts{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {nan, 0}};
  // A collinear candidate counts as 0 by its kind. Vertices 1, 2 and 3 form a right angle here,
  // and measuring their triangle would give 0.5 and put it behind the other collinear one.
  const std::vector<SimplificationCandidate> candidates{
      {Kind::Concave, {4, 0, 1}, {}},            // NaN
      {Kind::Concave, {0, 1, 2}, {}},            // 0.5
      {Kind::ConvexConvex, {3, 0, 1}, {0, 1, 2}},  // invalid: +infinity
      {Kind::Collinear, {1, 2, 3}, {}},          // 0
      {Kind::Collinear, {0, 1, 2}, {}},          // 0, after the first 0
  };
  auto order = inner::order_candidates(candidates, pts);
  ASSERT_EQ(order.size(), 5u);
  // The result points into the candidate list, so that list has to outlive it, and comparing
  // addresses tells the two equal zeros apart.
  EXPECT_EQ(order[0], &candidates[3]);
  EXPECT_EQ(order[1], &candidates[4]);
  EXPECT_EQ(order[2], &candidates[1]);
  EXPECT_EQ(order[3], &candidates[2]);
  EXPECT_EQ(order[4], &candidates[0]);
}

TEST(SimplificationSteps, ExecutingAWrapAroundPairPutsThePointFirst) {
  // Grow: the pair (last, first) of a chamfer at the origin's corner.
  const Points pts{{1, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}};
  SimplificationCandidate c{Kind::ConvexConvex, {3, 4, 0}, {4, 0, 1}};
  // Vertices 4 and 0 are replaced by (0, 0), where x = 0 and y = 0 meet. The new point takes index
  // 0, so the remaining vertices follow it in their old order.
  EXPECT_EQ(inner::execute_candidate(c, pts), (Points{{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  EXPECT_THROW(inner::execute_candidate({Kind::ConvexConvex, {3, 0, 1}, {0, 1, 2}}, kSquare), InvariantError);
}

// ---- offset ----

double distance_to_square_boundary(Point p, float lo, float hi) {
  // Signed distance: negative inside, positive outside. For the square from 0 to 10, (3, 5) gives
  // -3 and (11, 11) gives the square root of 2, as both axes overshoot by 1.
  double x = p.x, y = p.y;
  double dx = std::max({double(lo) - x, 0.0, x - double(hi)});
  double dy = std::max({double(lo) - y, 0.0, y - double(hi)});
  if (dx == 0.0 && dy == 0.0) return -std::min({x - lo, hi - x, y - lo, hi - y});
  return std::hypot(dx, dy);
}

TEST(OffsetPolygon, GrowSquareMovesSidesAndRoundsCorners) {
  SimplePolygon square = polygon(kSquare);
  // Reversed in place on a copy, because the constructor would turn a clockwise list back.
  SimplePolygon cw = square;
  std::reverse(cw.points.begin(), cw.points.end());  // as given clockwise: oriented first
  for (const SimplePolygon* input : {&square, &cw}) {
    auto out = offset_polygon(*input, ModificationMode::Grow, 1.0f);
    ASSERT_TRUE(out) << out.error().message;
    // The square's 100, four side strips of 10 by 1 and four quarter circles of radius 1 make 140
    // plus pi. The arcs are chords, which lose about 0.005, well within the tolerance.
    EXPECT_NEAR(out->area, 140.0 + std::numbers::pi, 0.02);
    EXPECT_EQ(out->bbox, (Rect{-1, -1, 11, 11}));
    // Every vertex lies on the offset boundary: 1 from the square.
    for (const Point& p : out->points) EXPECT_NEAR(distance_to_square_boundary(p, 0, 10), 1.0, 2e-5);
    // Round joins step by 0.1 rad: about 16 points per quarter turn.
    EXPECT_GE(out->points.size(), 4u * 16u);
    // A quarter turn is 1.571 rad, or 15.7 steps of 0.1, hence 16 steps with some room for the end
    // points of each arc.
    EXPECT_LE(out->points.size(), 4u * 18u);
    for (const Point& p : kSquare) EXPECT_TRUE(polygon_contains_point(*out, p));
  }
}

TEST(OffsetPolygon, GrowNeverKeepsAHole) {
  // A C shape: its 4 x 4 cavity shrinks to a hole when the mouth of 0.5 closes.
  SimplePolygon c = polygon({{0, 0}, {10, 0}, {10, 10}, {5.25f, 10}, {5.25f, 7}, {7, 7}, {7, 3}, {3, 3}, {3, 7},
                             {4.75f, 7}, {4.75f, 10}, {0, 10}});
  // Moving the cavity's walls in by 1 leaves a hole of about 2 by 2. Subtracting it would give
  // about 139.1 instead of the filled square's 143.1.
  auto out = offset_polygon(c, ModificationMode::Grow, 1.0f);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_NEAR(out->area, 140.0 + std::numbers::pi, 0.02);  // the outer ring alone
}

TEST(OffsetPolygon, ShrinkCases) {
  // A width of 1 loses 0.6 from each side, so nothing is left.
  auto thin = offset_polygon(polygon({{0, 0}, {1, 0}, {1, 10}, {0, 10}}), ModificationMode::Shrink, 0.6f);
  ASSERT_FALSE(thin);
  EXPECT_EQ(thin.error(), (CollisionError{CollisionErrorKind::Input, "Offset resulted in an empty polygon"}));

  // Moving convex corners inwards needs no round joins, so four points remain, and 10 - 2 = 8 on
  // each side gives 64.
  auto rect = offset_polygon(polygon(kSquare), ModificationMode::Shrink, 1.0f);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->points.size(), 4u);
  EXPECT_EQ(rect->bbox, (Rect{1, 1, 9, 9}));
  EXPECT_EQ(rect->area, 64.0f);

  // Two squares joined by a neck 0.2 wide fall apart: one of them is kept.
  SimplePolygon joined = polygon({{0, 0}, {10, 0}, {10, 4.9f}, {12, 4.9f}, {12, 0}, {22, 0}, {22, 10}, {12, 10},
                                  {12, 5.1f}, {10, 5.1f}, {10, 10}, {0, 10}});
  ShapeLogCapture log;
  Result<SimplePolygon> apart = [&] {
    ScopedShapeLog on(log);
    return offset_polygon(joined, ModificationMode::Shrink, 0.5f);
  }();
  ASSERT_TRUE(apart) << apart.error().message;
  EXPECT_EQ(log.lines, (Lines{"WARN Offset resulted in multiple polygons, taking the first one."}));
  // Either square shrinks from 10 by 10 to 9 by 9.
  EXPECT_NEAR(apart->area, 81.0, 0.01);
  const Rect& b = apart->bbox;
  // The neck leaves a dent of a few hundredths where it met the square.
  bool left = b.x_min == 0.5f && b.x_max > 9.45f && b.x_max <= 9.5f;
  // Which square is kept is left open. The side away from the neck must be exact, and the side
  // that faced it may differ by up to 0.05.
  bool right = b.x_min >= 12.5f - 0.05f && b.x_min < 12.5f && b.x_max == 21.5f;
  EXPECT_TRUE(left || right) << b.x_min << " " << b.x_max;
  EXPECT_EQ(b.y_min, 0.5f);
  EXPECT_EQ(b.y_max, 9.5f);
}

TEST(OffsetPolygon, DistanceThatIsNotANumberIsRefused) {
  // Both values end in the same error as an outline that shrank away, even though the mode is
  // Grow.
  for (float d : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto out = offset_polygon(polygon(kSquare), ModificationMode::Grow, d);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "Offset resulted in an empty polygon");
  }
}

}  // namespace
}  // namespace torvane::collision
