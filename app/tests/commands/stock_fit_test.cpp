// The stock search: which pieces are candidates, the quick verdicts given
// without a try, the order and batches of the tries (the same-size rule, the
// try limit, the earlier of two fits), cancel, the final run, the answer's
// JSON, the failures and the busy guard shared with arrange, and the
// `find_stock` request as the page sends it.
#include "app/commands/stock_fit.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/commands/app_bodies.hpp"
#include "app/commands/commands_stock_fit.hpp"
#include "app/dispatch.hpp"
#include "app/forms/answer.hpp"
#include "app/forms/call_args.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_capture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/stock/stock.hpp"
#include "post/tests/generate_fixture.hpp"

namespace torvane::app {
namespace {

using namespace std::chrono_literals;
using post::testing::copy_at;
using post::testing::square_with_hole;
using post::testing::valid_plasma_preset;

// One fixed time for all pieces and reservations, so the inventories built here do not depend on
// the clock.
const base::Timestamp stocked_at{1740824130, 0};

// A search over a stock file of its own, with copies of one 100 mm square.
struct FitJob {
  // The inventory is built up in memory and reaches the stock file in this folder only through
  // store() or run(). A test that calls the search directly has to call store() first.
  base::testing::TempFolder data;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  core::Inventory inventory;
  geometry::Part square = square_with_hole(1, 100);
  std::uint64_t next_id = 1;

  // The state is put together by hand, so it needs the two things a search reads from it: the
  // folder holding the stock file, and the open part the copies refer to. The lock is a temporary
  // and is released at the end of the statement.
  FitJob() {
    state->data_dir = data.path();
    lock_inner(*state)->parts[square.id] = square;
  }
  // An in-stock piece of the preset's material and thickness.
  core::StockItem& add(double w, double l, core::StockKind kind = core::StockKind::sheet) {
    core::new_stock_item(inventory, kind, "Mild steel", 6.0, w, l, "", std::nullopt, "", stocked_at,
                         [this] { return base::uuid_from_value(next_id++); });
    // The reference points into the inventory's vector, and the next add may move the items. The
    // tests therefore copy the item or its id at once.
    return inventory.items.back();
  }
  void store() { ASSERT_TRUE(core::save_inventory(data.path(), inventory)); }
  // Unplaced copies of the one square, numbered from 1. With 0 copies the request holds just the
  // preset, and the caller fills in its own instances.
  forms::FindRequest request(std::uint8_t copies = 2) const {
    forms::FindRequest req;
    req.preset = valid_plasma_preset();
    for (std::uint8_t n = 1; n <= copies; ++n) req.instances.push_back(copy_at(square, n, std::nullopt));
    return req;
  }
  // Saves and then searches on the calling thread. Repeated runs write the file again from the
  // same inventory.
  expected<StockFit, AppError> run(const StockSearch& search, std::uint8_t copies = 2) {
    store();
    return find_stock_task(*state, request(copies), search);
  }
};

// Every copy at (x, x) on the one sheet.
nest::NestOutcome all_placed(const nest::NestInput& input, double x, double utilization) {
  // The copies lie on top of each other, which is fine for a scripted outcome. The tests use x and
  // the utilization to tell whose layout was taken: the try's has 50 and 0.25, the final run's
  // other values.
  nest::NestOutcome out;
  for (const nest::NestItem& item : input.items)
    out.placements.push_back({item.id, geometry::Placement{x, x, 0, false, 0}});
  out.utilization = utilization;
  return out;
}

// A try that fits when the piece's width passes `fits`, and notes the width
// of every piece it was given (the usable area's right edge plus the margin).
struct ScriptedTries {
  // Without a rule of its own, the script lets no piece fit. The tries of a batch run at the same
  // time, so the mutex guards the widths; `fits` is called outside it and should hold no changing
  // state.
  std::function<bool(double)> fits = [](double) { return false; };
  std::mutex mutex;
  std::vector<double> widths;

