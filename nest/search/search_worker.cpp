/*
 * Searches for good layouts in one worker: it scores its share of the seed genomes, then keeps one
 * current genome and replaces it by randomly changed children that score no worse. The ordinary
 * passes and the sheet-reduction loop share one evaluation step, which offers each finished layout
 * to the race, and one judging step. The current genome is moved out while a child is judged and
 * has to be put back before the next pass. A child's evaluation without a result ends the worker.
 */
#include "nest/search/search_worker.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/random.hpp"
#include "nest/search/genome_ops.hpp"
#include "nest/search/moves.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

namespace {

// A genome with its score and the checkpoints of the evaluation that gave
// it (none for a genome taken from a seed list or the shared best).
struct Scored {
  SearchGenome genome;
  LayoutScore score;
  std::optional<std::vector<SequenceCheckpoint>> checkpoints;
};

class Worker {
 public:
  // The restart limit grows with the job: 20 instances give 4 × 20 + 150 = 230. It is computed
  // through problem_, which must therefore stay declared before it.
  explicit Worker(const SearchWorkerEnv& env)
      : env_(env),
        problem_(env.problem),
        rng_(env.timing.seed + env.index * 0x9E3779B9ull),
        restart_after_(4 * problem_.instance_part.size() + 150) {
    seen_.reserve(256);
    // The driver has already scored this genome, so an equal seed is skipped instead of being
    // placed twice.
    if (env.initial_fingerprint) seen_.insert(*env.initial_fingerprint);
  }

  void run() {
    evaluate_seeds(env_.seeds, false);
    if (!env_.free_seeds.empty() && base::steady_now() < env_.phases.mark_35) evaluate_seeds(env_.free_seeds, true);
    if (nothing_to_search()) return;
    reset_search_progress(env_.shared);
    stale_ = 0;
    while (go_on(true)) {
      if (try_sheet_reduction_entry()) {
        if (!reduction_loop()) return;
        continue;
      }
      if (!normal_step()) return;
    }
  }

 private:
  bool stopped() const { return should_stop(env_.cancel, env_.shared, env_.timing.deadline); }

  // The result is offered to the race before the caller judges it, so a layout this worker then
  // rejects still counts there. The span points into the parent's checkpoints, so the parent must
  // stay alive and unmoved until the placer returns.
  std::optional<SequenceResult> evaluate(const SearchGenome& g, const Scored* parent, std::uint64_t first,
                                         bool save, std::uint64_t prefix) {
    std::span<const SequenceCheckpoint> earlier;
    if (parent && parent->checkpoints) earlier = *parent->checkpoints;
    auto r = env_.placer(problem_, g, earlier, first, save, prefix, [this] { return stopped(); });
    if (r) offer_search(env_.shared, r->placements, r->score, g);
    return r;
  }

  void note_complete(const SequenceResult& r) {
    if (env_.timing.stop_at_first_complete && r.score.unplaced_area <= 0) env_.shared.stop.store(true);
  }

  void evaluate_seeds(std::span<const SearchGenome> list, bool before_mark_35) {
    // Striding by count splits the list without any locking: worker 1 of 3 takes seeds 1, 4, 7 and
    // so on.
    for (std::uint64_t k = env_.index; k < list.size(); k += env_.count) {
      if (stopped() || (before_mark_35 && base::steady_now() >= env_.phases.mark_35)) return;
      const SearchGenome& g = list[k];
      if (!seen_.insert(genome_fingerprint(g, problem_)).second) continue;
      auto r = evaluate(g, nullptr, 0, false, 0);
      if (!r) return;
      note_complete(*r);
      if (!current_ || score_better(r->score, current_->score))
        current_ = Scored{g, r->score, std::move(r->checkpoints)};
    }
  }

