// The per-sheet race: its windows and gating, generated jobs that end valid
// or in rows with the warning, cancels, optimizer doubles that fail, and a
// thread-start failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <memory>
#include <thread>
#include <vector>

#include <sched.h>

#include "base/random.hpp"
#include "base/tests/cpu_limit.hpp"
#include "kernel/pline.hpp"
#include "nest/patterns/rows.hpp"
#include "nest/place/validate.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/race/race.hpp"
#include "nest/search/threads.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace std::chrono_literals;

// Waits for `flag` to be set: the event a test double waits for.
void wait_for_flag(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::sleep_for(1ms);
}

// The race's clock stands still at one instant while the object lives, so
// that nothing the race does ends by time.
base::SteadyInstant frozen_instant;
base::SteadyInstant frozen_now() { return frozen_instant; }
struct FrozenClock {
  FrozenClock() {
    frozen_instant = std::chrono::steady_clock::now();
    base::set_steady_source(frozen_now);
  }
  ~FrozenClock() { base::set_steady_source(nullptr); }
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;
};

// An optimizer's answer that places nothing, with a message.
NestOutcome nothing_placed(const NestInput& job) {
  NestOutcome none;
  for (const NestItem& item : job.items) none.placements.push_back({item.id, std::nullopt});
  none.warning = "nothing";
  return none;
}
using kernel::P;

const char* const rows_warning = "The nester couldn't arrange these parts. Torvane placed them in simple rows instead.";

std::shared_ptr<const geometry::Part> race_part(std::vector<P> pts, unsigned id) {
  std::vector<kernel::PlineVertex> vs;
  for (P p : pts) vs.push_back({p.x, p.y, 0.0});
  return std::make_shared<const geometry::Part>(geometry::new_part_with_issues(
      base::uuid_from_value(id), "p", {}, {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer},
      {}, {}));
}

// Random rectangles and triangles on a 300 x 200 sheet.
NestInput race_job(base::Xoshiro256pp& rng, std::size_t copies, std::chrono::nanoseconds t) {
  NestInput in;
  in.usable = {{0, 0}, {300, 200}};
  in.spacing = 2;
  in.seconds = t;
  in.turns = Turns::turns_90;
  std::vector<std::shared_ptr<const geometry::Part>> parts;
  for (unsigned k = 0; k < 3; ++k) {
    const double w = 20 + 40 * rng.unit_f64(), h = 15 + 30 * rng.unit_f64();
    parts.push_back(k == 2 ? race_part({{0, 0}, {w, 0}, {0, h}}, k + 1) : race_part({{0, 0}, {w, 0}, {w, h}, {0, h}}, k + 1));
  }
  for (std::size_t i = 0; i < copies; ++i)
    in.items.push_back({parts[rng.below(parts.size())], {}, base::uuid_from_value(1000 + i), false});
  return in;
}

void expect_valid_or_rows(const NestInput& in, const NestOutcome& out) {
  ASSERT_EQ(out.placements.size(), in.items.size());
  if (out.warning) {
    EXPECT_EQ(*out.warning, rows_warning);
  } else {
    EXPECT_TRUE(validate_layout(in, out.placements));
  }
}

TEST(RaceStrategies, WindowsAndGating) {
  NestInput in;
  in.usable = {{0, 0}, {300, 200}};
  struct Case {
    std::chrono::nanoseconds t, search, race, pass, tail;
  };
  for (const Case& c : {Case{2s, 1s, 1500ms, 200ms, 80ms}, Case{100s, 20s, 35s, 1500ms, 200ms},
                        Case{10s, 2500ms, 3500ms, 1s, 200ms}}) {
    in.seconds = c.t;
    const RaceTiming timing = race_timing(in, base::SteadyInstant{}, 3, true);
    EXPECT_EQ(timing.search_stall, c.search) << c.t.count();
    EXPECT_EQ(timing.race_stall, c.race) << c.t.count();
    EXPECT_EQ(final_pass_budget(in), c.pass) << c.t.count();
    EXPECT_EQ(race_tail(in), c.tail) << c.t.count();
    // The final pass and the tail lie inside T.
    EXPECT_EQ(timing.deadline, base::SteadyInstant{} + c.t - c.pass - c.tail);
    EXPECT_LE(timing.threads, 3u);
    EXPECT_TRUE(timing.phased);
  }
  base::Xoshiro256pp rng(1);
  NestInput job = race_job(rng, 6, 3s);
  EXPECT_TRUE(race_uses_optimizer(job, prepare_problem(job)));
  NestInput shorter = job;
  shorter.seconds = 2999ms;
  EXPECT_FALSE(race_uses_optimizer(shorter, prepare_problem(shorter)));
  NestInput single = job;
  single.items.resize(1);
  EXPECT_FALSE(race_uses_optimizer(single, prepare_problem(single)));
  NestInput fixed = job;
  FixedItem f;
  f.part = job.items[0].part;
  f.x = 250, f.y = 150;
  fixed.fixed.push_back(f);
  EXPECT_FALSE(race_uses_optimizer(fixed, prepare_problem(fixed)));
  NestInput crowded = job;
  crowded.usable = {{0, 0}, {60, 45}};
  EXPECT_FALSE(race_uses_optimizer(crowded, prepare_problem(crowded)));
}

