// Lattice candidates, selection and the per-run table: the density cut, the
// signature and row-direction dedupe, the cap, the near-tie axis rule, pair
// offsets that halve a triangle's cell, the thorough limit, and the table's
// copy threshold, stop test and single fill under many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "nest/patterns/lattice.hpp"
#include "nest/patterns/lattice_candidates.hpp"
#include "nest/patterns/lattice_select.hpp"
#include "nest/patterns/lattice_table.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;

NestProblem select_test_problem(std::vector<P> fp, std::vector<double> angles, std::size_t copies,
                                Gather gather = Gather::bottom) {
  const double area = std::abs(kernel::ring_signed_area(fp));
  std::vector<NestPart> parts{prepare_nest_part(fp, angles, area)};
  return new_nest_problem({{0, 0}, {1000, 2000}}, gather, 1, std::move(parts), std::vector<std::uint64_t>(copies, 0),
                          {});
}

Lattice select_test_lattice(std::vector<std::uint64_t> orientations, double area, bool zero_cross = true) {
  Lattice l;
  for (auto o : orientations) l.motif.push_back({o, {0, 0}});
  l.area_per_copy = area;
  l.a = zero_cross ? P{5, 0} : P{5, 1};
  return l;
}

std::vector<double> areas_of(const std::vector<Lattice>& ls) {
  std::vector<double> out;
  for (const auto& l : ls) out.push_back(l.area_per_copy);
  return out;
}

// Gather bottom: rows along x, the cross component is a.y.
const NestProblem& rows_x_problem() {
  static const NestProblem p = select_test_problem({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, {0}, 1);
  return p;
}

TEST(SelectLattices, DensityCutIsInclusive) {
  const auto kept = select_lattices(rows_x_problem(), {select_test_lattice({1}, 11.0), select_test_lattice({0}, 10.0),
                                                       select_test_lattice({2}, 11.0001)});
  EXPECT_EQ(areas_of(kept), (std::vector<double>{10.0, 11.0}));
  EXPECT_TRUE(select_lattices(rows_x_problem(), {}).empty());
}

TEST(SelectLattices, SignatureDedupeKeepsOtherRowDirections) {
  const auto same = select_lattices(
      rows_x_problem(), {select_test_lattice({0, 1}, 10.0), select_test_lattice({1, 0}, 10.0 + 1e-7)});
  EXPECT_EQ(same.size(), 1u);
  const auto crossed = select_lattices(
      rows_x_problem(), {select_test_lattice({0, 1}, 10.0), select_test_lattice({1, 0}, 10.0, false)});
  EXPECT_EQ(crossed.size(), 2u);
  // Same signature, a different area: a second lattice of that motif.
  const auto wider = select_lattices(rows_x_problem(),
                                     {select_test_lattice({0, 1}, 10.0), select_test_lattice({0, 1}, 10.5)});
  EXPECT_EQ(wider.size(), 2u);
}

TEST(SelectLattices, AtMostSixAndTheNearTieAxisRule) {
  std::vector<Lattice> eight;
  const std::vector<std::vector<std::uint64_t>> sigs{{0}, {1}, {2}, {3}, {0, 1}, {0, 2}, {1, 2}, {2, 3}};
  for (std::size_t i = 0; i < sigs.size(); ++i) eight.push_back(select_test_lattice(sigs[i], 10.0 + 0.1 * (7 - i)));
  const auto kept = select_lattices(rows_x_problem(), eight);
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept.front().area_per_copy, 10.0);
  EXPECT_NEAR(kept.back().area_per_copy, 10.5, 1e-12);

  // 10.00005 with rows along the primary direction sorts before 10.0 without.
  const auto tie = select_lattices(rows_x_problem(),
                                   {select_test_lattice({0}, 10.0, false), select_test_lattice({1}, 10.00005, true)});
  ASSERT_EQ(tie.size(), 2u);
  EXPECT_EQ(tie[0].area_per_copy, 10.00005);
}

// A right triangle turned 0 and 180 degrees: two copies make a rectangle.
const std::vector<P> right_triangle{{-20, -10}, {20, -10}, {-20, 10}};

TEST(CollectLatticeCandidates, PairsHalveTheTriangleCell) {
  const NestProblem problem = select_test_problem(right_triangle, {0, 180}, 20);
  ASSERT_EQ(problem.parts[0].orientations.size(), 2u);
  const std::vector<std::uint64_t> orientations{0, 1};
  const bool dirs[1] = {true};
  std::vector<Lattice> out;
  collect_lattice_candidates(problem, 0, orientations, dirs, true, {}, out);
  const double area = 400.0;
  double best_single = INFINITY;
  double best_pair = INFINITY;
  for (const auto& l : out) {
    double& best = l.motif.size() == 1 ? best_single : best_pair;
    best = std::min(best, l.area_per_copy);
  }
  EXPECT_LT(best_pair, area * 1.01);
  // One copy per cell leaves the triangle's sheared gaps empty.
  EXPECT_GT(best_single, area * 1.3);
}

