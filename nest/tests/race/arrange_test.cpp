// The arrange driver with scripted runners: the main run's result in input
// order with the utilization over the sheets used, the budgets it hands out,
// a cancel before the passes, hole fills carried along with their host copy
// (or left unplaced with it), the block grouping rule; then the real runners
// putting discs into the holes of rings.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/uuid.hpp"
#include "geometry/place.hpp"
#include "nest/patterns/rows.hpp"
#include "nest/race/arrange.hpp"
#include "base/tests/cpu_limit.hpp"
#include "nest/race/runners.hpp"
#include "nest/place/collide.hpp"
#include "nest/place/validate.hpp"
#include "nest/search/threads.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using kernel::P;
using namespace std::chrono_literals;

std::shared_ptr<const geometry::Part> arrange_part(unsigned id, double w, double h,
                                                   std::vector<geometry::Contour> holes = {}) {
  const std::vector<P> pts{{0, 0}, {w, 0}, {w, h}, {0, h}};
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_points(pts, true), geometry::ContourRole::Outer},
      std::move(holes), {}));
}

NestItem arrange_copy(std::shared_ptr<const geometry::Part> p, unsigned id) {
  return {std::move(p), {}, base::uuid_from_value(300 + id), false};
}

// A main runner that places the items it is given as told, records its
// inputs and sends one report.
struct ScriptedMain {
  std::vector<NestInput> inputs;
  std::function<std::optional<geometry::Placement>(const NestItem&, std::size_t)> place;
  bool stopped = false;
  RunSheet fn() {
    return [this](NestInput in, const ArrangeProgressCallback& progress) {
      inputs.push_back(in);
      NestOutcome out;
      for (std::size_t k = 0; k < in.items.size(); ++k) out.placements.push_back({in.items[k].id, place(in.items[k], k)});
      out.stopped = stopped;
      out.warning = "from the main run";
      if (progress) progress({1, 1, 0.5, 0.1});
      return out;
    };
  }
};

const RunSheetQuick no_fill = [](NestInput in, std::vector<FixedObstacle>) {
  NestOutcome out;
  for (const NestItem& item : in.items) out.placements.push_back({item.id, std::nullopt});
  return out;
};
const BlockTrial no_trial = [](const NestInput&, const std::unordered_set<base::Uuid>&, std::span<const PartBlock>,
                               std::chrono::nanoseconds) { return std::optional<LayoutScore>{}; };

TEST(ArrangeSheets, TheMainRunInInputOrderWithUtilizationOverTheSheetsUsed) {
  const auto p = arrange_part(1, 10, 10);
  NestInput in;
  in.usable = {{0, 0}, {100, 50}};
  in.seconds = 1s;
  for (unsigned k = 0; k < 3; ++k) in.items.push_back(arrange_copy(p, k));
  in.fixed = {FixedItem{FixedKind::copy, 0, 5, 5, 0, 1, false, arrange_part(2, 5, 4), {}},
              FixedItem{FixedKind::copy, 0, 5, 5, 0, 5, false, arrange_part(3, 50, 50), {}},
              FixedItem{FixedKind::cut_area, 1, 5, 5, 0, 0, false, arrange_part(4, 50, 50), {}}};
  ScriptedMain main;
  main.place = [](const NestItem&, std::size_t k) -> std::optional<geometry::Placement> {
    if (k == 1) return std::nullopt;
    return geometry::Placement{20.0 * k, 10, 0, false, static_cast<std::uint32_t>(k / 2)};
  };
  std::vector<ArrangeProgress> reports;
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_sheets(in, [&](const ArrangeProgress& r) { reports.push_back(r); }, cancel, no_fill,
                                         main.fn(), no_trial);
  ASSERT_EQ(out.placements.size(), 3u);
  EXPECT_EQ(out.placements[0].id, in.items[0].id);
  EXPECT_FALSE(out.placements[1].placed);
  EXPECT_EQ(out.placements[2].placed->sheet, 1u);
  // Two sheets: the two copies and the locked copy on sheet 1.
  EXPECT_DOUBLE_EQ(out.utilization, (200.0 + 20.0) / (2 * 5000.0));
  EXPECT_EQ(out.warning, "from the main run");
  // Only the main run's report, against the whole input's count.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].total, 3u);
  ASSERT_EQ(main.inputs.size(), 1u);
  EXPECT_EQ(main.inputs[0].seconds, 1s);

  // A budget below a second is used as given.
  in.seconds = 500ms;
  ScriptedMain quick;
  quick.place = main.place;
  arrange_sheets(in, {}, cancel, no_fill, quick.fn(), no_trial);
  EXPECT_EQ(quick.inputs[0].seconds, 500ms);

  // An empty input: nothing, utilization 0.
  NestInput none;
  none.usable = in.usable;
  const NestOutcome empty = arrange_sheets(none, {}, cancel, no_fill, quick.fn(), no_trial);
  EXPECT_TRUE(empty.placements.empty());
  EXPECT_EQ(empty.utilization, 0.0);
}