  // The returned function keeps a pointer to this object, which must therefore outlive the search
  // that uses it.
  StockTry as_try() {
    return [this](const nest::NestInput& input, std::uint64_t seed,
                  const std::atomic<bool>&) -> std::optional<nest::NestOutcome> {
      EXPECT_EQ(seed, arrange_seed);
      // The usable area runs from the margin to the width less the margin, so the sum of its edges
      // is the full width: 5 + 395 = 400.
      const double w = input.usable.max.x + input.usable.min.x;
      {
        std::lock_guard lock(mutex);
        widths.push_back(w);
      }
      if (!fits(w)) return std::nullopt;
      return all_placed(input, 50, 0.25);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return widths.size();
  }
};

// The verdicts in the order of the checked list, so one comparison covers both the values and the
// order of the pieces.
std::vector<FitVerdict> verdicts_of(const StockFit& fit) {
  std::vector<FitVerdict> out;
  for (const PieceCheck& c : fit.checked) out.push_back(c.verdict);
  return out;
}

TEST(StockCandidates, MatchTheMaterialAndThicknessOfThePresetAndListOnlyLiveInStockPieces) {
  core::ProcessPreset preset = valid_plasma_preset();
  preset.material = "steel";
  preset.thickness_mm = 3.0;
  struct Case {
    const char* what;
    std::string material;
    double thickness_mm;
    core::StockStatus status;
    bool deleted;
    bool reserved;
    bool listed;
  };
  // Each refused row differs from a match in one respect. A difference of 0.05 mm still matches
  // and 0.06 mm does not. "stainless steel" contains "steel", so the row also shows that whole
  // names are compared. A reserved piece stays a candidate.
  const Case cases[] = {
      {"blanks and case", " Steel", 3.0, core::StockStatus::in_stock, false, false, true},
      {"0.05 mm thicker", "STEEL ", 3.05, core::StockStatus::in_stock, false, false, true},
      {"0.06 mm thicker", "steel", 3.06, core::StockStatus::in_stock, false, false, false},
      {"other material", "stainless steel", 3.0, core::StockStatus::in_stock, false, false, false},
      {"used", "steel", 3.0, core::StockStatus::used, false, false, false},
      {"scrapped", "steel", 3.0, core::StockStatus::scrapped, false, false, false},
      {"deleted", "steel", 3.0, core::StockStatus::in_stock, true, false, false},
      {"reserved", "steel", 3.0, core::StockStatus::in_stock, false, true, true},
  };
  core::Inventory inventory;
  std::vector<base::Uuid> expected_ids;
  std::uint64_t id = 1;
  for (const Case& c : cases) {
    // Each piece starts as an ordinary in-stock one, and the row then changes its status, deleted
    // mark or reservation. The notes carry the row's name into a failure message.
    core::new_stock_item(inventory, core::StockKind::sheet, c.material, c.thickness_mm, 1000, 500, "", std::nullopt,
                         "", stocked_at, [&] { return base::uuid_from_value(id++); });
    core::StockItem& item = inventory.items.back();
    item.notes = c.what;
    item.status = c.status;
    item.deleted = c.deleted;
    if (c.reserved) item.reserved = core::Reservation{base::uuid_from_value(99), "job", "", stocked_at};
    if (c.listed) expected_ids.push_back(item.id);
  }
  const auto candidates = stock_candidates(inventory, preset, 12.7, 5.0);
  std::vector<base::Uuid> listed;
  for (const StockCandidate& c : candidates) listed.push_back(c.item.id);
  // The ids are compared as a list, so candidates must also come in the order of the inventory.
  EXPECT_EQ(listed, expected_ids);
  // The margin of 5 mm comes off at both ends: 1000 - 10 = 990 and 500 - 10 = 490. Nothing is cut
  // from these pieces, so this is all free.
  for (const StockCandidate& c : candidates) EXPECT_EQ(c.free_area, 990.0 * 490.0) << c.item.notes;
}

TEST(StockCandidates, EarlierCutsBecomeTheSheetsCutAndObstaclesAndOnlyThoseInsideTheMarginCountAgainstFreeArea) {
  FitJob job;
  // A copy of the item, not a reference, since the adds that follow may move the vector.
  const core::StockItem sheet = job.add(1000, 500);
  const core::StockItem remnant = job.add(1000, 500, core::StockKind::remnant);
  const core::StockItem cut_into = job.add(1000, 500);
  core::CutRecord record;
  record.id = base::uuid_from_value(500);
  record.job_id = base::uuid_from_value(501);
  // The record belongs to the third piece through its stock id; the two others must stay without
  // cuts.
  record.stock = cut_into.id;
  record.layout.shapes = {{"bar", {0, 0, 100, 0, 100, 50, 0, 50}}};
  // One inside the margin, one across the left edge.
  record.layout.copies = {{0, 200, 100, 0}, {0, -20, 300, 0}};
  job.inventory.history.push_back(record);

  const auto candidates = stock_candidates(job.inventory, valid_plasma_preset(), 20.0, 5.0);
  ASSERT_EQ(candidates.size(), 3u);
  // A whole sheet without cuts is clean. A remnant is not, even with no cut recorded on it, and
  // neither is a sheet that has been cut. The rule on sheets of one size depends on this.
  EXPECT_TRUE(candidate_is_clean(candidates[0]));
  EXPECT_FALSE(candidate_is_clean(candidates[1]));
  EXPECT_FALSE(candidate_is_clean(candidates[2]));
  EXPECT_EQ(candidates[0].sheet, (geometry::Sheet{1000, 500, sheet.label, {}}));
  EXPECT_EQ(candidates[1].sheet.label, remnant.label);
  const StockCandidate& c = candidates[2];
  // Both copies appear in the drawing of the sheet and as obstacles, although only one of them
  // lowers the free area.
  EXPECT_EQ(c.sheet.cut.size(), 2u);
  ASSERT_EQ(c.obstacles.parts.size(), 2u);
  EXPECT_EQ(c.obstacles.clearance, 20.0);
  // The bar at (200, 100) takes 100 x 50 = 5000 off 990 x 490 = 485100, leaving 480100. The one at
  // x = -20 crosses the margin and takes nothing off.
  EXPECT_DOUBLE_EQ(c.free_area, 990.0 * 490.0 - 5000.0);
}

// With a machine in use: a piece over the bed by more than 1e-5 mm is too
// big, one too small in area or in which a copy fits in no turn is not
// tried, and the first fit ends the search.
TEST(StockFitTask, QuickVerdictsComeWithoutATryAndWithoutAMachineNoPieceIsTooBig) {
  using enum FitVerdict;
  for (const bool machine : {true, false}) {
    SCOPED_TRACE(machine);
    FitJob job;
    if (machine) lock_inner(*job.state)->machine = post::testing::corpus_plasma_machine();  // 3000 x 1500
    // The pieces are added out of order on purpose; the search must put them from small to large
    // by itself.
    const auto on_bed = job.add(3000, 1500).id;
    const auto over_bed = job.add(3000.001, 1500).id;
    const auto tiny = job.add(150, 150).id;   // 140 x 140 inside the margin: less than two squares
    const auto strip = job.add(1500, 90).id;  // area enough, but 80 mm across
    const auto fitting = job.add(400, 400).id;
    ScriptedTries tries;
    tries.fits = [](double) { return true; };
    // The fields are the try, the final run and the number of workers. With four workers all
    // pieces left for trying here fit into one batch.
    StockSearch search{tries.as_try(), {}, 4};
    search.final_run = [](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback&,
                          const std::atomic<bool>&) { return all_placed(input, 60, 0.3); };
    auto fit = job.run(search);
    ASSERT_TRUE(fit) << fit.error().message;
    std::vector<base::Uuid> order;
    for (const PieceCheck& c : fit->checked) order.push_back(c.stock);
    // Rising by size: 150 x 150, 1500 x 90, 400 x 400, then the two large sheets. The strip has
    // more area than two squares need and still comes before the piece that fits.
    EXPECT_EQ(order, (std::vector<base::Uuid>{tiny, strip, fitting, on_bed, over_bed}));
    // on_bed was tried in the same batch as the fitting piece, but an earlier fit makes its result
    // irrelevant, so it is reported as unchecked. over_bed is ruled out by the bed when there is a
    // machine, and otherwise shares the fate of on_bed.
    EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{too_small, too_small, fits, unchecked,
                                                          machine ? too_big : unchecked}));
    // With the machine, the fitting piece and on_bed are tried. Without it over_bed is tried too,
    // which makes three.
    EXPECT_EQ(tries.widths.size(), machine ? 2u : 3u);
    ASSERT_TRUE(fit->found);
    EXPECT_EQ(fit->found->stock, fitting);
    EXPECT_FALSE(fit->stopped_early);
  }
}

TEST(StockFitTask, ACleanSheetOfAFailedCleanSheetsSizeGetsNoRoomWithoutATryUnlessInTheSameBatch) {
  using enum FitVerdict;
  struct Case {
    std::uint32_t workers;
    std::size_t tries;
  };
  // One worker makes batches of one: the remnant and the first sheet are tried, and the second
  // sheet takes over the first one's failure, so 2 tries. Three workers try all three at once,
  // before any failure is known, so 3 tries.
  for (const Case& c : {Case{1, 2}, Case{3, 3}}) {
    SCOPED_TRACE(c.workers);
    FitJob job;
    const auto first = job.add(1000, 500).id;
    const auto same_size = job.add(1000.4, 500.4).id;  // within 0.5 mm: one size
    const auto remnant = job.add(1000, 500, core::StockKind::remnant).id;  // always tried
    ScriptedTries tries;
    auto fit = job.run(StockSearch{tries.as_try(), {}, c.workers});
    ASSERT_TRUE(fit) << fit.error().message;
    std::vector<base::Uuid> order;
    for (const PieceCheck& p : fit->checked) order.push_back(p.stock);
    // The remnant was added last but comes first: among pieces of equal area it goes before the
    // whole sheet.
    EXPECT_EQ(order, (std::vector<base::Uuid>{remnant, first, same_size}));
    // The sheet that was not tried gets the same verdict as those that were, so the list alone
    // does not tell the two apart.
    EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{no_room, no_room, no_room}));
    EXPECT_EQ(tries.count(), c.tries);
    EXPECT_FALSE(fit->found);
    EXPECT_FALSE(fit->stopped_early);
  }
}

