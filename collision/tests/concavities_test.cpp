/*
 * Tests the closing of narrow notches in polygons, where a chord across a notch's mouth replaces
 * the vertices behind it. Small outlines worked out by hand fix the results, the log lines and the
 * limits on chord length and cut-off area. Random outlines are then closed twice, by the fast code
 * and by a deliberately plain reference written here, and the two must agree in each bit. For
 * outlines too large for that reference, the search carried from pass to pass is compared with one
 * that starts afresh in each pass. A last test runs out of its work budget on purpose and checks
 * that the partial result still covers the input.
 */
#include "collision/concavities.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "collision/tests/shape_log_capture.hpp"

namespace torvane::collision {
namespace {

using Points = std::vector<Point>;
using Lines = std::vector<std::string>;
using testing::ScopedShapeLog;
using testing::ShapeLogCapture;

constexpr auto kGrow = ModificationMode::Grow;
constexpr auto kShrink = ModificationMode::Shrink;

// Unwraps without a check, so it is meant for outlines known to be valid; the random tests call
// new_simple_polygon themselves and skip what it refuses.
SimplePolygon polygon(Points pts) { return new_simple_polygon(std::move(pts)).value(); }

// The closing as plainly written: every chord, every test in the order
// given, a full polygon rebuilt after each closing. The fast closing must
// give the same polygon bit for bit.
struct Reference {
  // Starts as a copy of the input and is replaced after each closing.
  SimplePolygon shape;
  std::size_t closings = 0;
};

// Signed area of the piece bounded by the vertices from i on to j, wrapping past the end, and the
// chord back from j to i. It is positive when that piece runs counter-clockwise, so a notch in a
// counter-clockwise outline comes out negative. For the slot below with i = 3 and j = 6 the sum is
// 100 - 200 = -100, and the area -50.
float cut_off_area(const Points& w, std::size_t i, std::size_t j) {
  Points cut;
  for (std::size_t k = i;; k = (k + 1) % w.size()) {
    cut.push_back(w[k]);
    // Leaving only after the push includes j itself.
    if (k == j) break;
  }
  // Sums in single precision and in vertex order. Another order or type could round differently
  // and tip a chord that lies right at the area limit.
  float sum = 0.0f;
  for (std::size_t k = 0; k < cut.size(); ++k) {
    const Point& a = cut[k];
    const Point& b = cut[(k + 1) % cut.size()];
    sum += (a.x - b.x) * (a.y + b.y);
  }
  return 0.5f * sum;
}

// Each pass looks at all chords, closes the one that eliminates the most vertices and rebuilds the
// polygon. It ends when no chord qualifies, or after as many passes as the input has vertices.
// With about n * n chords tested against n edges in each pass, it suits small outlines only.
Reference reference_close(const SimplePolygon& p, ModificationMode mode, float dr, float ar) {
  Reference r{p, 0};
  const std::size_t n0 = p.points.size();
  // An alias, so assigning to w below updates the result.
  SimplePolygon& w = r.shape;
  for (std::size_t k = 0; k < n0;) {
    ++k;
    const std::size_t n = w.points.size();
    bool found = false;
    std::size_t bi = 0, bj = 0, best = 0;
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n; ++j) {
        // A chord needs two distinct vertices that are not neighbours. Both (i, j) and (j, i) are
        // tried, since they cut off opposite parts of the outline, and the sign of the area later
        // decides which part is the notch.
        if (j == i || j == (i + 1) % n || i == (j + 1) % n) continue;
        Point pi = w.points[i], pj = w.points[j];
        const float q = 1.0f - 0.9999f;
        // g points from pj towards pi with half of q times the chord's length, so s and e each
        // move inwards by that much. A chord of length 1 loses about 0.00005 at either end. This
        // lifts its ends off the vertices, where it would otherwise touch the adjoining edges and
        // count as crossed.
        Point g{(pj.x - pi.x) * (-q) * 0.5f, (pj.y - pi.y) * (-q) * 0.5f};
        Point s = pi - g, e = pj + g;
        Point v = s - e;
        // Written as a negated comparison so that a NaN limit rejects the chord instead of letting
        // it through. The limit uses the diameter of the current shape, not of the input.
        if (!(std::sqrt(v.x * v.x + v.y * v.y) <= w.diameter * dr)) continue;
        bool s_in = polygon_contains_point(w, s), e_in = polygon_contains_point(w, e);
        // Growing needs both ends of the chord outside the polygon, shrinking needs both inside.
        if (mode == kGrow ? (s_in || e_in) : (!s_in || !e_in)) continue;
        bool crossed = false;
        // Edge m joins vertices m - 1 and m, and for m = n the remainder wraps to the edge from
        // the last vertex to the first.
        for (std::size_t m = 1; m <= n && !crossed; ++m)
          crossed = edges_intersect(Edge{w.points[m - 1], w.points[m % n]}, Edge{s, e});
        if (crossed) continue;
        float area = cut_off_area(w.points, i, j);
        // A positive area means that this side of the chord is no notch. The negated test again
        // turns away NaN.
        if (!(area < 0.0f && std::fabs(area) <= w.area * ar)) continue;
        // Counts the vertices strictly between i and j, going forward. With n = 8, the chord from
        // 3 to 6 drops 2 vertices and the chord from 6 to 3 drops 7, 0, 1 and 2, which is 8 - 1 -
        // 6 + 3 = 4.
        std::size_t elim = j > i ? j - i - 1 : n - 1 - i + j;
        // Strictly greater, so among equals the first chord found wins: the lowest i, then the
        // lowest j. The fast closing has to break ties in the same way to match.
        if (!found || elim > best) {
          found = true;
          bi = i;
          bj = j;
          best = elim;
        }
      }
    if (!found) break;
    Points rest;
    // Keep both chord ends and the vertices outside the cut. If the cut wraps past the end of the
    // list, what remains is the run from bj to bi, and the new list starts at bj.
    if (bj > bi) {
      for (std::size_t m = 0; m < n; ++m)
        if (m <= bi || m >= bj) rest.push_back(w.points[m]);
    } else {
      for (std::size_t m = bj; m <= bi; ++m) rest.push_back(w.points[m]);
    }
    // Rebuilding computes area and diameter anew, so the next pass measures its limits against the
    // grown shape.
    w = new_simple_polygon(rest).value();
    ++r.closings;
  }
  // The copy of the input may have brought along a surrogate that describes the old outline.
  r.shape.surrogate.reset();
  return r;
}

// Compares floats by their bits, so 0.0 and -0.0 count as different. The box and the point of
// inaccessibility use their own equality.
void expect_same_bits(const SimplePolygon& a, const SimplePolygon& b) {
  // Stops before the loop if the sizes differ, since the loop would otherwise read past the
  // shorter list.
  ASSERT_EQ(a.points.size(), b.points.size());
  for (std::size_t k = 0; k < a.points.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.points[k].x), std::bit_cast<std::uint32_t>(b.points[k].x)) << k;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a.points[k].y), std::bit_cast<std::uint32_t>(b.points[k].y)) << k;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.area), std::bit_cast<std::uint32_t>(b.area));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(a.diameter), std::bit_cast<std::uint32_t>(b.diameter));
  EXPECT_EQ(a.bbox, b.bbox);
  EXPECT_EQ(a.poi, b.poi);
}

