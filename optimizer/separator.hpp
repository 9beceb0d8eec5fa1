// The separator: a guided local search that moves items of a fixed-width
// strip until none overlaps or it gives up. Workers move the colliding items
// in parallel from the same state, the best worker's result is adopted, and
// the weights of the remaining collisions grow after every step; runs are
// organised in strikes that must each cut the best loss by 2 %.
//
// Workers run on the separator's own pool of worker_count threads (a
// base::ParallelArena kept for its life, not set up per step), which runs
// the bodies on the calling thread when it cannot start threads. No worker reads another's state and
// the results are combined in worker order afterwards, so the layout is the
// same either way and no pool failure needs reporting.
//
// The best worker is the first with the smallest weighted total, where a NaN
// total counts as +inf: a worker reporting NaN is never kept over a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "base/random.hpp"
#include "collision/problem.hpp"
#include "optimizer/run_context.hpp"
#include "optimizer/tracker.hpp"
#include "optimizer/worker.hpp"

namespace torvane::optimizer {

struct SeparationOutcome {
  std::shared_ptr<const collision::SPSolution> solution;  // the lowest total loss met
  CollisionTracker tracker;                               // its tracker
};

class Separator {
 public:
  // Entry points: broken invariants come back as Invariant errors; an
  // engine's Input error (a refused width) as it is.
  static collision::Result<Separator> create(collision::SPProblem problem, base::Xoshiro256pp rng,
                                             SeparationSettings config);

  // Strikes until max_strikes strikes in a row fail to cut the best loss by
  // 2 %, the loss reaches 0, or the limit runs out. The limit is read before
  // every strike, after every parallel step and by the workers before every
  // item's search, so a strike never outlasts it by more than one search per
  // worker. Ends in the best state, which it returns.
  collision::Result<SeparationOutcome> run_separation(const RunLimit& limit, ProgressTicker& progress);
  collision::Result<RelocationCounts> parallel_step();
  // Items whose centroid lies right of the split (half the old width when
  // none) move with the right edge. A refused width changes nothing.
  collision::Result<void> resize_strip(float width, std::optional<float> split = std::nullopt);
  // A null tracker rebuilds the weights from 1.
  collision::Result<void> restore_state(const collision::SPSolution& solution, const CollisionTracker* tracker);
  collision::Result<collision::PlacedItemKey> relocate_item(collision::PlacedItemKey key,
                                                            const collision::DTransformation& t);

  const collision::SPProblem& problem() const { return problem_; }
  const CollisionTracker& tracker() const { return tracker_; }
  std::size_t worker_count() const { return workers_.size(); }
  const SeparatorWorker& worker(std::size_t i) const { return workers_[i]; }
  std::uint64_t evaluation_total() const { return evaluation_total_; }
  const SeparationSettings& config() const { return config_; }
  // The separator's generator, for the draws of the phase driving it.
  base::Xoshiro256pp& rng() { return rng_; }
  // The problem and the generator for the next phase; the separator itself,
  // with its workers' copies, is gone when this returns.
  static std::pair<collision::SPProblem, base::Xoshiro256pp> dismantle(Separator&& separator) {
    Separator gone = std::move(separator);
    return {std::move(gone.problem_), gone.rng_};
  }

  // Test seams: the threads a step may use (worker_count by default), and a
  // probe run in each worker's body after it loaded the state.
  void set_thread_width(std::size_t width) { thread_width_ = width; }
  using WorkerProbe = std::function<void(SeparatorWorker&, std::size_t)>;
  void set_worker_probe(WorkerProbe probe) { probe_ = std::move(probe); }

 private:
  Separator(collision::SPProblem problem, base::Xoshiro256pp rng, SeparationSettings config)
      : config_(config), problem_(std::move(problem)), rng_(rng) {}
  void rebuild_workers();
  SeparationOutcome run_separation_inner(const RunLimit& limit, ProgressTicker& progress);
  RelocationCounts parallel_step_inner(const RunLimit* limit);

  SeparationSettings config_;
  collision::SPProblem problem_;
  CollisionTracker tracker_;
  std::vector<SeparatorWorker> workers_;
  base::Xoshiro256pp rng_;
  std::uint64_t evaluation_total_ = 0;
  std::size_t thread_width_ = 0;
  WorkerProbe probe_;
  base::ParallelArena pool_{0};  // remade when the step's width changes
};

namespace inner {
// The strike bookkeeping of run_separation over the unweighted totals.
struct StrikeBook {
  enum class Step { Solved, Improved, Stale };
  float min_l = 0.0f;  // the best total so far
  float l_init = 0.0f;  // the total at the start of the strike
  std::uint64_t strikes = 0;
  std::uint64_t no_imprv = 0;  // steps since the last gain of more than 2 %

  void begin_strike(float l) {
    l_init = l;
    no_imprv = 0;
  }
  // A zero total solves; a smaller one is a new best (resetting no_imprv only
  // when more than 2 % smaller); anything else is stale.
  Step record(float l_after);
  // A strike that did not cut the best by 2 % counts; one that did resets.
  void end_strike();
};
// The index of the first smallest total, NaN counting as +inf.
std::size_t choose_best_worker(std::span<const float> weighted_totals);
// x of the polygon's area centroid.
float centroid_x(const collision::SimplePolygon& shape);
}  // namespace inner

}  // namespace torvane::optimizer