TEST(CollectLatticeCandidates, OffsetLimitAndStopTest) {
  const NestProblem problem = select_test_problem(right_triangle, {0}, 20);
  const std::vector<std::uint64_t> one{0};
  const bool dirs[1] = {true};
  for (const auto& [thorough, limit] : {std::pair{false, 2u}, std::pair{true, 6u}}) {
    std::vector<Lattice> out;
    collect_lattice_candidates(problem, 0, one, dirs, thorough, {}, out);
    std::size_t singles = 0, pairs = 0;
    for (const auto& l : out) (l.motif.size() == 1 ? singles : pairs)++;
    EXPECT_LE(singles, 1u);
    EXPECT_GE(pairs, 1u);
    EXPECT_LE(pairs, limit);
  }
  std::vector<Lattice> none;
  collect_lattice_candidates(problem, 0, one, dirs, true, [] { return true; }, none);
  EXPECT_TRUE(none.empty());
}

TEST(LatticesForPart, RowDirectionsAndOrientations) {
  // One orientation: rows in both directions among the candidates.
  const NestProblem single = select_test_problem({{-15, -5}, {15, -5}, {15, 5}, {-15, 5}}, {0}, 10);
  bool along_x = false, along_y = false;
  for (const auto& l : lattices_for_part(single, 0, {})) {
    along_x |= l.a.y == 0.0 && l.a.x != 0.0;
    along_y |= l.a.x == 0.0 && l.a.y != 0.0;
  }
  EXPECT_TRUE(along_x);
  EXPECT_TRUE(along_y);
  // Two orientations: only the primary direction (gather bottom: along x).
  const NestProblem two = select_test_problem(right_triangle, {0, 90}, 10);
  const auto lattices = lattices_for_part(two, 0, {});
  ASSERT_FALSE(lattices.empty());
  for (const auto& l : lattices) EXPECT_EQ(l.a.y, 0.0);
  EXPECT_LE(lattices.size(), 6u);
}

TEST(AddLatticesFromOtherOrientations, AtMostThreeWithinTheCut) {
  const NestProblem problem = select_test_problem(right_triangle, {0, 90, 180, 270, 30, 120, 45, 135, 210}, 10);
  ASSERT_FALSE(problem.parts[0].right_angle.empty());
  const auto base = lattices_for_part(problem, 0, {});
  ASSERT_FALSE(base.empty());
  const auto extended = add_lattices_from_other_orientations(problem, 0, base, {});
  ASSERT_GE(extended.size(), base.size());
  EXPECT_LE(extended.size(), base.size() + 3);
  for (std::size_t i = base.size(); i < extended.size(); ++i) {
    EXPECT_LE(extended[i].area_per_copy, 1.1 * base.front().area_per_copy);
  }
  // With nothing to compare against, up to three are added whatever their area.
  const auto from_nothing = add_lattices_from_other_orientations(problem, 0, {}, {});
  EXPECT_GE(from_nothing.size(), 1u);
  EXPECT_LE(from_nothing.size(), 3u);
  // A stop before the first group leaves the list as it was.
  EXPECT_EQ(add_lattices_from_other_orientations(problem, 0, base, [] { return true; }), base);
}

TEST(BuildLatticeCache, CopyThresholdStopAndOneFill) {
  const std::vector<P> rect{{-15, -5}, {15, -5}, {15, 5}, {-15, 5}};
  for (const auto& [copies, has] : {std::pair{5u, false}, std::pair{6u, true}}) {
    const NestProblem problem = select_test_problem(rect, {0}, copies);
    EXPECT_FALSE(lattice_cache_ready(problem));
    build_lattice_cache(problem, {});
    const auto table = lattice_cache_ready(problem);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ((*table)[0].empty(), !has) << copies;
  }
  {
    const NestProblem problem = select_test_problem(rect, {0}, 10);
    build_lattice_cache(problem, [] { return true; });
    const auto table = lattice_cache_ready(problem);
    ASSERT_TRUE(table);
    EXPECT_TRUE((*table)[0].empty());
    // Filled once: a later call with a stop test that never fires changes nothing.
    build_lattice_cache(problem, {});
    EXPECT_EQ(lattice_cache_ready(problem), table);
  }
  // One fill alone asks the stop test this many times.
  std::atomic<int> alone{0};
  {
    const NestProblem problem = select_test_problem(rect, {0}, 10);
    build_lattice_cache(problem, [&] { ++alone; return false; });
  }
  const NestProblem shared = select_test_problem(rect, {0}, 10);
  std::atomic<int> asked{0};
  std::vector<std::shared_ptr<const LatticeTable>> seen(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      build_lattice_cache(shared, [&] { ++asked; return false; });
      seen[i] = lattice_cache_ready(shared);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(asked.load(), alone.load());
  for (const auto& s : seen) EXPECT_EQ(s, seen[0]);
  ASSERT_TRUE(seen[0]);
  EXPECT_FALSE((*seen[0])[0].empty());
}

}  // namespace
