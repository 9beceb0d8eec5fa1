// The search worker and driver with a fake clock and a placer double: seed
// shares, the initial genome, search-only mode, restarts, the sheet-reduction
// entry; the real placer resumed after moves; the worker threads; the seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "base/clock.hpp"
#include "base/random.hpp"
#include "nest/search/genome_ops.hpp"
#include "nest/search/moves.hpp"
#include "nest/problem/problem_cells.hpp"
#include "nest/search/search_driver.hpp"
#include "nest/search/threads.hpp"

namespace {

using namespace torvane;
using namespace torvane::nest;
using namespace std::chrono_literals;

std::atomic<std::int64_t> search_clock_ns{1'000'000'000};
base::SteadyInstant search_clock_now() { return base::SteadyInstant(std::chrono::nanoseconds(search_clock_ns.load())); }

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { base::set_steady_source(search_clock_now); }
  void TearDown() override {
    base::set_steady_source(nullptr);
    set_thread_starter(nullptr);
  }
};

NestPart search_box(double w, double h, std::vector<double> angles = {0, 90}) {
  const Ring r = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  return prepare_nest_part(r, angles, w * h);
}

NestProblem search_boxes(std::uint64_t copies, std::uint32_t sheet_limit = 1, Gather g = Gather::bottom_left) {
  std::vector<std::uint64_t> ip;
  for (std::uint64_t i = 0; i < copies; ++i) ip.push_back(i % 2);
  return new_nest_problem({{0, 0}, {300, 200}}, g, sheet_limit, {search_box(40, 20), search_box(30, 30)}, ip, {});
}

// Records every evaluation; scores it by `score` and lays every instance on
// sheet `sheet_of(instance)`; moves the fake clock on by `step` per call.
struct PlacerDouble {
  struct Call {
    SearchGenome genome;
    std::size_t earlier = 0;
    bool save = false;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  std::function<LayoutScore(const SearchGenome&)> score = [](const SearchGenome&) { return LayoutScore{0, 1, 5, 5, 5}; };
  std::function<std::uint32_t(std::uint64_t)> sheet_of = [](std::uint64_t) { return 0u; };
  std::function<void(std::size_t calls)> after;
  std::chrono::nanoseconds step = 1ms;

