// The optimizer adapter's runs, with an optimizer double that lays out the
// records it is given as each test scripts: the band run and when it is kept,
// the full run's budget, the retry with fewer copies, a stop before it, the
// outcomes without any layout, refused turns, a broken invariant, the gather
// shift, copy assignment, the right-angle pass and the intermediate reports;
// then the real optimizer on a published strip-packing instance.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "nest/place/collide.hpp"
#include "nest/race/pallisk.hpp"
#include "nest/tests/pallisk_fixtures.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace torvane::nest::testing;
using namespace std::chrono_literals;
using Solution = std::shared_ptr<const collision::SPSolution>;

// A clock that moves only when a test moves it, installed while a run lasts,
// so the budgets handed to the optimizer do not depend on the machine.
std::atomic<std::int64_t> clock_ns{0};
base::SteadyInstant test_now() { return base::SteadyInstant(std::chrono::nanoseconds(clock_ns.load())); }
struct ScopedTestClock {
  ScopedTestClock() { base::set_steady_source(&test_now); }
  ~ScopedTestClock() { base::set_steady_source(nullptr); }
};

// Records each call; `script` gives the layout of call k (none: no layout).
struct OptimizerDouble {
  struct Call {
    std::vector<collision::ItemInput> records;
    double strip_height = 0.0;
    std::uint64_t seed = 0;
    std::chrono::nanoseconds budget{0};
  };
  std::vector<Call> calls;
  std::function<std::optional<std::vector<StripItemAt>>(const Call&, std::size_t)> script;
  std::atomic<bool>* stop_during = nullptr;  // set while call 0 runs
  bool broken = false;
  std::vector<std::chrono::nanoseconds> takes;  // the clock time call k uses

  OptimizeStrip fn() {
    return [this](std::span<const collision::ItemInput> items, double h, std::uint64_t seed,
                  std::chrono::nanoseconds budget, const std::atomic<bool>& stop, optimizer::SolutionSink& sink,
                  optimizer::ProgressHook& hook) -> collision::Result<Solution> {
      calls.push_back({{items.begin(), items.end()}, h, seed, budget});
      if (calls.size() <= takes.size()) clock_ns += takes[calls.size() - 1].count();
      if (broken) return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "x"});
      if (stop.load()) return Solution{};
      const auto at = script ? script(calls.back(), calls.size() - 1) : std::nullopt;
      if (!at) return Solution{};
      Solution s = strip_layout(items, h, *at);
      sink.report(s);
      hook.progress();
      if (stop_during && calls.size() == 1) stop_during->store(true);
      return s;
    };
  }
};

struct AdapterRun {
  std::vector<ArrangeProgress> reports;
  std::vector<std::pair<double, std::optional<kernel::Rect>>> heard;
  std::atomic<bool> stop{false};
  collision::Result<NestOutcome> run(const NestInput& in, OptimizerDouble& opt, std::uint64_t seed = 7) {
    const ArrangeProgressCallback sink = [&](const ArrangeProgress& p) { reports.push_back(p); };
    const PalliskListener listener = [&](double u, const std::optional<kernel::Rect>& b) { heard.push_back({u, b}); };
    ScopedTestClock clock;
    return nest_with_pallisk(seed, in, sink, stop, listener, opt.fn());
  }
};

// Six 20 x 10 copies on a 200 x 100 sheet, turns of 90.
NestInput six_copies(Gather gather) {
  NestInput in;
  in.usable = {{0, 0}, {200, 100}};
  in.turns = Turns::turns_90;
  in.gather = gather;
  in.seconds = 3s;
  const auto p = pallisk_rect_part(1, 20, 10);
  for (unsigned k = 0; k < 6; ++k) in.items.push_back(pallisk_copy(p, k));
  return in;
}

// The items in a row along the strip, every 25 mm from x = 15.
std::vector<StripItemAt> in_a_row(std::size_t n, double far_last = 0) {
  std::vector<StripItemAt> at;
  for (std::size_t i = 0; i < n; ++i) at.push_back({0, 0, 15.0 + 25.0 * i, 8});
  if (far_last > 0) at.back().x = far_last;
  return at;
}

std::size_t placed_count(const NestOutcome& o) {
  std::size_t n = 0;
  for (const auto& p : o.placements) n += p.placed ? 1 : 0;
  return n;
}

