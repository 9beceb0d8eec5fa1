// The per-sheet race: its windows and gating, generated jobs that end valid
// or in rows with the warning, cancels, optimizer doubles that fail, and a
// thread-start failure.
#include <gtest/gtest.h>

#include <algorithm>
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

// Waits up to `for_at_most` unless `stop` is set first; true when it was.
bool stopped_within(const std::atomic<bool>& stop, std::chrono::milliseconds for_at_most) {
  const auto end = std::chrono::steady_clock::now() + for_at_most;
  while (std::chrono::steady_clock::now() < end) {
    if (stop.load()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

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
  const RaceOptimizer throws = [](std::uint64_t, NestInput, const std::atomic<bool>&, const PalliskListener&)
      -> collision::Result<NestOutcome> { throw std::runtime_error("optimizer fault"); };
  const RaceOptimizer broken = [](std::uint64_t, NestInput, const std::atomic<bool>&,
                                  const PalliskListener&) -> collision::Result<NestOutcome> {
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
                                    const PalliskListener&) -> collision::Result<NestOutcome> {
    {
      const std::lock_guard lock(m);
      given = job.seconds;
    }
    cancel.store(true);
    return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "done"});
  };
  ticking_ns = 0;
  base::set_steady_source(ticking_now);
  const NestOutcome out = race_strategies(in, {}, 5, cancel, double_);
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

// An optimizer double that reports a whole layout of the given length at
// once, then keeps to a 2 s plan unless the race stops it: a length at the
// area bound ends the race (a proven optimum), one beyond it does not.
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
                                        const PalliskListener& listener) -> collision::Result<NestOutcome> {
      ++runs;
      listener(0.0, kernel::Rect{{0, 0}, {*bound + over, 200}});
      if (stopped_within(stop, 2s)) ++stopped_early;
      return nothing_placed(job);  // with a message: the search's layout is the answer
    };
    expect_valid_or_rows(in, race_strategies(in, {}, 5, cancel, at_length));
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
                                    const PalliskListener&) -> collision::Result<NestOutcome> {
      cancel.store(true);
      return nothing_placed(job);
    };
    thread_policies.clear();
    set_thread_starter(policy_recording_start);
    const bool limited = with_cpus(c.cpus, [&] { (void)race_strategies(in, {}, 3, cancel, quick); });
    set_thread_starter(nullptr);
    // Two CPUs are the least a race with the optimizer has; where four are
    // not there, the split's table above still covers the case without a yield.
    if (!limited && c.idle == 0) continue;
    if (!limited) GTEST_SKIP() << "fewer than " << c.cpus << " CPUs";
    ASSERT_GE(thread_policies.size(), 2u) << c.cpus;
    EXPECT_EQ(std::count(thread_policies.begin(), thread_policies.end(), SCHED_IDLE), c.idle) << c.cpus;
  }
}