// A 100 x 100 plate with a 60 x 60 hole from (20, 20), and 10 x 10 chips.
struct HoleJob {
  std::shared_ptr<const geometry::Part> ring = arrange_part(
      1, 100, 100,
      {{1, kernel::pline_from_points(std::vector<P>{{20, 20}, {20, 80}, {80, 80}, {80, 20}}, true),
        geometry::ContourRole::Hole}});
  std::shared_ptr<const geometry::Part> chip = arrange_part(2, 10, 10);
  NestInput in;
  std::vector<NestInput> fills;
  RunSheetQuick fill;
  HoleJob(std::chrono::nanoseconds t) {
    in.usable = {{0, 0}, {1000, 1000}};
    in.spacing = 2;
    in.fill_holes = true;
    in.seconds = t;
    in.items = {arrange_copy(ring, 0), arrange_copy(ring, 1), arrange_copy(chip, 2), arrange_copy(chip, 3)};
    // One chip per fill, 15 mm inside the hole's lower-left corner.
    fill = [this](NestInput sub, std::vector<FixedObstacle>) {
      fills.push_back(sub);
      NestOutcome out;
      for (std::size_t k = 0; k < sub.items.size(); ++k)
        out.placements.push_back(
            {sub.items[k].id, k == 0 ? std::optional(geometry::Placement{40, 40, 0, false, 0}) : std::nullopt});
      return out;
    };
  }
};

TEST(ArrangeSheets, HoleFillsTravelWithTheirHostCopy) {
  HoleJob job(3s);
  ScriptedMain main;
  // The first ring turned a quarter at (500, 300) on sheet 1; the second
  // unplaced; the chips handed to the main run are left unplaced.
  main.place = [&](const NestItem& item, std::size_t) -> std::optional<geometry::Placement> {
    if (item.id == job.in.items[0].id) return geometry::Placement{500, 300, 90, false, 1};
    return std::nullopt;
  };
  std::vector<ArrangeProgress> reports;
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_sheets(job.in, [&](const ArrangeProgress& r) { reports.push_back(r); }, cancel,
                                         job.fill, main.fn(), no_trial);
  // One fill, reused for both rings: one ladder of runs by steps in the one
  // hole, 8, 16, 32, ... (a tie keeps the first), with a per-fill time of
  // 0.3 s of a 3 s run.
  ASSERT_FALSE(job.fills.empty());
  for (std::size_t k = 0; k < job.fills.size(); ++k) {
    EXPECT_EQ(job.fills[k].steps, std::uint64_t{8} << k);
    EXPECT_EQ(job.fills[k].seconds, 300ms);
    EXPECT_EQ(job.fills[k].items.size(), 2u);
  }
  // The main run saw neither chip in a hole.
  ASSERT_EQ(main.inputs.size(), 1u);
  EXPECT_EQ(main.inputs[0].items.size(), 2u);
  ASSERT_EQ(out.placements.size(), 4u);
  ASSERT_TRUE(out.placements[2].placed);
  // (40, 40) in the ring's drawing, turned a quarter about its centre (50, 50)
  // and carried to (500, 300): (510, 290).
  const geometry::Placement& c = *out.placements[2].placed;
  EXPECT_NEAR(c.x_mm, 510, 1e-9);
  EXPECT_NEAR(c.y_mm, 290, 1e-9);
  EXPECT_EQ(c.rotation_deg, 90.0);
  EXPECT_EQ(c.sheet, 1u);
  // The second chip went into the second ring, which ended unplaced.
  EXPECT_FALSE(out.placements[1].placed);
  EXPECT_FALSE(out.placements[3].placed);
  // One closing report for the whole input.
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].placed, 2u);
  EXPECT_EQ(reports[1].total, 4u);
}