// ---- the worked cases ----

const Points kSlot{{0, 0}, {100, 0}, {100, 100}, {50.5f, 100}, {50.5f, 50}, {49.5f, 50}, {49.5f, 100}, {0, 100}};
// The slot's two floor vertices are gone and its mouth corners stay, as points on a straight top
// edge.
const Points kSlotClosed{{0, 0}, {100, 0}, {100, 100}, {50.5f, 100}, {49.5f, 100}, {0, 100}};

// Single precision gives slightly more than 0.0001. The reference computes the same expression, so
// this pins the value that the chord ends are moved by.
TEST(CloseConcavities, ShorteningFactor) {
  EXPECT_EQ(static_cast<double>(1.0f - 0.9999f), 0.00010001659393310546875);
}

TEST(CloseConcavities, SlotClosesAcrossItsMouth) {
  const SimplePolygon slot = polygon(kSlot);
  // The square of 10000 less a slot 1 wide and 50 deep. The mouth of 1 is under 1% of the
  // diameter, about 1.41, and the cut of 50 is under 1% of the area, 99.5, so both limits allow
  // the closing.
  EXPECT_NEAR(slot.area, 9950.0f, 1e-3);
  ShapeLogCapture log;
  // The lambda limits the capture to this one call, so logging from elsewhere in the test cannot
  // enter the expected lines.
  Result<SimplePolygon> out = [&] {
    ScopedShapeLog on(log);
    return close_concavities(slot, kGrow, 0.01f, 0.01f);
  }();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->points, kSlotClosed);
  EXPECT_EQ(out->area, 10000.0f);
  EXPECT_EQ(log.lines, (Lines{"DEBUG [PS] closing concavity between points (idx: 3, Point(50.5, 100.0)) and (idx: 6, "
                              "Point(49.5, 100.0)) with edge length 1.000 (2 vertices eliminated)",
                              "INFO [PS] [EXPERIMENTAL] closed 1 concavities closer than 1.000% of diameter and "
                              "less than 1.000% of area, reducing vertices from 8 to 6"}));
  EXPECT_EQ(slot.points, kSlot);
}