  // Ends the worker after the seeds when reordering has nothing to offer: fewer than two
  // instances, or identical parts with at most one orientation, a bottom or left gather and no
  // lattice.
  bool nothing_to_search() const {
    const auto& ip = problem_.instance_part;
    if (ip.size() < 2) return true;
    for (std::uint64_t i = 1; i < ip.size(); ++i)
      if (ip[i] != ip[0]) return false;
    if (problem_.parts.at(ip[0]).orientations.size() >= 2) return false;
    if (problem_.gather != Gather::bottom && problem_.gather != Gather::left) return false;
    return parts_with_lattices(problem_).empty();
  }

  // The continuation test; `first` for the test at the start of a main pass.
  bool go_on(bool first) {
    // A stop wins over every reason to go on. After the first phase a recent improvement keeps the
    // worker alive, and failing that, a pallisk run that is still going and has not stalled.
    if (stopped()) return false;
    const base::SteadyInstant now = base::steady_now();
    if (now < env_.phases.first_phase_end) return true;
    if (!first && now < env_.phases.mark_55_late) return true;
    if (const auto mark = search_progress_now(env_.shared); mark && now - mark->last_improved < env_.timing.search_stall)
      return true;
    return env_.shared.pallisk_running.load() && !pallisk_stalled(env_.shared, env_.timing.race_stall);
  }

  // The fingerprint is new to this worker (and now recorded).
  bool unseen(const SearchGenome& g) {
    const std::uint64_t f = genome_fingerprint(g, problem_);
    if (seen_.contains(f)) return false;
    // Bounds the memory of long runs. Forgetting everything only means that an old genome may be
    // evaluated again.
    if (seen_.size() >= 4096) seen_.clear();
    seen_.insert(f);
    return true;
  }

  // Evaluates the reduced genome of the shared best; on success it becomes
  // the current genome with its prefix.
  bool reduce_from(const SheetAttempt& snapshot) {
    auto reduced = sheet_reduced_genome(snapshot, problem_);
    if (!reduced) return false;
    auto r = evaluate(reduced->genome, nullptr, 0, true, reduced->prefix);
    if (!r) return false;
    // The reduction counts only if the whole prefix landed on the kept sheets. With two kept
    // sheets, a prefix instance that is unplaced or on sheet index 2 rejects it.
    for (std::uint64_t k = 0; k < reduced->prefix; ++k) {
      const auto& at = r->placements.at(reduced->genome.order[k].instance);
      if (!at || at->sheet >= reduced->kept_sheets) return false;
    }
    // An equal score is accepted, so the reduced genome can serve as a new starting point without
    // being an improvement yet.
    if (score_better(snapshot.score, r->score)) return false;
    current_ = Scored{std::move(reduced->genome), r->score, std::move(r->checkpoints)};
    prefix_ = reduced->prefix;
    stale_ = 0;
    return true;
  }

  bool try_sheet_reduction_entry() {
    if (problem_.sheet_limit <= 1 || env_.timing.stop_at_first_complete) return false;
    // With three or more workers only the even indices reduce sheets, so the others carry on the
    // ordinary search: of four workers, 0 and 2 may enter.
    if (env_.count >= 3 && env_.index % 2 != 0) return false;
    if (base::steady_now() < env_.phases.mark_55 || env_.shared.best_sheets.load() <= 1) return false;
    const auto snapshot = take_best(env_.shared);
    return snapshot && reduce_from(*snapshot);
  }

  // Keeps the parent or takes the child after an evaluation.
  void judge(Scored parent, SearchGenome child, SequenceResult r) {
    // A child with an equal score replaces its parent, which lets the search drift across
    // plateaus, but only a strictly better one resets the stale count.
    ++stale_;
    if (score_better(parent.score, r.score)) {
      current_ = std::move(parent);
      return;
    }
    if (score_better(r.score, parent.score)) stale_ = 0;
    current_ = Scored{std::move(child), r.score, std::move(r.checkpoints)};
  }