TEST(ArrangeSheets, ACancelBeforeThePassesLooksAtNoHole) {
  HoleJob job(10s);
  job.in.share_cuts = ShareCuts{1.5, 2};
  for (unsigned k = 0; k < 12; ++k) job.in.items.push_back(arrange_copy(job.chip, 20 + k));
  ScriptedMain main;
  main.stopped = true;
  main.place = [](const NestItem&, std::size_t) { return std::optional<geometry::Placement>{}; };
  int trials = 0;
  const BlockTrial counting = [&](const NestInput&, const std::unordered_set<base::Uuid>&, std::span<const PartBlock>,
                                  std::chrono::nanoseconds) {
    ++trials;
    return std::optional<LayoutScore>{};
  };
  const std::atomic<bool> cancel{true};
  const NestOutcome out = arrange_sheets(job.in, {}, cancel, job.fill, main.fn(), counting);
  EXPECT_TRUE(job.fills.empty());
  EXPECT_EQ(trials, 0);
  EXPECT_EQ(main.inputs.size(), 1u);  // no retry
  EXPECT_TRUE(out.stopped);
}

// The clock the driver reads its budgets from, moved only by the scripted
// runners.
std::atomic<std::int64_t> arrange_clock_ns{0};
base::SteadyInstant arrange_clock() { return base::SteadyInstant{std::chrono::nanoseconds{arrange_clock_ns.load()}}; }
struct ArrangeClock {
  ArrangeClock() { base::set_steady_source(&arrange_clock); }
  ~ArrangeClock() { base::set_steady_source(nullptr); }
  static void advance(std::chrono::nanoseconds d) { arrange_clock_ns += d.count(); }
};

// Two ring parts with one hole each, one region each, and four chips. A
// timed fill is a ladder of runs by steps from 8, here one chip at 8 steps
// and two from 16 on, each fill moving the clock by `step`: a hole climbs
// while a rung gains and its share of the pass's time holds the next rung
// (twice the last), the share of the wall time included, so that on a
// starved CPU (a clock that runs far ahead of the pass's CPU time) each
// hole still gets its first rung.
TEST(ArrangeSheets, TheHolesPassBudgets) {
  struct Case {
    std::chrono::nanoseconds t;
    std::chrono::nanoseconds step;  // wall time each fill takes
    std::vector<std::uint64_t> steps;
    std::size_t main_items;  // the copies left to the sheet run
  };
  for (const Case& c : {// A clock that stands still: each hole climbs until
                        // a rung gains nothing.
                        Case{10s, 0ns, {8, 16, 32, 8, 16, 32}, 2},
                        // Rungs of 0.1 s in a share of a second: the same.
                        Case{10s, 100ms, {8, 16, 32, 8, 16, 32}, 2},
                        // 1 s: the wall cap is 0.4 s, a first share 0.2 s;
                        // a rung of 0.15 s leaves no room for one of 0.3 s.
                        Case{1s, 150ms, {8, 8}, 4},
                        // Starved: a second of wall time a fill, the whole
                        // pass's budget, yet both holes get a chip.
                        Case{10s, 1s, {8, 8}, 4}}) {
    SCOPED_TRACE(c.t.count());
    ArrangeClock clock;
    HoleJob job(c.t);
    const auto other_ring = arrange_part(
        5, 100, 100,
        {{1, kernel::pline_from_points(std::vector<P>{{20, 20}, {20, 80}, {80, 80}, {80, 20}}, true),
          geometry::ContourRole::Hole}});
    job.in.items[1] = arrange_copy(other_ring, 1);
    for (unsigned k = 4; k < 6; ++k) job.in.items.push_back(arrange_copy(job.chip, k));
    const RunSheetQuick timed = [&](NestInput sub, std::vector<FixedObstacle>) {
      job.fills.push_back(sub);
      const std::size_t chips = sub.steps >= 16 ? 2 : 1;
      NestOutcome out;
      for (std::size_t k = 0; k < sub.items.size(); ++k)
        out.placements.push_back({sub.items[k].id, k < chips ? std::optional(geometry::Placement{35.0 + 20.0 * k, 35, 0, false, 0})
                                                             : std::nullopt});
      ArrangeClock::advance(c.step);
      return out;
    };
    ScriptedMain main;
    main.place = [](const NestItem&, std::size_t k) { return std::optional(geometry::Placement{200.0 * k, 500, 0, false, 0}); };
    const std::atomic<bool> cancel{false};
    const NestOutcome out = arrange_sheets(job.in, {}, cancel, timed, main.fn(), no_trial);
    std::vector<std::uint64_t> seen;
    for (const NestInput& f : job.fills) seen.push_back(f.steps);
    EXPECT_EQ(seen, c.steps);
    ASSERT_EQ(out.placements.size(), 6u);
    for (const PlacedInstance& p : out.placements) EXPECT_TRUE(p.placed);
    EXPECT_EQ(main.inputs.at(0).items.size(), c.main_items);
  }
}