TEST(CloseConcavities, CasesThatCloseOrNot) {
  struct Case {
    const char* name;
    Points input;
    Points expected;  // empty: unchanged
    std::size_t closings;
  };
  // At 1% the diameter of about 141.4 allows chords up to about 1.41, so the slot 2 wide stays
  // open. The bottle's neck is narrow enough, but the chamber alone cuts off 12 * 10 = 120, above
  // the limit of 98.7 for an area of 9870. In the hook case the chord across the mouth at y = 100
  // meets the hook's edges at x = 49.9 and x = 50.1.
  const std::vector<Case> cases{
      {"V notch by chord (3, 5)",
       {{0, 0}, {100, 0}, {100, 100}, {50.5f, 100}, {50, 60}, {49.5f, 100}, {0, 100}},
       kSlotClosed,
       1},
      {"slot 2 wide", {{0, 0}, {100, 0}, {100, 100}, {51, 100}, {51, 50}, {49, 50}, {49, 100}, {0, 100}}, {}, 0},
      {"bottle: narrow neck, chamber of 120",
       {{0, 0},
        {100, 0},
        {100, 100},
        {50.5f, 100},
        {50.5f, 90},
        {56, 90},
        {56, 80},
        {44, 80},
        {44, 90},
        {49.5f, 90},
        {49.5f, 100},
        {0, 100}},
       {},
       0},
      {"mouth covered by a hook",
       {{0, 0},
        {100, 0},
        {100, 100},
        {53, 100},
        {53, 102},
        {49.9f, 102},
        {49.9f, 80},
        {50.1f, 80},
        {50.1f, 101.5f},
        {52.5f, 101.5f},
        {52.5f, 100},
        {50.5f, 100},
        {50.5f, 50},
        {49.5f, 50},
        {49.5f, 100},
        {0, 100}},
       {},
       0},
      // The slot (eliminating 2) closes first although the V (eliminating 1)
      // comes earlier in the point list.
      {"two notches",
       {{0, 0},
        {100, 0},
        {100, 100},
        {70.5f, 100},
        {70, 60},
        {69.5f, 100},
        {20.5f, 100},
        {20.5f, 50},
        {19.5f, 50},
        {19.5f, 100},
        {0, 100}},
       {{0, 0}, {100, 0}, {100, 100}, {70.5f, 100}, {69.5f, 100}, {20.5f, 100}, {19.5f, 100}, {0, 100}},
       2},
      {"convex 12-gon",
       {{10, 0}, {8.66f, 5}, {5, 8.66f}, {0, 10}, {-5, 8.66f}, {-8.66f, 5}, {-10, 0}, {-8.66f, -5}, {-5, -8.66f},
        {0, -10}, {5, -8.66f}, {8.66f, -5}},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SimplePolygon input = polygon(c.input);
    ShapeLogCapture log;
    ConcavityClosing out = [&] {
      ScopedShapeLog on(log);
      return inner::close_concavities_counted(input, kGrow, 0.01f, 0.01f);
    }();
    EXPECT_EQ(out.closings, c.closings);
    // An unchanged outline must keep its vertex order and starting point too, not just its shape.
    EXPECT_EQ(out.shape.points, c.expected.empty() ? c.input : c.expected);
    EXPECT_FALSE(out.budget_spent);
    // Without a closing nothing is logged at all, not even the summary.
    if (c.closings == 0) {
      EXPECT_TRUE(log.lines.empty());
      EXPECT_EQ(out.shape.area, input.area);
    } else {
      // One line for each closing, then the summary, which rfind at position 0 checks by its
      // prefix.
      ASSERT_EQ(log.lines.size(), c.closings + 1);
      EXPECT_EQ(log.lines.back().rfind("INFO [PS] [EXPERIMENTAL] closed ", 0), 0u);
    }
  }
}

TEST(CloseConcavities, TwoNotchesLogTheirOrder) {
  const SimplePolygon input = polygon({{0, 0}, {100, 0}, {100, 100}, {70.5f, 100}, {70, 60}, {69.5f, 100},
                                       {20.5f, 100}, {20.5f, 50}, {19.5f, 50}, {19.5f, 100}, {0, 100}});
  ShapeLogCapture log;
  {
    ScopedShapeLog on(log);
    ASSERT_TRUE(close_concavities(input, kGrow, 0.01f, 0.01f));
  }
  // The first closing removes vertices 7 and 8, which come after the V, so the V's ends are still
  // 3 and 5 in the second line. The count falls from 11 by 2 and then by 1 to 8.
  EXPECT_EQ(log.lines,
            (Lines{"DEBUG [PS] closing concavity between points (idx: 6, Point(20.5, 100.0)) and (idx: 9, "
                   "Point(19.5, 100.0)) with edge length 1.000 (2 vertices eliminated)",
                   "DEBUG [PS] closing concavity between points (idx: 3, Point(70.5, 100.0)) and (idx: 5, "
                   "Point(69.5, 100.0)) with edge length 1.000 (1 vertices eliminated)",
                   "INFO [PS] [EXPERIMENTAL] closed 2 concavities closer than 1.000% of diameter and less than "
                   "1.000% of area, reducing vertices from 11 to 8"}));
}

// A chord running inside a counter-clockwise outline cuts off a positive area on either side, so
// no chord passes the test for a negative one and shrinking closes nothing.
TEST(CloseConcavities, ShrinkComesBackUnchanged) {
  for (const Points& pts : {kSlot, Points{{0, 0}, {100, 0}, {100, 100}, {50.5f, 100}, {50, 60}, {49.5f, 100}}}) {
    const SimplePolygon input = polygon(pts);
    auto out = close_concavities(input, kShrink, 0.01f, 0.01f);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->points, pts);
    expect_same_bits(*out, reference_close(input, kShrink, 0.01f, 0.01f).shape);
  }
}

