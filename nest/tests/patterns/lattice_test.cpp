// Lattices of one part on rectangles (exact pitch and row height in both row
// directions), the motif check, the anchor per gather, and the row offset
// search on envelopes whose answer is known: an interior crossing, a jump at
// a breakpoint, an offset past half the pitch, against a dense scan.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <tuple>
#include <vector>

#include "nest/patterns/lattice.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

NestProblem lattice_test_problem(double w, double h, Gather gather, kernel::Rect sheet = {{0, 0}, {1000, 2000}}) {
  const std::vector<P> fp{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  const std::vector<double> angles{0.0};
  std::vector<NestPart> parts{prepare_nest_part(fp, angles, w * h)};
  return new_nest_problem(sheet, gather, 1, std::move(parts), {0}, {});
}

TEST(LatticeLayout, RectangleGivesExactPitchAndRowHeight) {
  const double w = 30, h = 12;
  const NestProblem problem = lattice_test_problem(w, h, Gather::bottom_left);
  const auto along_x = lattice_layout(problem, 0, {MotifCopy{0, {0, 0}}}, true, true);
  ASSERT_TRUE(along_x);
  EXPECT_NEAR(along_x->a.x, w + 0.0002, 1e-9);
  EXPECT_EQ(along_x->a.y, 0.0);
  EXPECT_NEAR(along_x->b.x, 0.0, 1e-9);
  EXPECT_NEAR(along_x->b.y, h + 0.0002, 1e-9);
  EXPECT_NEAR(along_x->area_per_copy, (w + 0.0002) * (h + 0.0002), 1e-9);
  EXPECT_EQ(along_x->anchor, 0u);
  EXPECT_EQ(along_x->box_min, (P{-w / 2, -h / 2}));
  EXPECT_EQ(along_x->box_max, (P{w / 2, h / 2}));

  const auto along_y = lattice_layout(problem, 0, {MotifCopy{0, {0, 0}}}, false, true);
  ASSERT_TRUE(along_y);
  EXPECT_EQ(along_y->a.x, 0.0);
  EXPECT_NEAR(along_y->a.y, h + 0.0002, 1e-9);
  EXPECT_NEAR(along_y->b.x, w + 0.0002, 1e-9);
  EXPECT_NEAR(along_y->b.y, 0.0, 1e-9);
}

TEST(LatticeLayout, TwoCopyMotifMustBeFree) {
  const double w = 30, h = 12;
  const NestProblem problem = lattice_test_problem(w, h, Gather::bottom_left);
  // Strictly inside the pair's no-fit polygon [-w, w] x [-h, h]: no lattice.
  EXPECT_FALSE(lattice_layout(problem, 0, {MotifCopy{0, {0, 0}}, MotifCopy{0, {w / 2, 0}}}, true, false));
  // On its boundary: accepted; two copies share one cell of twice the width.
  const auto pair = lattice_layout(problem, 0, {MotifCopy{0, {0, 0}}, MotifCopy{0, {w, 0}}}, true, false);
  ASSERT_TRUE(pair);
  EXPECT_NEAR(pair->a.x, 2 * w + 0.0002, 1e-9);
  EXPECT_NEAR(pair->area_per_copy, (2 * w + 0.0002) * (h + 0.0002) / 2, 1e-9);
}

TEST(LatticeLayout, AnchorIsTheCopyNearestTheGatherCorner) {
  const double w = 30, h = 12;
  // Copy 1 lies to the lower right of copy 0.
  const std::vector<MotifCopy> motif{{0, {0, 0}}, {0, {w, -h}}};
  struct Case {
    Gather gather;
    std::uint64_t tall_anchor;
    std::uint64_t wide_anchor;
  };
  const std::vector<Case> cases = {
      {Gather::bottom_left, 1, 0}, {Gather::bottom_right, 1, 1}, {Gather::top_left, 0, 0},
      {Gather::top_right, 0, 1},   {Gather::bottom, 1, 1},       {Gather::left, 0, 0},
  };
  for (const Case& c : cases) {
    for (const bool tall : {true, false}) {
      const kernel::Rect sheet = tall ? kernel::Rect{{0, 0}, {1000, 2000}} : kernel::Rect{{0, 0}, {2000, 1000}};
      const NestProblem problem = lattice_test_problem(w, h, c.gather, sheet);
      const auto lattice = lattice_layout(problem, 0, motif, true, false);
      ASSERT_TRUE(lattice) << static_cast<int>(c.gather);
      EXPECT_EQ(lattice->anchor, tall ? c.tall_anchor : c.wide_anchor)
          << "gather " << static_cast<int>(c.gather) << (tall ? " tall" : " wide");
    }
  }
}

TEST(PrimaryRowsAlongX, FollowsTheGatherAndTheSheet) {
  EXPECT_TRUE(primary_rows_along_x(lattice_test_problem(1, 1, Gather::bottom, {{0, 0}, {200, 100}})));
  EXPECT_FALSE(primary_rows_along_x(lattice_test_problem(1, 1, Gather::left, {{0, 0}, {100, 200}})));
  EXPECT_TRUE(primary_rows_along_x(lattice_test_problem(1, 1, Gather::top_right, {{0, 0}, {100, 100}})));
  EXPECT_FALSE(primary_rows_along_x(lattice_test_problem(1, 1, Gather::top_right, {{0, 0}, {101, 100}})));
}

TEST(TransformPolygons, TurnsMovesAndClosesRings) {
  const std::vector<kernel::Polygon> polys{{{{1, 0}, {0, 1}, {-1, 0}}, {{{0.1, 0.1}, {0.2, 0.1}, {0.1, 0.2}}}}};
  const auto out = transform_polygons(polys, 0.0, 1.0, 10, 20);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].outer, (Ring{{10, 21}, {9, 20}, {10, 19}, {10, 21}}));
  ASSERT_EQ(out[0].holes.size(), 1u);
  EXPECT_EQ(out[0].holes[0].size(), 4u);
  EXPECT_EQ(out[0].holes[0].front(), out[0].holes[0].back());
}