// The first layout for the progress while the holes pass works, on a clock
// that stands still (the pass does every fill): when it is there at once it
// is reported before the pass's fill returns; one cut short by the pass's end
// is reported after the pass and before the sheet runs report; without a
// holed part, or with nothing placed there is no such report. It reads the
// arrange's own items, not a copy of them. On one CPU, or where its thread
// cannot start, every copy in rows is reported before the pass starts.
TEST(ArrangeSheets, TheFirstLayoutReachesTheProgressWhileTheHolesPassWorks) {
  enum class First { at_once, at_stop, none_placed };
  struct Case {
    const char* name;
    std::size_t cpus;
    bool holes;
    First first;
    std::vector<std::string> events;
    bool thread_starts = true;
  };
  const std::vector<Case> cases{
      {"there at once", 2, true, First::at_once, {"first 3 of 4", "fill", "main", "end"}},
      {"cut short by the pass's end", 4, true, First::at_stop, {"fill", "stopped", "first 3 of 4", "main", "end"}},
      {"one CPU", 1, true, First::at_once, {"rows 4 of 4", "fill", "main", "end"}},
      {"no thread", 2, true, First::at_once, {"rows 4 of 4", "fill", "main", "end"}, false},
      {"no hole to fill", 2, false, First::at_once, {"main"}},
      {"nothing placed", 2, true, First::none_placed, {"fill", "main", "end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrangeClock clock;
    HoleJob job(10s);
    job.in.fill_holes = c.holes;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    const auto log = [&](std::string e) {
      const std::lock_guard lock(mutex);
      events.push_back(std::move(e));
      changed.notify_all();
    };
    const RunSheetQuick inner = job.fill;
    const RunSheetQuick fill = [&](NestInput sub, std::vector<FixedObstacle> extra) {
      if (c.first == First::at_once && c.cpus > 1 && c.thread_starts) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !events.empty(); });
      }
      log("fill");
      return inner(std::move(sub), std::move(extra));
    };
    NestInput in = job.in;
    const NestItem* const items = in.items.data();
    const RunFirstLayout first = [&](const NestInput& arranged, std::chrono::nanoseconds budget,
                                     const std::atomic<bool>& stop) {
      // The arrange's own items, and four fifths of the pass's second: it
      // ends before the pass does.
      EXPECT_EQ(arranged.items.data(), items);
      EXPECT_EQ(budget, 800ms);
      if (c.first == First::at_stop) {
        stop.wait(false);
        log("stopped");
      }
      NestOutcome out;
      for (std::size_t k = 0; k < arranged.items.size(); ++k)
        out.placements.push_back({arranged.items[k].id, k < 3 && c.first != First::none_placed
                                                            ? std::optional(geometry::Placement{200.0 * k, 500, 0, false, 0})
                                                            : std::nullopt});
      out.utilization = 0.25;
      return out;
    };
    ScriptedMain main;
    main.place = [](const NestItem&, std::size_t k) { return std::optional(geometry::Placement{200.0 * k, 500, 0, false, 0}); };
    bool main_seen = false;
    const ArrangeProgressCallback progress = [&](const ArrangeProgress& r) {
      const std::string counts = std::to_string(r.placed) + " of " + std::to_string(r.total);
      if (r.utilization == 0.25) log("first " + counts);
      else if (r.placed == 1) log("main"), main_seen = true;
      else log(main_seen ? "end" : "rows " + counts);
    };
    const std::atomic<bool> cancel{false};
    if (!c.thread_starts) set_thread_starter([](const std::function<void()>&) { return std::optional<std::jthread>{}; });
    base::testing::with_cpu_count(c.cpus, [&] {
      arrange_sheets(std::move(in), progress, cancel, fill, main.fn(), no_trial, {}, first);
    });
    set_thread_starter(nullptr);
    // A fill is a ladder of runs: one "fill" for each.
    events.erase(std::unique(events.begin(), events.end()), events.end());
    EXPECT_EQ(events, c.events);
  }
}