TEST(CloseConcavities, RatiosThatAreNotNumbersCloseNothing) {
  const SimplePolygon slot = polygon(kSlot);
  // Comparisons with NaN are false, so no chord comes within such a limit. A negative ratio has
  // the same effect, as no length is below zero.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(inner::close_concavities(slot, kGrow, nan, 0.01f).points, kSlot);
  EXPECT_EQ(inner::close_concavities(slot, kGrow, 0.01f, nan).points, kSlot);
  EXPECT_EQ(inner::close_concavities(slot, kGrow, -1.0f, 0.01f).points, kSlot);
  // No length limit at all: every chord is examined, as in the plain search.
  const float inf = std::numeric_limits<float>::infinity();
  // The infinite limit lets chords of any length through, which rules out a shortcut that searches
  // only nearby vertices; the area limit still applies.
  expect_same_bits(inner::close_concavities(slot, kGrow, inf, 0.01f), reference_close(slot, kGrow, inf, 0.01f).shape);
}

// ---- the fast closing against the reference ----

// Deterministic numbers in [lo, hi) from a fixed generator.
struct Numbers {
  // The standard fixes this generator's output for a given seed. Its distributions are left to
  // each library, so the scaling is done by hand below to get the same numbers everywhere.
  std::mt19937 gen;
  explicit Numbers(std::uint32_t seed) : gen(seed) {}
  // Dividing by 2 to the power 32 maps the 32-bit output to [0, 1).
  double uniform(double lo, double hi) { return lo + (hi - lo) * (gen() / 4294967296.0); }
  // Both ends are included: integer(2, 4) gives 2, 3 or 4.
  int integer(int lo, int hi) { return lo + static_cast<int>(gen() % static_cast<std::uint32_t>(hi - lo + 1)); }
};