TEST(StockFitTask, AfterTwentyFourTriesTheRestAreUnchecked) {
  using enum FitVerdict;
  FitJob job;
  // Widths of 400, 410 and so on to 690 mm. They lie far more than 0.5 mm apart, so no sheet
  // inherits another's failure and each one costs a try.
  for (int i = 0; i < 30; ++i) job.add(400 + 10 * i, 400);
  ScriptedTries tries;
  auto fit = job.run(StockSearch{tries.as_try(), {}, 0});
  ASSERT_TRUE(fit) << fit.error().message;
  // 24 times no_room, then lengthened to 30 entries with unchecked.
  std::vector<FitVerdict> expected(24, no_room);
  expected.resize(30, unchecked);
  EXPECT_EQ(verdicts_of(*fit), expected);
  EXPECT_EQ(tries.count(), 24u);
  EXPECT_FALSE(fit->found);
}

TEST(StockFitTask, OfTwoFitsInOneBatchTheEarlierWinsAndTheFinalRunIsUsedOnlyWhenItPlacesEveryCopy) {
  using enum FitVerdict;
  for (const bool final_places_all : {true, false}) {
    SCOPED_TRACE(final_places_all);
    FitJob job;
    std::vector<base::Uuid> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(job.add(400 + 10 * i, 400).id);
    ScriptedTries tries;
    // With widths of 400 to 440 mm, the first piece fails and the other four would fit.
    tries.fits = [](double w) { return w >= 410; };
    std::optional<nest::NestInput> final_input;
    StockSearch search{tries.as_try(), {}, 4};
    search.final_run = [&](std::uint64_t seed, nest::NestInput input, const nest::ArrangeProgressCallback&,
                           const std::atomic<bool>&) {
      EXPECT_EQ(seed, arrange_seed);
      nest::NestOutcome out = all_placed(input, 70, 0.5);
      // One copy left without a place is enough to reject the final layout, and the try's layout
      // is used instead.
      if (!final_places_all) out.placements.back().placed.reset();
      // The input is moved out last, after all_placed has read its items.
      final_input = std::move(input);
      return out;
    };
    forms::FindRequest req = job.request(2);
    req.instances[1].mirrored = true;
    req.instances[1].locked = true;  // the page's lock does not keep it out of the search
    // An old place at (5, 5). Neither it nor the lock may reach the nester, which is why the fixed
    // list is expected to be empty and both copies are expected as items.
    req.instances[1].placed = geometry::Placement{5, 5, 0, true, 0};
    job.store();
    testing::LogCapture log;
    auto fit = find_stock_task(*job.state, req, search);
    ASSERT_TRUE(fit) << fit.error().message;
    // The first batch holds 400, 410, 420 and 430 mm. The last three fit, the earliest of them
    // wins and the other two count as unchecked; 440 mm is not reached.
    EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{no_room, fits, unchecked, unchecked, unchecked}));
    EXPECT_EQ(tries.count(), 4u);
    ASSERT_TRUE(fit->found);
    EXPECT_EQ(fit->found->stock, ids[1]);
    EXPECT_EQ(fit->found->sheet, (geometry::Sheet{410, 400, "S-0002", {}}));
    ASSERT_TRUE(final_input);
    EXPECT_EQ(final_input->seconds, 2s);
    EXPECT_EQ(final_input->max_sheets, 1);
    EXPECT_EQ(final_input->items.size(), 2u);
    EXPECT_TRUE(final_input->fixed.empty());
    // The mark of the layout used: 70 from the final run, or 50 from the try when the final run
    // left a copy out.
    const double x = final_places_all ? 70 : 50;
    const auto& pairs = fit->found->placements.pairs;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].id, req.instances[0].id);
    ASSERT_TRUE(pairs[0].placed && pairs[1].placed);
    EXPECT_EQ(pairs[0].placed->x_mm, x);
    EXPECT_FALSE(pairs[0].placed->mirrored);
    // The scripted outcome says mirrored false for both copies. The answer takes the mirroring
    // from the request's copy, so the second one has to come back as true.
    EXPECT_TRUE(pairs[1].placed->mirrored);
    EXPECT_EQ(fit->found->utilization, final_places_all ? 0.5 : 0.25);
    EXPECT_EQ(fit->copies, 2u);
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      // Only the end of the log line is compared; whatever stands before the module's name is left
      // open.
      return l.ends_with("torvane_app::stock_fit: found stock copies=2 pieces=5 tries=4 found=S-0002");
    }));
  }
}

