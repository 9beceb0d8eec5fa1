#include "nest/race/race.hpp"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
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

// Everything the race's strategy threads work on, owned jointly by them and
// the calling thread: at the deadline the race answers with what it has and
// leaves a thread that is held back (a starved one in the idle class) to
// end on its own, with this state kept alive for it.
struct RaceRun {
  RaceRun(NestInput in, NestProblem p, bool optimizer_running)
      : input(std::move(in)), problem(std::move(p)), shared(optimizer_running) {}

  const NestInput input;
  const NestProblem problem;
  RaceShared shared;
  // The user's cancel flag as the calling thread last saw it; the threads
  // read this one, which outlives the call.
  std::atomic<bool> cancel{false};
  RaceTiming timing;
  base::SteadyInstant pass_deadline;
  std::chrono::nanoseconds final_pass{0}, tail{0};  // final_pass_budget, race_tail
  bool by_steps = false;
  std::uint64_t trial_limit = 1;
  std::atomic<std::uint64_t> search_trials{0};
  // The optimizer's latest layout as a progress record, for the reports
  // while the search has none.
  Guarded<std::optional<ArrangeProgress>> optimizer_progress;

  // What the threads leave, under `mutex`; `ended` is notified as each ends.
  std::mutex mutex;
  std::condition_variable ended;
  bool search_done = false;
  std::optional<Candidate> search;
  // The partial attempt finished on its sheets, when no attempt was complete.
  std::optional<NestOutcome> finished;
  std::vector<std::optional<NestOutcome>> slots;
  std::size_t optimizers_left = 0;  // runs that count as running
  std::size_t optimizers_out = 0;   // optimizer threads that have not returned
};

// What the strategies leave: the search's best after its greedy pass, the
// partial attempt it finished when it had none, and the optimizer's
// outcome when it ended with one.
struct StrategyResults {
  std::optional<Candidate> search;
  std::optional<NestOutcome> finished;
  std::optional<Candidate> optimized;
};

// The search's stop for its greedy pass and the finish of a partial attempt.
bool search_pass_stopped(RaceRun& run) {
  return run.cancel.load() || (!run.by_steps && base::steady_now() >= run.pass_deadline) ||
         (run.by_steps && run.search_trials.fetch_add(1) + 1 > run.trial_limit);
}

// The search, then on the same thread its greedy pass over its best, or,
// without a complete attempt, the furthest partial one finished on its own
// sheets: its missing copies placed there, emptiest sheet first (a sheet
// opened for one that fits on none of them), in the time left.
void run_search_thread(RaceRun& run) {
  try {
    search_driver(run.problem, run.timing, run.cancel, run.shared);
  } catch (...) {
    // The race goes on with what the shared state holds.
  }
  const GreedyStopTest stop = [&] { return search_pass_stopped(run); };
  try {
    if (const auto best = take_best(run.shared)) {
      {
        Candidate c{build_output_placements(run.input.items, best->placements, run.problem), best->score};
        const std::lock_guard lock(run.mutex);
        run.search = std::move(c);
      }
      const NestSolution s = place_greedy(run.problem, {best->placements, best->score}, best->genome.strip_width, stop);
      Candidate c{build_output_placements(run.input.items, s.placements, run.problem), s.score};
      const std::lock_guard lock(run.mutex);
      run.search = std::move(c);
    } else if (auto partial = take_partial_attempt(run.shared)) {
      // Each missing copy tries each sheet once: work that ends by itself,
      // so by steps only the cancel flag stops it. By time the placing ends
      // a race tail before the pass deadline, which leaves the rows and the
      // check of the whole their time within the race's wait; and each copy
      // placed is kept in the shared state as it goes, so that a thread the
      // race leaves behind (a starved CPU) leaves the race what it placed,
      // not the attempt as the search cut it.
      const base::SteadyInstant place_end = run.pass_deadline - run.tail;
      const GreedyStopTest fill_stop = [&] {
        return run.cancel.load() || (!run.by_steps && base::steady_now() >= place_end);
      };
      const PlacementsSink keep = [&](const NestPlacements& p) { offer_partial(run.shared, p); };
      NestOutcome filled = finish_partial_attempt(run.input, run.problem, partial->placements, fill_stop,
                                                  std::move(partial->caches), keep);
      const std::lock_guard lock(run.mutex);
      run.finished = std::move(filled);
    }
  } catch (...) {
    // A pass that fails leaves the attempt as the search left it.
  }
  const std::lock_guard lock(run.mutex);
  run.search_done = true;
  run.ended.notify_all();
}