  SequencePlacer placer() {
    return [this](const NestProblem& problem, const SearchGenome& g, std::span<const SequenceCheckpoint> earlier,
                  std::uint64_t, bool save, std::uint64_t, const SequenceStopTest&) {
      SequenceResult r;
      for (std::uint64_t i = 0; i < problem.instance_part.size(); ++i) r.placements.push_back(NestPlacement{0, 0, 0, sheet_of(i)});
      r.score = score(g);
      r.checkpoints.resize(1);
      std::size_t n = 0;
      {
        std::lock_guard lock(mutex);
        calls.push_back({g, earlier.size(), save});
        n = calls.size();
      }
      search_clock_ns += step.count();
      if (after) after(n);
      return std::optional<SequenceResult>(std::move(r));
    };
  }
};

SearchGenome search_seed(const NestProblem& p, double width) {
  SearchGenome g;
  for (std::uint64_t i = 0; i < p.instance_part.size(); ++i) g.order.push_back({i, std::nullopt});
  g.strip_width = width;
  return g;
}

SearchPhases far_phases(base::SteadyInstant first_end, base::SteadyInstant mark_55) {
  const auto far = search_clock_now() + 1000h;
  return {first_end, far, mark_55, mark_55};
}

TEST_F(SearchTest, SeedSharesAndFreeSeedsBeforeMark35) {
  const NestProblem one = search_boxes(1);  // nothing to search after the seeds
  std::vector<SearchGenome> seeds, free_seeds;
  for (int k = 0; k < 10; ++k) seeds.push_back(search_seed(one, k));
  for (int k = 0; k < 4; ++k) free_seeds.push_back(search_seed(one, 100 + k));
  const std::atomic<bool> cancel{false};
  RaceTiming timing;
  timing.deadline = search_clock_now() + 1h;
  for (const bool late : {false, true})
    for (std::uint64_t i = 0; i < 3; ++i) {
      RaceShared shared(false);
      PlacerDouble d;
      const SequencePlacer placer = d.placer();
      SearchPhases ph = far_phases(search_clock_now(), search_clock_now());
      if (late) ph.mark_35 = search_clock_now();
      const SearchWorkerEnv env{i,      3,  timing, shared, one, seeds, free_seeds, genome_fingerprint(seeds[0], one),
                                cancel, ph, placer};
      search_worker(env);
      std::vector<double> got, want;
      for (const auto& c : d.calls) got.push_back(c.genome.strip_width);
      for (int k = 0; k < 10; ++k)
        if (k % 3 == static_cast<int>(i) && k != 0) want.push_back(k);
      if (!late)
        for (int k = 0; k < 4; ++k)
          if (k % 3 == static_cast<int>(i)) want.push_back(100 + k);
      EXPECT_EQ(got, want) << "worker " << i << (late ? " after mark_35" : "");
    }
}

TEST_F(SearchTest, DriverInitialGenomeAndSearchOnly) {
  const NestProblem p = search_boxes(12);
  const std::atomic<bool> cancel{false};
  RaceTiming timing;
  timing.deadline = search_clock_now() + 1s;
  timing.search_stall = 10s;
  timing.threads = 2;
  {
    RaceShared shared(false);
    PlacerDouble d;
    d.score = [&](const SearchGenome& g) {
      return LayoutScore{0, 1, static_cast<double>(genome_fingerprint(g, p) % 1000), 1, 1};
    };
    search_driver(p, timing, cancel, shared, d.placer());
    const std::uint64_t initial = genome_fingerprint(initial_search_genome(p), p);
    ASSERT_GT(d.calls.size(), 100u);
    EXPECT_EQ(genome_fingerprint(d.calls[0].genome, p), initial);
    EXPECT_EQ(std::count_if(d.calls.begin(), d.calls.end(),
                            [&](const auto& c) { return genome_fingerprint(c.genome, p) == initial; }),
              1);
    EXPECT_TRUE(take_best(shared));
  }
  // Search only: a complete initial layout stops the run before any worker.
  timing.stop_at_first_complete = true;
  timing.deadline = search_clock_now() + 1s;
  RaceShared shared(false);
  PlacerDouble d;
  search_driver(p, timing, cancel, shared, d.placer());
  EXPECT_EQ(d.calls.size(), 1u);
  EXPECT_TRUE(shared.stop.load());
}

TEST_F(SearchTest, RestartAfterTheStaleLimit) {
  // Five copies: the limit is 4 × 5 + 150 = 170. Every child scores like its
  // parent; the shared best is unusable, so only a restart evaluates a child
  // without its parent's checkpoints.
  const NestProblem p = search_boxes(5);
  const std::vector<SearchGenome> seeds = {search_seed(p, 150)};
  const std::atomic<bool> cancel{false};
  RaceTiming timing;
  timing.deadline = search_clock_now() + 1000h;
  RaceShared shared(false);
  try {
    shared.search_best.with([](auto&) { throw 1; });
  } catch (int) {
  }
  PlacerDouble d;
  d.after = [&](std::size_t n) {
    if (n >= 400) shared.stop.store(true);
  };
  const SequencePlacer placer = d.placer();
  const SearchWorkerEnv env{0, 1, timing, shared, p, seeds, {}, std::nullopt, cancel,
                            far_phases(search_clock_now() + 1000h, search_clock_now() + 1000h), placer};
  search_worker(env);
  ASSERT_GE(d.calls.size(), 400u);
  std::size_t first_fresh = 0;
  for (std::size_t k = 1; k < d.calls.size() && !first_fresh; ++k)
    if (d.calls[k].earlier == 0) first_fresh = k;
  EXPECT_EQ(first_fresh, 1u + 171u) << "the seed, then 4n + 151 children from checkpoints";
}

TEST_F(SearchTest, SheetReductionEntry) {
  struct Case {
    std::uint32_t limit;
    bool after_mark_55;
    std::uint64_t w, i;
    bool enters;
  };
  const Case cases[] = {{1, true, 1, 0, false}, {2, false, 1, 0, false}, {2, true, 1, 0, true},
                        {2, true, 2, 1, true},  {2, true, 3, 1, false},  {2, true, 3, 2, true}};
  for (const Case& c : cases) {
    const NestProblem p = search_boxes(6, c.limit);
    const std::vector<SearchGenome> seeds = {search_seed(p, 150)};
    const std::atomic<bool> cancel{false};
    RaceTiming timing;
    timing.deadline = search_clock_now() + 1000h;
    RaceShared shared(false);
    PlacerDouble d;
    d.score = [](const SearchGenome&) { return LayoutScore{0, 2, 5, 5, 5}; };
    d.sheet_of = [](std::uint64_t i) { return i < 3 ? 0u : 1u; };
    d.after = [&](std::size_t n) {
      if (n >= 60) shared.stop.store(true);
    };
    const SequencePlacer placer = d.placer();
    const auto mark_55 = c.after_mark_55 ? search_clock_now() : search_clock_now() + 1000h;
    const SearchWorkerEnv env{c.i, c.w, timing, shared, p, seeds, {}, std::nullopt, cancel,
                              far_phases(search_clock_now() + 1000h, mark_55), placer};
    search_worker(env);
    const bool saved = std::any_of(d.calls.begin(), d.calls.end(), [](const auto& k) { return k.save; });
    EXPECT_EQ(saved, c.enters) << c.limit << " " << c.after_mark_55 << " " << c.w << " " << c.i;
  }
}

TEST_F(SearchTest, ResumedEvaluationEqualsFullAfterMoves) {
  base::set_steady_source(nullptr);
  std::vector<double> every15;
  for (int k = 0; k < 24; ++k) every15.push_back(15.0 * k);
  std::vector<std::uint64_t> ip;
  for (std::uint64_t i = 0; i < 30; ++i) ip.push_back(i % 5);
  const NestProblem p = new_nest_problem(
      {{0, 0}, {250, 160}}, Gather::top_left, 2,
      {search_box(50, 25), search_box(35, 35), search_box(25, 15, every15), search_box(60, 12), search_box(20, 40, every15)}, ip,
      {});
  SearchGenome parent = search_seed(p, 140);
  auto parent_result = place_sequence_plain(p, parent, false, 0, nullptr);
  base::Xoshiro256pp rng(69);
  for (int k = 0; k < 40; ++k) {
    SearchGenome child = parent;
    const bool tail = k >= 25;
    const std::uint64_t first = tail ? tail_move(child, 12, p, rng) : whole_order_move(child, p, rng);
    const auto resumed = place_sequence(p, child, parent_result->checkpoints, first, tail, 12, nullptr);
    const auto full = place_sequence_plain(p, child, tail, 12, nullptr);
    ASSERT_TRUE(resumed && full);
    EXPECT_EQ(resumed->placements, full->placements) << k;
    EXPECT_EQ(resumed->score, full->score) << k;
    parent = child;
    parent_result = resumed;
  }
}

std::optional<std::jthread> start_only_first(const std::function<void()>& body) {
  static std::atomic<int> started{0};
  if (started.fetch_add(1) > 0) return std::nullopt;
  return std::jthread(body);
}

TEST_F(SearchTest, WorkerThreads) {
  RaceShared shared(false);
  const NestProblem p = search_boxes(2);
  std::atomic<int> ran{0};
  const auto body = [&](std::uint64_t i) {
    ran.fetch_add(1);
    NestPlacements at(2, NestPlacement{});
    offer_search(shared, at, LayoutScore{0, 1, static_cast<double>(10 + i), 1, 1}, search_seed(p, 100));
    if (i == 1) throw std::runtime_error("worker fault");
  };
  run_search_workers(4, body);
  EXPECT_EQ(ran.load(), 4);
  const auto best = take_best(shared);
  ASSERT_TRUE(best) << "the shared best survives a failing worker";
  EXPECT_EQ(best->score.gather_score, 10.0);

  ran = 0;
  run_search_workers(0, body);
  EXPECT_EQ(ran.load(), 1) << "a count of 0 runs one worker";

  // Threads after the first cannot start: the rest run on this thread.
  set_thread_starter(start_only_first);
  ran = 0;
  run_search_workers(5, body);
  EXPECT_EQ(ran.load(), 5);
}

TEST_F(SearchTest, SeedLists) {
  // Keys that order three parts five ways: area B C A, longer side A C B,
  // width A B C, height C B A, interleaved B A C.
  NestProblem p = new_nest_problem({{0, 0}, {300, 400}}, Gather::bottom_left, 1,
                                   {search_box(100, 10, {0}), search_box(40, 40, {0}), search_box(20, 60, {0})}, {0, 1, 2},
                                   {});
  const auto orders = base_orders(p);
  ASSERT_EQ(orders.size(), 5u);
  const SearchSeeds s = build_search_seeds(p);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(s.seeds[k].order, orders[k]) << k;
  EXPECT_EQ(orders[0][0].instance, 1u);
  EXPECT_EQ(orders[4][1].instance, 0u);
  EXPECT_TRUE(s.seeds[5].tie_break);
  EXPECT_EQ(s.seeds[5].order, orders[0]);
  EXPECT_TRUE(genome_equal(s.seeds[0], initial_search_genome(p), p)) << "the initial genome is the first seed";

  // Edge gathers: one width and no tie seeds.
  p.gather = Gather::bottom;
  for (const SearchGenome& g : build_search_seeds(p).seeds) {
    EXPECT_EQ(g.strip_width, 300);
    EXPECT_FALSE(g.tie_break);
  }

  // Turn seeds only below 81 instances while a part has a lattice.
  for (const std::uint64_t n : {80u, 81u}) {
    NestProblem q = search_boxes(n);
    Lattice l;
    l.motif = {{0, {0, 0}}};
    l.a = {40, 0};
    l.b = {0, 20};
    q.cells->lattice_table.store(std::make_shared<const LatticeTable>(LatticeTable{{l}, {}}));
    const SearchSeeds qs = build_search_seeds(q);
    const bool turned = std::any_of(qs.seeds.begin(), qs.seeds.end(), [](const SearchGenome& g) {
      return std::any_of(g.order.begin(), g.order.end(), [](const OrderEntry& e) { return e.turn.has_value(); });
    });
    EXPECT_EQ(turned, n < 81) << n;
    const bool on_lattice = std::any_of(qs.seeds.begin(), qs.seeds.end(),
                                        [](const SearchGenome& g) { return !g.pattern_genes.empty(); });
    EXPECT_TRUE(on_lattice) << "lattice seeds of the pattern part";
  }
}

}  // namespace

namespace {

// The clock of the test below: it moves on by 10 ms with every gene any
// worker places, so that the workers' pace is the same however busy the
// machine is.
std::atomic<std::int64_t> genes_placed{0};
base::SteadyInstant gene_epoch;
base::SteadyInstant gene_clock() { return gene_epoch + std::chrono::milliseconds(10 * genes_placed.load()); }
// Whether the placer's call on this thread is the worker's first sequence.
thread_local bool first_call = true;

// The first sequences of four workers take their genes in turn, a gene each
// a round, the highest worker first, until one stops. Each asker has then
// just moved ahead of every lower worker, so that a leader chosen afresh at
// every question would be each asker in its turn and none would stand back.
class GeneTurns {
 public:
  explicit GeneTurns(std::uint64_t workers) {
    for (std::uint64_t w = workers; w-- > 0;) order_.push_back(w);
  }
  void wait(std::uint64_t w) {
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return order_[at_] == w; });
  }
  // The worker whose turn it is hands it on; one that stopped takes no more.
  void pass(bool stopped) {
    {
      std::lock_guard lock(mutex_);
      if (stopped) order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(at_));
      else ++at_;
      if (at_ >= order_.size()) at_ = 0;
    }
    turn_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<std::uint64_t> order_;
  std::size_t at_ = 0;
};