TEST(StockFitTask, CancelDuringABatchEndsWithoutAFindAndTheTriesCutShortUnchecked) {
  using enum FitVerdict;
  FitJob job;
  for (int i = 0; i < 4; ++i) job.add(400 + 10 * i, 400);
  std::atomic<int> started = 0;
  StockTry cut_short = [&](const nest::NestInput&, std::uint64_t,
                           const std::atomic<bool>& cancel) -> std::optional<nest::NestOutcome> {
    ++started;
    // The same call that stops an arrange. It sets the user's flag in the state, whereas the try
    // watches a flag of its own, handed in as `cancel`.
    cancel_arrange(*job.state);
    // The flag a try watches follows the user's within a watch step.
    for (int i = 0; i < 2000 && !cancel.load(); ++i) std::this_thread::sleep_for(1ms);
    // The wait above ends after about 2 seconds at the latest, so a flag that is not passed on
    // fails here and does not hang the test.
    EXPECT_TRUE(cancel.load());
    return std::nullopt;
  };
  auto fit = job.run(StockSearch{cut_short, {}, 2});
  ASSERT_TRUE(fit) << fit.error().message;
  // Two workers start the first batch of two. After the cancel no second batch may start.
  EXPECT_EQ(started.load(), 2);
  EXPECT_FALSE(fit->found);
  EXPECT_TRUE(fit->stopped_early);
  // A try that was cut short says nothing about its piece, so its empty result must not be read as
  // no_room.
  EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{unchecked, unchecked, unchecked, unchecked}));
}

