/*
 * Builds a layout by taking the genome's copies in order and putting each on the first sheet that
 * has room, then scores the result. Each sheet has its own placer cache, and a found place is
 * committed there before the next copy is tried, so every step depends on all earlier ones.
 * Snapshots of caches, placements and unplaced area are saved along the way, letting a later run
 * that shares the same beginning continue from one. A separate entry converts output records back
 * into placements and hands them to the greedy placer.
 */
#include "nest/place/sequence.hpp"

#include <algorithm>
#include <cmath>

#include "base/clock.hpp"
#include "nest/patterns/breadth.hpp"
#include "nest/patterns/lattice_slots.hpp"
#include "nest/patterns/lattice_table.hpp"
#include "nest/place/layout_score.hpp"
#include "nest/problem/numbers.hpp"

namespace torvane::nest {

namespace {

bool contains(std::span<const std::uint64_t> list, std::uint64_t v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// The number of caches a fresh run starts with: one per sheet up to the
// last sheet holding an obstacle, within the sheet limit.
std::uint32_t opening_sheets(const NestProblem& problem) {
  // Sheets count from 0, so an obstacle on sheet 2 asks for 3 caches; a sheet limit of 2 cuts that
  // to 2.
  std::uint64_t wanted = 1;
  for (const FixedObstacle& o : problem.obstacles) wanted = std::max<std::uint64_t>(wanted, std::uint64_t{o.sheet} + 1);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(problem.sheet_limit, 1u), wanted));
}

}  // namespace

// The spacing grows with the order so that a run saves at most 63 regular checkpoints: 1000 genes
// give a spacing of 16 and 62 checkpoints, the last at step 992.
std::uint64_t checkpoint_spacing(std::uint64_t genes) { return 8 * std::max<std::uint64_t>(1, (genes + 511) / 512); }

namespace {

// How one gene is placed on a sheet.
struct GenePlan {
  std::uint64_t part = 0;
  std::optional<std::uint64_t> forced;
  // Borrowed from the lattice table, which the run's shared pointer keeps alive. Pattern and
  // forced are never both set, since a pattern is looked up only for a gene without a turn.
  const Lattice* pattern = nullptr;
  std::span<const std::uint64_t> allowed;
};

// Tries the gene's pattern or forced turn first and falls back to every allowed turn, so both are
// preferences and not conditions. Nothing is committed here; the caller must do that with the
// returned place.
std::optional<NestPlacement> try_sheet(PlacerCache& cache, const NestProblem& problem, std::uint32_t sheet,
                                       const GenePlan& plan, double limit, bool area_first) {
  if (plan.pattern) {
    if (const auto r = place_on_lattice_slots(cache, problem, sheet, plan.part, *plan.pattern, limit, area_first))
      return NestPlacement{r->orientation, r->x, r->y, sheet};
  } else if (plan.forced) {
    const std::uint64_t one[1] = {*plan.forced};
    if (const auto r = place_one(cache, problem, sheet, plan.part, one, limit, area_first))
      return NestPlacement{r->orientation, r->x, r->y, sheet};
  }
  if (const auto r = place_one(cache, problem, sheet, plan.part, plan.allowed, limit, area_first))
    return NestPlacement{r->orientation, r->x, r->y, sheet};
  return std::nullopt;
}

// Walks back to the last sheet holding a part. Empty sheets after it, such as those opened for
// obstacles, are not counted, but empty ones before it are: parts on sheets 0 and 2 give
// sheets_used 3. With nothing placed, only the unplaced area is set.
LayoutScore score_caches(const NestProblem& problem, const std::vector<PlacerCache>& caches, double unplaced) {
  LayoutScore s;
  s.unplaced_area = unplaced;
  for (std::size_t i = caches.size(); i-- > 0;) {
    const PlacerCache& c = caches[i];
    if (c.placed.empty()) continue;
    s.sheets_used = static_cast<std::uint32_t>(i + 1);
    for (const PlacedPart& pp : c.placed) s.last_sheet_area += problem.parts[pp.part].part_area;
    const GatherMeasure m = gather_measure(problem.gather, problem.sheet_box, c.used);
    s.gather_score = m.gather_score;
    s.box_area = m.box_area;
    break;
  }
  return s;
}

}  // namespace