TEST(NestWithPallisk, BandRunOnlyForCornersAndKeptWhenItFits) {
  for (Gather g : {Gather::bottom, Gather::left}) {
    OptimizerDouble opt;
    opt.script = [](const OptimizerDouble::Call&, std::size_t) { return in_a_row(3); };
    AdapterRun r;
    ASSERT_TRUE(r.run(six_copies(g), opt));
    ASSERT_EQ(opt.calls.size(), 1u) << static_cast<int>(g);
    EXPECT_EQ(opt.calls[0].strip_height, g == Gather::bottom ? 200.0 : 100.0);
    EXPECT_EQ(opt.calls[0].budget, 3s);
  }
  // A corner: the band of the copies at 80 % density in a square, sqrt(A / 0.8),
  // is tried first with the whole budget, and kept when it fits.
  OptimizerDouble opt;
  opt.script = [](const OptimizerDouble::Call&, std::size_t) { return in_a_row(6); };
  AdapterRun r;
  const auto out = r.run(six_copies(Gather::bottom_left), opt);
  ASSERT_TRUE(out);
  ASSERT_EQ(opt.calls.size(), 1u);
  EXPECT_GT(opt.calls[0].strip_height, 30.0);
  EXPECT_LT(opt.calls[0].strip_height, 50.0);
  EXPECT_EQ(opt.calls[0].budget, 3s);
  EXPECT_EQ(placed_count(*out), 6u);
  EXPECT_FALSE(out->warning);
}

TEST(NestWithPallisk, ABandRunPastTheSheetGivesTheFullRunHalfTheTime) {
  OptimizerDouble opt;
  opt.script = [](const OptimizerDouble::Call&, std::size_t k) { return k == 0 ? in_a_row(6, 260) : in_a_row(6); };
  AdapterRun r;
  const auto out = r.run(six_copies(Gather::top_right), opt);
  ASSERT_TRUE(out);
  ASSERT_EQ(opt.calls.size(), 2u);
  EXPECT_EQ(opt.calls[1].strip_height, 100.0);
  EXPECT_EQ(opt.calls[1].budget, 1500ms);
  EXPECT_EQ(opt.calls[1].seed, 7u);
  EXPECT_EQ(placed_count(*out), 6u);
  // Gathered into the top right corner: the row's box ends at (200, 100).
  double max_x = 0, max_y = 0;
  for (const auto& p : out->placements) {
    max_x = std::max(max_x, p.placed->x_mm + 10);
    max_y = std::max(max_y, p.placed->y_mm + 5);
  }
  EXPECT_NEAR(max_x, 200 - 0.005, 1e-3);
  EXPECT_NEAR(max_y, 100 - 0.005, 1e-3);
}

// A run never gets more than what is left of the call's limit: the band run
// that used 2.5 of the 3 s leaves the full run 0.5 s, not 1.5 s, and a full
// run that used the rest gets no retry.
TEST(NestWithPallisk, BudgetsAreCutToTheTimeLeft) {
  OptimizerDouble opt;
  opt.script = [](const OptimizerDouble::Call&, std::size_t k) { return k == 0 ? in_a_row(6, 260) : in_a_row(6, 290); };
  opt.takes = {2500ms, 500ms};
  AdapterRun r;
  ASSERT_TRUE(r.run(six_copies(Gather::top_right), opt));
  ASSERT_EQ(opt.calls.size(), 2u);
  EXPECT_EQ(opt.calls[0].budget, 3s);
  EXPECT_EQ(opt.calls[1].budget, 500ms);
}

TEST(NestWithPallisk, ALayoutPastTheSheetIsRetriedWithFewerCopies) {
  OptimizerDouble opt;
  opt.script = [](const OptimizerDouble::Call&, std::size_t k) -> std::optional<std::vector<StripItemAt>> {
    if (k == 0) return in_a_row(6, 290);
    return std::nullopt;
  };
  AdapterRun r;
  const auto out = r.run(six_copies(Gather::left), opt);
  ASSERT_TRUE(out);
  ASSERT_EQ(opt.calls.size(), 2u);
  EXPECT_EQ(opt.calls[1].seed, 8u);
  EXPECT_EQ(opt.calls[1].budget, 1500ms);
  // 97 % of the sheet at the density reached over 300.005 mm: 0.97 x 6 x
  // 200 / 300.005 = 3.9, so 3 copies.
  ASSERT_EQ(opt.calls[1].records.size(), 1u);
  EXPECT_EQ(opt.calls[1].records[0].demand, 3u);
  // No retry layout: the full run's, the copy beyond the sheet unplaced.
  EXPECT_EQ(placed_count(*out), 5u);
  EXPECT_FALSE(out->placements[5].placed);
  EXPECT_FALSE(out->stopped);

  // Stopped before the retry: the full run's layout, stopped.
  OptimizerDouble stopping;
  stopping.script = opt.script;
  AdapterRun r2;
  stopping.stop_during = &r2.stop;
  const auto stopped = r2.run(six_copies(Gather::left), stopping);
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopping.calls.size(), 1u);
  EXPECT_EQ(placed_count(*stopped), 5u);
  EXPECT_TRUE(stopped->stopped);
}

