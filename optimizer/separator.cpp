/*
 * Moves overlapping items about until the layout's loss reaches zero or the attempts run out. In
 * each parallel step the workers start from the same saved state, and the one with the lowest
 * weighted loss supplies the next state; the weights are then adapted before the following step.
 * Progress is judged on the unweighted loss, in strikes that end after too many steps without
 * enough gain and fall back to the best state. problem_ and tracker_ describe the same layout and
 * must be replaced together.
 */
#include "optimizer/separator.hpp"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "base/parallel.hpp"
#include "collision/f32_text.hpp"
#include "collision/log.hpp"

namespace torvane::optimizer {

using collision::PlacedItemKey;
using collision::SPSolution;

namespace {

constexpr float kStrikeGain = 0.98f;
// Pins the exact float, so a changed literal that rounds to another value fails to compile instead
// of shifting the strike decisions.
static_assert(std::bit_cast<std::uint32_t>(kStrikeGain) == 0x3F7AE148u);

std::string plain(float x) { return collision::f32_plain(x); }

}  // namespace

namespace inner {

// From a minimum of 100, a loss of 97 is Improved and resets the stale count. A loss of 99 is
// Improved too and becomes the minimum, but leaves the count alone, so a run of tiny gains does
// not wipe out stale steps already counted.
StrikeBook::Step StrikeBook::record(float l_after) {
  if (l_after == 0.0f) {
    min_l = l_after;
    return Step::Solved;
  }
  if (l_after < min_l) {
    // The gain is measured against the old minimum, so this must run before min_l is overwritten.
    if (l_after < kStrikeGain * min_l) no_imprv = 0;
    min_l = l_after;
    return Step::Improved;
  }
  ++no_imprv;
  return Step::Stale;
}

// Compares the best loss with the one at the strike's start: from 100, a minimum of 98.5 adds a
// strike, while 97 sets the count back to 0. The limit therefore applies to strikes in a row
// without enough gain.
void StrikeBook::end_strike() {
  if (min_l >= kStrikeGain * l_init) {
    ++strikes;
  } else {
    strikes = 0;
  }
}

// NaN counts as infinity and ties go to the lowest index: {5, NaN, 3, 3} gives 2. The choice thus
// depends on worker order, not on which thread finished first. If all totals are NaN the result is
// 0, still a valid index for a non-empty list.
std::size_t choose_best_worker(std::span<const float> totals) {
  std::size_t best = 0;
  float best_v = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const float v = std::isnan(totals[i]) ? std::numeric_limits<float>::infinity() : totals[i];
    if (i == 0 || v < best_v) {
      best = i;
      best_v = v;
    }
  }
  return best;
}

// The shoelace form of the centroid. The counterclockwise square (0, 0), (2, 0), (2, 2), (0, 2)
// has area 4 and sums 0 + 16 + 8 + 0 = 24, so the result is 24 / 24 = 1.
float centroid_x(const collision::SimplePolygon& shape) {
  const auto& p = shape.points;
  float sum = 0.0f;
  for (std::size_t k = 0; k < p.size(); ++k) {
    const collision::Point a = p[k];
    // The modulus joins the last point to the first and so closes the ring.
    const collision::Point b = p[(k + 1) % p.size()];
    sum += (a.x * b.y - b.x * a.y) * (a.x + b.x);
  }
  return sum / (6.0f * shape.area);
}

}  // namespace inner

collision::Result<Separator> Separator::create(collision::SPProblem problem, base::Xoshiro256pp rng,
                                               SeparationSettings config) {
  return collision::guard_invariants([&] {
    Separator s(std::move(problem), rng, config);
    // The tracker is built from the problem after its move into s, and before the workers, which
    // are constructed from both.
    s.tracker_ = CollisionTracker::build(s.problem_.layout);
    s.rebuild_workers();
    return s;
  });
}

void Separator::rebuild_workers() {
  workers_.clear();
  // At least one worker is kept, since a step picks its next state from this list.
  const std::size_t n = std::max<std::uint64_t>(config_.worker_count, 1);
  workers_.reserve(n);
  // Each worker takes its own seed from rng_, in index order, so rebuilding also advances the
  // separator's generator.
  for (std::size_t i = 0; i < n; ++i) workers_.emplace_back(problem_, tracker_, rng_.next_u64(), config_.sampling);
}

collision::Result<RelocationCounts> Separator::parallel_step() {
  return collision::guard_invariants([&] { return parallel_step_inner(nullptr); });
}