  // One pass of the main phase after a passing test; false ends the worker.
  bool normal_step() {
    Scored parent;
    if (stale_ > restart_after_) {
      if (env_.seeds.empty()) return false;
      // The worst score stands in for the seed's real one, so that the restart is not held to the
      // level of the genome it abandons.
      parent = Scored{env_.seeds[rng_.below(env_.seeds.size())], worst_score(), std::nullopt};
      draw_strip_width(parent.genome, problem_, rng_);
      // With a current genome at hand, about one pass in twenty starts from the shared best
      // instead. It comes without checkpoints, so its child is placed from the beginning.
      stale_ = 0;
    } else if (!current_ || rng_.chance(0.05)) {
      if (auto snapshot = take_best(env_.shared)) {
        parent = Scored{std::move(snapshot->genome), snapshot->score, std::nullopt};
      } else if (!current_) {
        if (env_.seeds.empty()) return false;
        parent = Scored{env_.seeds[env_.index % env_.seeds.size()], worst_score(), std::nullopt};
      } else {
        parent = std::move(*current_);
      }
    } else {
      parent = std::move(*current_);
    }
    current_.reset();

    SearchGenome child = parent.genome;
    const std::uint64_t first = whole_order_move(child, problem_, rng_);
    if (genome_equal(child, parent.genome, problem_) || !unseen(child)) {
      // A move that gives nothing new is work too: on a step clock it moves
      // time on, or a job with few distinct layouts would never end.
      base::count_step();
      // Putting the parent back matters because current_ was emptied above, and the next pass
      // would otherwise lose its genome and checkpoints.
      current_ = std::move(parent);
      return true;
    }
    auto r = evaluate(child, &parent, first, false, 0);
    if (!r) return false;
    note_complete(*r);
    judge(std::move(parent), std::move(child), std::move(*r));
    return true;
  }

  // The sheet-reduction phase, entered after a successful entry; false ends
  // the worker, true goes back to the main phase.
  bool reduction_loop() {
    // The first pass skips the continuation test, since the main loop passed it just before the
    // entry.
    for (bool after_entry = true;; after_entry = false) {
      if (!after_entry && !go_on(false)) return false;
      // After 64 judged children without improvement the worker reduces the shared best afresh,
      // provided that it beats the current genome. If that fails, it carries on with the genome it
      // has.
      if (stale_ > 63 && env_.shared.best_sheets.load() > 1)
        if (const auto snapshot = take_best(env_.shared);
            snapshot && (!current_ || score_better(snapshot->score, current_->score)) && reduce_from(*snapshot))
          continue;
      if (!current_) return true;
      SearchGenome child = current_->genome;
      const std::uint64_t first = tail_move(child, prefix_, problem_, rng_);
      if (genome_equal(child, current_->genome, problem_) || !unseen(child)) {
        base::count_step();
        continue;
      }
      // The current genome is moved out only after this call, because the placer reads its
      // checkpoints. Saving is requested at the prefix.
      auto r = evaluate(child, &*current_, first, true, prefix_);
      if (!r) return false;
      Scored parent = std::move(*current_);
      current_.reset();
      judge(std::move(parent), std::move(child), std::move(*r));
    }
  }

  const SearchWorkerEnv& env_;
  const NestProblem& problem_;
  base::Xoshiro256pp rng_;
  std::unordered_set<std::uint64_t> seen_;
  std::optional<Scored> current_;
  std::uint64_t stale_ = 0;
  std::uint64_t restart_after_;
  std::uint64_t prefix_ = 0;
};

}  // namespace

SequencePlacer real_sequence_placer() {
  return [](const NestProblem& problem, const SearchGenome& genome, std::span<const SequenceCheckpoint> earlier,
            std::uint64_t resume_limit, bool save_extra, std::uint64_t extra_step, const SequenceStopTest& stop) {
    return place_sequence(problem, genome, earlier, resume_limit, save_extra, extra_step, stop);
  };
}

void search_worker(const SearchWorkerEnv& env) { Worker(env).run(); }

}  // namespace torvane::nest
