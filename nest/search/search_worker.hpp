// One worker of the randomised search: it evaluates its share of the seed
// genomes, then improves a current genome by random moves, each child placed
// from its parent's checkpoints, with restarts, adoption of the shared best,
// and late in the run a phase that tries to empty the last sheet. Every
// layout it finds is offered to the race's shared state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/clock.hpp"
#include "nest/search/genome.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/race_shared.hpp"
#include "nest/place/sequence.hpp"

namespace torvane::nest {

// The sequence placer the search evaluates genomes with: place_sequence's
// signature, so tests can count or script evaluations.
using SequencePlacer = std::function<std::optional<SequenceResult>(
    const NestProblem& problem, const SearchGenome& genome, std::span<const SequenceCheckpoint> earlier,
    std::uint64_t resume_limit, bool save_extra, std::uint64_t extra_step, const SequenceStopTest& stop)>;

// place_sequence itself.
SequencePlacer real_sequence_placer();

// The instants the driver fixes once for all workers of a run.
struct SearchPhases {
  base::SteadyInstant first_phase_end{};  // no end for lack of progress before it
  base::SteadyInstant mark_35{};          // the free seeds only before it
  base::SteadyInstant mark_55{};          // the sheet reduction only after it
  base::SteadyInstant mark_55_late{};     // the reduction's stall test only after it
};

// What worker `index` of `count` works with; all shared, read-only but for
// the race state.
struct SearchWorkerEnv {
  std::uint64_t index = 0;
  std::uint64_t count = 1;
  const RaceTiming& timing;
  RaceShared& shared;
  const NestProblem& problem;
  std::span<const SearchGenome> seeds;
  std::span<const SearchGenome> free_seeds;
  std::optional<std::uint64_t> initial_fingerprint;  // of the driver's initial genome, when evaluated
  const std::atomic<bool>& cancel;
  SearchPhases phases;
  const SequencePlacer& placer;
};

// Runs until the cancel flag, the shared stop flag, the deadline or the stall
// rules end it, or an evaluation is stopped. The generator is seeded with
// timing.seed + index × 0x9E3779B9 (wrapping).
void search_worker(const SearchWorkerEnv& env);

}  // namespace torvane::nest