// Twelve 100 x 50 plates sharing cuts on a strip 130 high: a 2 x 6 block
// or two 2 x 3 blocks; their area is above 45 % of the one sheet.
struct BlockJob {
  NestInput in;
  std::vector<std::chrono::nanoseconds> trial_budgets;
  std::vector<double> gather_scores{1000.0, 985.0};
  std::chrono::nanoseconds trial_time{0};
  explicit BlockJob(std::chrono::nanoseconds t) {
    const auto plate = arrange_part(7, 100, 50);
    in.share_cuts = ShareCuts{2.0, 3.0};
    in.usable = {{0, 0}, {1000, 130}};
    in.seconds = t;
    for (unsigned k = 0; k < 12; ++k) in.items.push_back(arrange_copy(plate, 40 + k));
  }
  BlockTrial trial() {
    return [this](const NestInput&, const std::unordered_set<base::Uuid>&, std::span<const PartBlock>,
                  std::chrono::nanoseconds budget) {
      const double g = gather_scores[trial_budgets.size() % gather_scores.size()];
      trial_budgets.push_back(budget);
      ArrangeClock::advance(trial_time);
      return std::optional<LayoutScore>(LayoutScore{0.0, 1, g, 0, 0});
    };
  }
};

std::size_t block_items(const NestInput& in) {
  return static_cast<std::size_t>(std::count_if(in.items.begin(), in.items.end(), [](const NestItem& i) { return i.is_block; }));
}

TEST(ArrangeSheets, BlockTrialBudgetsReserveAndTheMainBudget) {
  struct Case {
    std::chrono::nanoseconds t;
    std::chrono::nanoseconds trial_time;
    std::vector<std::chrono::nanoseconds> trials;
    std::chrono::nanoseconds main;
  };
  for (const Case& c : {Case{1s, 0ns, {}, 1s},                       // no trials, no reserve
                        Case{3s, 0ns, {120ms, 120ms}, 2550ms},        // reserve 0.45 s
                        Case{3s, 1s, {120ms, 120ms}, 1s},             // at least min(T, 1 s)
                        Case{10s, 100ms, {120ms, 120ms}, 9200ms}}) {  // 10 s - 0.2 s - 0.6 s
    SCOPED_TRACE(c.t.count() + c.trial_time.count());
    ArrangeClock clock;
    BlockJob job(c.t);
    job.trial_time = c.trial_time;
    ScriptedMain main;
    main.place = [](const NestItem&, std::size_t k) { return std::optional(geometry::Placement{80.0 * k, 65, 0, false, 0}); };
    const std::atomic<bool> cancel{false};
    arrange_sheets(job.in, {}, cancel, no_fill, main.fn(), job.trial());
    EXPECT_EQ(job.trial_budgets, c.trials);
    ASSERT_EQ(main.inputs.size(), 1u);
    EXPECT_EQ(main.inputs[0].seconds, c.main);
  }
}

TEST(ArrangeSheets, TheLaterBlockGroupingWinsOnlyBelow98PercentOfTheGatherScore) {
  for (const auto& [second, blocks] : {std::pair{985.0, 1u}, std::pair{975.0, 2u}}) {
    ArrangeClock clock;
    BlockJob job(3s);
    job.gather_scores = {1000.0, second};
    ScriptedMain main;
    main.place = [](const NestItem&, std::size_t k) { return std::optional(geometry::Placement{80.0 * k, 65, 0, false, 0}); };
    const std::atomic<bool> cancel{false};
    arrange_sheets(job.in, {}, cancel, no_fill, main.fn(), job.trial());
    ASSERT_EQ(main.inputs.size(), 1u);
    EXPECT_EQ(block_items(main.inputs[0]), blocks) << second;
  }
}