TEST(RaceStrategies, GeneratedJobsEndValidOrInRows) {
  base::Xoshiro256pp rng(75);
  const std::atomic<bool> cancel{false};
  for (int job = 0; job < 4; ++job) {
    NestInput in = race_job(rng, 4 + rng.below(10), 1s);
    if (job % 2 == 1) {
      FixedItem f;
      f.part = in.items[0].part;
      f.x = 150, f.y = 100;
      in.fixed.push_back(f);
    }
    std::vector<ArrangeProgress> seen;
    const NestOutcome out = race_strategies(in, [&](const ArrangeProgress& p) { seen.push_back(p); }, 7, cancel, {});
    expect_valid_or_rows(in, out);
    EXPECT_FALSE(out.stopped);
    ASSERT_FALSE(seen.empty());
    for (const ArrangeProgress& p : seen) EXPECT_EQ(p.total, in.items.size());
  }
}

TEST(RaceStrategies, Cancels) {
  base::Xoshiro256pp rng(3);
  const NestInput in = race_job(rng, 8, 30s);
  const std::atomic<bool> cancelled{true};
  const NestOutcome before = race_strategies(in, {}, 1, cancelled, {});
  EXPECT_TRUE(before.stopped);
  EXPECT_FALSE(before.warning) << "rows without the warning";

  std::atomic<bool> cancel{false};
  std::jthread later([&] {
    std::this_thread::sleep_for(300ms);
    cancel.store(true);
  });
  const NestOutcome mid = race_strategies(in, {}, 1, cancel, {});
  EXPECT_TRUE(mid.stopped);
  expect_valid_or_rows(in, mid);
}

TEST(RaceStrategies, FailingOptimizersAndThreadStarts) {
  base::Xoshiro256pp rng(9);
  const NestInput in = race_job(rng, 6, 3s);
  const std::atomic<bool> cancel{false};
  const RaceOptimizer throws = [](std::uint64_t, NestInput, const std::atomic<bool>&, const PalliskListener&, const ArrangeProgressCallback&)
      -> collision::Result<NestOutcome> { throw std::runtime_error("optimizer fault"); };
  const RaceOptimizer broken = [](std::uint64_t, NestInput, const std::atomic<bool>&,
                                  const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
    return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "broken"});
  };
  for (const RaceOptimizer* o : {&throws, &broken}) {
    const NestOutcome out = race_strategies(in, {}, 2, cancel, *o);
    expect_valid_or_rows(in, out);
    EXPECT_FALSE(out.warning) << "the search's layout";
  }
  // The real optimizer beside the search.
  const NestOutcome with_pallisk = race_strategies(in, {}, 2, cancel);
  expect_valid_or_rows(in, with_pallisk);
  set_thread_starter([](const std::function<void()>&) -> std::optional<std::jthread> { return std::nullopt; });
  const NestOutcome inline_run = race_strategies(race_job(rng, 5, 1s), {}, 2, cancel, {});
  set_thread_starter(nullptr);
  EXPECT_EQ(inline_run.placements.size(), 5u);
  EXPECT_FALSE(inline_run.warning);
}

// A clock that moves on by 1 ms each time it is read, so that a run's
// budget ends after a fixed amount of work.
std::atomic<std::int64_t> ticking_ns{0};
base::SteadyInstant ticking_now() { return base::SteadyInstant(std::chrono::nanoseconds(ticking_ns += 1'000'000)); }

