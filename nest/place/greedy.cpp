/*
 * Improves a finished layout by trial and score, and separately fills in copies that a layout left
 * out. place_greedy runs up to three stages: moving copies off the last sheet, re-packing that
 * sheet, then re-placing far-reaching copies. The stages commit the copies that stay to a
 * PlacerCache for their sheet, ask the placer for new positions, write these into a copy of the
 * placements and replace the solution when the copy compares better. A new position has to be
 * committed before the next copy is searched for on the same sheet. place_missing_on_used_sheets
 * does no scoring and leaves placed copies where they are.
 */
#include "nest/place/greedy.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "nest/patterns/breadth.hpp"
#include "nest/patterns/lattice_slots.hpp"
#include "nest/patterns/lattice_table.hpp"
#include "nest/place/layout_score.hpp"
#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

std::vector<std::uint64_t> all_orientations(const NestPart& part) {
  std::vector<std::uint64_t> out(part.orientations.size());
  for (std::uint64_t o = 0; o < out.size(); ++o) out[o] = o;
  return out;
}

std::vector<double> footprint_areas(const NestProblem& problem) {
  std::vector<double> out;
  out.reserve(problem.parts.size());
  for (const NestPart& p : problem.parts) out.push_back(p.footprint_area);
  return out;
}

// Adds c clamped into [lower, upper] unless a value within 12 is there.
void add_cross_limit(std::vector<double>& limits, double c, double lower, double upper) {
  // Clamping comes before the comparison, so values beyond a bound collapse onto it: with upper
  // 1000, both 1200 and 1000 become 1000 and one entry remains. The value added first wins, which
  // makes the order of the calls matter.
  c = std::clamp(c, lower, upper);
  for (double e : limits)
    if (std::abs(e - c) <= 12.0) return;
  limits.push_back(c);
}

// How far the lattice's elements reach across beyond the anchor element's
// near side, measured from the gather's side of the cross axis (at least 0).
double lattice_depth(const NestProblem& problem, const NestPart& part, const Lattice& pattern) {
  const bool cross_x = cross_axis(problem.gather, problem.sheet_box) == Axis::x;
  const bool from_far = cross_x ? (problem.gather == Gather::bottom_right || problem.gather == Gather::top_right)
                                : (problem.gather == Gather::top_left || problem.gather == Gather::top_right);
  auto span_of = [&](const MotifCopy& e) {
    const PartOrientation& o = part.orientations.at(e.orientation);
    return cross_x ? std::pair{e.offset.x + o.min_x, e.offset.x + o.max_x}
                   : std::pair{e.offset.y + o.min_y, e.offset.y + o.max_y};
  };
  // The spans are relative to the lattice's own origin; as depth is a difference of two of them,
  // that origin cancels out. at() throws when the motif is empty or the anchor index lies outside
  // it, so callers filter empty motifs first.
  const auto anchor = span_of(pattern.motif.at(pattern.anchor));
  double depth = 0.0;
  for (const MotifCopy& e : pattern.motif) {
    const auto [lo, hi] = span_of(e);
    // With the anchor spanning 10 to 30 and another element 25 to 60, gathering to the low side
    // gives max(30 - 10, 60 - 10) = 50. Gathering to the far side gives max(30 - 10, 30 - 25) =
    // 20. The anchor is part of the motif, so depth is at least its own width.
    depth = std::max(depth, from_far ? anchor.second - lo : hi - anchor.first);
  }
  return depth;
}

NestPlacement placed_at(const PlaceOneResult& r, std::uint32_t sheet) { return {r.orientation, r.x, r.y, sheet}; }

// Replaces the solution by the trial when the trial scores better.
void keep_if_better(const NestProblem& problem, NestSolution& solution, NestPlacements&& trial) {
  // Placements and score are replaced together, so solution.score keeps describing
  // solution.placements. A trial that only equals the current score is dropped.
  LayoutScore score = score_nest_placements(problem, trial);
  if (score_better(score, solution.score)) solution = {std::move(trial), score};
}