// Runs the strategies until the cancel flag, their end or the stop rule,
// then sets stop. The search runs to the timing's deadline and then, on its
// own thread, its greedy pass, while the optimizer goes on until
// `optimizer_end`; the optimizer's layout is handed to `compact` on the
// calling thread as soon as it returns, beside the search's pass. A thread
// that has not ended by the time its work had to (the optimizer's soon
// after its end, the search's pass soon after the pass deadline) is left
// behind: the race goes on with what the shared state holds.
StrategyResults run_strategy_threads(const std::shared_ptr<RaceRun>& run, base::SteadyInstant optimizer_end,
                                     const std::atomic<bool>& cancel, const RaceOptimizer& optimizer,
                                     bool use_optimizer, const RunThreads& threads, std::uint64_t seed,
                                     const std::function<std::optional<Candidate>(const NestOutcome&)>& compact,
                                     const ArrangeProgressCallback& progress, base::SteadyInstant start,
                                     std::optional<double> bound) {
  const NestInput& input = run->input;
  const NestProblem& problem = run->problem;
  RaceShared& shared = run->shared;
  StrategyResults results;
  run->cancel.store(cancel.load());
  // Without CPUs of its own the search thread yields to the optimizer's
  // pool; run on the calling thread, it keeps that thread's class.
  const bool yields = use_optimizer && threads.search_yields;
  std::optional<std::jthread> search = start_thread([run, yields] {
    if (yields) (void)yield_cpus_to_other_threads();
    run_search_thread(*run);
  });
  if (!search) {
    shared.pallisk_running.store(false);
    run_search_thread(*run);
    use_optimizer = false;
  }
  // One slot per optimizer run, each written by its own thread only; the
  // optimizer counts as running until every run that started has returned.
  const std::size_t runs = use_optimizer ? std::max<std::uint64_t>(threads.optimizer_runs, 1) : 0;
  run->slots.resize(runs);
  run->optimizers_left = runs;
  // A run that returned a result stops counting as running; one that failed
  // (an error value or an exception) still counts, as one never started does not.
  const auto count_out = [](RaceRun& r) {
    if (--r.optimizers_left == 0) r.shared.pallisk_running.store(false);
  };
  std::vector<std::jthread> opts;
  const std::uint64_t width = threads.optimizer;
  for (std::size_t k = 0; k < runs; ++k) {
    {
      const std::lock_guard lock(run->mutex);
      ++run->optimizers_out;
    }
    const std::function<void()> optimizer_body = [run, k, width, optimizer, optimizer_end, seed, count_out] {
      // Each optimizer run's pool takes its share of the CPUs, the search the rest.
      const base::ThreadWidthLimit limit(width);
      std::optional<NestOutcome> outcome;
      RaceRun& r = *run;
      try {
        const PalliskListener listener = [&r](double unplaced, const std::optional<kernel::Rect>& box) {
          offer_pallisk(r.shared, r.problem, unplaced, box);
        };
        const ArrangeProgressCallback heard = [&r](const ArrangeProgress& p) {
          r.optimizer_progress.with([&](std::optional<ArrangeProgress>& latest) {
            if (!latest || p.placed >= latest->placed) latest = p;
          });
        };
        // The race stops the optimizer at its end, counted from before the
        // preparation: the optimizer gets what is left of it, not the whole
        // limit, so that it plans phases it can finish.
        NestInput own = r.input;
        const base::SteadyInstant now = base::steady_now();
        own.seconds = optimizer_end > now
                          ? std::chrono::duration_cast<std::chrono::nanoseconds>(optimizer_end - now)
                          : std::chrono::nanoseconds{0};
        auto result = optimizer(optimizer_run_seed(seed, k), std::move(own), r.shared.stop, listener, heard);
        if (result) outcome = std::move(*result);
      } catch (...) {
      }
      const std::lock_guard lock(r.mutex);
      if (outcome) {
        r.slots[k] = std::move(outcome);
        count_out(r);
      }
      --r.optimizers_out;
      r.ended.notify_all();
    };
    if (std::optional<std::jthread> t = start_thread(optimizer_body)) {
      opts.push_back(std::move(*t));
    } else {
      const std::lock_guard lock(run->mutex);
      --run->optimizers_out;
      count_out(*run);
    }
  }

  const auto search_over = [&] {
    const std::lock_guard lock(run->mutex);
    return run->search_done;
  };
  const base::SteadyInstant end = !opts.empty() ? optimizer_end : run->timing.deadline;
  base::SteadyInstant next_report = base::steady_now() + 100ms;
  while (true) {
    run->cancel.store(cancel.load());
    // A run measured in steps ends with its work, not by the clock.
    if (cancel.load() || (run->timing.steps == 0 && base::steady_now() >= end)) break;
    // The optimizer was handed the time that is left and plans its phases
    // for it (its compression comes last, when its layouts may gain little
    // by the race's measure): while it runs, it is not stalled.
    if (search_over() && !shared.pallisk_running.load()) break;
    // A layout at the area bound cannot be beaten: the race ends with it.
    if (bound) {
      bool reached = false;
      shared.search_best.with([&](const std::optional<SheetAttempt>& b) {
        reached = b && reaches_area_bound(b->score, *bound);
      });
      if (!reached)
        shared.pallisk_best.with([&](const std::optional<LayoutScore>& s) {
          reached = s && reaches_area_bound(*s, *bound);
        });
      if (reached) break;
    }
    // Progress every 100 ms; the ends are looked at every 10 ms, so that the
    // compaction starts soon after the optimizer returns.
    std::this_thread::sleep_for(10ms);
    const base::SteadyInstant now = base::steady_now();
    if (now < next_report || !progress) continue;
    next_report = now + 100ms;
    {
      const auto best = take_best(shared);
      // The search's best, or while it has none the optimizer's latest:
      // whichever strategy has a layout reports it.
      if (best) {
        const std::vector<PlacedInstance> records = build_output_placements(input.items, best->placements, problem);
        progress({placed_count(records), input.items.size(), sheet_utilization(input, records), seconds_since(start)});
      } else {
        std::optional<ArrangeProgress> latest;
        run->optimizer_progress.with([&](const std::optional<ArrangeProgress>& p) { latest = p; });
        if (latest) progress({latest->placed, input.items.size(), latest->utilization, seconds_since(start)});
      }
    }
  }
  shared.stop.store(true);
  run->cancel.store(cancel.load());
  // The optimizer polls the stop flag; one that has not returned soon after
  // its end is left behind (by steps no optimizer runs).
  bool returned = false;
  {
    std::unique_lock lock(run->mutex);
    const base::SteadyInstant wait_end =
        std::max(base::steady_now(), optimizer_end) + std::max<std::chrono::nanoseconds>(run->final_pass / 4, 20ms);
    returned = run->ended.wait_for(lock, wait_end - base::steady_now(), [&] { return run->optimizers_out == 0; });
  }
  for (std::jthread& t : opts) {
    if (returned) {
      t.join();
    } else {
      t.detach();  // it keeps the state alive until it returns
    }
  }
  // The better of the runs' layouts is the one compacted.
  std::vector<std::optional<NestOutcome>> slots;
  {
    const std::lock_guard lock(run->mutex);
    slots = run->slots;
  }
  const NestOutcome* chosen = nullptr;
  LayoutScore chosen_score;
  for (const std::optional<NestOutcome>& slot : slots) {
    if (!slot || slot->warning || slot->placements.size() != input.items.size()) continue;
    const LayoutScore score = score_output_placements(problem, slot->placements);
    if (!chosen || score_better(score, chosen_score)) {
      chosen = &*slot;
      chosen_score = score;
    }
  }
  if (chosen) results.optimized = compact(*chosen);
  // The search's pass ends by its own stop test at the pass deadline; a
  // search thread that has not ended soon after (starved) is left behind,
  // and its best so far is the candidate.
  bool done = false;
  {
    std::unique_lock lock(run->mutex);
    if (run->by_steps) {
      run->ended.wait(lock, [&] { return run->search_done; });
    } else {
      const base::SteadyInstant wait_end = std::max(base::steady_now(), run->pass_deadline) + run->tail / 2;
      run->ended.wait_for(lock, wait_end - base::steady_now(), [&] { return run->search_done; });
    }
    done = run->search_done;
    if (done) {
      results.search = std::move(run->search);
      results.finished = std::move(run->finished);
    }
  }
  if (search) {
    if (done) search->join(); else search->detach();
  }
  if (!done) {
    if (const auto best = take_best(shared))
      results.search = Candidate{build_output_placements(input.items, best->placements, problem), best->score};
  }
  return results;
}