TEST(RaceStrategies, JobsBeyondOneSheetEndPlacedOnSeveralSheets) {
  // 24 rectangles, about 1.9 sheets of 300 x 200 by area, up to 4 sheets.
  // A budget that ends before the first gene leaves everything to the rows;
  // one that ends inside the first sequence keeps what it placed and lays
  // the rest in rows on the sheets after it; with room to finish there are
  // no rows. Every copy is placed, on more than one sheet, and the whole
  // layout validates.
  struct Case {
    const char* what;
    std::chrono::nanoseconds budget;
    bool ticking;
    bool rows;
  };
  const Case cases[] = {{"no budget", 0ns, false, true},
                        {"cut inside the first sequence", 20ms, true, true},
                        {"room to finish", 2s, false, false}};
  const auto part = race_part({{0, 0}, {70, 0}, {70, 45}, {0, 45}}, 1);
  const auto tall = race_part({{0, 0}, {40, 0}, {40, 90}, {0, 90}}, 2);
  NestInput in;
  in.usable = {{0, 0}, {300, 200}};
  in.spacing = 2;
  in.max_sheets = 4;
  in.turns = Turns::turns_90;
  for (unsigned i = 0; i < 24; ++i) in.items.push_back({i % 3 ? part : tall, {}, base::uuid_from_value(500 + i), false});
  const std::atomic<bool> cancel{false};
  for (const Case& c : cases) {
    // The ticking case runs on this thread alone (no thread starts), so that
    // the reads of the clock, and with them the cut, are the same each time.
    if (c.ticking) {
      ticking_ns = 0;
      base::set_steady_source(ticking_now);
      set_thread_starter([](const std::function<void()>&) -> std::optional<std::jthread> { return std::nullopt; });
    }
    NestInput job = in;
    job.seconds = c.budget;
    const NestOutcome out = race_strategies(job, {}, 5, cancel, {});
    base::set_steady_source(nullptr);
    set_thread_starter(nullptr);
    ASSERT_EQ(out.placements.size(), job.items.size()) << c.what;
    std::uint32_t sheets = 0;
    for (const PlacedInstance& r : out.placements) {
      ASSERT_TRUE(r.placed) << c.what;
      sheets = std::max(sheets, r.placed->sheet + 1);
    }
    EXPECT_GT(sheets, 1u) << c.what;
    EXPECT_TRUE(validate_layout(job, out.placements)) << c.what;
    EXPECT_EQ(out.warning.has_value(), c.rows) << c.what;
    if (c.rows && out.warning) {
      EXPECT_EQ(*out.warning, rows_warning) << c.what;
    }
    const bool all_rows = out.placements == run_simple_rows(job, {}).placements;
    EXPECT_EQ(all_rows, c.budget == 0ns) << c.what << ": the partial sequence's copies stay";
  }
}

// The race's deadline counts from before the preparation: the optimizer is
// handed what is left of it, never the whole limit again.
TEST(RaceStrategies, TheOptimizerGetsTheTimeLeft) {
  base::Xoshiro256pp rng(11);
  NestInput in = race_job(rng, 6, 3s);
  std::atomic<bool> cancel{false};
  // Where the CPUs hold two optimizer pools the race calls this from two threads.
  std::mutex m;
  std::optional<std::chrono::nanoseconds> given;
  const RaceOptimizer double_ = [&](std::uint64_t, NestInput job, const std::atomic<bool>&,
                                    const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
    {
      const std::lock_guard lock(m);
      given = job.seconds;
    }
    cancel.store(true);
    return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "done"});
  };
  ticking_ns = 0;
  base::set_steady_source(ticking_now);
  // CPUs for an optimizer pool beside the search, on any machine.
  NestOutcome out;
  base::testing::with_cpu_count(4, [&] { out = race_strategies(in, {}, 5, cancel, double_); });
  base::set_steady_source(nullptr);
  ASSERT_TRUE(given);
  EXPECT_LT(*given, 3s);
  EXPECT_GT(*given, 0ns);
  EXPECT_EQ(out.placements.size(), in.items.size());
}

TEST(RaceStrategies, TheAreaBoundOfAStrip) {
  const auto square = race_part({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
  struct Case {
    const char* name;
    Gather gather;
    std::optional<double> across;  // the sheet's fixed side
  };
  // Two 10 x 10 squares at spacing 2, footprints grown by 1.005 with
  // rounded corners, between the round offset and the mitred 12.01 x 12.01
  // in area: over the fixed side, plus 0.01 for each square and the ends.
  const double round = 2 * (12.01 * 12.01 - (4 - 3.14159265358979) * 1.005 * 1.005);
  const double mitred = 2 * 12.01 * 12.01;
  const Case cases[] = {
      {"left: along x", Gather::left, 200.0},
      {"bottom: along y", Gather::bottom, 300.0},
      {"a corner: no length", Gather::bottom_left, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NestInput in;
    in.usable = {{0, 0}, {300, 200}};
    in.spacing = 2;
    in.gather = c.gather;
    for (unsigned i = 0; i < 2; ++i) in.items.push_back({square, {}, base::uuid_from_value(10 + i), false});
    const std::optional<double> got = area_bound_length(in, prepare_problem(in));
    ASSERT_EQ(got.has_value(), c.across.has_value());
    if (!got) continue;
    EXPECT_GE(*got, round / *c.across + 0.03);
    EXPECT_LT(*got, mitred / *c.across + 0.03);
  }
  struct Score {
    const char* name;
    LayoutScore score;
    bool reached;
  };
  const Score scores[] = {
      {"all placed on one sheet within the bound", {0.0, 1, 1.0, 200.0, 200.0}, true},
      {"exactly at the bound", {0.0, 1, 1.03, 206.0, 200.0}, true},
      {"beyond the bound", {0.0, 1, 1.04, 208.0, 200.0}, false},
      {"a copy unplaced", {100.0, 1, 0.5, 100.0, 100.0}, false},
      {"two sheets", {0.0, 2, 0.5, 100.0, 100.0}, false},
  };
  for (const Score& c : scores) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reaches_area_bound(c.score, 1.03), c.reached);
  }
}

// An optimizer double that reports a whole layout at the area bound, then
// waits for the race's stop: on a clock that stands still only the bound
// can end the race (a proven optimum). One beyond the bound does not: the
// race stops the optimizer at its end, not before.
TEST(RaceStrategies, ALayoutAtTheAreaBoundEndsTheRace) {
  for (const double over : {0.0, 5.0}) {
    SCOPED_TRACE(over);
    base::Xoshiro256pp rng(17);
    NestInput in = race_job(rng, 4, 3s);
    in.gather = Gather::left;
    in.spacing = 0;
    const std::optional<double> bound = area_bound_length(in, prepare_problem(in));
    ASSERT_TRUE(bound);
    const std::atomic<bool> cancel{false};
    // Every optimizer run the race starts (two where the CPUs hold two pools).
    std::atomic<int> runs{0}, stopped_early{0};
    const RaceOptimizer at_length = [&](std::uint64_t, NestInput job, const std::atomic<bool>& stop,
                                        const PalliskListener& listener,
                                        const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
      ++runs;
      const base::SteadyInstant end = base::steady_now() + job.seconds;
      listener(0.0, kernel::Rect{{0, 0}, {*bound + over, 200}});
      wait_for_flag(stop);
      if (base::steady_now() < end) ++stopped_early;
      return nothing_placed(job);  // with a message: the search's layout is the answer
    };
    base::testing::with_cpu_count(4, [&] {
      std::optional<FrozenClock> frozen;
      if (over == 0.0) frozen.emplace();
      expect_valid_or_rows(in, race_strategies(in, {}, 5, cancel, at_length));
    });
    ASSERT_GE(runs.load(), 1);
    EXPECT_EQ(stopped_early.load(), over == 0.0 ? runs.load() : 0);
  }
}

}  // namespace