// Moves copies of the last sheet onto earlier sheets.
void move_off_last_sheet(const NestProblem& problem, NestSolution& solution, const GreedyStopTest& stop) {
  // Needs sheets_used of at least 1, or the unsigned subtraction wraps; place_greedy calls this
  // from 2 upwards, so there is also an earlier sheet to move to.
  const std::uint32_t last = solution.score.sheets_used - 1;
  // One cache per earlier sheet, indexed by sheet number. The last sheet gets none, because
  // nothing is placed on it here.
  std::vector<PlacerCache> caches(last);
  std::vector<std::uint64_t> collected;
  for (std::uint64_t k = 0; k < solution.placements.size(); ++k) {
    const auto& p = solution.placements[k];
    if (!p) continue;
    if (p->sheet < last)
      commit_placement(caches[p->sheet], problem, problem.instance_part.at(k), p->orientation, p->x, p->y);
    else if (p->sheet == last)
      collected.push_back(k);
  }
  // Taken once from the starting layout, so the orientations open to a part do not change while
  // its copies move.
  const auto turns = greedy_turn_candidates(problem, solution.placements, 0, problem.parts.size());
  const std::vector<double> areas = footprint_areas(problem);
  const PartAreas ctx{areas, problem.instance_part};
  sort_stable(collected, [&](std::uint64_t a, std::uint64_t b) { return area_instance_order(ctx, a, b); });

  const double full = sheet_cross_extent(problem);
  NestPlacements trial = solution.placements;
  bool moved = false;
  for (const std::uint64_t i : collected) {
    // A stop ends the search but not the function: the moves made so far are still scored below.
    // For the first sheet this answer is the one that counts, so the inner loop asks again only
    // from k = 1.
    if (stop && stop()) break;
    const std::uint64_t part = problem.instance_part[i];
    for (std::uint32_t k = 0; k < last; ++k) {
      // Each sheet tried is a full placement search: the bound is asked per sheet.
      if (k > 0 && stop && stop()) break;
      const auto r = place_one(caches[k], problem, k, part, turns[part], full, false);
      if (!r) continue;
      // Later copies must see this one as occupied space, or they could be given the same spot. A
      // copy that fits on no earlier sheet keeps its old entry in trial and stays on the last
      // sheet.
      commit_placement(caches[k], problem, part, r->orientation, r->x, r->y);
      trial[i] = placed_at(*r, k);
      moved = true;
      break;
    }
  }
  if (moved) keep_if_better(problem, solution, std::move(trial));
}

