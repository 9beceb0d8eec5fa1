/*
 * Turns a sheet input into an outcome or a score along one path: fix the timing, prepare the
 * problem, run search_driver on a fresh RaceShared, then read the result back from it. The quick
 * and search-only runners share single_search, which validates a layout before returning it, while
 * block_runner drives the search itself and returns just a score. The clock starts before the
 * preparation, so preparing and searching spend the same budget. When no layout can be kept, the
 * outcome still holds one record per item, unplaced.
 */
#include "nest/race/runners.hpp"

#include <algorithm>

#include "nest/problem/prepare.hpp"
#include "nest/search/search_driver.hpp"
#include "nest/place/validate.hpp"

namespace torvane::nest {

namespace {

using namespace std::chrono_literals;

std::vector<PlacedInstance> unplaced_records(const NestInput& input) {
  std::vector<PlacedInstance> out;
  for (const NestItem& item : input.items) out.push_back({item.id, std::nullopt});
  return out;
}

// Runs the search on this thread and returns its best layout when it
// validates, else every copy unplaced.
NestOutcome single_search(const NestInput& input, const NestProblem& problem, const RaceTiming& timing,
                          const std::atomic<bool>& cancel) {
  RaceShared shared(false);
  search_driver(problem, timing, cancel, shared);
  std::vector<PlacedInstance> records;
  if (const auto best = take_best(shared)) {
    records = build_output_placements(input.items, best->placements, problem);
    // Clearing the records is the signal for the fallbacks below, so a best layout that fails
    // validation also leads to the partial one.
    if (!validate_layout(input, records)) records.clear();
  }
  // A short run (a hole's fill) that ends inside its first sequence keeps
  // the copies that sequence placed, largest first, instead of none.
  if (records.empty())
    if (const auto partial = take_partial(shared)) {
      records = build_output_placements(input.items, *partial, problem);
      if (!validate_layout(input, records)) records.clear();
    }
  if (records.empty()) records = unplaced_records(input);
  NestOutcome out;
  // Measured before the move on the next line, which would leave no records to read.
  out.utilization = sheet_utilization(input, records);
  out.placements = std::move(records);
  out.stopped = cancel.load();
  return out;
}

// The preparation, stopped by the cancel flag or the run's deadline.
std::optional<NestProblem> prepare_until(const NestInput& input, const RaceTiming& timing,
                                         const std::atomic<bool>& cancel) {
  // A run by steps ignores the clock here, so a slow machine cannot cut its preparation short;
  // only the cancel flag can.
  return prepare_problem_until(
      input, [&] { return cancel.load() || (timing.steps == 0 && base::steady_now() >= timing.deadline); });
}

NestOutcome unplaced_outcome(const NestInput& input, const std::atomic<bool>& cancel) {
  NestOutcome out;
  out.placements = unplaced_records(input);
  out.utilization = sheet_utilization(input, out.placements);
  out.stopped = cancel.load();
  return out;
}

}  // namespace

RaceTiming quick_runner_timing(const NestInput& input, base::SteadyInstant now, std::uint64_t seed) {
  RaceTiming t;
  t.deadline = now + std::min<std::chrono::nanoseconds>(input.seconds, 250ms);
  t.search_stall = 60ms;
  t.race_stall = 60ms;
  t.threads = 1;
  t.seed = seed;
  t.steps = input.steps;
  // Taken from the capped deadline: an input of 2 s gives a span of 250 ms, one of 100 ms gives
  // 100 ms.
  t.step_span = t.deadline - now;
  return t;
}

NestOutcome quick_runner(NestInput input, std::vector<FixedObstacle> extra, std::uint64_t seed,
                         const std::atomic<bool>& cancel) {
  const RaceTiming timing = quick_runner_timing(input, base::steady_now(), seed);
  const auto make = [&]() -> std::optional<NestProblem> {
    std::optional<NestProblem> problem = prepare_until(input, timing, cancel);
    // The extra obstacles join the prepared problem and not input.fixed, so sheet_utilization does
    // not count them.
    if (problem) problem->obstacles.insert(problem->obstacles.end(), extra.begin(), extra.end());
    return problem;
  };
  // A hole's fills meet the same copies again, rung after rung and host
  // after host: the problem they prepared first serves them all.
  std::shared_ptr<const NestProblem> problem;
  if (input.shapes) {
    // The extra obstacles are passed along with the input because the problem that make builds
    // contains them.
    problem = input.shapes->quick_problem(input, extra, make);
  } else if (std::optional<NestProblem> made = make()) {
    problem = std::make_shared<const NestProblem>(std::move(*made));
  }
  // No problem means the preparation was stopped by the cancel flag or by the deadline.
  if (!problem) return unplaced_outcome(input, cancel);
  return single_search(input, *problem, timing, cancel);
}

RaceTiming search_only_timing(const NestInput& input, base::SteadyInstant now, std::uint64_t seed) {
  RaceTiming t;
  t.deadline = now + input.seconds;
  // Stall windows as long as the whole budget leave the deadline, the first complete layout or a
  // cancel to end the search.
  t.search_stall = input.seconds;
  t.race_stall = input.seconds;
  t.threads = 1;
  t.seed = seed;
  t.stop_at_first_complete = true;
  return t;
}

NestOutcome search_only_runner(const NestInput& input, const ArrangeProgressCallback&, std::uint64_t seed,
                               const std::atomic<bool>& cancel, std::optional<std::chrono::nanoseconds> budget) {
  const base::SteadyInstant now = base::steady_now();
  RaceTiming timing = search_only_timing(input, now, seed);
  // All three values change together; with a budget of 2 s and input seconds of 0.5 s, stall
  // windows left alone would still be 0.5 s.
  if (budget) {
    timing.deadline = now + *budget;
    timing.search_stall = *budget;
    timing.race_stall = *budget;
  }
  const std::optional<NestProblem> problem = prepare_until(input, timing, cancel);
  if (!problem) return unplaced_outcome(input, cancel);
  return single_search(input, *problem, timing, cancel);
}

std::optional<LayoutScore> block_runner(const NestInput& input, const std::unordered_set<base::Uuid>& excluded,
                                        std::span<const PartBlock> blocks, std::chrono::nanoseconds budget,
                                        std::uint64_t seed, const std::atomic<bool>& cancel) {
  const base::SteadyInstant deadline = base::steady_now() + budget;
  // Copies that belong to a block are collected first, because the block's own item stands in for
  // them and they would otherwise be laid out twice.
  std::unordered_set<base::Uuid> members;
  for (const PartBlock& b : blocks)
    for (const PlacedInstance& m : b.member_placements) members.insert(m.id);
  NestInput run = input;
  run.items.clear();
  for (const NestItem& item : input.items)
    if (!excluded.contains(item.id) && !members.contains(item.id)) run.items.push_back(item);
  // The block enters as a single item under its own id, with its outline as the points to cover;
  // the final true marks it as a block, which limits it to quarter turns.
  for (const PartBlock& b : blocks) run.items.push_back({b.part, b.outline, b.id, true});
  run.seconds = budget;
  // A run by steps gives each trial a twenty-fifth of them, not a time.
  run.steps = input.steps > 0 ? std::max<std::uint64_t>(input.steps / 25, 1) : 0;
  const NestProblem problem = prepare_problem(run);
  // This preparation takes no stop test, so cancel and deadline are checked once it returns,
  // before any worker starts.
  if (cancel.load() || (run.steps == 0 && base::steady_now() >= deadline)) return std::nullopt;
  RaceShared shared(false);
  RaceTiming timing;
  timing.deadline = deadline;
  timing.search_stall = budget;
  timing.race_stall = budget;
  timing.threads = 2;
  timing.seed = seed;
  // 500 input steps arrive here as 20, and 10 steps as 1: the plain division would give 0, which
  // means a run by time.
  timing.steps = run.steps;
  timing.step_span = budget;
  search_driver(problem, timing, cancel, shared);
  if (const auto best = take_best(shared)) return best->score;
  return std::nullopt;
}

double sheet_utilization(const NestInput& input, std::span<const PlacedInstance> records) {
  // Sheets are numbered from 0 and gaps count: copies on sheets 0 and 2 make three sheets.
  // Starting at 1 keeps the capacity meaningful when nothing is placed.
  std::uint64_t sheets = 1;
  for (const PlacedInstance& r : records)
    if (r.placed) sheets = std::max<std::uint64_t>(sheets, std::uint64_t{r.placed->sheet} + 1);
  double area = 0.0;
  for (std::size_t i = 0; i < records.size() && i < input.items.size(); ++i)
    if (records[i].placed && input.items[i].part) area += input.items[i].part->area_mm2;
  // A locked copy on a sheet past the last one used is left out, since that sheet is not in the
  // capacity either. Cut areas are not part area and never count.
  for (const FixedItem& f : input.fixed)
    if (f.kind == FixedKind::copy && f.part && f.sheet < sheets) area += f.part->area_mm2;
  const kernel::Rect& u = input.usable;
  const double capacity = static_cast<double>(sheets) * (u.max.x - u.min.x) * (u.max.y - u.min.y);
  // Written as a negation so that a NaN capacity also ends in 0.
  if (!(capacity > 0)) return 0.0;
  return std::clamp(area / capacity, 0.0, 1.0);
}

ArrangeProgressCallback progress_with_total(ArrangeProgressCallback inner, const std::uint64_t& overall_total) {
  // The total is held by reference: each report reads its current value, and the variable must
  // outlive the returned callback.
  return [inner = std::move(inner), &overall_total](const ArrangeProgress& p) {
    if (!inner) return;
    ArrangeProgress q = p;
    q.total = overall_total;
    inner(q);
  };
}

}  // namespace torvane::nest