namespace {

using base::testing::with_cpus;

std::size_t process_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::uint32_t sheets_used(const NestOutcome& out) {
  std::uint32_t sheets = 0;
  for (const PlacedInstance& r : out.placements)
    if (r.placed) sheets = std::max(sheets, r.placed->sheet + 1);
  return sheets;
}

}  // namespace

TEST(RaceStrategies, ThreadsFollowTheCpusTheProcessMayUse) {
  struct Case {
    std::size_t cpus;
    bool optimizer;
    RunThreads threads;
  };
  for (const Case& c :
       {Case{1, false, {1, 0, false, 0}}, Case{2, false, {2, 0, false, 0}}, Case{15, false, {8, 0, false, 0}},
        Case{1, true, {1, 0, false, 0}}, Case{2, true, {1, 2, true, 1}}, Case{3, true, {1, 3, true, 1}},
        Case{4, true, {1, 3, false, 1}}, Case{5, true, {2, 3, false, 1}}, Case{6, true, {1, 3, true, 2}},
        Case{8, true, {2, 3, false, 2}}, Case{15, true, {3, 3, false, 2}}}) {
    const RunThreads t = run_threads(c.cpus, c.optimizer);
    EXPECT_EQ(t.search, c.threads.search) << c.cpus << " " << c.optimizer;
    EXPECT_EQ(t.optimizer, c.threads.optimizer) << c.cpus << " " << c.optimizer;
    EXPECT_EQ(t.search_yields, c.threads.search_yields) << c.cpus << " " << c.optimizer;
    EXPECT_EQ(t.optimizer_runs, c.threads.optimizer_runs) << c.cpus << " " << c.optimizer;
  }
  // Limited to 2 CPUs, the race's search gets 2 workers, and the threads of
  // the whole run, the strategies' included, are never more than those 2
  // beside the calling thread.
  base::Xoshiro256pp rng(21);
  const NestInput in = race_job(rng, 30, 1s);
  const bool limited = with_cpus(2, [&] {
    EXPECT_EQ(race_timing(in, base::SteadyInstant{}, 1, false).threads, 2u);
    // A first thread started and ended, so that a runtime that starts a
    // thread of its own with the process's first (the thread sanitizer's)
    // has it among those counted before.
    std::thread([] {}).join();
    const std::size_t before = process_threads();
    std::atomic<bool> done{false};
    std::size_t most = 0;
    std::jthread watch([&] {
      while (!done.load()) {
        most = std::max(most, process_threads());
        std::this_thread::sleep_for(1ms);
      }
    });
    const std::atomic<bool> cancel{false};
    expect_valid_or_rows(in, race_strategies(in, {}, 4, cancel));
    done.store(true);
    watch.join();
    // Beside the threads there were before: the watcher and the run's two.
    EXPECT_LE(most, before + 1 + 2);
  });
  if (!limited) GTEST_SKIP() << "fewer than 2 CPUs";
}