// Re-packs the last sheet with several cross limits, two orders and the
// lattices of its most frequent part. False when the stop test fired.
bool repack_last_sheet(const NestProblem& problem, NestSolution& solution, const GreedyStopTest& stop) {
  const std::uint32_t last = solution.score.sheets_used - 1;
  const std::vector<std::uint64_t> collected = placed_indices_on_sheet(solution.placements, 0, last);
  // With fewer than two copies there is nothing to reorder. The result is true because false is
  // reserved for a stop and would make place_greedy skip its last stage.
  if (collected.size() < 2) return true;
  const std::uint64_t nparts = problem.parts.size();
  std::vector<std::uint64_t> counts(nparts, 0);
  double area = 0.0;
  for (const std::uint64_t i : collected) {
    const std::uint64_t part = problem.instance_part[i];
    ++counts[part];
    area += problem.parts[part].part_area;
  }
  // Part 0 supplies the start value, so the scan begins at part 1. At least two copies were
  // collected, hence counts is not empty.
  const std::uint64_t f = index_of_largest(counts, 1, nparts, counts[0], 0).second;
  const CrossExtentBounds bounds = cross_extent_bounds(problem);
  std::vector<double> limits = repack_cross_limits(area, bounds.lower, bounds.upper);

  // The shared pointer is held for the whole function because f_patterns points into the table.
  // With no table, the limits come from the area alone and the single choice left is placing
  // without a lattice.
  const std::shared_ptr<const LatticeTable> table = lattice_cache_ready(problem);
  const std::vector<Lattice>* f_patterns = table && f < table->size() ? &(*table)[f] : nullptr;
  if (f_patterns) {
    const bool cross_x = cross_axis(problem.gather, problem.sheet_box) == Axis::x;
    for (const Lattice& l : *f_patterns) {
      // The row spacing is taken as the larger cross-axis component of the two lattice vectors,
      // since one of them may run along the rows and have almost none.
      const double pitch = cross_x ? std::max(std::abs(l.a.x), std::abs(l.b.x)) : std::max(std::abs(l.a.y), std::abs(l.b.y));
      // Written as a negated comparison so that a NaN pitch is skipped too. The empty-motif test
      // protects the division for rows and the anchor lookup in lattice_depth.
      if (!(pitch > 1e-6) || l.motif.empty()) continue;
      const double depth = lattice_depth(problem, problem.parts[f], l);
      // Copies divided by motif size, rounded up: 7 copies with a motif of 2 give (7 + 2 - 1) / 2
      // = 4 rows.
      const std::uint64_t rows = (counts[f] + l.motif.size() - 1) / l.motif.size();
      for (std::uint64_t r = 1; r <= rows; ++r) {
        // Cross extent of r rows plus a small margin: with pitch 50 and depth 40, the first three
        // rows give 40.003, 90.003 and 140.003. Values grow with r, so the first one above the
        // upper bound ends the loop.
        const double c = static_cast<double>(r - 1) * pitch + depth + 0.003;
        if (c > bounds.upper) break;
        add_cross_limit(limits, c, bounds.lower, bounds.upper);
      }
    }
  }

  const std::vector<double> areas = footprint_areas(problem);
  const PartAreas ctx{areas, problem.instance_part};
  // The same copies in two sequences: one led by how many copies the part has on this sheet, the
  // other by footprint area. Both sorts are stable, so ties stay in instance order.
  std::vector<std::uint64_t> by_copies = collected, by_area = collected;
  sort_stable(by_copies, [&](std::uint64_t a, std::uint64_t b) { return copies_then_area_order(ctx, counts, a, b); });
  sort_stable(by_area, [&](std::uint64_t a, std::uint64_t b) { return area_order(ctx, a, b); });
  const auto turns = greedy_turn_candidates(problem, solution.placements, 0, nparts);

  std::vector<std::optional<std::uint64_t>> choices = choice_slots(0, f_patterns ? f_patterns->size() : 0);
  // The empty choice comes last and means no lattice at all. Three patterns and five limits
  // therefore give (3 + 1) * 5 * 2 = 40 trials.
  choices.push_back(std::nullopt);
  for (const auto& choice : choices)
    for (const double c : limits)
      for (const auto* order : {&by_copies, &by_area}) {
        if (stop && stop()) return false;
        // The cache starts empty because every copy on the last sheet is placed anew. Copies on
        // other sheets keep their entries in trial and need no cache.
        PlacerCache cache;
        NestPlacements trial = solution.placements;
        // A trial counts only if every copy found a place. A copy without one would keep its old
        // position in trial, which may now overlap copies already re-placed.
        bool complete = true;
        for (const std::uint64_t i : *order) {
          // A trial places a whole sheet: asked per copy, so the pass ends near its bound.
          if (stop && stop()) return false;
          const std::uint64_t part = problem.instance_part[i];
          std::optional<NestPlacement> at;
          if (choice && table && part < table->size() && !(*table)[part].empty()) {
            const auto& list = (*table)[part];
            // The choice is an index into the most frequent part's list, applied to every part's
            // own list. A part with 2 patterns falls back to its first one when the choice is 3.
            const Lattice& pattern = *choice < list.size() ? list[*choice] : list.front();
            if (const auto r = place_on_lattice_slots(cache, problem, last, part, pattern, c, false))
              at = NestPlacement{r->orientation, r->x, r->y, last};
          }
          // Reached when the part has no pattern, the choice is empty or the lattice had no free
          // slot. Lattice and freely placed copies can thus mix in one trial.
          if (!at)
            if (const auto r = place_one(cache, problem, last, part, turns[part], c, false)) at = placed_at(*r, last);
          if (!at) {
            complete = false;
            break;
          }
          commit_placement(cache, problem, part, at->orientation, at->x, at->y);
          trial[i] = at;
        }
        if (complete) keep_if_better(problem, solution, std::move(trial));
      }
  return true;
}