// The first run leaves every block unplaced. A splittable block is retried
// split and kept when more copies get placed; an unsplittable one (three
// cells) is nested as single copies by the drop retry.
TEST(ArrangeSheets, UnplacedBlocksAreRetriedSplitThenDissolved) {
  for (const unsigned copies : {12u, 3u}) {
    SCOPED_TRACE(copies);
    ArrangeClock clock;
    BlockJob job(3s);
    job.in.items.resize(copies);
    job.in.seconds = 1s;  // no grouping trials
    ScriptedMain main;
    std::size_t run = 0;
    main.place = [&](const NestItem& item, std::size_t k) -> std::optional<geometry::Placement> {
      if (k == 0) ++run;
      if (run == 1 && item.is_block) return std::nullopt;
      return geometry::Placement{300.0 * k + 200, 65, 0, false, 0};
    };
    const std::atomic<bool> cancel{false};
    const NestOutcome out = arrange_sheets(job.in, {}, cancel, no_fill, main.fn(), no_trial);
    ASSERT_EQ(main.inputs.size(), 2u);
    if (copies == 12) {
      EXPECT_EQ(block_items(main.inputs[0]), 1u);
      EXPECT_EQ(block_items(main.inputs[1]), 2u);  // the 2 x 6 block split in two
    } else {
      EXPECT_GE(block_items(main.inputs[0]), 1u);
      EXPECT_EQ(block_items(main.inputs[1]), 0u);  // the copies go singly
      EXPECT_EQ(main.inputs[1].items.size(), 3u);
    }
    ASSERT_EQ(out.placements.size(), copies);
    for (const PlacedInstance& p : out.placements) EXPECT_TRUE(p.placed);
  }
}

// The search-only road: one sheet whatever the input allows, and nothing
// when a copy stays off it.
TEST(ArrangeSearchOnly, AnswersOnlyWhenEveryCopyFitsTheOneSheet) {
  const auto square = arrange_part(9, 60, 60);
  NestInput in;
  in.usable = {{0, 0}, {130, 70}};
  in.spacing = 2;
  in.max_sheets = 50;
  in.seconds = 500ms;
  in.items = {arrange_copy(square, 1), arrange_copy(square, 2)};
  const std::atomic<bool> cancel{false};
  const std::optional<NestOutcome> fits = arrange_search_only(in, 3, cancel);
  ASSERT_TRUE(fits);
  ASSERT_EQ(fits->placements.size(), 2u);
  for (const PlacedInstance& p : fits->placements) {
    ASSERT_TRUE(p.placed);
    EXPECT_EQ(p.placed->sheet, 0u);
  }
  EXPECT_TRUE(validate_layout(in, fits->placements));
  in.items.push_back(arrange_copy(square, 3));  // a second sheet would hold it
  EXPECT_FALSE(arrange_search_only(in, 3, cancel));
}