TEST(NestWithPallisk, OutcomesWithoutALayout) {
  // No part fits: no run, no progress.
  NestInput in = six_copies(Gather::left);
  in.items = {pallisk_copy(pallisk_rect_part(2, 300, 300), 0)};
  OptimizerDouble none;
  AdapterRun r;
  const auto out = r.run(in, none);
  ASSERT_TRUE(out);
  EXPECT_TRUE(none.calls.empty());
  EXPECT_EQ(out->warning, "None of the parts fit on the sheet.");
  EXPECT_EQ(out->utilization, 0.0);
  ASSERT_EQ(out->placements.size(), 1u);
  EXPECT_FALSE(out->placements[0].placed);
  EXPECT_TRUE(r.reports.empty());

  // The optimizer gives nothing: simple rows.
  AdapterRun r2;
  const auto rows = r2.run(six_copies(Gather::left), none);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->warning, "The nester couldn't arrange these parts. Torvane placed the parts in simple rows instead.");
  EXPECT_EQ(placed_count(*rows), 6u);

  // A turn the run does not allow: simple rows.
  OptimizerDouble turned;
  turned.script = [](const OptimizerDouble::Call&, std::size_t) {
    auto at = in_a_row(6);
    at[2].turn_deg = 45.01;
    return at;
  };
  AdapterRun r3;
  const auto refused = r3.run(six_copies(Gather::left), turned);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->warning,
            "The nester returned a turn Arrange doesn't allow. Torvane placed the parts in simple rows instead.");
  // The intermediate layout with that turn was not heard either.
  EXPECT_TRUE(r3.heard.empty());

  // A broken invariant ends the run with it: no retry, no rows.
  OptimizerDouble broken;
  broken.broken = true;
  AdapterRun r4;
  const auto err = r4.run(six_copies(Gather::bottom_left), broken);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, collision::CollisionErrorKind::Invariant);
  EXPECT_EQ(broken.calls.size(), 1u);
  EXPECT_TRUE(r4.reports.empty());
}

TEST(NestWithPallisk, CopiesTakeTheItemsInInputOrderAndReportsFollow) {
  NestInput in = six_copies(Gather::left);
  const auto other = pallisk_rect_part(2, 10, 10);
  in.items.insert(in.items.begin() + 1, pallisk_copy(other, 9));
  OptimizerDouble opt;
  opt.script = [](const OptimizerDouble::Call&, std::size_t) {
    std::vector<StripItemAt> at{{1, 0, 100, 50}};
    for (int i = 0; i < 3; ++i) at.push_back({0, 0, 15.0 + 25.0 * i, 8});  // three of the six
    return at;
  };
  AdapterRun r;
  const auto out = r.run(in, opt);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->placements.size(), 7u);
  EXPECT_TRUE(out->placements[1].placed);
  // The three items of the first part went to its first three copies.
  for (std::size_t k : {0u, 2u, 3u}) EXPECT_TRUE(out->placements[k].placed) << k;
  for (std::size_t k : {4u, 5u, 6u}) EXPECT_FALSE(out->placements[k].placed) << k;
  EXPECT_LT(out->placements[0].placed->x_mm, out->placements[2].placed->x_mm);
  EXPECT_DOUBLE_EQ(out->utilization, (3 * 200.0 + 100.0) / 20000.0);
  // Heard: the left-out area, the gathered box at the sheet's corner.
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_DOUBLE_EQ(r.heard[0].first, 3 * 200.0);
  ASSERT_TRUE(r.heard[0].second);
  EXPECT_NEAR(r.heard[0].second->min.x, 0, 1e-9);
  EXPECT_NEAR(r.heard[0].second->min.y, 0, 1e-9);
  // The solution's report, the heartbeat's repeat and the final one.
  ASSERT_EQ(r.reports.size(), 3u);
  EXPECT_EQ(r.reports[0].placed, 4u);
  EXPECT_EQ(r.reports[0].total, 7u);
  EXPECT_EQ(r.reports[1].placed, 4u);
  EXPECT_EQ(r.reports[2].placed, 4u);
  EXPECT_DOUBLE_EQ(r.reports[2].utilization, out->utilization);
}