// Adds in double precision and rounds once to float, so far from the origin nearby points lose low
// digits as real input would.
Points moved(Points pts, double dx, double dy) {
  for (Point& p : pts) p = {static_cast<float>(p.x + dx), static_cast<float>(p.y + dy)};
  return pts;
}

// Teeth of random width with gaps, some narrow enough to close.
Points random_comb(Numbers& r, int teeth) {
  Points top;
  double x = 0.0;
  // Depth and base height hold for the whole comb, while each tooth varies its own width and
  // height. The order of the draws determines the shapes, so an extra draw changes all later ones
  // from the same generator.
  const double depth = r.uniform(3, 30), base = r.uniform(2, 10);
  for (int t = 0; t < teeth; ++t) {
    double w = r.uniform(1, 4), h = depth * r.uniform(0.6, 1.0);
    top.push_back({float(x), float(base + h)});
    top.push_back({float(x + w), float(base + h)});
    x += w;
    // The last tooth has no gap after it. With the two base corners, a comb has exactly 4 points
    // per tooth, or 300 for 75 teeth.
    if (t + 1 < teeth) {
      // About six gaps in ten are drawn from the narrow range, so that a comb usually mixes
      // notches to close with ones to leave open.
      double gap = r.uniform(0, 1) < 0.6 ? r.uniform(0.05, 0.6) : r.uniform(0.6, 3);
      top.push_back({float(x), float(base)});
      top.push_back({float(x + gap), float(base)});
      x += gap;
    }
  }
  Points pts{{float(x), 0.0f}};
  for (auto it = top.rbegin(); it != top.rend(); ++it) pts.push_back(*it);
  pts.push_back({0.0f, 0.0f});
  std::reverse(pts.begin(), pts.end());  // counter-clockwise
  return pts;
}

// A gear: teeth around a circle with narrow, random gaps between them.
Points random_gear(Numbers& r, int teeth) {
  Points pts;
  const double root = r.uniform(20, 100), tip = root * r.uniform(1.05, 1.3);
  const double step = 2 * std::numbers::pi / teeth;
  for (int t = 0; t < teeth; ++t) {
    // The gap takes at most 0.5 of a step and each flank at most 0.1. The four angles therefore
    // rise from a to d and stay within the step, and neighbouring teeth cannot overlap.
    double a = t * step, gap = step * r.uniform(0.02, 0.5), flank = step * r.uniform(0.0, 0.1);
    double b = a + gap, c = b + flank, d = a + step - flank;
    for (auto [ang, rad] : {std::pair{a, root}, {b, root}, {c, tip}, {d, tip}})
      pts.push_back({float(rad * std::cos(ang)), float(rad * std::sin(ang))});
  }
  return pts;
}

// A star: random radii at sorted random angles.
Points random_star(Numbers& r, int n) {
  std::vector<double> angles;
  for (int k = 0; k < n; ++k) angles.push_back(r.uniform(0, 2 * std::numbers::pi));
  // Visiting the angles in rising order makes the outline go round the origin instead of
  // zigzagging across it.
  std::sort(angles.begin(), angles.end());
  const double scale = r.uniform(5, 200);
  Points pts;
  for (double a : angles) {
    // Half the points lie near the rim and half well inside, which gives deep notches of irregular
    // width.
    double rad = scale * (r.uniform(0, 1) < 0.5 ? r.uniform(0.2, 0.5) : r.uniform(0.9, 1.0));
    pts.push_back({float(rad * std::cos(a)), float(rad * std::sin(a))});
  }
  return pts;
}