// A budget that ends inside every first sequence (a step budget: the same
// cut every run) on a job of two plates that take a sheet each and squares
// that fit beside them: the squares go onto the plates' sheets, and only
// those that find no room there go to rows on a further sheet.
TEST(RaceStrategies, APartialAttemptIsFinishedOnItsOwnSheets) {
  const auto plate = race_part({{0, 0}, {250, 0}, {250, 120}, {0, 120}}, 1);
  const auto square = race_part({{0, 0}, {30, 0}, {30, 30}, {0, 30}}, 2);
  struct Case {
    unsigned squares;
    bool rows;
  };
  for (const Case& c : {Case{20, false}, Case{60, true}}) {
    NestInput in;
    in.usable = {{0, 0}, {300, 200}};
    in.spacing = 2;
    in.max_sheets = 6;
    in.turns = Turns::as_drawn;
    in.seconds = 2s;
    in.items.push_back({plate, {}, base::uuid_from_value(1), false});
    in.items.push_back({plate, {}, base::uuid_from_value(2), false});
    for (unsigned i = 0; i < c.squares; ++i) in.items.push_back({square, {}, base::uuid_from_value(10 + i), false});
    in.steps = 8 * 2;  // two genes for each of the eight workers: the plates
    const std::atomic<bool> cancel{false};
    const NestOutcome out = race_strategies(in, {}, 3, cancel, {});
    ASSERT_EQ(out.placements.size(), in.items.size()) << c.squares;
    EXPECT_TRUE(validate_layout(in, out.placements)) << c.squares;
    std::size_t beside = 0;
    for (std::size_t k = 0; k < out.placements.size(); ++k) {
      ASSERT_TRUE(out.placements[k].placed) << c.squares << " " << k;
      if (k < 2) {
        EXPECT_LT(out.placements[k].placed->sheet, 2u) << "a plate per sheet";
      } else if (out.placements[k].placed->sheet < 2) {
        ++beside;
      }
    }
    // Beside a 250 x 120 plate on 300 x 200 there is room for at least 2 x 5
    // squares in the strip above it and 1 x 6 to its right.
    EXPECT_GE(beside, std::min<std::size_t>(c.squares, 2 * 10)) << c.squares;
    EXPECT_EQ(sheets_used(out) > 2, c.rows) << c.squares;
    EXPECT_EQ(out.warning.has_value(), c.rows) << c.squares;
  }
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
// left before the race's tail.
TEST(RaceStrategies, TheOptimizerWorksIntoTheFinalPass) {
  if (sheet_run_cpus() < 2) GTEST_SKIP() << "no optimizer on one CPU";
  base::Xoshiro256pp rng(11);
  const NestInput in = race_job(rng, 6, 3s);
  std::atomic<bool> cancel{false};
  // Where the CPUs hold two optimizer pools the race calls this from two threads.
  std::mutex m;
  std::optional<base::SteadyInstant> end;
  const RaceOptimizer double_ = [&](std::uint64_t, NestInput job, const std::atomic<bool>&,
                                    const PalliskListener&) -> collision::Result<NestOutcome> {
    {
      const std::lock_guard lock(m);
      end = base::steady_now() + job.seconds;
    }
    cancel.store(true);
    return torvane::unexpected(collision::CollisionError{collision::CollisionErrorKind::Invariant, "done"});
  };
  const base::SteadyInstant before = base::steady_now();
  const NestOutcome out = race_strategies(in, {}, 5, cancel, double_);
  ASSERT_TRUE(end);
  const base::SteadyInstant expected = before + 3s - race_tail(in) - final_pass_budget(in) / 2;
  EXPECT_GE(*end, expected);
  EXPECT_LE(*end, expected + 100ms);
  EXPECT_GT(*end, race_timing(in, before, 5, true).deadline);
  EXPECT_EQ(out.placements.size(), in.items.size());
}

// An optimizer that reports nothing better for longer than the race's stall
// window (as in its compression, where the race's measure gains little) is
// not stopped while it runs its plan: the race waits for it to return.
TEST(RaceStrategies, TheOptimizerFinishesItsPlan) {
  base::Xoshiro256pp rng(13);
  NestInput in = race_job(rng, 3, 3s);
  const std::atomic<bool> cancel{false};
  std::atomic<bool> stopped_early{false};  // by any of the race's optimizer runs
  const RaceOptimizer planned = [&](std::uint64_t, NestInput job, const std::atomic<bool>& stop,
                                    const PalliskListener&) -> collision::Result<NestOutcome> {
    if (stopped_within(stop, 2s)) stopped_early = true;  // beyond the 1.5 s stall window
    return nothing_placed(job);  // with a message: no candidate of its own
  };
  expect_valid_or_rows(in, race_strategies(in, {}, 5, cancel, planned));
  EXPECT_FALSE(stopped_early.load());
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
                                       const PalliskListener&) -> collision::Result<NestOutcome> {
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
    // Two CPUs are the least a race with the optimizer has; where six are
    // not there, the split's table above still covers two runs.
    if (!with_cpus(c.cpus, [&] { out = race_strategies(in, {}, 8, cancel, recorder); })) {
      if (c.runs == 2) continue;
      GTEST_SKIP() << "fewer than " << c.cpus << " CPUs";
    }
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