// A clock the tries move on: each step of a slow run adds 100 ms, then waits
// until the search has read the clock twice (so it has seen the step and
// acted on it) or tells it to stop. The wait is not cut short by a count of
// naps: a search thread that a busy machine runs late would see two steps
// at once. Its limit only bounds a search that stops reading the clock.
struct FakeClock {
  // Fake time, counted from zero. It is atomic because a try moves it on while the search reads it
  // from another thread.
  std::atomic<std::int64_t> ns = 0;
  std::atomic<std::uint64_t> reads = 0;
  StockClock::time_point now() const { return StockClock::time_point(std::chrono::nanoseconds(ns.load())); }
  // Only reads through this function are counted. The tests and run_until use now(), so they
  // cannot pass for the search. The function points to this clock, which has to outlive it.
  std::function<StockClock::time_point()> as_clock() {
    return [this] {
      ++reads;
      return now();
    };
  }
  // Runs until `stop`; returns the fake time it took.
  std::chrono::nanoseconds run_until(const std::atomic<bool>& stop) {
    const StockClock::time_point from = now();
    while (!stop.load()) {
      ns += std::chrono::nanoseconds(100ms).count();
      // Taken after the step, so the next counted read already sees the new time. The second one
      // shows that the search has come round again and has had its chance to act on it.
      const std::uint64_t seen = reads.load();
      const auto limit = std::chrono::steady_clock::now() + 60s;
      while (!stop.load() && reads.load() < seen + 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return now() - from;
  }
};

TEST(StockFitTask, SlowTriesAndASlowFinalRunAreCutAtTheBound) {
  using enum FitVerdict;
  FitJob job;
  for (int i = 0; i < 30; ++i) job.add(400 + 10 * i, 400);
  FakeClock clock;
  std::mutex mutex;
  // Both lists are filled under one lock, so entry k of each belongs to the same try.
  std::vector<std::chrono::nanoseconds> took, budgets;
  StockSearch slow{[&](const nest::NestInput& input, std::uint64_t,
                       const std::atomic<bool>& stop) -> std::optional<nest::NestOutcome> {
                     const std::chrono::nanoseconds t = clock.run_until(stop);
                     std::lock_guard lock(mutex);
                     took.push_back(t);
                     budgets.push_back(input.seconds);
                     return std::nullopt;
                   },
                   {}, 1, clock.as_clock()};
  auto fit = job.run(slow);
  ASSERT_TRUE(fit) << fit.error().message;
  EXPECT_FALSE(fit->found);
  // One try at a time: the tries' share of the bound is 24 x 0.5 s.
  EXPECT_LE(clock.now().time_since_epoch(), stock_search_bound(1) - stock_final_budget + 100ms);
  ASSERT_FALSE(took.empty());
  for (std::size_t k = 0; k < took.size(); ++k) {
    // A try may overrun its own budget by one step at most. The budget can be shorter than the
    // usual one, hence the separate check against stock_try_budget.
    EXPECT_LE(took[k], budgets[k] + 100ms) << k;
    EXPECT_LE(budgets[k], stock_try_budget) << k;
  }
  const std::vector<FitVerdict> verdicts = verdicts_of(*fit);
  // A try stopped because its time ran out counts as no_room, unlike one stopped by the user. No
  // other piece gets that verdict here.
  EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), no_room), static_cast<long>(took.size()));

  // A try that fits at once, then a final run that would never end.
  FakeClock final_clock;
  ScriptedTries tries;
  tries.fits = [](double) { return true; };
  // The scripted try returns without moving this clock, so the time measured at the end is that of
  // the final run alone.
  StockSearch endless{tries.as_try(), {}, 4, final_clock.as_clock()};
  endless.final_run = [&](std::uint64_t, nest::NestInput input, const nest::ArrangeProgressCallback&,
                          const std::atomic<bool>& stop) {
    EXPECT_EQ(input.seconds, stock_final_budget);
    final_clock.run_until(stop);
    return nest::NestOutcome{};
  };
  auto found = job.run(endless);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_TRUE(found->found);  // the try's layout, as the final run placed nothing
  EXPECT_LE(final_clock.now().time_since_epoch(), std::chrono::nanoseconds(stock_final_budget) + 100ms);
}