// One outline of the random comparisons and the tolerances of its round: a
// comb, a gear or a star by turns (teeth or points drawn from the given
// ranges), every fourth one far from the origin, where single precision's
// rounding of coordinates counts.
struct RandomCase {
  Points pts;
  float dr = 0.0f, ar = 0.0f;
};
// Shape, offset and tolerances depend on the round number alone, with periods of 3, 4 and 2.
// Within 12 rounds each kind of shape is moved once, in rounds 3, 7 and 11. These are odd, so
// moved shapes get the tighter tolerances.
RandomCase random_case(Numbers& r, int round, std::pair<int, int> comb, std::pair<int, int> gear,
                       std::pair<int, int> star) {
  RandomCase c;
  switch (round % 3) {
    case 0: c.pts = random_comb(r, r.integer(comb.first, comb.second)); break;
    case 1: c.pts = random_gear(r, r.integer(gear.first, gear.second)); break;
    default: c.pts = random_star(r, r.integer(star.first, star.second)); break;
  }
  if (round % 4 == 3) c.pts = moved(c.pts, r.uniform(-5000, 5000), r.uniform(-5000, 5000));
  c.dr = round % 2 ? 0.01f : 0.04f;
  c.ar = round % 2 ? 0.01f : 0.05f;
  return c;
}

TEST(CloseConcavities, FastEqualsReferenceOnRandomShapes) {
  Numbers r(20240917);
  int compared = 0, closing = 0;
  for (int round = 0; round < 60; ++round) {
    const RandomCase c = random_case(r, round, {2, 75}, {6, 75}, {5, 300});
    auto input = new_simple_polygon(c.pts);
    // Random points may form an outline that is refused. Such rounds are skipped, and the count at
    // the end makes sure that few are.
    if (!input) continue;
    const float dr = c.dr, ar = c.ar;
    const Points& pts = c.pts;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << pts.size() << " points");
    Reference ref = reference_close(*input, kGrow, dr, ar);
    ConcavityClosing fast = inner::close_concavities_counted(*input, kGrow, dr, ar);
    EXPECT_EQ(fast.closings, ref.closings);
    expect_same_bits(fast.shape, ref.shape);
    ++compared;
    if (ref.closings > 0) ++closing;
  }
  EXPECT_GE(compared, 50);
  EXPECT_GE(closing, 25);  // the shapes do exercise closings
}

// A comb of 500 teeth (or as many as asked) with slots everywhere narrow
// enough to close.
Points dense_comb(int teeth = 500) {
  // Teeth 1.6 wide stand 2 apart, leaving slots 0.4 wide that reach from y = 20 down to y = 4.
  // Closing one adds 0.4 * 16 = 6.4 to the area.
  Points top;
  for (int t = 0; t < teeth; ++t) {
    float x = t * 2.0f;
    top.push_back({x, 20});
    top.push_back({x + 1.6f, 20});
    if (t + 1 < teeth) {
      top.push_back({x + 1.6f, 4});
      top.push_back({x + 2.0f, 4});
    }
  }
  // The base runs left to right and the top is then added from right to left, which makes the
  // outline counter-clockwise.
  Points pts{{0, 0}, {top.back().x, 0}};
  for (auto it = top.rbegin(); it != top.rend(); ++it) pts.push_back(*it);
  return pts;
}

// A toothed ring: vertex i at angle 2 pi i / n, radius 100 for even i and
// 96 for odd i, a fine comb bent round whose notches close one per pass.
Points toothed_ring(int n) {
  Points pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n, radius = i % 2 == 0 ? 100.0 : 96.0;
    pts.push_back({float(radius * std::cos(a)), float(radius * std::sin(a))});
  }
  return pts;
}

