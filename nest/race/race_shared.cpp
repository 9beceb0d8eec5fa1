/*
 * Keeps the best results of two racing strategies and tells when each last made progress. An offer
 * replaces the held result only when it beats it, and a separate progress mark moves only when the
 * gain also counts as progress. The take functions copy results out and leave the state as it was,
 * so they can be called repeatedly.
 */
#include "nest/race/race_shared.hpp"

#include <algorithm>

namespace torvane::nest {

// Both marks start without a score at the current instant, so a stall window runs from
// construction until the first progress.
RaceShared::RaceShared(bool pallisk_is_running)
    : search_progress(ProgressMark{std::nullopt, base::steady_now()}),
      pallisk_progress(ProgressMark{std::nullopt, base::steady_now()}),
      pallisk_running(pallisk_is_running) {}

void offer_search(RaceShared& shared, const NestPlacements& placements, const LayoutScore& score,
                  const SearchGenome& genome) {
  bool accepted = false;
  shared.search_best.with([&](std::optional<SheetAttempt>& best) {
    if (best && !score_better(score, best->score)) return;
    best = SheetAttempt{placements, score, genome};
    shared.best_sheets.store(score.sheets_used, std::memory_order_relaxed);
    accepted = true;
  });
  if (!accepted) return;
  shared.search_progress.with([&](ProgressMark& mark) {
    // A new best may fall short of progress; the mark then keeps its older score and time, and
    // later layouts are measured against that older score.
    if (!counts_as_progress(score, mark)) return;
    mark.score = score;
    mark.last_improved = base::steady_now();
  });
}

void offer_pallisk(RaceShared& shared, const NestProblem& problem, double unplaced_area,
                   const std::optional<kernel::Rect>& layout_box) {
  const GatherMeasure m = gather_measure(problem.gather, problem.sheet_box, layout_box);
  // The sheet count is fixed at 1, and only the score is kept here, not the layout.
  const LayoutScore candidate{unplaced_area, 1, m.gather_score, m.box_area, 0.0};
  shared.pallisk_best.with([&](std::optional<LayoutScore>& best) {
    if (best && !score_better(candidate, *best)) return;
    best = candidate;
    shared.pallisk_progress.with([&](ProgressMark& mark) {
      if (!counts_as_progress(candidate, mark)) return;
      mark.score = candidate;
      mark.last_improved = base::steady_now();
    });
  });
}

std::optional<SheetAttempt> take_best(RaceShared& shared) {
  std::optional<SheetAttempt> out;
  shared.search_best.with([&](const std::optional<SheetAttempt>& best) { out = best; });
  return out;
}

namespace {

std::size_t placed_entries(const NestPlacements& placements) {
  return static_cast<std::size_t>(
      std::count_if(placements.begin(), placements.end(), [](const auto& p) { return p.has_value(); }));
}

}  // namespace

// More placed entries win and a tie keeps the held attempt: with 7 held, another 7 is dropped and
// 8 replaces it. Placements and caches are replaced together so that they stay matched.
void offer_partial(RaceShared& shared, const NestPlacements& placements, std::vector<PlacerCache> caches) {
  const std::size_t n = placed_entries(placements);
  if (n == 0) return;
  shared.search_partial.with([&](std::optional<PartialAttempt>& held) {
    if (!held || placed_entries(held->placements) < n) held = PartialAttempt{placements, std::move(caches)};
  });
}

std::optional<NestPlacements> take_partial(RaceShared& shared) {
  std::optional<NestPlacements> out;
  shared.search_partial.with([&](const std::optional<PartialAttempt>& held) {
    if (held) out = held->placements;
  });
  return out;
}

std::optional<PartialAttempt> take_partial_attempt(RaceShared& shared) {
  std::optional<PartialAttempt> out;
  shared.search_partial.with([&](const std::optional<PartialAttempt>& held) { out = held; });
  return out;
}

std::optional<ProgressMark> search_progress_now(RaceShared& shared) {
  std::optional<ProgressMark> out;
  shared.search_progress.with([&](const ProgressMark& mark) { out = mark; });
  return out;
}

bool pallisk_stalled(RaceShared& shared, std::chrono::nanoseconds window) {
  // A strategy that is not running counts as stalled, whatever its mark says.
  if (!shared.pallisk_running.load(std::memory_order_relaxed)) return true;
  bool stalled = true;
  shared.pallisk_progress.with(
      [&](const ProgressMark& mark) { stalled = base::steady_now() - mark.last_improved >= window; });
  return stalled;
}

void reset_search_progress(RaceShared& shared) {
  // Only the first call restarts the clock, and the mark's score stays; repeated calls cannot
  // postpone a stall.
  std::call_once(shared.progress_reset_once, [&] {
    shared.search_progress.with([](ProgressMark& mark) { mark.last_improved = base::steady_now(); });
  });
}

bool should_stop(const std::atomic<bool>& cancel, const RaceShared& shared, base::SteadyInstant deadline) {
  return cancel.load(std::memory_order_relaxed) || shared.stop.load(std::memory_order_relaxed) ||
         shared.search_hopeless.load(std::memory_order_relaxed) || base::steady_now() >= deadline;
}

}  // namespace torvane::nest
