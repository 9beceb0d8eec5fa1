// The one place through which the threads of a sheet run talk: the best
// search attempt and the best optimizer score, the two progress clocks, each
// under its own lock with a sticky damaged flag, and the stop, running and
// best-sheets atomics; plus the read-only timing block of the run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>

#include "base/clock.hpp"
#include "nest/search/genome.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

// A value under a lock. An exception that leaves a section run through
// `with` marks the value damaged for good; a damaged value is never handed to
// a section again.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs f(value) under the lock unless the value is damaged; false when it is.
  template <class F>
  bool with(F&& f) {
    std::lock_guard lock(mutex_);
    if (damaged_) return false;
    const DamageOnUnwind guard{damaged_};
    f(value_);
    return true;
  }

  bool damaged() {
    std::lock_guard lock(mutex_);
    return damaged_;
  }

 private:
  struct DamageOnUnwind {
    bool& damaged;
    int exceptions = std::uncaught_exceptions();
    ~DamageOnUnwind() {
      if (std::uncaught_exceptions() > exceptions) damaged = true;
    }
  };

  std::mutex mutex_;
  T value_{};
  bool damaged_ = false;
};

// A first sequence cut short: its placements and the placer's sheet caches
// they were committed to (empty when not kept).
struct PartialAttempt {
  NestPlacements placements;
  std::vector<PlacerCache> caches;
};

// Lock order: search_best is released before search_progress is taken;
// pallisk_best may be held while pallisk_progress is taken. No other
// operation takes two locks.
struct RaceShared {
  explicit RaceShared(bool pallisk_is_running);

  Guarded<std::optional<SheetAttempt>> search_best;
  // The placements of a first sequence the stop cut short, the one that got
  // furthest, with its placer's sheet caches when it left them: what the
  // race keeps when no attempt finished.
  Guarded<std::optional<PartialAttempt>> search_partial;
  Guarded<std::optional<LayoutScore>> pallisk_best;
  Guarded<ProgressMark> search_progress;
  Guarded<ProgressMark> pallisk_progress;
  std::atomic<bool> stop{false};  // the flag the optimizer polls
  std::atomic<bool> pallisk_running{false};
  // Set by the search when no attempt of its would be complete in time: it
  // ends, and the race finishes the partial attempt instead.
  std::atomic<bool> search_hopeless{false};
  std::atomic<std::uint32_t> best_sheets{0};
  std::once_flag progress_reset_once;
};

// The numbers that parameterise one run of the search and its workers.
struct RaceTiming {
  base::SteadyInstant deadline{};
  std::chrono::nanoseconds search_stall{0};
  std::chrono::nanoseconds race_stall{0};
  std::uint64_t threads = 1;  // 0 is treated as 1
  std::uint64_t seed = 0;
  bool stop_at_first_complete = false;
  bool phased = false;
  // The search ends as soon as its first sequences' pace says none will be
  // complete by the deadline (RaceShared search_hopeless), so that the
  // caller has the rest of the time to finish the partial attempt.
  bool finish_partial = false;
  // A run measured in work instead of time (0: by time): the workers place
  // this many genes between them, each on a clock that moves on by one tick
  // per gene so that the time rules above (deadline, phases, stall windows)
  // hold over `step_span` as they would over a budget of that length, and
  // the layout is the same however busy the machine is.
  std::uint64_t steps = 0;
  std::chrono::nanoseconds step_span{0};
};

// Keeps the attempt when it is strictly better than the held one (a tie keeps
// the older); only then are the placements and genome copied, and only then
// does the search's progress clock move, when the score counts as progress.
void offer_search(RaceShared& shared, const NestPlacements& placements, const LayoutScore& score,
                  const SearchGenome& genome);

// The optimizer's report: a one-sheet score from the unplaced area and the
// box of the layout (gather score and box area by the problem's gather mode,
// both 0 without a box).
void offer_pallisk(RaceShared& shared, const NestProblem& problem, double unplaced_area,
                   const std::optional<kernel::Rect>& layout_box);

// A copy of the best search attempt; none before the first or once damaged.
std::optional<SheetAttempt> take_best(RaceShared& shared);

// Keeps the placements of a sequence cut short (with its caches, when
// given) when they place more copies than the held ones.
void offer_partial(RaceShared& shared, const NestPlacements& placements, std::vector<PlacerCache> caches = {});

// A copy of the kept partial attempt with its caches; none when there is none.
std::optional<PartialAttempt> take_partial_attempt(RaceShared& shared);

// A copy of the kept partial placements; none when there are none.
std::optional<NestPlacements> take_partial(RaceShared& shared);

// The search's progress clock (none once damaged), for the workers' stall test.
std::optional<ProgressMark> search_progress_now(RaceShared& shared);

// True when the optimizer is not running, its clock is damaged, or it has
// not progressed for `window`.
bool pallisk_stalled(RaceShared& shared, std::chrono::nanoseconds window);

// Once per RaceShared: the search's stall clock starts now (its score stays).
void reset_search_progress(RaceShared& shared);

// The user's cancel flag, the run's stop flag, a search without hope of a
// complete attempt, or the deadline reached.
bool should_stop(const std::atomic<bool>& cancel, const RaceShared& shared, base::SteadyInstant deadline);

}  // namespace torvane::nest