// An empty or reversed range gives an empty list, where the bare unsigned subtraction would wrap.
std::vector<PlacerCache> new_placer_cache_list(std::uint32_t first, std::uint32_t end) {
  return std::vector<PlacerCache>(first < end ? end - first : 0);
}

// The checkpoint at the resume step itself is left out, because the placing loop saves that step
// again when it falls on the spacing; keeping it would store it twice.
std::vector<SequenceCheckpoint> checkpoints_before(std::span<const SequenceCheckpoint> checkpoints,
                                                   std::uint64_t resume) {
  std::vector<SequenceCheckpoint> out;
  for (const SequenceCheckpoint& c : checkpoints)
    if (c.step < resume) out.push_back(c);
  return out;
}

std::vector<std::vector<std::uint64_t>> sequence_turn_candidates(const NestProblem& problem,
                                                                 const SearchGenome& genome) {
  std::vector<std::vector<std::uint64_t>> out;
  out.reserve(problem.parts.size());
  for (std::size_t j = 0; j < problem.parts.size(); ++j) {
    const NestPart& part = problem.parts[j];
    // A part without right-angle turns gets all its orientations, as an empty list would leave it
    // nothing to try.
    if (all_turns_of(genome, j) || part.right_angle.empty()) {
      std::vector<std::uint64_t> all(part.orientations.size());
      for (std::uint64_t o = 0; o < all.size(); ++o) all[o] = o;
      out.push_back(std::move(all));
    } else {
      out.emplace_back(part.right_angle.begin(), part.right_angle.end());
    }
  }
  return out;
}