// A thread that yields runs in the idle class, and so do the threads it
// starts (the search's workers); the thread that started it keeps its own.
TEST(RaceStrategies, AYieldingThreadAndThoseItStartsRunInTheIdleClass) {
  int own = -1, inherited = -1;
  bool yielded = false;
  std::thread([&] {
    yielded = yield_cpus_to_other_threads();
    own = sched_getscheduler(0);
    std::thread([&] { inherited = sched_getscheduler(0); }).join();
  }).join();
  ASSERT_TRUE(yielded);
  EXPECT_EQ(own, SCHED_IDLE);
  EXPECT_EQ(inherited, SCHED_IDLE);
  EXPECT_NE(sched_getscheduler(0), SCHED_IDLE);
}

// With no CPU of its own beside the optimizer's pool (2 CPUs) the search
// thread yields and the optimizer's does not; with a CPU to spare (4) no
// thread of the race yields.
std::mutex policy_mutex;
std::vector<int> thread_policies;
std::optional<std::jthread> policy_recording_start(const std::function<void()>& body) {
  return std::jthread([body] {
    body();
    const std::lock_guard lock(policy_mutex);
    thread_policies.push_back(sched_getscheduler(0));
  });
}

TEST(RaceStrategies, TheSearchYieldsOnlyWithoutCpusOfItsOwn) {
  base::Xoshiro256pp rng(23);
  const NestInput in = race_job(rng, 8, 3s);
  struct Case {
    std::size_t cpus;
    std::size_t idle;
  };
  for (const Case& c : {Case{2, 1}, Case{4, 0}}) {
    std::atomic<bool> cancel{false};
    // Done at once, so that the search ends by the cancel soon after.
    const RaceOptimizer quick = [&](std::uint64_t, NestInput job, const std::atomic<bool>&,
                                    const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
      cancel.store(true);
      return nothing_placed(job);
    };
    {
      const std::lock_guard lock(policy_mutex);
      thread_policies.clear();
    }
    set_thread_starter(policy_recording_start);
    // The CPU count the race sees, whatever the machine has.
    base::testing::with_cpu_count(c.cpus, [&] { (void)race_strategies(in, {}, 3, cancel, quick); });
    // The search thread and the optimizer's; a thread the race left behind
    // records its class when it ends.
    std::vector<int> policies;
    while (policies.size() < 2) {
      std::this_thread::sleep_for(1ms);
      const std::lock_guard lock(policy_mutex);
      policies = thread_policies;
    }
    set_thread_starter(nullptr);
    EXPECT_EQ(std::count(policies.begin(), policies.end(), SCHED_IDLE), c.idle) << c.cpus;
  }
}

