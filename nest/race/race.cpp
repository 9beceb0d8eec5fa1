#include "nest/race/race.hpp"

#include <algorithm>
#include <thread>

#include "nest/patterns/breadth.hpp"
#include "nest/place/greedy.hpp"
#include "nest/place/layout_score.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/patterns/rows.hpp"
#include "nest/race/runners.hpp"
#include "nest/search/search_driver.hpp"
#include "nest/place/sequence.hpp"
#include "nest/search/threads.hpp"
#include "nest/place/validate.hpp"
#include "base/parallel.hpp"
#include "base/random.hpp"

namespace torvane::nest {

namespace {

using namespace std::chrono_literals;

std::uint64_t placed_count(std::span<const PlacedInstance> records) {
  return static_cast<std::uint64_t>(std::count_if(records.begin(), records.end(), [](const auto& r) { return r.placed.has_value(); }));
}

double seconds_since(base::SteadyInstant start) {
  return std::chrono::duration<double>(base::steady_now() - start).count();
}

struct Candidate {
  std::vector<PlacedInstance> records;
  LayoutScore score;
};

// What the strategies leave: the search's best after its greedy pass, and
// the optimizer's outcome when it ended with one.
struct StrategyResults {
  std::optional<Candidate> search;
  std::optional<Candidate> optimized;
};

// Runs the strategies until the cancel flag, their end or the stop rule,
// then sets stop and joins them. The search runs to the timing's deadline
// and then, on its own thread, its greedy pass under `search_pass_stop`,
// while the optimizer goes on until `optimizer_end`; the optimizer's layout
// is handed to `compact` on the calling thread as soon as it returns, beside
// the search's pass, and the result is what `compact` makes of it.
StrategyResults run_strategy_threads(const NestInput& input, const NestProblem& problem, const RaceTiming& timing,
                                     base::SteadyInstant optimizer_end, const std::atomic<bool>& cancel,
                                     RaceShared& shared, const RaceOptimizer& optimizer, bool use_optimizer,
                                     const RunThreads& threads, std::uint64_t seed,
                                     const GreedyStopTest& search_pass_stop,
                                     const std::function<std::optional<Candidate>(const NestOutcome&)>& compact,
                                     const ArrangeProgressCallback& progress, base::SteadyInstant start,
                                     std::optional<double> bound) {
  StrategyResults results;
  std::atomic<bool> search_done{false};
  const std::function<void()> search_body = [&] {
    try {
      search_driver(problem, timing, cancel, shared);
    } catch (...) {
      // The race goes on with what the shared state holds.
    }
    // Its greedy pass follows on this thread, beside the optimizer's last
    // phase; a pass that fails leaves the attempt as the search left it.
    try {
      if (const auto best = take_best(shared)) {
        results.search = Candidate{build_output_placements(input.items, best->placements, problem), best->score};
        const NestSolution s =
            place_greedy(problem, {best->placements, best->score}, best->genome.strip_width, search_pass_stop);
        results.search = Candidate{build_output_placements(input.items, s.placements, problem), s.score};
      }
    } catch (...) {
    }
    search_done.store(true);
  };
  // Without CPUs of its own the search thread yields to the optimizer's
  // pool; run on the calling thread, it keeps that thread's class.
  std::optional<std::jthread> search = start_thread([&] {
    if (use_optimizer && threads.search_yields) (void)yield_cpus_to_other_threads();
    search_body();
  });
  if (!search) {
    shared.pallisk_running.store(false);
    search_body();
    use_optimizer = false;
  }
  // One slot per optimizer run, each written by its own thread only; the
  // optimizer counts as running until every run that started has returned.
  const std::size_t runs = use_optimizer ? std::max<std::uint64_t>(threads.optimizer_runs, 1) : 0;
  std::vector<std::optional<NestOutcome>> slots(runs);
  std::atomic<std::size_t> running{runs};
  const auto run_ended = [&] {
    if (running.fetch_sub(1) == 1) shared.pallisk_running.store(false);
  };
  std::vector<std::jthread> opts;
  for (std::size_t k = 0; k < runs; ++k) {
    const std::function<void()> optimizer_body = [&, k] {
      // Each optimizer run's pool takes its share of the CPUs, the search the rest.
      const base::ThreadWidthLimit width(threads.optimizer);
      try {
        const PalliskListener listener = [&](double unplaced, const std::optional<kernel::Rect>& box) {
          offer_pallisk(shared, problem, unplaced, box);
        };
        // The race stops the optimizer at its end, counted from before the
        // preparation: the optimizer gets what is left of it, not the whole
        // limit, so that it plans phases it can finish.
        NestInput own = input;
        const base::SteadyInstant now = base::steady_now();
        own.seconds = optimizer_end > now
                          ? std::chrono::duration_cast<std::chrono::nanoseconds>(optimizer_end - now)
                          : std::chrono::nanoseconds{0};
        auto result = optimizer(optimizer_run_seed(seed, k), std::move(own), shared.stop, listener);
        if (!result) return;  // a broken invariant: no result, still counted as running
        slots[k] = std::move(*result);
        run_ended();
      } catch (...) {
        // Ended without a result; still counted as running.
      }
    };
    if (std::optional<std::jthread> t = start_thread(optimizer_body)) {
      opts.push_back(std::move(*t));
    } else {
      run_ended();
    }
  }

  const base::SteadyInstant end = !opts.empty() ? optimizer_end : timing.deadline;
  base::SteadyInstant next_report = base::steady_now() + 100ms;
  while (true) {
    // A run measured in steps ends with its work, not by the clock.
    if (cancel.load() || (timing.steps == 0 && base::steady_now() >= end)) break;
    // The optimizer was handed the time that is left and plans its phases
    // for it (its compression comes last, when its layouts may gain little
    // by the race's measure): while it runs, it is not stalled.
    if (search_done.load() && !shared.pallisk_running.load()) break;
    // Progress every 100 ms; the ends are looked at every 10 ms, so that the
    // compaction starts soon after the optimizer returns.
    std::this_thread::sleep_for(10ms);
    const base::SteadyInstant now = base::steady_now();
    if (now < next_report) continue;
    next_report = now + 100ms;
    const auto best = take_best(shared);
    if (best && progress) {
      const std::vector<PlacedInstance> records = build_output_placements(input.items, best->placements, problem);
      progress({placed_count(records), input.items.size(), sheet_utilization(input, records), seconds_since(start)});
    }
    // A layout at the area bound cannot be beaten: the race ends with it.
    if (bound) {
      bool reached = best && reaches_area_bound(best->score, *bound);
      if (!reached)
        shared.pallisk_best.with([&](const std::optional<LayoutScore>& s) {
          reached = s && reaches_area_bound(*s, *bound);
        });
      if (reached) break;
    }
  }
  shared.stop.store(true);
  opts.clear();
  // The better of the runs' layouts is the one compacted.
  const NestOutcome* chosen = nullptr;
  LayoutScore chosen_score;
  for (const std::optional<NestOutcome>& slot : slots) {
    if (!slot || slot->warning) continue;
    const LayoutScore score = score_output_placements(problem, slot->placements);
    if (!chosen || score_better(score, chosen_score)) {
      chosen = &*slot;
      chosen_score = score;
    }
  }
  if (chosen) results.optimized = compact(*chosen);
  search.reset();  // the search's pass ends by its own stop test
  return results;
}

// The rows of last resort for the copies the kept records leave unplaced,
// on the sheets after the last one they use, with the rows warning when the
// rows placed something (and the run was not cancelled).
NestOutcome rows_after(const NestInput& input, std::vector<PlacedInstance> kept,
                       const ArrangeProgressCallback& progress, base::SteadyInstant start,
                       const std::atomic<bool>& cancel) {
  const std::uint64_t kept_count = placed_count(kept);
  NestOutcome rows;
  if (kept_count > 0) {
    std::uint32_t first = 0;
    for (const PlacedInstance& r : kept)
      if (r.placed) first = std::max(first, r.placed->sheet + 1);
    rows.placements = rows_on_sheets(input, std::move(kept), first);
    rows.utilization = sheet_utilization(input, rows.placements);
    if (progress)
      progress({placed_count(rows.placements), input.items.size(), rows.utilization, seconds_since(start)});
  } else {
    rows = run_simple_rows(input, progress);
  }
  rows.stopped = cancel.load();
  const bool rows_used = kept_count == 0 || placed_count(rows.placements) > kept_count;
  if (!rows.stopped && rows_used)
    rows.warning = "The nester couldn't arrange these parts. Torvane placed them in simple rows instead.";
  return rows;
}

}  // namespace

std::uint64_t optimizer_run_seed(std::uint64_t seed, std::size_t run) {
  if (run == 0) return seed;
  std::uint64_t state = seed ^ static_cast<std::uint64_t>(run);
  return base::splitmix64_next(state);
}

RaceOptimizer pallisk_race_optimizer() {
  return [](std::uint64_t seed, NestInput input, const std::atomic<bool>& stop, const PalliskListener& listener) {
    return nest_with_pallisk(seed, std::move(input), {}, stop, listener);
  };
}

bool race_uses_optimizer(const NestInput& input, const NestProblem& problem) {
  if (!input.fixed.empty() || input.items.size() < 2) return false;
  if (std::chrono::duration_cast<std::chrono::seconds>(input.seconds).count() < 3) return false;
  double area = 0.0;
  for (const std::uint64_t p : problem.instance_part) area += problem.parts.at(p).footprint_area;
  const kernel::Rect& u = input.usable;
  return area <= (u.max.x - u.min.x) * (u.max.y - u.min.y);
}

RaceTiming race_timing(const NestInput& input, base::SteadyInstant start, std::uint64_t seed, bool use_optimizer) {
  RaceTiming t;
  t.deadline = start + duration_left(input.seconds, final_pass_budget(input) + race_tail(input));
  t.search_stall = std::clamp<std::chrono::nanoseconds>(scale_duration(input.seconds, 0.25), 1s, 20s);
  t.race_stall = std::clamp<std::chrono::nanoseconds>(scale_duration(input.seconds, 0.35), 1500ms, 40s);
  // A run by steps keeps its eight workers on any machine (they run on the
  // threads there are), so that its layout does not follow the CPU count.
  t.threads = input.steps > 0 ? 8 : run_threads(sheet_run_cpus(), use_optimizer).search;
  t.seed = seed;
  t.phased = true;
  t.steps = input.steps;
  t.step_span = input.seconds;
  return t;
}

std::optional<double> area_bound_length(const NestInput& input, const NestProblem& problem) {
  if (problem.gather != Gather::left && problem.gather != Gather::bottom) return std::nullopt;
  if (problem.instance_part.empty()) return std::nullopt;
  const kernel::Rect& u = input.usable;
  const double across = problem.gather == Gather::left ? u.max.y - u.min.y : u.max.x - u.min.x;
  if (!(across > 0.0)) return std::nullopt;
  double area = 0.0;
  for (const std::uint64_t p : problem.instance_part) area += problem.parts.at(p).footprint_area;
  const double allowance = 2.0 * footprint_grow(0.0);
  return area / across + allowance * static_cast<double>(problem.instance_part.size() + 1);
}

bool reaches_area_bound(const LayoutScore& score, double bound) {
  return score.unplaced_area <= 1e-6 && score.sheets_used == 1 && score.gather_score <= bound;
}

std::chrono::nanoseconds final_pass_budget(const NestInput& input) {
  return std::min<std::chrono::nanoseconds>(scale_duration(input.seconds, 0.1), 1500ms);
}

std::chrono::nanoseconds race_tail(const NestInput& input) {
  return std::min<std::chrono::nanoseconds>(scale_duration(input.seconds, 0.04), 200ms);
}

NestOutcome race_strategies(NestInput input, const ArrangeProgressCallback& progress, std::uint64_t seed,
                            const std::atomic<bool>& cancel, const RaceOptimizer& optimizer) {
  const base::SteadyInstant start = base::steady_now();
  const bool by_steps = input.steps > 0;
  // Everything after the strategies (the final pass, the records, their
  // validation) fits in the budget too: the pass ends a little before it.
  const base::SteadyInstant pass_deadline = start + duration_left(input.seconds, race_tail(input));
  const auto out_of_time = [&] { return !by_steps && base::steady_now() >= pass_deadline; };
  // The preparation stops on the cancel flag and at the deadline like the
  // strategies do: what is left then is the rows.
  const std::optional<NestProblem> prepared =
      prepare_problem_until(input, [&] { return cancel.load() || out_of_time(); });
  if (!prepared) return rows_after(input, {}, progress, start, cancel);
  const NestProblem& problem = *prepared;
  // The optimizer works by the clock: a run by steps is the search's alone.
  const RunThreads threads = run_threads(sheet_run_cpus(), true);
  const bool use_optimizer = optimizer && !by_steps && threads.optimizer > 0 && race_uses_optimizer(input, problem);
  const RaceTiming timing = race_timing(input, start, seed, use_optimizer);
  // The search's pass runs beside the optimizer's last phase; the optimizer
  // stops when the compaction of its layout has half the pass's budget left.
  const base::SteadyInstant optimizer_end = pass_deadline - final_pass_budget(input) / 2;
  RaceShared shared(use_optimizer);
  // A run by steps does all its work, so that its layout stays the same.
  const std::optional<double> bound = by_steps ? std::nullopt : area_bound_length(input, problem);

  // By steps the pass ends after a thirty-second as many trials as the
  // search had genes: a fixed amount of work, like the search's.
  const std::uint64_t trial_limit = std::max<std::uint64_t>(input.steps / 32, 1);
  std::uint64_t search_trials = 0, compact_trials = 0;
  const GreedyStopTest search_pass_stop = [&] {
    return cancel.load() || out_of_time() || (by_steps && ++search_trials > trial_limit);
  };
  const GreedyStopTest compact_stop = [&] {
    return cancel.load() || out_of_time() || (by_steps && ++compact_trials > trial_limit);
  };
  const auto compact = [&](const NestOutcome& optimized) -> std::optional<Candidate> {
    if (optimized.warning) return std::nullopt;
    Candidate own{optimized.placements, score_output_placements(problem, optimized.placements)};
    if (const auto compacted =
            refine_output_placements(problem, optimized.placements, sheet_cross_extent(problem), compact_stop);
        compacted && score_better(compacted->score, own.score)) {
      std::vector<PlacedInstance> records = build_output_placements(input.items, compacted->placements, problem);
      if (validate_layout(input, records)) return Candidate{std::move(records), compacted->score};
    }
    return own;
  };
  StrategyResults results =
      run_strategy_threads(input, problem, timing, optimizer_end, cancel, shared, optimizer, use_optimizer, threads,
                           seed, search_pass_stop, compact, progress, start, bound);

  // The search candidate first; the optimizer's before it only when better.
  std::vector<Candidate> candidates;
  if (results.search) candidates.push_back(std::move(*results.search));
  if (results.optimized) {
    if (!candidates.empty() && score_better(results.optimized->score, candidates.front().score))
      candidates.insert(candidates.begin(), std::move(*results.optimized));
    else
      candidates.push_back(std::move(*results.optimized));
  }
  for (Candidate& c : candidates) {
    if (!validate_layout(input, c.records)) continue;
    NestOutcome out;
    out.utilization = sheet_utilization(input, c.records);
    if (progress) progress({placed_count(c.records), input.items.size(), out.utilization, seconds_since(start)});
    out.placements = std::move(c.records);
    out.stopped = cancel.load();
    return out;
  }
  // No layout: what a first sequence placed before the stop stays, when it
  // passes the same validation; the copies it had not reached go onto the
  // sheets it uses where the placer finds room, and only the others to the
  // rows, on further sheets.
  // Each missing copy tries each sheet once: work that ends by itself, so by
  // steps only the cancel flag stops it.
  const GreedyStopTest fill_stop = [&] { return cancel.load() || out_of_time(); };
  std::vector<PlacedInstance> kept;
  if (const auto partial = take_partial(shared)) {
    kept = build_output_placements(input.items, *partial, problem);
    if (!validate_layout(input, kept)) {
      kept.clear();
    } else {
      std::vector<PlacedInstance> filled =
          build_output_placements(input.items, place_missing_on_used_sheets(problem, *partial, fill_stop), problem);
      if (validate_layout(input, filled)) kept = std::move(filled);
    }
  }
  return rows_after(input, std::move(kept), progress, start, cancel);
}

}  // namespace torvane::nest
