// Sequence placement: a search genome decoded into placements on one or more
// sheets, with checkpoints of the placer's state every few genes so that a
// genome sharing a prefix with an earlier one resumes instead of starting
// over; and the refinement of a finished layout by the final improvement pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "nest/search/genome.hpp"
#include "nest/place/greedy.hpp"
#include "nest/place/place.hpp"
#include "nest/problem/problem.hpp"
#include "nest/race/run_records.hpp"
#include "nest/place/score.hpp"

namespace torvane::nest {

// The placer's state before gene `step`: the sheet caches (free regions
// shared by reference count), the placements so far and the part area left
// unplaced so far.
struct SequenceCheckpoint {
  std::vector<PlacerCache> caches;
  NestPlacements placements;
  double unplaced_area = 0.0;
  std::uint64_t step = 0;
};

struct SequenceResult {
  NestPlacements placements;  // one per instance
  LayoutScore score;
  std::vector<SequenceCheckpoint> checkpoints;  // of this run, by step
};

// Answers true to stop; asked once per gene.
using SequenceStopTest = std::function<bool()>;

// The genome's layout: genes in order, each on the first sheet with room
// (sheets before full_sheets with the full cross extent, later ones within
// strip_width), a further sheet opened up to the sheet limit when none has
// room and dropped again when the part does not fit there either. A
// checkpoint is saved before every gene k > 0 that is a multiple of
// checkpoint_spacing, and
// before gene `extra_step` when `save_extra`. With `earlier` checkpoints,
// the run resumes from the last one whose step is at most `resume_limit`
// (fresh when that is step 0 or there is none). None when the stop test
// fires; then `partial`, when given, receives the placements made so far
// (and `partial_caches` the placer's sheet caches with them, so that the
// copies left out can be placed on from there). A
// pure function of (problem, genome): checkpoints only save work, and many
// threads may run it over one problem at once.
// The genes between two checkpoints of a genome of `genes` genes: 8, and
// for more than 512 genes the multiple of 8 that keeps them to 64 at most,
// so that a result's checkpoints (each a copy of the placements and the
// sheet caches) grow with the genes, not with their square.
std::uint64_t checkpoint_spacing(std::uint64_t genes);

std::optional<SequenceResult> place_sequence(const NestProblem& problem, const SearchGenome& genome,
                                             std::span<const SequenceCheckpoint> earlier,
                                             std::uint64_t resume_limit, bool save_extra, std::uint64_t extra_step,
                                             const SequenceStopTest& stop, NestPlacements* partial = nullptr,
                                             std::vector<PlacerCache>* partial_caches = nullptr);

// place_sequence from the first gene.
std::optional<SequenceResult> place_sequence_plain(const NestProblem& problem, const SearchGenome& genome,
                                                   bool save_extra, std::uint64_t extra_step,
                                                   const SequenceStopTest& stop);

// Output records (one per instance) back into placements, each placed
// record's rotation matched to the first orientation of its part within
// 0.001 degrees, then the final improvement pass with `cross_extent` (a stop
// inside it returns its best so far). None when a placed record matches no
// orientation of its part.
std::optional<NestSolution> refine_output_placements(const NestProblem& problem,
                                                     std::span<const PlacedInstance> records, double cross_extent,
                                                     const GreedyStopTest& stop);

// One empty cache per sheet first .. end - 1.
std::vector<PlacerCache> new_placer_cache_list(std::uint32_t first, std::uint32_t end);

// Copies of the checkpoints whose step is below `resume`, in order.
std::vector<SequenceCheckpoint> checkpoints_before(std::span<const SequenceCheckpoint> checkpoints,
                                                   std::uint64_t resume);

// Per part: every orientation when its all-turns flag is set or it has no
// right-angle orientation, else its right-angle list.
std::vector<std::vector<std::uint64_t>> sequence_turn_candidates(const NestProblem& problem,
                                                                 const SearchGenome& genome);

}  // namespace torvane::nest
