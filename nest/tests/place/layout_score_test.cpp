// Layout scores of nester placements and output records, the gravity key
// sum, and the band bounds, targets, sheet estimate and free-angle flags of
// a problem.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nest/patterns/breadth.hpp"
#include "nest/place/layout_score.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;

NestPart box_part(double w, double h, std::vector<double> angles = {0}) {
  const Ring r = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  return prepare_nest_part(r, angles, w * h);
}

TEST(LayoutScores, GatherBoxesAndSheets) {
  const kernel::Rect sheet{{0, 0}, {1000, 500}};
  struct Case {
    double w, h;
    Gather gather;
    double score;
  };
  const Case cases[] = {{100, 50, Gather::bottom_left, 5525},
                        {50, 100, Gather::bottom_left, 5525},
                        {100, 100, Gather::bottom_left, 10000},
                        {100, 130, Gather::bottom_left, 13000},
                        {300, 40, Gather::bottom, 40},
                        {300, 40, Gather::left, 300}};
  for (const Case& c : cases) {
    NestProblem p = new_nest_problem(sheet, c.gather, 3, {box_part(c.w, c.h)}, {0}, {});
    const NestPlacements at_corner = {NestPlacement{0, c.w / 2, c.h / 2, 0}};
    const LayoutScore s = score_nest_placements(p, at_corner);
    EXPECT_NEAR(s.gather_score, c.score, 1e-9) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(s.box_area, c.w * c.h);
    EXPECT_EQ(s.sheets_used, 1u);
  }
  // Sheets 0 and 2: three sheets used, sheet 2's box and area; an unplaced
  // copy adds its area.
  NestProblem p = new_nest_problem(sheet, Gather::bottom_left, 3, {box_part(100, 100), box_part(10, 20)}, {0, 1, 0, 1}, {});
  const NestPlacements layout = {NestPlacement{0, 50, 50, 0}, NestPlacement{0, 5, 10, 2}, std::nullopt,
                                 NestPlacement{0, 25, 10, 2}};
  const LayoutScore s = score_nest_placements(p, layout);
  EXPECT_EQ(s.sheets_used, 3u);
  EXPECT_DOUBLE_EQ(s.unplaced_area, 10000);
  EXPECT_DOUBLE_EQ(s.last_sheet_area, 400);
  EXPECT_DOUBLE_EQ(s.box_area, 30 * 20);
  const LayoutScore none = score_nest_placements(p, NestPlacements(4));
  EXPECT_EQ(none, (LayoutScore{2 * 10000 + 2 * 200, 0, 0, 0, 0}));

  // Output records: the footprint turned by the record's rotation.
  const std::vector<PlacedInstance> records = {{{}, geometry::Placement{50, 50, 0, false, 0}},
                                               {{}, geometry::Placement{10, 5, 90, false, 0}},
                                               {{}, std::nullopt},
                                               {{}, std::nullopt}};
  const LayoutScore out = score_output_placements(p, records);
  EXPECT_EQ(out.sheets_used, 1u);
  EXPECT_DOUBLE_EQ(out.unplaced_area, 10200);
  EXPECT_DOUBLE_EQ(out.box_area, 100 * 100);
}

TEST(LayoutScores, GravityKeySum) {
  NestProblem p = new_nest_problem({{0, 0}, {1000, 2000}}, Gather::bottom_left, 2, {box_part(10, 10)}, {0, 0, 0}, {});
  const NestPlacements at = {NestPlacement{0, 15, 5, 0}, NestPlacement{0, 5, 10, 0}, NestPlacement{0, 15, 5, 1}};
  const std::vector<std::uint64_t> first = {0}, second = {1}, third = {2};
  EXPECT_DOUBLE_EQ(gravity_key_sum(p, first, at), 10);
  EXPECT_DOUBLE_EQ(gravity_key_sum(p, second, at), 5000);
  EXPECT_DOUBLE_EQ(gravity_key_sum(p, third, at), 1e9 + 10);
  EXPECT_EQ(gravity_key_sum(p, {}, at), 0.0);
}

TEST(Breadth, BoundsTargetsEstimatesAndFreeAngles) {
  const kernel::Rect sheet{{0, 0}, {3000, 1500}};
  // Narrowest orientations 200, 500 and 300 across y.
  std::vector<NestPart> parts = {box_part(1000, 200, {0}), box_part(900, 500, {0}), box_part(300, 800, {0, 90})};
  NestProblem p = new_nest_problem(sheet, Gather::bottom_left, 1, parts, {0, 1, 2}, {});
  CrossExtentBounds b = cross_extent_bounds(p);
  EXPECT_EQ(b.lower, 500);
  EXPECT_EQ(b.upper, 1500);
  p.gather = Gather::bottom;  // across x now: 1000, 900, 300
  b = cross_extent_bounds(p);
  EXPECT_EQ(b.upper, 3000);
  EXPECT_EQ(b.lower, 1000);
  EXPECT_EQ(target_cross_extents(p), (std::vector<double>{3000}));
  p.parts.push_back({});  // no orientations: lower becomes upper
  p.instance_part.push_back(3);
  EXPECT_EQ(cross_extent_bounds(p).lower, 3000);

  // Footprint area 1e6, top_left: four targets in [1000, 1250].
  NestProblem one = new_nest_problem(sheet, Gather::top_left, 1, {box_part(1000, 1000, {0})}, {0}, {});
  const auto t = target_cross_extents(one);
  ASSERT_EQ(t.size(), 4u);
  for (double v : t) {
    EXPECT_GE(v, 1000);
    EXPECT_LE(v, 1250);
  }
  EXPECT_DOUBLE_EQ(t[0], std::sqrt(1e6 / 0.95));
  // Area 1e7 with three sheets: every value clamps to 1500.
  NestProblem big = new_nest_problem(sheet, Gather::top_left, 3, {box_part(1000, 1000, {0})},
                                     std::vector<std::uint64_t>(10, 0), {});
  EXPECT_EQ(target_cross_extents(big), (std::vector<double>{1500}));
  for (auto [limit, want] : {std::pair{5u, 2u}, {2u, 1u}, {1u, 0u}}) {
    big.sheet_limit = limit;
    EXPECT_EQ(full_sheet_estimate(big), want) << limit;
  }

  // Free angles on a 100 x 100 sheet: right-angle orientations all too long
  // (by 0.5 mm) with 15-degree ones beside them flag the part; within the
  // 1e-5 slack, or with right angles only, no flag.
  std::vector<double> every15;
  for (int k = 0; k < 24; ++k) every15.push_back(15.0 * k);
  NestProblem free = new_nest_problem({{0, 0}, {100, 100}}, Gather::bottom_left, 1,
                                      {box_part(100.5, 20, every15), box_part(110, 20, {0, 90}),
                                       box_part(100.000005, 20, every15)},
                                      {0, 1, 2}, {});
  EXPECT_EQ(parts_needing_free_angles(free), (std::vector<bool>{true, false, false}));
  free.sheet_box = {{0, 0}, {100, 3000}};  // 20 x 100.5 stands upright now
  EXPECT_TRUE(parts_needing_free_angles(free).empty());
  EXPECT_FALSE(has_lattice_patterns(free));
}

}  // namespace
