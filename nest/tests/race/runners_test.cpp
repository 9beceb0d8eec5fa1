// The light sheet runners: their budgets, the search-only stop, the block
// runner's early returns, utilization and the overall-total progress.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/pline.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/race/runners.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace std::chrono_literals;
using kernel::P;

// The corners run counter-clockwise from the origin, so a placement's x and y are where the lower
// left corner lands when there is no turn.
std::shared_ptr<const geometry::Part> runner_square(double side, unsigned id) {
  std::vector<kernel::PlineVertex> vs = {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer},
      {}, {}));
}

// The copies share one part and differ only in their item ids, from 100 up. With the default side
// of 20, each copy covers 400 of the sheet's 20000, the figures behind the utilization checks.
NestInput runner_input(std::size_t copies, std::chrono::nanoseconds t) {
  NestInput in;
  in.usable = {{0, 0}, {200, 100}};
  in.spacing = 1;
  in.seconds = t;
  in.turns = Turns::turns_90;
  const auto sq = runner_square(20, 1);
  for (std::size_t i = 0; i < copies; ++i) in.items.push_back({sq, {}, base::uuid_from_value(100 + i), false});
  return in;
}

TEST(SheetRunners, Budgets) {
  const base::SteadyInstant now{};
  // The deadline is the smaller of the input's seconds and 250ms: 100ms is kept as it is, while
  // the 10s below is cut down.
  EXPECT_EQ(quick_runner_timing(runner_input(1, 100ms), now, 5).deadline, now + 100ms);
  const RaceTiming quick = quick_runner_timing(runner_input(1, 10s), now, 5);
  EXPECT_EQ(quick.deadline, now + 250ms);
  EXPECT_EQ(quick.search_stall, 60ms);
  EXPECT_EQ(quick.threads, 1u);
  EXPECT_FALSE(quick.phased);
  const RaceTiming only = search_only_timing(runner_input(1, 10s), now, 5);
  EXPECT_EQ(only.deadline, now + 10s);
  // The stall limit equals the whole budget, so a lack of progress cannot end this run before its
  // deadline does.
  EXPECT_EQ(only.race_stall, 10s);
  EXPECT_TRUE(only.stop_at_first_complete);
}

TEST(SheetRunners, SearchOnlyEndsAtTheFirstCompleteLayout) {
  // A budget far longer than any test: the run ends when all four fit.
  const std::atomic<bool> cancel{false};
  const NestOutcome out = search_only_runner(runner_input(4, 600s), {}, 1, cancel);
  ASSERT_EQ(out.placements.size(), 4u);
  for (const PlacedInstance& r : out.placements) EXPECT_TRUE(r.placed);
  EXPECT_DOUBLE_EQ(out.utilization, 4 * 400.0 / 20000);
  // Ending early on a complete layout is not reported as a stop.
  EXPECT_FALSE(out.stopped);
  // A budget of its own stands for the input's seconds: with none left
  // nothing is placed.
  const NestOutcome none = search_only_runner(runner_input(4, 600s), {}, 1, cancel, 0ns);
  // Unplaced items still get their records, so the list keeps one entry per item even when no time
  // was left.
  ASSERT_EQ(none.placements.size(), 4u);
  for (const PlacedInstance& r : none.placements) EXPECT_FALSE(r.placed);

  const NestOutcome quick = quick_runner(runner_input(3, 10s), {}, 1, cancel);
  for (const PlacedInstance& r : quick.placements) EXPECT_TRUE(r.placed);
}

TEST(SheetRunners, BlockRunnerWithoutTime) {
  const NestInput in = runner_input(3, 1s);
  std::atomic<bool> cancel{false};
  // The cancel flag is still false here, so the empty result comes from the zero budget alone. The
  // second call turns this round: a full second is left and only the flag is set.
  EXPECT_FALSE(block_runner(in, {}, {}, 0ns, 1, cancel)) << "budget used up";
  cancel = true;
  EXPECT_FALSE(block_runner(in, {}, {}, 1s, 1, cancel)) << "cancelled";
}