RelocationCounts Separator::parallel_step_inner(const RunLimit* limit) {
  // One snapshot serves all workers, so none of them sees another's moves during the step.
  const std::shared_ptr<const SPSolution> saved = collision::save_problem_solution(problem_);
  const std::size_t n = workers_.size();
  std::vector<collision::Result<RelocationCounts>> results(n, RelocationCounts{});
  auto body = [&](std::size_t i) {
    // The guard sits inside the loop body so that a worker's broken invariant is kept as its own
    // result. Each index writes to its own worker and result slot, which is why no lock is needed.
    results[i] = collision::guard_invariants([&] {
      SeparatorWorker& w = workers_[i];
      w.load_state(*saved, tracker_);
      if (probe_) probe_(w, i);
      return w.relocate_colliding(limit);
    });
  };
  // A thread_width_ of 0 means one thread per worker. The arena is replaced when the width differs
  // and is otherwise reused.
  const std::size_t width = thread_width_ ? thread_width_ : n;
  if (pool_.width() != width) pool_ = base::ParallelArena(width);
  if (auto loop = pool_.parallel_for(0, n, body); !loop) collision::fatal(loop.error().message);

  RelocationCounts sum;
  std::vector<float> totals;
  totals.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Failures are raised after the loop has ended and before anything is adopted, so problem_ and
    // tracker_ still hold the state from before the step.
    if (!results[i]) throw collision::InvariantError(results[i].error().message);
    // The counts include the work of workers whose result is then dropped.
    sum.moves += results[i]->moves;
    sum.evaluations += results[i]->evaluations;
    totals.push_back(workers_[i].tracker().weighted_loss_sum());
  }
  if (collision::log_enabled(collision::LogLevel::Debug, kSeparatorLogTarget)) {
    std::string list;
    for (const float t : totals) list += (list.empty() ? "" : ", ") + plain(t);
    collision::log_write(collision::LogLevel::Debug, kSeparatorLogTarget, "[MOD] optimizers w_o's: [" + list + "]");
  }
  // The best worker's state is adopted without comparing it with the state before the step, so a
  // step may raise the loss; run_separation_inner keeps the best state aside for that reason.
  const SeparatorWorker& best = workers_[inner::choose_best_worker(totals)];
  const std::shared_ptr<const SPSolution> adopted = collision::save_problem_solution(best.problem());
  inner::ok_or_fatal(collision::restore_problem_solution(problem_, *adopted));
  tracker_ = best.tracker();
  return sum;
}

collision::Result<SeparationOutcome> Separator::run_separation(const RunLimit& limit, ProgressTicker& progress) {
  return collision::guard_invariants([&] { return run_separation_inner(limit, progress); });
}

SeparationOutcome Separator::run_separation_inner(const RunLimit& limit, ProgressTicker& progress) {
  const auto level = static_cast<collision::LogLevel>(config_.report_level);
  // Starting with the incoming state gives a valid outcome even when the loop below does not run
  // at all.
  SeparationOutcome best{collision::save_problem_solution(problem_), tracker_};
  inner::StrikeBook book;
  book.min_l = tracker_.loss_sum();
  progress.tick();
  COLLISION_LOG(level, kSeparatorLogTarget, "[SEP] separating at width: {:.3} and loss: {} ", problem_.strip.width,
                plain(book.min_l));

  std::uint64_t iterations = 0, moves = 0, evaluations = 0;
  const base::SteadyInstant start = base::steady_now();
  bool solved = false;
  while (!solved && book.strikes < config_.max_strikes && !limit.ran_out()) {
    book.begin_strike(tracker_.loss_sum());
    COLLISION_LOG(collision::LogLevel::Debug, kSeparatorLogTarget, "[SEP] [s:{},i:{}]     init_l: {}", book.strikes,
                  iterations, plain(book.l_init));
    while (book.no_imprv < config_.stale_iteration_limit) {
      const float l_before = tracker_.loss_sum();
      const float wl_before = tracker_.weighted_loss_sum();
      const RelocationCounts c = parallel_step_inner(&limit);
      limit.count_step();
      moves += c.moves;
      evaluations += c.evaluations;
      const float l_after = tracker_.loss_sum();
      const float wl_after = tracker_.weighted_loss_sum();
      COLLISION_LOG(collision::LogLevel::Debug, kSeparatorLogTarget,
                    "[SEP] [s:{},i:{}] ( ) l: {} -> {}, wl: {} -> {}, (min l: {})", book.strikes, iterations,
                    plain(l_before), plain(l_after), plain(wl_before), plain(wl_after), plain(book.min_l));
      const inner::StrikeBook::Step step = book.record(l_after);
      if (step == inner::StrikeBook::Step::Solved) {
        COLLISION_LOG(level, kSeparatorLogTarget, "[SEP] [s:{},i:{}] (S)  min_l: {}", book.strikes, iterations,
                      plain(l_after));
        // The solved state is saved and also stays in problem_, since the break skips the restore
        // at the end of the strike.
        best = SeparationOutcome{collision::save_problem_solution(problem_), tracker_};
        progress.tick();
        solved = true;
        break;
      }
      if (step == inner::StrikeBook::Step::Improved) {
        COLLISION_LOG(level, kSeparatorLogTarget, "[SEP] [s:{},i:{}] (*) min_l: {}", book.strikes, iterations,
                      plain(l_after));
        // Saved on small gains too, so that best stays the state to which book.min_l belongs.
        best = SeparationOutcome{collision::save_problem_solution(problem_), tracker_};
      }
      progress.tick();
      // A strike may take seconds: the limit ends it here too, and the
      // strike's end below puts the best state back.
      if (limit.ran_out()) break;
      // This runs after the best state was saved, so best.tracker holds the weights from before
      // this adaptation.
      tracker_.adapt_weights();
      ++iterations;
    }
    if (solved) break;
    book.end_strike();
    // The next strike starts from the best layout together with the weights saved with it. It also
    // means that problem_ matches the returned outcome when strikes or the limit end the loop.
    inner::ok_or_fatal(collision::restore_problem_solution(problem_, *best.solution));
    tracker_ = best.tracker;
  }
  // Added once at the end, so a run that throws leaves the total unchanged.
  evaluation_total_ += evaluations;
  if (collision::log_enabled(level, kSeparatorLogTarget)) {
    const double t = std::chrono::duration<double>(base::steady_now() - start).count();
    collision::log_write(
        level, kSeparatorLogTarget,
        fmt::format("[SEP] finished, evals/s: {} K, evals/move: {}, moves/s: {}, iter/s: {}, #workers: {}, total {:.3}s",
                    static_cast<std::uint64_t>(double(evaluations) / (1000.0 * t)),
                    plain(float(double(evaluations) / double(moves))), plain(float(double(moves) / t)),
                    plain(float(double(iterations) / t)), workers_.size(), t));
  }
  return best;
}