TEST(BlockVariantBetter, TheTwoPercentGatherRule) {
  const LayoutScore best{100.0, 2, 1000.0, 0, 0};
  EXPECT_TRUE(block_variant_better({99.0, 3, 5000.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better({100.000005, 2, 10.0, 0, 0}, {100.0, 1, 1000.0, 0, 0}));
  EXPECT_TRUE(block_variant_better({100.000005, 1, 5000.0, 0, 0}, best));
  EXPECT_TRUE(block_variant_better({100.0, 2, 979.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better({100.0, 2, 981.0, 0, 0}, best));
  EXPECT_FALSE(block_variant_better(best, best));
}

std::shared_ptr<const geometry::Part> disc_part(unsigned id, double r, std::optional<double> hole = std::nullopt) {
  const std::vector<kernel::PlineVertex> outer{{r, 0, 1}, {-r, 0, 1}};
  std::vector<geometry::Contour> holes;
  if (hole)
    holes.push_back({1, kernel::pline_from_vertices(std::vector<kernel::PlineVertex>{{*hole, 0, -1}, {-*hole, 0, -1}}, true),
                     geometry::ContourRole::Hole});
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "disc", {}, {0, kernel::pline_from_vertices(outer, true), geometry::ContourRole::Outer},
      std::move(holes), {}));
}

TEST(ArrangeParts, DiscsGoIntoTheHolesOfRings) {
  const auto ring = disc_part(1, 150, 75);
  const auto disc = disc_part(2, 25);
  NestInput in;
  in.usable = {{0, 0}, {1300, 700}};
  in.spacing = 3;
  in.fill_holes = true;
  in.turns = Turns::turns_90;
  in.seconds = 3s;
  for (unsigned k = 0; k < 4; ++k) in.items.push_back(arrange_copy(ring, k));
  for (unsigned k = 0; k < 40; ++k) in.items.push_back(arrange_copy(disc, 10 + k));
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_parts(5, in, {}, cancel);
  ASSERT_EQ(out.placements.size(), in.items.size());
  std::vector<geometry::Instance> copies;
  std::size_t inside = 0;
  for (std::size_t k = 0; k < in.items.size(); ++k) {
    if (!out.placements[k].placed) continue;
    const geometry::Placement& at = *out.placements[k].placed;
    copies.push_back({in.items[k].id, in.items[k].part->id, at, false, false});
    if (k < 4) continue;
    for (std::size_t r = 0; r < 4; ++r) {
      const auto& host = out.placements[r].placed;
      if (host && host->sheet == at.sheet && std::hypot(at.x_mm - host->x_mm, at.y_mm - host->y_mm) < 75) ++inside;
    }
  }
  EXPECT_GT(inside, 0u);
  PartMap map{{ring->id, ring.get()}, {disc->id, disc.get()}};
  LayoutCheckContext ctx;
  ctx.sheet_box = in.usable;
  ctx.usable_box = in.usable;
  ctx.spacing = in.spacing;
  OverlapShapeCache cache;
  for (const LayoutConflict& f : check_overlaps(cache, map, copies, ctx))
    ADD_FAILURE() << "finding " << static_cast<int>(f.kind) << " gap " << f.gap_mm;
}

// One ring with a 290 mm hole (item 0) and 30 discs of 45 mm on a plasma
// sheet.
NestInput ring_and_discs() {
  const auto ring = disc_part(1, 175, 145);
  const auto disc = disc_part(2, 22.5);
  NestInput in;
  in.usable = {{0, 0}, {1230, 2480}};
  in.spacing = 5;
  in.lead_reach = 5.5;
  in.fill_holes = true;
  in.turns = Turns::turns_90;
  in.seconds = 5s;
  in.max_sheets = 50;
  in.items.push_back(arrange_copy(ring, 0));
  for (unsigned k = 0; k < 30; ++k) in.items.push_back(arrange_copy(disc, 10 + k));
  return in;
}

namespace {

// The discs (items 1 on) that lie in the ring's (item 0) hole of radius r.
std::size_t copies_in_hole(const NestOutcome& out, double r) {
  const auto& host = out.placements.at(0).placed;
  if (!host) return 0;
  std::size_t inside = 0;
  for (std::size_t k = 1; k < out.placements.size(); ++k)
    if (const auto& at = out.placements[k].placed)
      if (at->sheet == host->sheet && std::hypot(at->x_mm - host->x_mm, at->y_mm - host->y_mm) < r) ++inside;
  return inside;
}

}  // namespace

TEST(ArrangeParts, ALargeHoleTakesSeveralParts) {
  // The hole holds many of the discs, not one.
  const NestInput in = ring_and_discs();
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_parts(5, in, {}, cancel);
  ASSERT_EQ(out.placements.size(), in.items.size());
  for (std::size_t k = 0; k < in.items.size(); ++k) ASSERT_TRUE(out.placements[k].placed) << k;
  EXPECT_GT(copies_in_hole(out, 145), 1u);
}

TEST(ArrangeParts, ASpacingWiderThanTheSheetAnswersAtOnceWithEveryCopyUnplaced) {
  // The footprints of such a spacing were once flattened into hundreds of
  // thousands of points and cleaned up one point per pass.
  const auto ring = disc_part(1, 150, 75);
  NestInput in;
  in.usable = {{0, 0}, {1230, 2480}};
  in.fill_holes = true;
  in.turns = Turns::any;
  in.seconds = 5s;
  in.max_sheets = 50;
  for (unsigned k = 0; k < 6; ++k) in.items.push_back(arrange_copy(ring, k));
  const std::atomic<bool> cancel{false};
  // At once: before any pass or runner looks at a copy.
  const RunSheetQuick no_quick = [](NestInput, std::vector<FixedObstacle>) -> NestOutcome {
    ADD_FAILURE() << "a hole fill ran";
    return {};
  };
  const RunSheet no_main = [](NestInput, const ArrangeProgressCallback&) -> NestOutcome {
    ADD_FAILURE() << "a sheet run ran";
    return {};
  };
  for (const double spacing : {1e9, 4294967296.0}) {
    in.spacing = spacing;
    for (const NestOutcome& out : {arrange_parts(5, in, {}, cancel), arrange_sheets(in, {}, cancel, no_quick, no_main, {})}) {
      ASSERT_EQ(out.placements.size(), in.items.size());
      for (const PlacedInstance& r : out.placements) EXPECT_FALSE(r.placed) << spacing;
      EXPECT_FALSE(out.warning) << spacing;
    }
  }
}

}  // namespace


namespace {
void holes_hold_no_fewer_with_more_steps();
}  // namespace

TEST(ArrangeParts, AHoleHoldsNoFewerPartsWithMoreSteps) {
  // The ring's 290 mm hole and 30 discs of 45 mm, with the sheet runs laid
  // in rows so that only the holes pass searches: each larger step budget
  // fills the hole at least as well as the smaller, and the same budget the
  // same way twice, on one CPU as on more.
  if (!base::testing::with_cpus(1, [] { holes_hold_no_fewer_with_more_steps(); })) GTEST_SKIP() << "no CPU";
  holes_hold_no_fewer_with_more_steps();
}

// A 1000 x 1000 frame with an 800 x 800 window (a drawing read in the wrong
// units, say) fits on no 1200 x 600 sheet: the two small parts that would
// go into its window are placed on the sheet, and the frame alone stays out.
TEST(ArrangeParts, ThePartsMeantForTheHolesOfAHostNoSheetTakesArePlaced) {
  const std::vector<P> window{{100, 100}, {900, 100}, {900, 900}, {100, 900}};
  const auto frame =
      arrange_part(1, 1000, 1000, {{1, kernel::pline_from_points(window, true), geometry::ContourRole::Hole}});
  const auto small = arrange_part(2, 100, 50);
  NestInput in;
  in.usable = {{0, 0}, {1200, 600}};
  in.spacing = 3;
  in.fill_holes = true;
  in.turns = Turns::turns_90;
  in.seconds = 3s;
  in.steps = 2048;  // the same work on every machine
  in.items = {arrange_copy(frame, 0), arrange_copy(small, 1), arrange_copy(small, 2)};
  const std::atomic<bool> cancel{false};
  const NestOutcome out = arrange_parts(5, in, {}, cancel);
  ASSERT_EQ(out.placements.size(), 3u);
  EXPECT_FALSE(out.placements[0].placed);
  EXPECT_TRUE(out.placements[1].placed);
  EXPECT_TRUE(out.placements[2].placed);
  NestInput placed = in;
  placed.items.erase(placed.items.begin());
  EXPECT_TRUE(validate_layout(placed, {out.placements.begin() + 1, out.placements.end()}));
}

namespace {

void holes_hold_no_fewer_with_more_steps() {
  NestInput in = ring_and_discs();
  const std::atomic<bool> cancel{false};
  const RunSheetQuick fill = [&](NestInput sub, std::vector<FixedObstacle> extra) {
    return quick_runner(std::move(sub), std::move(extra), 5, cancel);
  };
  const RunSheet rows = [](NestInput sub, const ArrangeProgressCallback& p) { return run_simple_rows(std::move(sub), p); };
  std::size_t before = 0;
  for (const std::uint64_t steps : {512u, 2048u, 8192u}) {
    in.steps = steps;
    const NestOutcome out = arrange_sheets(in, {}, cancel, fill, rows, {});
    const std::size_t inside = copies_in_hole(out, 145);
    EXPECT_GE(inside, before) << steps;
    EXPECT_EQ(arrange_sheets(in, {}, cancel, fill, rows, {}).placements, out.placements) << steps;
    before = inside;
  }
  EXPECT_GT(before, 1u);
}

}  // namespace