// The first sequences of four workers are each too slow to end by the
// deadline when they go on side by side: from 40 % of the budget on, all
// but the one furthest on stand back (their stop test answers yes) and it
// alone goes on to the deadline, short of its end even so.
TEST(SearchFirstSequences, AllButTheLeaderStandBackWhenNoneWouldEnd) {
  const NestProblem p = search_boxes(200);
  const std::atomic<bool> cancel{false};
  // Worker i's first sequence is the i-th seed.
  const std::vector<SearchGenome> seeds = build_search_seeds(p).seeds;
  ASSERT_GE(seeds.size(), 4u);
  for (std::size_t a = 0; a < 4; ++a)
    for (std::size_t b = a + 1; b < 4; ++b) ASSERT_FALSE(genome_equal(seeds[a], seeds[b], p)) << a << " " << b;
  gene_epoch = std::chrono::steady_clock::now();
  genes_placed = 0;
  base::set_steady_source(gene_clock);
  RaceTiming timing;
  const auto t0 = base::steady_now();
  // 200 genes at 10 ms: 2 s for one worker alone, 8 s for four side by side.
  timing.deadline = t0 + 1500ms;
  timing.search_stall = 10s;
  timing.threads = 4;
  timing.phased = true;
  std::mutex mutex;
  std::vector<std::chrono::nanoseconds> stopped_after;
  GeneTurns turns(4);
  first_call = true;
  const SequencePlacer slow = [&](const NestProblem&, const SearchGenome& g, std::span<const SequenceCheckpoint>,
                                  std::uint64_t, bool, std::uint64_t,
                                  const SequenceStopTest& stop) -> std::optional<SequenceResult> {
    const bool first = std::exchange(first_call, false);
    const auto worker = static_cast<std::uint64_t>(
        std::find_if(seeds.begin(), seeds.begin() + 4, [&](const SearchGenome& s) { return genome_equal(s, g, p); }) -
        seeds.begin());
    for (std::size_t k = 0; k < g.order.size(); ++k) {
      if (first) turns.wait(worker);
      // The time is taken while the turn is still held: once handed on, the
      // others move the clock on before this thread may run again.
      const bool stopped = stop();
      if (stopped) {
        std::lock_guard lock(mutex);
        stopped_after.push_back(base::steady_now() - t0);
      } else {
        ++genes_placed;
      }
      if (first) turns.pass(stopped);
      if (stopped) return std::nullopt;
    }
    if (first) turns.pass(true);
    return std::nullopt;
  };
  RaceShared shared(false);
  search_driver(p, timing, cancel, shared, slow);
  base::set_steady_source(nullptr);
  ASSERT_GE(stopped_after.size(), 4u);
  std::sort(stopped_after.begin(), stopped_after.end());
  // The first four stops are the first sequences': three stand back at 40 %
  // of the budget (within a round of the four workers' genes), the leader
  // runs into the deadline.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_GE(stopped_after[k], 600ms) << k;
    EXPECT_LE(stopped_after[k], 600ms + 4 * 10ms) << k;
  }
  EXPECT_GE(stopped_after[3], 1500ms);
}

}  // namespace