// Two 250 x 120 plates that take a 300 x 200 sheet each, and 30 x 30
// squares that fit beside them.
// With `lead`, each square has a lead reaching that far to its right.
NestInput plates_and_squares(unsigned squares, double lead = 0.0) {
  const auto plate = race_part({{0, 0}, {250, 0}, {250, 120}, {0, 120}}, 1);
  const auto square = race_part({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, 2);
  NestInput in;
  in.usable = {{0, 0}, {300, 200}};
  in.spacing = 2;
  in.max_sheets = 6;
  in.turns = Turns::as_drawn;
  in.seconds = 2s;
  in.items.push_back({plate, {}, base::uuid_from_value(1), false});
  in.items.push_back({plate, {}, base::uuid_from_value(2), false});
  CoverPoints leads;
  if (lead > 0.0) leads = CoverPoints{{30, 12}, {30 + lead, 15}, {30, 18}};
  in.lead_reach = lead;
  for (unsigned i = 0; i < squares; ++i) in.items.push_back({square, leads, base::uuid_from_value(10 + i), false});
  return in;
}

// Squares beside the plates (on their sheets) and on further sheets.
std::pair<std::size_t, std::size_t> squares_beside_and_after(const NestOutcome& out) {
  std::size_t beside = 0, after = 0;
  for (std::size_t k = 2; k < out.placements.size(); ++k)
    if (const auto& at = out.placements[k].placed) ++(at->sheet < 2 ? beside : after);
  return {beside, after};
}

// A budget that ends inside every first sequence (a step budget: the same
// cut every run): the race finishes the attempt, the squares going onto the
// plates' sheets by the placer and those that find no room there onto a
// sheet the placer opens, not into rows.
TEST(RaceStrategies, APartialAttemptIsFinishedOnItsOwnSheets) {
  for (const unsigned squares : {20u, 60u}) {
    SCOPED_TRACE(squares);
    NestInput in = plates_and_squares(squares);
    in.steps = 8 * 2;  // two genes for each of the eight workers: the plates
    const std::atomic<bool> cancel{false};
    const NestOutcome out = race_strategies(in, {}, 3, cancel, {});
    ASSERT_EQ(out.placements.size(), in.items.size());
    EXPECT_TRUE(validate_layout(in, out.placements));
    for (const PlacedInstance& r : out.placements) ASSERT_TRUE(r.placed);
    EXPECT_LT(out.placements[0].placed->sheet, 2u);
    EXPECT_NE(out.placements[0].placed->sheet, out.placements[1].placed->sheet) << "a plate per sheet";
    // Beside a 250 x 120 plate on 300 x 200 there is room for at least 2 x 5
    // squares in the strip above it and 1 x 6 to its right.
    EXPECT_GE(squares_beside_and_after(out).first, std::min<std::size_t>(squares, 2 * 10));
    EXPECT_EQ(sheets_used(out) > 2, squares > 40);
    EXPECT_FALSE(out.warning);
  }
}

// The finish of a partial attempt (a plate on each of two sheets) whose
// placer is stopped after a number of trials: what the placer leaves goes to
// rows on the plates' sheets around what is there, and only what finds no
// room there to rows on a further sheet, with the rows warning. Squares
// with leads too: rows laid as close as their outlines allow put the leads
// within the spacing of the next copy, the whole failed the layout check
// and every row went to a further sheet.
TEST(RaceStrategies, WhatThePlacerLeavesGoesToRowsOnTheUsedSheetsFirst) {
  struct Case {
    unsigned squares;
    std::uint64_t trials;  // of the placer before its stop
    bool rows;
    bool further_sheet;
    double lead = 0.0;
  };
  const std::uint64_t all = 1u << 20;
  const Case cases[] = {
      {20, all, false, false},  // the placer places them all beside the plates
      {60, all, false, true},   // and opens a sheet for the rest
      {20, 0, true, false},     // rows beside the plates hold them all
      {20, 6, true, false},     // the placer's few, then rows around them
      {60, 0, true, true},      // rows beside the plates, the rest on a further sheet
      {12, 0, true, false, 4},  // rows with leads beside the plates
      {12, 6, true, false, 4},  // the placer's few with leads, then rows around them
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.squares << " squares, " << c.trials << " trials, lead " << c.lead);
    const NestInput in = plates_and_squares(c.squares, c.lead);
    const NestProblem problem = prepare_problem(in);
    NestPlacements partial(in.items.size());
    partial[0] = NestPlacement{0, 126.5, 61.5, 0};
    partial[1] = NestPlacement{0, 126.5, 61.5, 1};
    std::uint64_t trials = 0;
    const NestOutcome out = finish_partial_attempt(in, problem, partial, [&] { return trials++ >= c.trials; });
    ASSERT_EQ(out.placements.size(), in.items.size());
    EXPECT_TRUE(validate_layout(in, out.placements));
    for (const PlacedInstance& r : out.placements) ASSERT_TRUE(r.placed);
    EXPECT_EQ(out.placements[0].placed->x_mm, 126.5);
    EXPECT_EQ(out.placements[1].placed->sheet, 1u);
    const auto [beside, after] = squares_beside_and_after(out);
    EXPECT_GE(beside, std::min<std::size_t>(c.squares, 2 * 10));
    EXPECT_EQ(after > 0, c.further_sheet);
    EXPECT_EQ(sheets_used(out), c.further_sheet ? 3u : 2u);
    EXPECT_EQ(out.warning.has_value(), c.rows);
    if (c.rows) EXPECT_EQ(*out.warning, rows_warning);
  }
}

// The finish hands on the attempt after each copy its placer adds: a race
// that cannot wait for it (its thread starved) finishes what was handed on,
// in rows alone, and keeps every copy the placer had placed where it was.
TEST(RaceStrategies, TheFinishHandsOnEachCopyItPlaces) {
  const NestInput in = plates_and_squares(20, 4);
  const NestProblem problem = prepare_problem(in);
  NestPlacements partial(in.items.size());
  partial[0] = NestPlacement{0, 126.5, 61.5, 0};
  partial[1] = NestPlacement{0, 126.5, 61.5, 1};
  std::vector<NestPlacements> handed;
  std::uint64_t trials = 0;
  const NestOutcome out = finish_partial_attempt(
      in, problem, partial, [&] { return trials++ >= 8; }, {},
      [&](const NestPlacements& p) { handed.push_back(p); });
  ASSERT_FALSE(handed.empty());
  const auto placed = [](const NestPlacements& p) {
    return static_cast<std::size_t>(std::count_if(p.begin(), p.end(), [](const auto& at) { return at.has_value(); }));
  };
  for (std::size_t k = 0; k < handed.size(); ++k) EXPECT_EQ(placed(handed[k]), 3 + k) << "one more copy each time";
  const NestOutcome fallback = finish_partial_attempt(in, problem, handed.back(), [] { return true; });
  EXPECT_TRUE(validate_layout(in, fallback.placements));
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    if (!handed.back()[i]) continue;
    SCOPED_TRACE(i);
    ASSERT_TRUE(out.placements[i].placed && fallback.placements[i].placed);
    EXPECT_EQ(fallback.placements[i].placed, out.placements[i].placed) << "where the placer put it";
  }
  EXPECT_EQ(sheets_used(fallback), 2u);
}