TEST(StockFitTask, WithoutACopyThatCanBeCutTheSearchFailsAndAnEmptyStockFindsNothing) {
  FitJob job;
  geometry::Part broken = square_with_hole(2, 100);
  // A part with an issue of severity Error cannot be cut, so its copies do not count.
  broken.issues.push_back(geometry::Issue{geometry::Severity::Error, geometry::IssueCode::OpenContour, "open",
                                          broken.id, std::nullopt, std::nullopt});
  lock_inner(*job.state)->parts[broken.id] = broken;
  // This part is not put into the state, so its copy refers to a part the search cannot find.
  const geometry::Part closed = square_with_hole(3, 100);  // not open
  // There is plenty of stock, which makes sure that the refusal is about the copies and not about
  // an empty list.
  job.add(1000, 500);
  job.store();
  forms::FindRequest req = job.request(0);
  req.instances = {copy_at(broken, 1, std::nullopt), copy_at(closed, 2, std::nullopt)};
  ScriptedTries tries;
  auto refused = find_stock_task(*job.state, req, StockSearch{tries.as_try(), {}, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (AppError{"There are no parts to fit. Add parts that can be cut first.", ErrorKind::Invalid}));
  EXPECT_EQ(tries.count(), 0u);
  // The busy flag must be cleared on a refusal as well, or each later search and arrange would be
  // turned away.
  EXPECT_FALSE(job.state->arrange_running->load());

  // A copy that can be cut is counted; the one of the broken part is not.
  req.instances.push_back(copy_at(job.square, 3, std::nullopt));
  // Saving an empty inventory removes the sheet. The search then has a copy to fit but no piece to
  // check, which is a result and not an error.
  job.inventory = core::empty_inventory();
  job.store();
  auto nothing = find_stock_task(*job.state, req, StockSearch{tries.as_try(), {}, 1});
  ASSERT_TRUE(nothing) << nothing.error().message;
  // Of the three copies in the request only the one of the open, unbroken square is counted.
  EXPECT_EQ(serialize_find_stock_result(*nothing), R"({"found":null,"checked":[],"copies":1,"stopped_early":false})");
}

TEST(StockFitTask, AStockFileThatDoesNotLoadIsInvalid) {
  FitJob job;
  std::ofstream(job.data.path() / "stock.json") << "{ not json";
  // An empty search stands for the real nester, but the stock file fails to load before it is
  // needed.
  auto fit = find_stock_task(*job.state, job.request(), {});
  ASSERT_FALSE(fit);
  EXPECT_EQ(fit.error().kind, ErrorKind::Invalid);
  EXPECT_FALSE(job.state->arrange_running->load());
}

TEST(StockFitAnswer, KeysInOrderVerdictsByNameUnplacedCopiesAsNullAndNoNumberAsText) {
  StockFit fit;
  FoundPiece found;
  found.stock = base::uuid_from_value(1);
  found.sheet = geometry::Sheet{410, 400, "R-0007", {{0, 0, 10, 0, 10, 10}}};
  found.placements.pairs = {{base::uuid_from_value(2), geometry::Placement{5, 7.5, 90, true, 0}},
                            {base::uuid_from_value(3), std::nullopt}};
  // JSON has no way to write NaN, so the utilization has to come out as null and not as text that
  // is no valid JSON.
  found.utilization = std::numeric_limits<double>::quiet_NaN();
  fit.found = found;
  // Casting 0 to 4 produces the verdicts in the order of the enum, so the expected text ties each
  // value to its name. The ids 10 to 14 appear in hex, as 0a to 0e.
  for (std::uint8_t v = 0; v < 5; ++v)
    fit.checked.push_back(PieceCheck{base::uuid_from_value(10 + v), static_cast<FitVerdict>(v)});
  fit.copies = 2;
  EXPECT_EQ(serialize_find_stock_result(fit),
            R"({"found":{"stock":"00000000-0000-0000-0000-000000000001","sheet":{"w_mm":410.0,"l_mm":400.0,)"
            R"("label":"R-0007","cut":[[0.0,0.0,10.0,0.0,10.0,10.0]]},"placements":[)"
            R"(["00000000-0000-0000-0000-000000000002",{"x_mm":5.0,"y_mm":7.5,"rotation_deg":90.0,"mirrored":true,)"
            R"("sheet":0}],["00000000-0000-0000-0000-000000000003",null]],"utilization":null},"checked":[)"
            R"({"stock":"00000000-0000-0000-0000-00000000000a","verdict":"fits"},)"
            R"({"stock":"00000000-0000-0000-0000-00000000000b","verdict":"too_small"},)"
            R"({"stock":"00000000-0000-0000-0000-00000000000c","verdict":"too_big"},)"
            R"({"stock":"00000000-0000-0000-0000-00000000000d","verdict":"no_room"},)"
            R"({"stock":"00000000-0000-0000-0000-00000000000e","verdict":"unchecked"}],"copies":2,)"
            R"("stopped_early":false})");
}

// The real nester: the smallest piece that holds both squares is found and
// they lie inside its margin, apart.
TEST(StockFitTask, TheRealSearchLaysTheCopiesOnTheSmallestPieceThatHoldsThem) {
  using enum FitVerdict;
  FitJob job;
  // Inside the margin this leaves 140 x 140 = 19600, less than the 20000 of two squares, so it is
  // ruled out without a try.
  job.add(150, 150);
  // Inside the margin this leaves 240 mm each way, enough for two squares side by side with 5 mm
  // between them: 100 + 5 + 100 = 205.
  const auto remnant = job.add(250, 250, core::StockKind::remnant).id;
  job.add(3000, 1500);
  auto fit = job.run({});
  ASSERT_TRUE(fit) << fit.error().message;
  EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{too_small, fits, unchecked}));
  ASSERT_TRUE(fit->found);
  EXPECT_EQ(fit->found->stock, remnant);
  std::vector<kernel::Rect> boxes;
  for (const auto& pair : fit->found->placements.pairs) {
    ASSERT_TRUE(pair.placed);
    // The square turned about its centre stays a 100 mm square about it.
    const kernel::P c{pair.placed->x_mm, pair.placed->y_mm};
    boxes.push_back(kernel::Rect{{c.x - 50, c.y - 50}, {c.x + 50, c.y + 50}});
  }
  ASSERT_EQ(boxes.size(), 2u);
  for (const kernel::Rect& b : boxes) {
    // The margin keeps 5 mm from each edge, so the boxes must lie between 5 and 250 - 5 = 245. The
    // 1e-6 allows for rounding.
    EXPECT_GE(b.min.x, 5 - 1e-6);
    EXPECT_GE(b.min.y, 5 - 1e-6);
    EXPECT_LE(b.max.x, 245 + 1e-6);
    EXPECT_LE(b.max.y, 245 + 1e-6);
  }
  // Two upright boxes are apart if there is a gap along either axis. It is enough that one of the
  // four orders, left, right, below or above, leaves 5 mm.
  const bool apart = boxes[0].max.x + 5 <= boxes[1].min.x + 1e-6 || boxes[1].max.x + 5 <= boxes[0].min.x + 1e-6 ||
                     boxes[0].max.y + 5 <= boxes[1].min.y + 1e-6 || boxes[1].max.y + 5 <= boxes[0].min.y + 1e-6;
  EXPECT_TRUE(apart);
}