// Up to four cycles of re-placing the farthest-reaching copies alone and
// with their nearest partners. False when the stop test fired.
bool replace_far_copies(const NestProblem& problem, NestSolution& solution, double cross_limit,
                        const GreedyStopTest& stop) {
  // The limit the layout was made with is tried first; the whole cross extent follows only when it
  // differs, which avoids repeating the same search.
  std::vector<double> single_limits = {cross_limit};
  if (const double full = sheet_cross_extent(problem); std::abs(full - cross_limit) > 1e-6)
    single_limits.push_back(full);
  for (int cycle = 0; cycle < 4; ++cycle) {
    // Rebuilt in each cycle, because the moves kept in the previous one change which copies reach
    // farthest.
    std::vector<ReachEntry> reach = placed_reaches(solution.placements, 0, problem);
    sort_stable(reach, reach_order);
    // Together with the 12 partners below, this bounds the work: 24 * 2 single tries and 24 * 12
    // pairs make at most 336 searches a cycle, 1344 over four cycles.
    if (reach.size() > 24) reach.resize(24);
    bool improved = false;
    for (const ReachEntry& e : reach) {
      if (stop && stop()) return false;
      const std::uint64_t one[1] = {e.instance};
      for (const double w : single_limits)
        if (reposition_items(problem, solution, one, w)) {
          // The wider limit is not tried once the narrower one has brought a gain.
          improved = true;
          break;
        }
    }
    for (const ReachEntry& e : reach) {
      if (!solution.placements.at(e.instance)) continue;
      // Read from the current solution, since the single moves above may have shifted copies. The
      // list is not rebuilt while its pairs are tried, but reposition_items leaves copies on their
      // sheet, so the partners still share one.
      std::vector<base::F64Pair> partners = neighbour_distances(solution.placements, 0, problem, e.instance);
      sort_stable(partners, key_first_order);
      if (partners.size() > 12) partners.resize(12);
      for (const base::F64Pair& q : partners) {
        if (stop && stop()) return false;
        // Order matters: the first entry decides the sheet and is placed first, the partner then
        // goes around it.
        const std::uint64_t pair[2] = {e.instance, q.payload};
        if (reposition_items(problem, solution, pair, cross_limit)) improved = true;
      }
    }
    // A cycle that changed nothing would start the next one from the same layout and repeat the
    // same tries.
    if (!improved) break;
  }
  return true;
}

}  // namespace

// sqrt(area / 0.85) is the side of a square that the parts would fill to 85 percent; the next two
// assume looser fillings. With area 850000, lower 100 and upper 1100 the candidates are 1000,
// 1086.5, 1190.2 clamped to 1100, 902, and 1100 again. The last is dropped as a repeat, leaving
// 1000, 1086.5, 1100, 902, in that order and not sorted.
std::vector<double> repack_cross_limits(double area, double lower, double upper) {
  std::vector<double> out;
  for (const double c : {std::sqrt(area / 0.85), std::sqrt(area / 0.72), std::sqrt(area / 0.6), 0.82 * upper, upper})
    add_cross_limit(out, c, lower, upper);
  return out;
}