TEST(SheetRunners, AQuickRunGivesTheSameFillWithPreparedShapes) {
  // A hole's fill by steps: discs, triangles and squares in a box around a
  // keep-out ring, with no store, a new one, and the same one again (whose
  // problem then comes with its no-fit polygons and free regions filled).
  const auto disc = std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(2), "d", {},
      {0, kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{0, 0, 1}, {18, 0, 1}}, true),
       geometry::ContourRole::Outer},
      {}, {}));
  const auto tri = std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(3), "t", {},
      {0, kernel::pline_from_points(std::vector<P>{{0, 0}, {30, 0}, {0, 24}}, true), geometry::ContourRole::Outer},
      {}, {}));
  NestInput in = runner_input(0, 10s);
  in.usable = {{0, 0}, {120, 90}};
  // The outcomes are compared exactly below, so the runs must do the same search. A step count
  // does not depend on the speed of the machine, as a time limit would.
  in.steps = 64;
  in.max_sheets = 1;
  // The kinds take turns, which gives four squares, four discs and four triangles. Only the
  // triangles carry cover points, so items with and without them are mixed in one run.
  for (unsigned k = 0; k < 12; ++k)
    in.items.push_back({k % 3 == 0 ? runner_square(20, 1) : k % 3 == 1 ? disc : tri,
                        k % 3 == 2 ? CoverPoints{{{-4, 3}, {-2, 6}}} : CoverPoints{}, base::uuid_from_value(200 + k),
                        false});
  // The ring is a 20 by 30 box on sheet 0, well inside the 120 by 90 area, so parts have to be
  // fitted around it.
  const std::vector<FixedObstacle> ring{{{{{50, 30}, {70, 30}, {70, 60}, {50, 60}}}, 0}};
  const std::atomic<bool> cancel{false};
  const NestOutcome fresh = quick_runner(in, ring, 5, cancel);
  // Two empty layouts would also compare equal. More than four placed items shows that the fill is
  // real, and that it uses more than one of the three kinds, since each has four copies.
  EXPECT_GT(std::count_if(fresh.placements.begin(), fresh.placements.end(), [](const auto& r) { return r.placed; }), 4);
  // The store is created once, outside the loop, so the second pass gets what the first pass left
  // in it. Creating it inside the loop would test a new store twice.
  in.shapes = std::make_shared<PreparedShapes>();
  for (const char* what : {"a new store", "the same store"}) {
    // The seed 5 and the ring match those of the first run, leaving the store as the only
    // difference.
    const NestOutcome got = quick_runner(in, ring, 5, cancel);
    EXPECT_EQ(got.placements, fresh.placements) << what;
    EXPECT_EQ(got.utilization, fresh.utilization) << what;
  }
}

TEST(SheetRunners, UtilizationAndProgress) {
  NestInput in = runner_input(3, 1s);
  // Default records have no placement, so no sheet is in use. The result must be a plain 0.0, not
  // a division by zero sheets.
  const std::vector<PlacedInstance> none(3);
  EXPECT_EQ(sheet_utilization(in, none), 0.0);
  std::vector<PlacedInstance> spread = {{in.items[0].id, geometry::Placement{50, 50, 0, false, 0}},
                                        {in.items[1].id, std::nullopt},
                                        {in.items[2].id, geometry::Placement{50, 50, 0, false, 2}}};
  EXPECT_DOUBLE_EQ(sheet_utilization(in, spread), 800.0 / (3 * 20000)) << "sheets 0 and 2 count as 3";
  FixedItem locked;
  locked.part = in.items[0].part;
  // Sheet 1 lies between the used sheets 0 and 2, so the locked copy adds 400 to the filled area
  // and leaves the divisor at three sheets.
  locked.sheet = 1;
  in.fixed.push_back(locked);
  FixedItem cut = locked;
  // The cut area has the same part as the locked copy. If it counted, the sum would be 1600
  // instead of 1200.
  cut.kind = FixedKind::cut_area;
  in.fixed.push_back(cut);
  EXPECT_DOUBLE_EQ(sheet_utilization(in, spread), 1200.0 / (3 * 20000)) << "locked copies count, cut areas not";

  std::vector<ArrangeProgress> seen;
  // The callback reads this variable at each call and does not keep its first value: the change to
  // 9 shows up in the second report. The variable must therefore outlive the callback.
  std::uint64_t total = 7;
  const auto cb = progress_with_total([&](const ArrangeProgress& p) { seen.push_back(p); }, total);
  cb({2, 3, 0.5, 1.25});
  total = 9;
  cb({3, 3, 0.6, 2.0});
  ASSERT_EQ(seen.size(), 2u);
  // Only the total is replaced, 3 by 7; the other three values pass through as they came.
  EXPECT_EQ(seen[0], (ArrangeProgress{2, 7, 0.5, 1.25}));
  EXPECT_EQ(seen[1].total, 9u);
}

}  // namespace