// The same seed and step budget give the same layout, however many CPUs
// the run may use.
TEST(RaceStrategies, TheSameSeedAndStepsGiveTheSameLayout) {
  base::Xoshiro256pp rng(31);
  NestInput in = race_job(rng, 40, 3s);
  in.max_sheets = 4;
  in.steps = 8 * 120;
  const std::atomic<bool> cancel{false};
  const NestOutcome first = race_strategies(in, {}, 6, cancel);
  expect_valid_or_rows(in, first);
  EXPECT_EQ(race_strategies(in, {}, 6, cancel).placements, first.placements);
  if (!with_cpus(1, [&] { EXPECT_EQ(race_strategies(in, {}, 6, cancel).placements, first.placements); }))
    GTEST_SKIP() << "no CPU to limit to";
}

// The optimizer works on past the search's deadline, beside the search's
// final pass, until the compaction of its layout has half the pass's budget
// left before the race's tail: on a clock that stands still, the time it is
// handed is exactly that.
TEST(RaceStrategies, TheOptimizerWorksIntoTheFinalPass) {
  base::Xoshiro256pp rng(11);
  const NestInput in = race_job(rng, 6, 3s);
  std::atomic<bool> cancel{false};
  // Where the CPUs hold two optimizer pools the race calls this from two threads.
  std::mutex m;
  std::optional<base::SteadyInstant> end;
  const RaceOptimizer double_ = [&](std::uint64_t, NestInput job, const std::atomic<bool>&, const PalliskListener&,
                                    const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
    {
      const std::lock_guard lock(m);
      end = base::steady_now() + job.seconds;
    }
    cancel.store(true);
    return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "done"});
  };
  base::testing::with_cpu_count(4, [&] {
    const FrozenClock frozen;
    const base::SteadyInstant before = base::steady_now();
    const NestOutcome out = race_strategies(in, {}, 5, cancel, double_);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, before + 3s - race_tail(in) - final_pass_budget(in) / 2);
    EXPECT_GT(*end, race_timing(in, before, 5, true).deadline);
    EXPECT_EQ(out.placements.size(), in.items.size());
  });
}

// An optimizer that reports nothing better for longer than the race's stall
// window (as in its compression, where the race's measure gains little) is
// not stopped while it runs its plan: the race stops it at its end, not
// before.
TEST(RaceStrategies, TheOptimizerFinishesItsPlan) {
  base::Xoshiro256pp rng(13);
  NestInput in = race_job(rng, 3, 3s);
  const std::atomic<bool> cancel{false};
  std::atomic<bool> stopped_early{false};  // by any of the race's optimizer runs
  const RaceOptimizer planned = [&](std::uint64_t, NestInput job, const std::atomic<bool>& stop,
                                    const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
    const base::SteadyInstant end = base::steady_now() + job.seconds;  // beyond the 1.5 s stall window
    wait_for_flag(stop);
    if (base::steady_now() < end) stopped_early = true;
    return nothing_placed(job);  // with a message: no candidate of its own
  };
  base::testing::with_cpu_count(4, [&] { expect_valid_or_rows(in, race_strategies(in, {}, 5, cancel, planned)); });
  EXPECT_FALSE(stopped_early.load());
}

// A gate that holds threads back until it opens, and counts those that
// have not ended.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int live = 0;
  void hold() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void release() {
    const std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  void wait_for_all_ended() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return live == 0; });
  }
};
Gate* held_gate = nullptr;
std::atomic<int> threads_to_hold{0};  // the next threads started that the gate holds

// Starts the thread; the first `threads_to_hold` wait at the gate before their work.
std::optional<std::jthread> holding_start(const std::function<void()>& body) {
  Gate* gate = held_gate;
  const bool hold = threads_to_hold.fetch_sub(1) > 0;
  {
    const std::lock_guard lock(gate->mutex);
    ++gate->live;
  }
  return std::jthread([body, gate, hold] {
    if (hold) gate->hold();
    body();
    const std::lock_guard lock(gate->mutex);
    --gate->live;
    gate->changed.notify_all();
  });
}