collision::Result<void> Separator::resize_strip(float width, std::optional<float> split) {
  return collision::guard_invariants([&]() -> collision::Result<void> {
    const float old = problem_.strip.width;
    // Without a split the old strip's middle is used. Shrinking from 100 to 90 moves an item with
    // its centroid at 70 to 60, while one at 30 stays where it is.
    const float at = split ? *split : old / 2.0f;
    // Keys and transformations are collected first because the move below removes and places
    // items, which must not happen while the layout is being iterated.
    std::vector<std::pair<PlacedItemKey, collision::DTransformation>> right;
    for (auto [key, placed] : problem_.layout.placed_items)
      if (at < inner::centroid_x(*placed.shape)) right.emplace_back(key, placed.d_transf);
    // A refused width is returned as an ordinary error before any item is shifted and before the
    // tracker and workers are rebuilt.
    if (auto r = collision::change_strip_width(problem_, width); !r) {
      COLLISION_LOG(collision::LogLevel::Error, kSeparatorLogTarget, "[SEP] unexpected resize failure at width {:.3}: {}",
                    width, r.error().message);
      return r;
    }
    for (const auto& [key, d] : right) {
      const collision::Transformation m = collision::value_or_fatal(collision::compose_d_transformation(d));
      // The shift is applied to the composed transformation and then decomposed again, since a
      // placement takes the decomposed form.
      const collision::Transformation moved =
          collision::value_or_fatal(collision::translate_transformation(m, width - old, 0.0f));
      const collision::DTransformation nd = collision::value_or_fatal(collision::decompose_transformation(moved));
      const collision::SPPlacement p = collision::value_or_fatal(collision::remove_item_from_problem(problem_, key));
      collision::value_or_fatal(collision::place_item_in_problem(problem_, collision::SPPlacement{p.item_idx, nd}));
    }
    // Items were taken out and placed again, so the tracker is built afresh from the new layout,
    // and the workers after it because they are constructed from both.
    tracker_ = CollisionTracker::build(problem_.layout);
    rebuild_workers();
    COLLISION_LOG(collision::LogLevel::Debug, kSeparatorLogTarget, "[SEP] changed strip width to {:.3}", width);
    return {};
  });
}

collision::Result<void> Separator::restore_state(const SPSolution& solution, const CollisionTracker* tracker) {
  return collision::guard_invariants([&] {
    inner::ok_or_fatal(collision::restore_problem_solution(problem_, solution));
    // Without a given tracker one is built from the layout, so the solution has to be restored
    // first. The workers need no update here: each step loads the current state into them.
    tracker_ = tracker ? *tracker : CollisionTracker::build(problem_.layout);
  });
}

// The item is placed under a new key, so callers must go on with the returned key instead of the
// one they passed in.
collision::Result<PlacedItemKey> Separator::relocate_item(PlacedItemKey key, const collision::DTransformation& t) {
  return collision::guard_invariants([&] {
    const inner::Relocation r = inner::relocate(problem_, tracker_, key, t);
    COLLISION_LOG(collision::LogLevel::Debug, kSeparatorLogTarget,
                  "[MV] moved item {} from from l: {}, wl: {} to l+1: {}, wl+1: {}", r.before.item_idx,
                  plain(r.loss_before), plain(r.weighted_before), plain(r.loss_after), plain(r.weighted_after));
    return r.new_key;
  });
}

}  // namespace torvane::optimizer