const char* const rows_warning = "The nester couldn't arrange these parts. Torvane placed them in simple rows instead.";

// The whole run in rows, when not even a partial attempt is there.
NestOutcome all_in_rows(const NestInput& input, const ArrangeProgressCallback& progress,
                        const std::atomic<bool>& cancel) {
  NestOutcome rows = run_simple_rows(input, progress);
  rows.stopped = cancel.load();
  if (!rows.stopped) rows.warning = rows_warning;
  return rows;
}

}  // namespace

NestOutcome finish_partial_attempt(const NestInput& input, const NestProblem& problem, const NestPlacements& partial,
                                   const GreedyStopTest& stop, std::vector<PlacerCache> caches,
                                   const PlacementsSink& placed) {
  // The kept copies with the rows laid on `first` and the sheets after it.
  const auto in_rows = [&](std::vector<PlacedInstance> kept, std::uint32_t first, bool leads_apart = false) {
    NestOutcome out;
    const std::uint64_t kept_count = placed_count(kept);
    out.placements = rows_on_sheets(input, std::move(kept), first, leads_apart);
    out.utilization = sheet_utilization(input, out.placements);
    if (placed_count(out.placements) > kept_count) out.warning = rows_warning;
    return out;
  };
  std::vector<PlacedInstance> filled = build_output_placements(
      input.items, place_missing_on_used_sheets(problem, partial, stop, true, std::move(caches), placed), problem);
  // Most often the whole validates at once: one check of the layout. Rows
  // as close as their outlines allow first; where that puts leads within
  // the spacing of a neighbour, rows that keep the leads apart too.
  for (const bool apart : {false, true}) {
    if (apart && !(input.lead_reach > 0.0)) break;
    if (NestOutcome around = in_rows(filled, 0, apart); validate_layout(input, around.placements)) return around;
  }
  // Else the copies that validate stay, and the rows go on the sheets after
  // them alone.
  std::vector<PlacedInstance> kept;
  if (validate_layout(input, filled)) {
    kept = std::move(filled);
  } else {
    kept = build_output_placements(input.items, partial, problem);
    if (!validate_layout(input, kept)) return in_rows({}, 0);
  }
  std::uint32_t after = 0;
  for (const PlacedInstance& r : kept)
    if (r.placed) after = std::max(after, r.placed->sheet + 1);
  return in_rows(std::move(kept), after);
}