// A profile from breakpoints and (start, end) heights per gap (NaN: absent).
BreakpointProfile lattice_test_envelope(std::vector<double> b, std::vector<std::pair<double, double>> pieces) {
  BreakpointProfile env;
  env.breakpoints = std::move(b);
  for (const auto& [s, e] : pieces) {
    if (std::isnan(s)) {
      env.segments.push_back(std::nullopt);
    } else {
      env.segments.push_back(ProfileSegment{s, e});
    }
  }
  return env;
}

// The smallest point-wise column height on a 1e-4 grid over [0, t).
double scanned_minimum(const BreakpointProfile& env, double t) {
  double best = std::numeric_limits<double>::infinity();
  for (double x = 0; x < t; x += 1e-4) {
    double f = -std::numeric_limits<double>::infinity();
    for (int k = -100; k <= 100; ++k) {
      if (auto v = locate_in_breakpoints(env, x + k * t)) f = std::max(f, *v);
    }
    best = std::min(best, f);
  }
  return best;
}

TEST(FindRowOffset, ExactMinimaOfKnownEnvelopes) {
  const double nan = std::nan("");
  struct Case {
    const char* name;
    BreakpointProfile env;
    double t;
    double s;
    double h;
  };
  const std::vector<Case> cases = {
      // 10 - 2x left of 0, 10 + 3x right of it: the columns x and x - 4 cross
      // at x = 1.6 inside the stretch [1, 3].
      {"interior crossing", lattice_test_envelope({-5, 0, 5}, {{20, 10}, {10, 25}}), 4, 1.6, 14.8},
      // Mirrored: the crossing at 2.4 lies past t / 2 and is reported as -1.6.
      {"past half the pitch", lattice_test_envelope({-5, 0, 5}, {{25, 10}, {10, 20}}), 4, -1.6, 14.8},
      // A flat piece over [-W, W], t = W + 0.0002: the tidy offset 0.
      {"flat", lattice_test_envelope({-7, 7}, {{3, 3}}), 7.0002, 0, 3},
      // A rising line on [0, 10], t = 4: at the breakpoint x = 2 the column
      // sees the top (10); 1e-6 later only 6, an offset past t / 2.
      {"jump at a breakpoint", lattice_test_envelope({0, 10}, {{0, 10}}), 4, 2.000001 - 4, 6.000001},
      {"a gap", lattice_test_envelope({-5, 0, 1, 5}, {{20, 10}, {nan, nan}, {13, 25}}), 4, 1.6, 14.8},
  };
  for (const Case& c : cases) {
    const auto r = find_row_offset(c.env, c.t);
    ASSERT_TRUE(r) << c.name;
    EXPECT_NEAR(r->s, c.s, 1e-9) << c.name;
    EXPECT_NEAR(r->h, c.h + 0.0002, 1e-9) << c.name;
    EXPECT_GT(r->s, -c.t / 2) << c.name;
    EXPECT_LE(r->s, c.t / 2) << c.name;
    if (std::string_view(c.name) != "jump at a breakpoint") {
      EXPECT_NEAR(r->h - 0.0002, scanned_minimum(c.env, c.t), 1e-6) << c.name;
    }
  }
}

TEST(FindRowOffset, TidyOffsetWithinATenthOfAPercent) {
  // A valley on [0, 10] with its floor 1 at x = 5 and pitch 10: offset 0
  // sees both rims, H. At 1.001 x the floor the tidy 0 is taken; at 1.0011 x
  // it is not, and the next tidy fraction 1/2 is the floor itself.
  for (const auto& [rim, s, h] : {std::tuple{1.001, 0.0, 1.001}, std::tuple{1.0011, 5.0, 1.0}}) {
    const auto r = find_row_offset(lattice_test_envelope({0, 5, 10}, {{rim, 1}, {1, rim}}), 10);
    ASSERT_TRUE(r) << rim;
    EXPECT_EQ(r->s, s) << rim;
    EXPECT_NEAR(r->h, h + 0.0002, 1e-12) << rim;
  }
}

TEST(FindRowOffset, HigherRowsAndRefusals) {
  // A tall narrow spike beside a low plateau: row 2 at (2s, 2h) would meet
  // the spike, so h grows to at least F(2s) / 2.
  const BreakpointProfile env = lattice_test_envelope({-5, -4.9, 5}, {{40, 40}, {1, 1}});
  const auto r = find_row_offset(env, 6);
  ASSERT_TRUE(r);
  double f2 = -std::numeric_limits<double>::infinity();
  const double s = r->s < 0 ? r->s + 6 : r->s;
  for (int k = -10; k <= 10; ++k) {
    if (auto v = locate_in_breakpoints(env, std::fmod(2 * s, 6.0) + k * 6)) f2 = std::max(f2, *v);
  }
  EXPECT_GE(r->h - 0.0002, f2 / 2 - 1e-12);

  EXPECT_FALSE(find_row_offset(lattice_test_envelope({-7, 7}, {{3, 3}}), 0.0002));
  EXPECT_TRUE(find_row_offset(lattice_test_envelope({-7, 7}, {{3, 3}}), 0.00021));
  EXPECT_FALSE(find_row_offset(BreakpointProfile{}, 5));
  // Heights that are not above 0 give nothing.
  EXPECT_FALSE(find_row_offset(lattice_test_envelope({-7, 7}, {{-3, -3}}), 7.0002));
}

}  // namespace