bool reposition_items(const NestProblem& problem, NestSolution& solution, std::span<const std::uint64_t> items,
                      double cross_limit) {
  if (items.empty() || !solution.placements.at(items[0])) return false;
  const std::uint32_t s = solution.placements[items[0]]->sheet;
  PlacerCache cache;
  for (std::uint64_t k = 0; k < solution.placements.size(); ++k) {
    const auto& p = solution.placements[k];
    // The listed copies are left out so that their old places count as free and they may return
    // there, perhaps turned or swapped. Other sheets cannot collide and are skipped.
    if (!p || p->sheet != s || std::find(items.begin(), items.end(), k) != items.end()) continue;
    commit_placement(cache, problem, problem.instance_part.at(k), p->orientation, p->x, p->y);
  }
  NestPlacements trial = solution.placements;
  for (const std::uint64_t item : items) {
    const std::uint64_t part = problem.instance_part.at(item);
    const std::vector<std::uint64_t> all = all_orientations(problem.parts.at(part));
    const auto r = place_one(cache, problem, s, part, all, cross_limit, false);
    // Nothing has been written to solution yet, so giving up here leaves it as it was, even if the
    // first of two copies had found a place.
    if (!r) return false;
    commit_placement(cache, problem, part, r->orientation, r->x, r->y);
    trial.at(item) = placed_at(*r, s);
  }
  const LayoutScore score = score_nest_placements(problem, trial);
  bool keep = score_better(score, solution.score);
  // Neither score being better than the other means a tie, which the gravity key sum then decides.
  // The 1e-6 margin keeps rounding differences from counting as a gain, which would hold
  // replace_far_copies in further cycles.
  if (!keep && !score_better(solution.score, score))
    keep = gravity_key_sum(problem, items, solution.placements) - 1e-6 > gravity_key_sum(problem, items, trial);
  if (!keep) return false;
  solution = {std::move(trial), score};
  return true;
}

NestSolution place_greedy(const NestProblem& problem, NestSolution solution, double cross_limit,
                          const GreedyStopTest& stop) {
  // sheets_used is read again before the second stage, as this one may have emptied the last
  // sheet: a layout that went from 2 sheets to 1 skips the re-pack.
  if (solution.score.sheets_used >= 2 && !(stop && stop())) move_off_last_sheet(problem, solution, stop);
  const bool corner = problem.gather == Gather::bottom_left || problem.gather == Gather::bottom_right ||
                      problem.gather == Gather::top_left || problem.gather == Gather::top_right;
  if (solution.score.sheets_used >= 2 && corner && !(stop && stop()))
    if (!repack_last_sheet(problem, solution, stop)) return solution;
  // The result can be ignored: no stage follows, and solution holds the best layout whether or not
  // a stop came.
  replace_far_copies(problem, solution, cross_limit, stop);
  return solution;
}

double placement_reach(const NestProblem& problem, std::uint64_t instance, const NestPlacement& p) {
  const PartOrientation& o = problem.parts[problem.instance_part.at(instance)].orientations.at(p.orientation);
  const kernel::Rect& s = problem.sheet_box;
  // Each distance runs from a sheet edge to the copy's opposite side, so it includes the copy's
  // own size. On a sheet from 0 to 1000 by 0 to 500, a copy covering 100 to 300 by 50 to 120 has
  // left 300, right 900, bottom 120 and top 450. Its reach is 300 for bottom_left and 900 for
  // top_right.
  const double left = p.x + o.max_x - s.min.x;
  const double right = s.max.x - (p.x + o.min_x);
  const double bottom = p.y + o.max_y - s.min.y;
  const double top = s.max.y - (p.y + o.min_y);
  double reach = 0.0;
  switch (problem.gather) {
    case Gather::bottom_right: reach = max_ignoring_nan(right, bottom); break;
    case Gather::top_left: reach = max_ignoring_nan(left, top); break;
    case Gather::top_right: reach = max_ignoring_nan(right, top); break;
    // Covers bottom_left as well as the plain bottom and left gathers.
    default: reach = max_ignoring_nan(left, bottom); break;
  }
  // The sheet term outweighs any in-sheet distance below 1e9, so a copy on a later sheet ranks as
  // reaching farther than one on an earlier sheet.
  return reach + 1e9 * static_cast<double>(p.sheet);
}

std::vector<std::uint64_t> placed_indices_on_sheet(const NestPlacements& placements, std::uint64_t first,
                                                   std::uint32_t sheet) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t k = 0; k < placements.size(); ++k)
    if (placements[k] && placements[k]->sheet == sheet) out.push_back(first + k);
  return out;
}