// Resuming is valid only if the genes before the chosen step, and the genome settings that steered
// them, match the run that saved it; nothing here checks this, so resume_limit must not pass the
// first difference. The checkpoints must be in ascending step order. A stopped run returns none
// and leaves its state only in the partial outputs.
std::optional<SequenceResult> place_sequence(const NestProblem& problem, const SearchGenome& genome,
                                             std::span<const SequenceCheckpoint> earlier,
                                             std::uint64_t resume_limit, bool save_extra, std::uint64_t extra_step,
                                             const SequenceStopTest& stop, NestPlacements* partial,
                                             std::vector<PlacerCache>* partial_caches) {
  const double full = sheet_cross_extent(problem);
  const std::uint32_t sheet_cap = std::max(problem.sheet_limit, 1u);
  SequenceResult out;
  std::vector<PlacerCache> caches;
  double unplaced = 0.0;
  std::uint64_t start = 0;
  const SequenceCheckpoint* from = nullptr;
  // Searching from the back finds the latest usable step: with checkpoints at 8, 16 and 24 and a
  // limit of 20, the run continues at 16.
  for (std::size_t i = earlier.size(); i-- > 0;)
    if (earlier[i].step <= resume_limit) {
      from = &earlier[i];
      break;
    }
  if (from && from->step > 0) {
    caches = from->caches;
    out.placements = from->placements;
    unplaced = from->unplaced_area;
    start = from->step;
    out.checkpoints = checkpoints_before(earlier, start);
  } else {
    caches = new_placer_cache_list(0, opening_sheets(problem));
    out.placements.assign(problem.instance_part.size(), std::nullopt);
  }

  const std::uint64_t spacing = checkpoint_spacing(genome.order.size());
  const std::vector<std::vector<std::uint64_t>> allowed = sequence_turn_candidates(problem, genome);
  const std::shared_ptr<const LatticeTable> table = lattice_cache_ready(problem);
  for (std::uint64_t k = start; k < genome.order.size(); ++k) {
    // Saved before gene k is placed, so step k means that genes 0 to k - 1 are done. Step 0 is
    // skipped because it equals a fresh start.
    if (k > 0 && (k % spacing == 0 || (save_extra && k == extra_step)))
      out.checkpoints.push_back({caches, out.placements, unplaced, k});
    if (stop && stop()) {
      if (partial) *partial = std::move(out.placements);
      if (partial_caches) *partial_caches = std::move(caches);
      return std::nullopt;
    }
    base::count_step();  // a run measured in steps counts genes
    const OrderEntry& gene = genome.order[k];
    GenePlan plan;
    plan.part = problem.instance_part.at(gene.instance);
    const NestPart& part = problem.parts.at(plan.part);
    plan.allowed = allowed[plan.part];
    // A turn that is out of range or not allowed is dropped, and the gene goes to the free search
    // over the allowed turns.
    if (gene.turn && *gene.turn < part.orientations.size() && contains(plan.allowed, *gene.turn))
      plan.forced = *gene.turn;
    if (!gene.turn && table && plan.part < table->size())
      if (const auto k_pattern = pattern_gene(genome, plan.part); k_pattern && *k_pattern < (*table)[plan.part].size()) {
        const Lattice& l = (*table)[plan.part][*k_pattern];
        const bool every = std::all_of(l.motif.begin(), l.motif.end(),
                                       [&](const MotifCopy& m) { return contains(plan.allowed, m.orientation); });
        // The lattice placer is not given the allowed list, so every turn in the motif must be
        // checked here. An empty motif would pass all_of, hence the second test.
        if (every && !l.motif.empty()) plan.pattern = &l;
      }

    std::optional<NestPlacement> at;
    // Lower sheets come first, so a later copy can still fill a gap left on an earlier sheet. With
    // full_sheets 1, sheet 0 may use the full cross extent and the others only strip_width.
    for (std::uint32_t i = 0; i < caches.size() && !at; ++i)
      at = try_sheet(caches[i], problem, i, plan, i < genome.full_sheets ? full : genome.strip_width,
                     genome.tie_break);
    if (!at && caches.size() < sheet_cap) {
      const auto i = static_cast<std::uint32_t>(caches.size());
      caches.emplace_back();
      at = try_sheet(caches.back(), problem, i, plan, i < genome.full_sheets ? full : genome.strip_width,
                     genome.tie_break);
      // A copy that does not fit even on a new sheet takes that sheet away again, so later genes
      // do not find an extra empty one.
      if (!at) caches.pop_back();
    }
    if (at) {
      commit_placement(caches[at->sheet], problem, plan.part, at->orientation, at->x, at->y);
      out.placements.at(gene.instance) = at;
    } else {
      // Kept as a running sum and stored in checkpoints, so a resumed run does not count earlier
      // misses again.
      unplaced += part.part_area;
    }
  }
  out.score = score_caches(problem, caches, unplaced);
  return out;
}

std::optional<SequenceResult> place_sequence_plain(const NestProblem& problem, const SearchGenome& genome,
                                                   bool save_extra, std::uint64_t extra_step,
                                                   const SequenceStopTest& stop) {
  return place_sequence(problem, genome, {}, 0, save_extra, extra_step, stop);
}

// Record i belongs to instance i. Records without a place stay empty and count as unplaced in the
// score; a rotation that matches no orientation of its part gives none for the whole call.
std::optional<NestSolution> refine_output_placements(const NestProblem& problem,
                                                     std::span<const PlacedInstance> records, double cross_extent,
                                                     const GreedyStopTest& stop) {
  NestPlacements placements(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& placed = records[i].placed;
    if (!placed) continue;
    const NestPart& part = problem.parts.at(problem.instance_part.at(i));
    std::optional<std::uint64_t> match;
    for (std::uint64_t j = 0; j < part.orientations.size() && !match; ++j) {
      const double d = reduce_degrees(part.orientations[j].angle_deg - placed->rotation_deg);
      // Compares the short way round the circle: a difference of 359.9995 degrees is really 0.0005
      // and matches.
      if (std::min(d, 360.0 - d) <= 0.001) match = j;
    }
    if (!match) return std::nullopt;
    placements[i] = NestPlacement{*match, placed->x_mm, placed->y_mm, placed->sheet};
  }
  // Scored first, because the next line moves the placements away.
  const LayoutScore score = score_nest_placements(problem, placements);
  return place_greedy(problem, {std::move(placements), score}, cross_extent, stop);
}

}  // namespace torvane::nest