// The closing carried from pass to pass against the search of every pass
// from scratch it replaced, on shapes too large for the plain reference:
// long random combs and gears, stars, outlines far from the origin, the
// comb whose slots all close one per pass, and toothed rings, where most
// chords between notches stay open with a cut-off area of no concavity.
TEST(CloseConcavities, CarriedEqualsEveryPassOnLargeShapes) {
  Numbers r(20261217);
  int closing = 0;
  for (int round = 0; round < 24; ++round) {
    const RandomCase c = random_case(r, round, {100, 400}, {100, 300}, {500, 1500});
    auto input = new_simple_polygon(c.pts);
    if (!input) continue;
    const float dr = c.dr, ar = c.ar;
    const Points& pts = c.pts;
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << pts.size() << " points");
    ConcavityClosing carried = inner::close_concavities_counted(*input, kGrow, dr, ar);
    ConcavityClosing every = inner::close_concavities_per_pass(*input, kGrow, dr, ar);
    // If the search from scratch ran out of budget its result would be partial, and a comparison
    // with it would prove nothing.
    ASSERT_FALSE(every.budget_spent);
    EXPECT_FALSE(carried.budget_spent);
    EXPECT_EQ(carried.closings, every.closings);
    expect_same_bits(carried.shape, every.shape);
    // Carrying results over may save tests but must not add any.
    EXPECT_LE(carried.work, every.work);
    if (every.closings > 5) ++closing;
  }
  EXPECT_GE(closing, 10);
  for (int teeth : {120, 250}) {
    // The comb is nearly twice as wide as it has teeth and 20 high, so this shift centres it close
    // to the origin.
    const SimplePolygon input = polygon(moved(dense_comb(teeth), -teeth, -10));
    ConcavityClosing carried = inner::close_concavities_counted(input, kGrow, 0.01f, 0.01f);
    ConcavityClosing every = inner::close_concavities_per_pass(input, kGrow, 0.01f, 0.01f);
    EXPECT_EQ(carried.closings, every.closings);
    // Makes sure that many passes took place; with few of them there would be little to carry over
    // and the bound on work below would mean little.
    EXPECT_GT(every.closings, std::size_t(teeth / 3));
    expect_same_bits(carried.shape, every.shape);
    EXPECT_LT(carried.work, every.work / 3);  // the tests were carried, not all repeated
  }
  // Ratios at which the notches are within reach: tips 2 pi 100 / (n / 2) apart.
  const std::pair<int, float> rings[] = {{300, 0.05f}, {900, 0.01f}};
  // With 300 vertices the tips are about 4.19 apart against a limit near 0.05 * 200 = 10; with 900
  // they are about 1.40 apart against a limit near 2.
  for (const auto& [n, ratio] : rings) {
    SCOPED_TRACE(::testing::Message() << "toothed ring of " << n << ", ratio " << ratio);
    const SimplePolygon input = polygon(toothed_ring(n));
    ConcavityClosing carried = inner::close_concavities_counted(input, kGrow, ratio, ratio);
    ConcavityClosing every = inner::close_concavities_per_pass(input, kGrow, ratio, ratio);
    ASSERT_FALSE(every.budget_spent);
    EXPECT_EQ(carried.closings, every.closings);
    // A ring has n / 2 notches, so more than half that number of closings is required.
    EXPECT_GT(every.closings, std::size_t(n / 4));
    expect_same_bits(carried.shape, every.shape);
  }
}

TEST(CloseConcavities, WorkBudgetStopsWithAValidCoveringShape) {
  const SimplePolygon comb = polygon(dense_comb());
  // Four points for each of the 500 teeth.
  ASSERT_EQ(comb.points.size(), 2000u);
  ShapeLogCapture log;
  ConcavityClosing out = [&] {
    // The Info level leaves out the line for each closing, so just the warning and the summary
    // remain to be counted.
    ScopedShapeLog on(log, LogLevel::Info);
    return inner::close_concavities_counted(comb, kGrow, 0.01f, 0.01f, 1'000'000);
  }();
  EXPECT_TRUE(out.budget_spent);
  // The work is compared from below, as the count may pass the budget before the search stops.
  EXPECT_GE(out.work, 1'000'000u);
  ASSERT_GT(out.closings, 0u);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0],
            fmt::format("WARN [PS] concavity closing stopped after {} closings: work budget spent", out.closings));
  EXPECT_EQ(log.lines[1].rfind("INFO [PS] [EXPERIMENTAL] closed ", 0), 0u);
  // Valid (the result is built by new_simple_polygon); covering: every input
  // vertex is kept or lies inside.
  EXPECT_EQ(out.shape.points.size(), comb.points.size() - 2 * out.closings);
  for (const Point& p : comb.points) {
    // Vertices that survive are copied unchanged, so exact equality finds them. Testing them for
    // containment would be unreliable, as they lie on the boundary.
    bool kept = std::find(out.shape.points.begin(), out.shape.points.end(), p) != out.shape.points.end();
    EXPECT_TRUE(kept || polygon_contains_point(out.shape, p));
  }
  EXPECT_GT(out.shape.area, comb.area);
}

}  // namespace
}  // namespace torvane::collision