std::uint64_t optimizer_run_seed(std::uint64_t seed, std::size_t run) {
  if (run == 0) return seed;
  std::uint64_t state = seed ^ static_cast<std::uint64_t>(run);
  return base::splitmix64_next(state);
}

RaceOptimizer pallisk_race_optimizer() {
  return [](std::uint64_t seed, NestInput input, const std::atomic<bool>& stop, const PalliskListener& listener,
            const ArrangeProgressCallback& progress) {
    return nest_with_pallisk(seed, std::move(input), progress, stop, listener);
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
  // By time the partial attempt is finished in the time its search leaves;
  // by steps the work is fixed, and the search does all of it.
  t.finish_partial = input.steps == 0;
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
  std::optional<NestProblem> prepared = prepare_problem_until(input, [&] { return cancel.load() || out_of_time(); });
  if (!prepared) return all_in_rows(input, progress, cancel);
  // The optimizer works by the clock: a run by steps is the search's alone.
  const RunThreads threads = run_threads(sheet_run_cpus(), true);
  const bool use_optimizer =
      optimizer && !by_steps && threads.optimizer > 0 && race_uses_optimizer(input, *prepared);
  const auto run = std::make_shared<RaceRun>(std::move(input), std::move(*prepared), use_optimizer);
  const NestInput& in = run->input;
  const NestProblem& problem = run->problem;
  run->timing = race_timing(in, start, seed, use_optimizer);
  run->pass_deadline = pass_deadline;
  run->final_pass = final_pass_budget(in);
  run->tail = race_tail(in);
  run->by_steps = by_steps;
  // By steps the pass ends after a thirty-second as many trials as the
  // search had genes: a fixed amount of work, like the search's.
  run->trial_limit = std::max<std::uint64_t>(in.steps / 32, 1);
  // The search's pass runs beside the optimizer's last phase; the optimizer
  // stops when the compaction of its layout has half the pass's budget left.
  const base::SteadyInstant optimizer_end = pass_deadline - final_pass_budget(in) / 2;
  // A run by steps does all its work, so that its layout stays the same.
  const std::optional<double> bound = by_steps ? std::nullopt : area_bound_length(in, problem);

  std::uint64_t compact_trials = 0;
  const GreedyStopTest compact_stop = [&] {
    return cancel.load() || out_of_time() || (by_steps && ++compact_trials > run->trial_limit);
  };
  const auto compact = [&](const NestOutcome& optimized) -> std::optional<Candidate> {
    if (optimized.warning) return std::nullopt;
    Candidate own{optimized.placements, score_output_placements(problem, optimized.placements)};
    if (const auto compacted =
            refine_output_placements(problem, optimized.placements, sheet_cross_extent(problem), compact_stop);
        compacted && score_better(compacted->score, own.score)) {
      std::vector<PlacedInstance> records = build_output_placements(in.items, compacted->placements, problem);
      if (validate_layout(in, records)) return Candidate{std::move(records), compacted->score};
    }
    return own;
  };
  StrategyResults results = run_strategy_threads(run, optimizer_end, cancel, optimizer, use_optimizer, threads, seed,
                                                 compact, progress, start, bound);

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
    if (!validate_layout(in, c.records)) continue;
    NestOutcome out;
    out.utilization = sheet_utilization(in, c.records);
    if (progress) progress({placed_count(c.records), in.items.size(), out.utilization, seconds_since(start)});
    out.placements = std::move(c.records);
    out.stopped = cancel.load();
    return out;
  }
  // No layout: the partial attempt the search's thread finished, or, when
  // that thread was left behind, the furthest one finished in rows alone.
  std::optional<NestOutcome> finished = std::move(results.finished);
  if (!finished || !validate_layout(in, finished->placements)) {
    finished.reset();
    if (const auto partial = take_partial(run->shared))
      finished = finish_partial_attempt(in, problem, *partial, [] { return true; });
  }
  if (!finished) return all_in_rows(in, progress, cancel);
  finished->stopped = cancel.load();
  if (finished->stopped) finished->warning.reset();
  if (progress)
    progress({placed_count(finished->placements), in.items.size(), finished->utilization, seconds_since(start)});
  return std::move(*finished);
}

}  // namespace torvane::nest
