/*
 * Gathers the inputs for choosing what to move and how: which copies share a sheet, how far they
 * lie from other parts and from the gather corner, and which orientations to try. The problem and
 * the placements are only read. An empty slot in the placements is a copy not placed, and the
 * loops over placements skip it. placed_reaches scores through placement_reach, which folds the
 * sheet number into the value so that copies on different sheets can be compared.
 */
#include "nest/greedy.hpp"

#include <algorithm>
#include <cmath>

#include "nest/plane_math.hpp"

namespace torvane::nest {

namespace {

std::vector<std::uint64_t> all_orientations(const NestPart& part) {
  std::vector<std::uint64_t> out(part.orientations.size());
  for (std::uint64_t o = 0; o < out.size(); ++o) out[o] = o;
  return out;
}

}  // namespace

double placement_reach(const NestProblem& problem, std::uint64_t instance, const NestPlacement& p) {
  const PartOrientation& o = problem.parts[problem.instance_part.at(instance)].orientations.at(p.orientation);
  const kernel::Rect& s = problem.sheet_box;
  // Each value runs from a sheet edge to the copy's far side, so it grows as the copy moves away
  // from that edge; left, for one, ends at the copy's right side.
  const double left = p.x + o.max_x - s.min.x;
  const double right = s.max.x - (p.x + o.min_x);
  const double bottom = p.y + o.max_y - s.min.y;
  const double top = s.max.y - (p.y + o.min_y);
  double reach = 0.0;
  switch (problem.gather) {
    case Gather::bottom_right: reach = max_ignoring_nan(right, bottom); break;
    case Gather::top_left: reach = max_ignoring_nan(left, top); break;
    case Gather::top_right: reach = max_ignoring_nan(right, top); break;
    default: reach = max_ignoring_nan(left, bottom); break;
  }
  // The sheet term dominates while reaches stay below 1e9: a reach of 300 on sheet 2 scores
  // 2000000300, above any such copy on sheet 1.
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
  // The copy at current must be placed: value() throws on an empty slot, and at() on a position
  // out of range.
  const NestPlacement& c = placements.at(current).value();
  const std::uint64_t part = problem.instance_part.at(current);
  std::vector<base::F64Pair> out;
  for (std::uint64_t k = 0; k < placements.size(); ++k) {
    const auto& p = placements[k];
    // Skipping the same part also leaves out the copy at current, so it is never listed as its own
    // neighbour.
    if (!p || problem.instance_part.at(k) == part || p->sheet != c.sheet) continue;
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
  // Equal counts replace the best so far, even the start value: counts 3, 5, 5 with start value 5
  // give (5, 2). An empty range returns the start pair. The index is unchecked, so end must not
  // exceed the size of counts.
  std::pair<std::uint64_t, std::uint64_t> best{start_value, start_position};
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
    // A part without right-angle orientations needs no scan. For the others, one placed copy
    // outside that set opens up every orientation, which keeps that copy's present one among the
    // candidates.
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