TEST(RightAnglePass, SquaresUpTurnsWithinThreeDegreesWithoutConflict) {
  NestInput in;
  in.usable = {{0, 0}, {400, 200}};
  in.turns = Turns::any;
  const auto bar = pallisk_rect_part(1, 100, 10);
  const auto chip = pallisk_rect_part(2, 4, 4);
  for (unsigned k = 0; k < 4; ++k) in.items.push_back(pallisk_copy(bar, k));
  in.items.push_back(pallisk_copy(chip, 9));
  std::unordered_map<base::Uuid, geometry::Placement> placed{
      {in.items[0].id, {60, 100, 88.5, false, 0}},   // squared up
      {in.items[1].id, {120, 100, 86.9, false, 0}},  // 3.1 degrees off
      {in.items[2].id, {180, 100, 90.0000005, false, 0}},
      {in.items[3].id, {250, 100, 271.5, false, 0}},
      // Against the bottom of the fourth bar: upright, the bar would still
      // cover it, so the bar keeps its lean.
      {in.items[4].id, {256.5, 53, 0, false, 0}}};
  right_angle_pass(in, placed);
  EXPECT_EQ(placed[in.items[0].id].rotation_deg, 90.0);
  EXPECT_EQ(placed[in.items[1].id].rotation_deg, 86.9);
  EXPECT_EQ(placed[in.items[2].id].rotation_deg, 90.0000005);
  EXPECT_EQ(placed[in.items[3].id].rotation_deg, 271.5);
  EXPECT_EQ(placed[in.items[4].id].rotation_deg, 0.0);
}

// The published instance Shapes0 (see data/README.md): 43 copies of four
// parts in a strip 40 high, laid on a 1000 x 40 sheet in one second.
TEST(NestWithPallisk, RealOptimizerPlacesShapes0WithoutOverlap) {
  std::ifstream f(std::string(TORVANE_TEST_DATA) + "/shapes0.json");
  ASSERT_TRUE(f);
  const nlohmann::json inst = nlohmann::json::parse(f);
  NestInput in;
  in.usable = {{0, 0}, {inst.at("board_length").get<double>(), inst.at("strip_width").get<double>()}};
  in.turns = Turns::as_drawn;
  in.gather = Gather::left;
  in.seconds = 1s;
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  unsigned id = 0;
  for (const auto& item : inst.at("items")) {
    std::vector<kernel::P> pts;
    for (const auto& p : item.at("points")) pts.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
    kernel::Pline pl = kernel::pline_from_points(pts, true);
    if (kernel::pline_signed_area(pl) < 0) kernel::pline_invert(pl);
    parts.push_back(std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
        base::uuid_from_value(++id), "p", {}, {0, pl, geometry::ContourRole::Outer}, {}, {})));
    for (int q = 0; q < item.at("quantity").get<int>(); ++q) in.items.push_back(pallisk_copy(parts.back(), 100 + id * 50 + q));
  }
  std::atomic<bool> stop{false};
  const auto out = nest_with_pallisk(1, in, {}, stop, {});
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->warning);
  ASSERT_EQ(out->placements.size(), in.items.size());
  std::vector<geometry::Instance> copies;
  for (std::size_t k = 0; k < in.items.size(); ++k) {
    ASSERT_TRUE(out->placements[k].placed) << k;
    copies.push_back({in.items[k].id, in.items[k].part->id, out->placements[k].placed, false, false});
  }
  PartMap map;
  for (const auto& p : parts) map[p->id] = p.get();
  LayoutCheckContext ctx;
  ctx.sheet_box = in.usable;
  ctx.usable_box = in.usable;
  OverlapShapeCache cache;
  EXPECT_TRUE(check_overlaps(cache, map, copies, ctx).empty());
}

}  // namespace