std::vector<base::F64Pair> neighbour_distances(const NestPlacements& placements, std::uint64_t first,
                                               const NestProblem& problem, std::uint64_t current) {
  // Throws when current is out of range or not placed; replace_far_copies checks for a placed
  // entry before calling.
  const NestPlacement& c = placements.at(current).value();
  const std::uint64_t part = problem.instance_part.at(current);
  std::vector<base::F64Pair> out;
  for (std::uint64_t k = 0; k < placements.size(); ++k) {
    const auto& p = placements[k];
    // Skipping copies of the same part also removes the current copy itself from the list.
    if (!p || problem.instance_part.at(k) == part || p->sheet != c.sheet) continue;
    // The distance is between the two placement positions, not between outlines, so a large
    // neighbour can touch the copy and still rank behind a small one.
    out.push_back({std::sqrt((c.x - p->x) * (c.x - p->x) + (c.y - p->y) * (c.y - p->y)), first + k});
  }
  return out;
}

std::vector<ReachEntry> placed_reaches(const NestPlacements& placements, std::uint64_t first,
                                       const NestProblem& problem) {
  std::vector<ReachEntry> out;
  for (std::uint64_t k = 0; k < placements.size(); ++k)
    if (placements[k]) out.push_back({first + k, placement_reach(problem, first + k, *placements[k])});
  return out;
}

std::vector<std::optional<std::uint64_t>> choice_slots(std::uint64_t first, std::uint64_t end) {
  std::vector<std::optional<std::uint64_t>> out;
  for (std::uint64_t i = first; i < end; ++i) out.push_back(i);
  return out;
}

std::pair<std::uint64_t, std::uint64_t> index_of_largest(std::span<const std::uint64_t> counts, std::uint64_t first,
                                                         std::uint64_t end, std::uint64_t start_value,
                                                         std::uint64_t start_position) {
  std::pair<std::uint64_t, std::uint64_t> best{start_value, start_position};
  // The >= lets later positions win ties: counts 3, 5, 5 started with value 3 at position 0 and
  // scanned from 1 end at value 5, position 2.
  for (std::uint64_t i = first; i < end; ++i)
    if (counts[i] >= best.first) best = {counts[i], i};
  return best;
}

std::vector<std::vector<std::uint64_t>> greedy_turn_candidates(const NestProblem& problem,
                                                               const NestPlacements& placements, std::uint64_t first,
                                                               std::uint64_t end) {
  std::vector<std::vector<std::uint64_t>> out;
  for (std::uint64_t i = first; i < end; ++i) {
    const NestPart& part = problem.parts.at(i);
    const auto& primary = part.right_angle;
    // A part without right-angle orientations starts as outside, which skips the scan and gives it
    // every orientation. Otherwise the scan ends at the first copy lying in another orientation.
    // Entry i - first of the result belongs to part i, so callers passing 0 can index it by part.
    bool outside = primary.empty();
    for (std::uint64_t k = 0; k < placements.size() && !outside; ++k) {
      const auto& p = placements[k];
      if (!p || problem.instance_part.at(k) != i) continue;
      outside = std::find(primary.begin(), primary.end(), p->orientation) == primary.end();
    }
    out.push_back(outside ? all_orientations(part) : std::vector<std::uint64_t>(primary.begin(), primary.end()));
  }
  return out;
}

}  // namespace torvane::nest