// The race answers by its deadline while one of its threads is held back
// and does not end (a starved search, an optimizer slow to see the stop):
// left behind, the thread ends once let go, on the race's state it keeps.
TEST(RaceStrategies, TheRaceAnswersWhileAStrategyThreadIsHeldBack) {
  base::Xoshiro256pp rng(41);
  const NestInput in = race_job(rng, 8, 3s);
  struct Case {
    const char* name;
    int held_threads;     // of those the race starts, the search's first
    bool optimizer_held;  // the optimizer double ignores the stop until let go
  };
  for (const Case& c : {Case{"the search thread held back", 1, false}, Case{"every thread held back", 99, false},
                        Case{"the optimizer ignores the stop", 0, true}}) {
    SCOPED_TRACE(c.name);
    Gate gate;
    held_gate = &gate;
    threads_to_hold = c.held_threads;
    // Shared with the double, which may outlive the race's call.
    const auto let_go = std::make_shared<std::atomic<bool>>(false);
    const RaceOptimizer stubborn = [let_go, held = c.optimizer_held](
                                       std::uint64_t, NestInput job, const std::atomic<bool>& stop,
                                       const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
      wait_for_flag(held ? *let_go : stop);
      return nothing_placed(job);
    };
    const std::atomic<bool> cancel{false};
    set_thread_starter(holding_start);
    NestOutcome out;
    base::testing::with_cpu_count(4, [&] { out = race_strategies(in, {}, 9, cancel, stubborn); });
    // Answered with the held thread still at the gate.
    {
      const std::lock_guard lock(gate.mutex);
      EXPECT_GT(gate.live, 0);
    }
    expect_valid_or_rows(in, out);
    if (c.held_threads == 0) EXPECT_FALSE(out.warning) << "the search's layout";
    let_go->store(true);
    gate.release();
    gate.wait_for_all_ended();
    set_thread_starter(nullptr);
  }
}

// While the search has no layout (its thread held back), the optimizer's
// layouts reach the progress callback.
TEST(RaceStrategies, TheOptimizersLayoutsAreReportedWhileTheSearchHasNone) {
  base::Xoshiro256pp rng(43);
  const NestInput in = race_job(rng, 8, 3s);
  Gate gate;
  held_gate = &gate;
  threads_to_hold = 1;  // the search's thread
  const RaceOptimizer reporting = [](std::uint64_t, NestInput job, const std::atomic<bool>& stop,
                                     const PalliskListener&, const ArrangeProgressCallback& progress) -> collision::Result<NestOutcome> {
    progress({5, job.items.size(), 0.25, 0.0});
    wait_for_flag(stop);
    return nothing_placed(job);
  };
  std::atomic<bool> cancel{false};
  std::mutex m;
  std::vector<ArrangeProgress> seen;
  const ArrangeProgressCallback heard = [&](const ArrangeProgress& p) {
    const std::lock_guard lock(m);
    seen.push_back(p);
    cancel.store(true);  // the report came: the race may end
  };
  set_thread_starter(holding_start);
  base::testing::with_cpu_count(4, [&] { (void)race_strategies(in, heard, 9, cancel, reporting); });
  gate.release();
  gate.wait_for_all_ended();
  set_thread_starter(nullptr);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().placed, 5u);
  EXPECT_EQ(seen.front().total, in.items.size());
  EXPECT_EQ(seen.front().utilization, 0.25);
}

// Where the CPUs hold two optimizer pools, the race runs the optimizer twice,
// the first run with the race's own seed and the second with another, and
// keeps the better layout; with fewer CPUs it runs once.
TEST(RaceStrategies, TwoOptimizerRunsWhereTheCpusHoldTwoPools) {
  base::Xoshiro256pp rng(37);
  const NestInput in = race_job(rng, 6, 3s);
  EXPECT_EQ(optimizer_run_seed(8, 0), 8u);
  EXPECT_NE(optimizer_run_seed(8, 1), 8u);
  struct Case {
    std::size_t cpus;
    std::size_t runs;
  };
  for (const Case& c : {Case{2, 1}, Case{6, 2}}) {
    SCOPED_TRACE(c.cpus);
    std::mutex m;
    std::vector<std::uint64_t> seeds;
    std::atomic<bool> cancel{false};
    // The race's own seed places nothing; the other seed lays the copies in
    // rows, which is the layout the race keeps over its search's unless the
    // search's is better.
    const RaceOptimizer recorder = [&](std::uint64_t s, NestInput job, const std::atomic<bool>&,
                                       const PalliskListener&, const ArrangeProgressCallback&) -> collision::Result<NestOutcome> {
      std::size_t seen = 0;
      {
        const std::lock_guard lock(m);
        seeds.push_back(s);
        seen = seeds.size();
      }
      if (seen == c.runs) cancel.store(true);
      NestOutcome out = s == 8 ? nothing_placed(job) : run_simple_rows(job, {});
      out.warning.reset();
      return out;
    };
    NestOutcome out;
    // The CPU count the race sees, whatever the machine has.
    base::testing::with_cpu_count(c.cpus, [&] { out = race_strategies(in, {}, 8, cancel, recorder); });
    std::sort(seeds.begin(), seeds.end());
    ASSERT_EQ(seeds.size(), c.runs);
    EXPECT_TRUE(std::count(seeds.begin(), seeds.end(), 8u) == 1);
    if (c.runs == 2) {
      EXPECT_NE(seeds[0], seeds[1]);
      // The rows of the other seed, not the empty layout of the race's own.
      for (const PlacedInstance& r : out.placements) EXPECT_TRUE(r.placed);
    }
    EXPECT_EQ(out.placements.size(), in.items.size());
    EXPECT_TRUE(validate_layout(in, out.placements));
  }
}