class FindStockCommand : public ::testing::Test {
 protected:
  // The app shares the job's state, so page calls, pool calls and direct calls see the same parts,
  // stock folder and busy flag.
  void SetUp() override { app.state.store(job.state); }
  shell::CallAnswer call(const std::string& args) {
    auto handler = [this](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
    auto answer = testing::answer_of(page.send(handler, "find_stock", args));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  }
  FitJob job;
  AppContext app;
  testing::FakeCalls page;
};

TEST_F(FindStockCommand, ThrowingTriesAnswerFindStockStoppedAndFreeTheNester) {
  // Two pieces and two workers put both throwing tries into one batch; one error still has to come
  // back as the answer.
  job.add(400, 400);
  job.add(410, 400);
  job.store();
  StockSearch throwing{[](const nest::NestInput&, std::uint64_t,
                          const std::atomic<bool>&) -> std::optional<nest::NestOutcome> {
                         throw std::runtime_error("the try ran out of memory");
                       },
                       {}, 2};
  auto failed = find_stock_on_pool(app, job.request(), throwing);
  ASSERT_FALSE(failed);
  // The text of the exception follows a fixed start, and the kind is Internal, since neither the
  // request nor the stock is at fault.
  EXPECT_EQ(failed.error(), (AppError{"Find Stock stopped: the try ran out of memory", ErrorKind::Internal}));
  EXPECT_FALSE(job.state->arrange_running->load());

  // A final run that throws ends the pool's work: the same answer.
  ScriptedTries tries;
  tries.fits = [](double) { return true; };
  StockSearch final_throws{tries.as_try(), {}, 2};
  final_throws.final_run = [](std::uint64_t, nest::NestInput, const nest::ArrangeProgressCallback&,
                              const std::atomic<bool>&) -> nest::NestOutcome {
    throw std::runtime_error("the final run broke");
  };
  // The stock file from before is still in place, as the failed search did not touch it. That this
  // search gets going at all also shows that the nester was freed.
  auto stopped = find_stock_on_pool(app, job.request(), final_throws);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), (AppError{"Find Stock stopped: the final run broke", ErrorKind::Internal}));
  EXPECT_FALSE(job.state->arrange_running->load());
}