namespace torvane::nest {

NestPlacements place_missing_on_used_sheets(const NestProblem& problem, NestPlacements placements,
                                            const GreedyStopTest& stop, bool open_sheets,
                                            std::vector<PlacerCache> committed, const PlacementsSink& placed_sink) {
  std::uint32_t used = 0;
  for (const auto& p : placements)
    if (p) used = std::max(used, p->sheet + 1);
  // A layout with nothing placed is returned unchanged, even with open_sheets set.
  if (used == 0 || (stop && stop())) return placements;
  // The caches the placements were committed to go on from where they are
  // (their free regions already cut); without them each sheet's are made.
  const bool warm = committed.size() >= used;
  std::vector<PlacerCache> caches = warm ? std::move(committed) : std::vector<PlacerCache>(used);
  // Spare caches beyond the used sheets are dropped, so that index and sheet number agree and a
  // cache appended later lands at the number of the sheet it opens.
  caches.resize(used);
  std::vector<double> filled(used, 0.0);
  std::vector<std::uint64_t> missing;
  const std::vector<double> areas = footprint_areas(problem);
  for (std::uint64_t k = 0; k < placements.size(); ++k) {
    const std::uint64_t part = problem.instance_part.at(k);
    if (const auto& p = placements[k]) {
      if (!warm) commit_placement(caches[p->sheet], problem, part, p->orientation, p->x, p->y);
      filled[p->sheet] += areas.at(part);
    } else {
      missing.push_back(k);
    }
  }
  const auto turns = greedy_turn_candidates(problem, placements, 0, problem.parts.size());
  const PartAreas ctx{areas, problem.instance_part};
  sort_stable(missing, [&](std::uint64_t a, std::uint64_t b) { return area_instance_order(ctx, a, b); });
  const double full = sheet_cross_extent(problem);
  // A part that found no room on a sheet finds none there later either: the
  // sheet only fills up.
  std::vector<std::vector<bool>> full_for(used, std::vector<bool>(problem.parts.size(), false));
  // With caches made here, the emptiest of the layout's sheets first: there
  // a copy finds room at the first try, where on the fullest every part
  // would cut its region again only to find none. With the caches the
  // layout was made with, each sheet's regions are already cut and a full
  // sheet refuses at once: the sheets in order, as the layout filled them,
  // so that the gaps of the earlier sheets take what fits there. The sheets
  // opened here come after the layout's own.
  const std::uint32_t own = used;
  std::vector<std::uint32_t> order;
  const auto sort_sheets = [&] {
    // Only the layout's own sheets take part in the sort. With fills of 900, 400 and 700 the order
    // is 1, 2, 0; equal fills stay in sheet order.
    order.resize(own);
    std::iota(order.begin(), order.end(), 0u);
    if (!warm)
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return filled[a] < filled[b]; });
    for (std::uint32_t k = own; k < used; ++k) order.push_back(k);
  };
  sort_sheets();
  for (const std::uint64_t i : missing) {
    const std::uint64_t part = problem.instance_part[i];
    bool placed = false;
    for (const std::uint32_t k : order) {
      if (full_for[k][part]) continue;
      if (stop && stop()) return placements;
      const auto r = place_one(caches[k], problem, k, part, turns[part], full, false);
      if (!r) {
        // Remembered per sheet and part, so further copies of this part skip the search. This
        // relies on turns and the cross limit staying fixed for the whole call.
        full_for[k][part] = true;
        continue;
      }
      commit_placement(caches[k], problem, part, r->orientation, r->x, r->y);
      placements[i] = placed_at(*r, k);
      filled[k] += areas.at(part);
      placed = true;
      break;
    }
    if (placed) {
      if (placed_sink) placed_sink(placements);
      // The fill just changed, so the emptiest sheet may be another one. This must wait until the
      // loop over order has ended, because it rewrites that vector.
      sort_sheets();
      continue;
    }
    // Room on no sheet so far: a further one, as a sequence opens it, kept
    // only when the copy fits there.
    if (!open_sheets || used >= problem.sheet_limit) continue;
    if (stop && stop()) return placements;
    // The cache stays local until the copy fits, so a failed try leaves no empty sheet behind and
    // does not raise the sheet count.
    PlacerCache fresh;
    const auto r = place_one(fresh, problem, used, part, turns[part], full, false);
    if (!r) continue;
    commit_placement(fresh, problem, part, r->orientation, r->x, r->y);
    placements[i] = placed_at(*r, used);
    // caches, filled and full_for must each grow by one entry along with used; the loop above
    // indexes the last two and the caches by sheet number.
    caches.push_back(std::move(fresh));
    filled.push_back(areas.at(part));
    full_for.emplace_back(problem.parts.size(), false);
    ++used;
    if (placed_sink) placed_sink(placements);
    sort_sheets();
  }
  return placements;
}

}  // namespace torvane::nest