TEST_F(FindStockCommand, ArrangeAndTheSearchAreBusyForEachOther) {
  using enum FitVerdict;
  job.add(400, 400);
  job.store();
  const std::string req = nlohmann::json{{"req", nlohmann::json::parse(forms::write_answer(job.request()))}}.dump();
  {
    // The guard stands in for a running arrange. It is released at the end of this block, which
    // the second half of the test relies on.
    auto arranging = arrange_busy_guard(*job.state);
    ASSERT_TRUE(arranging);
    const auto busy = call(req);
    EXPECT_EQ(busy.status, 400);
    EXPECT_EQ(busy.body, R"({"kind":"busy","message":"Arrange is already running."})");
  }
  // `started` reports that a try is under way, and `release` holds it there, so arrange is called
  // at a moment when the search is certainly running.
  std::promise<void> started;
  std::promise<void> release;
  auto release_future = release.get_future().share();
  StockSearch waiting{[&](const nest::NestInput&, std::uint64_t,
                          const std::atomic<bool>&) -> std::optional<nest::NestOutcome> {
                        // A promise takes a value only once and a second call would throw. One
                        // piece and one worker mean that this try runs a single time.
                        started.set_value();
                        release_future.wait();
                        return std::nullopt;
                      },
                      {}, 1};
  // Runs on a thread of its own, because the call returns only when the search is over and the
  // test has to act in between.
  auto search = std::async(std::launch::async, [&] { return find_stock_on_pool(app, job.request(), waiting); });
  started.get_future().wait();
  forms::ArrangeRequest arrange_req;
  arrange_req.preset = valid_plasma_preset();
  arrange_req.sheet = geometry::Sheet{1000, 500, std::nullopt, {}};
  // The request has no copies, yet the answer is Busy: the guard is asked before the content of
  // the request matters.
  auto arrange = arrange_task(*job.state, arrange_req, {});
  ASSERT_FALSE(arrange);
  EXPECT_EQ(arrange.error(), (AppError{"Arrange is already running.", ErrorKind::Busy}));
  // Must come before search.get(), since the held try would otherwise wait forever and the test
  // with it.
  release.set_value();
  auto fit = search.get();
  ASSERT_TRUE(fit) << fit.error().message;
  EXPECT_EQ(verdicts_of(*fit), (std::vector<FitVerdict>{no_room}));
}

TEST_F(FindStockCommand, TheRequestReadsAsAnObjectOrFourValuesAndRefusesAMissingOrRepeatedKey) {
  job.add(150, 150);  // too small for two squares: answered without a nester run
  job.store();
  const forms::FindRequest req = job.request(2);
  const auto object = nlohmann::json::parse(forms::write_answer(req));
  const auto as_object = call(nlohmann::json{{"req", object}}.dump());
  EXPECT_EQ(as_object.status, 200) << as_object.body;
  EXPECT_EQ(as_object.body, fmt::format(R"({{"found":null,"checked":[{{"stock":"{}","verdict":"too_small"}}],)"
                                        R"("copies":2,"stopped_early":false}})",
                                        base::uuid_text(job.inventory.items[0].id)));
  // Four values in this list make a JSON array, and their order is what gives them meaning:
  // preset, instances, options, starts.
  const nlohmann::json four = {object["preset"], object["instances"], object["options"], object["starts"]};
  const auto as_array = call(nlohmann::json{{"req", four}}.dump());
  EXPECT_EQ(as_array.status, 200);
  EXPECT_EQ(as_array.body, as_object.body);

  const std::string preset = object["preset"].dump();
  const std::string instances = object["instances"].dump();
  struct Refusal {
    std::string args;
    std::string detail;
  };
  // Written as text, because a JSON object built in memory cannot hold the same key twice.
  for (const Refusal& r :
       {Refusal{R"({"req":{"preset":)" + preset + "}}", "missing field `instances`"},
        Refusal{R"({"req":{"preset":)" + preset + R"(,"instances":)" + instances + R"(,"preset":)" + preset + "}}",
                "duplicate field `preset`"}}) {
    const auto refused = call(r.args);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, nlohmann::json("invalid args `req` for command `find_stock`: " + r.detail).dump());
  }
}

TEST_F(FindStockCommand, ARequestWithoutStartsAndOptionsTriesWithTheDefaultOptions) {
  job.add(400, 400);
  job.store();
  const auto object = nlohmann::json::parse(forms::write_answer(job.request(1)));
  const std::string text =
      nlohmann::json{{"req", {{"preset", object["preset"]}, {"instances", object["instances"]}}}}.dump();
  // Reads the text with the argument reader itself and passes the result to the search, so that a
  // scripted try can look at the input made from it.
  auto args = forms::parse_call_arguments(text);
  ASSERT_TRUE(args);
  auto read = forms::read_command_argument<forms::FindRequest>(*args, "find_stock", "req");
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->starts.empty());
  // Stays empty if no try ran, so the check after the search also proves that the piece got as far
  // as a try.
  std::optional<nest::NestInput> tried;
  StockSearch search{[&](const nest::NestInput& input, std::uint64_t,
                         const std::atomic<bool>&) -> std::optional<nest::NestOutcome> {
                       tried = input;
                       return std::nullopt;
                     },
                     {}, 1};
  ASSERT_TRUE(find_stock_task(*job.state, std::move(*read), search));
  ASSERT_TRUE(tried);
  EXPECT_EQ(tried->seconds, 500ms);
  EXPECT_EQ(tried->max_sheets, 1);
  EXPECT_EQ(tried->gather, nest::Gather::bottom_left);
  EXPECT_EQ(tried->turns, nest::Turns::turns_90);
  EXPECT_TRUE(tried->fill_holes);
  EXPECT_FALSE(tried->share_cuts);
  // The 400 mm piece less the 5 mm margin on each side, from 5 to 395.
  EXPECT_EQ(tried->usable, (kernel::Rect{{5, 5}, {395, 395}}));
}

}  // namespace
}  // namespace torvane::app
