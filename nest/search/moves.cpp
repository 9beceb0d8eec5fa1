/*
 * Works out, without drawing or changing anything, what the random moves may choose from: a part's
 * turns, the parts worth widening, those with lattices, and the legal strip_width.
 */
#include "nest/search/moves.hpp"

#include "nest/patterns/lattice_table.hpp"

namespace torvane::nest {

TurnCandidates turn_candidates(const SearchGenome& genome, const NestProblem& problem, std::uint64_t part) {
  const NestPart& p = problem.parts.at(part);
  TurnCandidates c;
  c.all = p.orientations.size();
  c.whole = all_turns_of(genome, part) || p.right_angle.empty();
  // A span owns nothing, so the candidates must not outlive the problem.
  if (!c.whole) c.primary = p.right_angle;
  return c;
}

std::vector<std::uint64_t> parts_with_widenable_turns(const NestProblem& problem) {
  const double w = problem.sheet_box.max.x - problem.sheet_box.min.x;
  const double h = problem.sheet_box.max.y - problem.sheet_box.min.y;
  std::vector<std::uint64_t> out;
  for (std::uint64_t k = 0; k < problem.parts.size(); ++k) {
    const NestPart& part = problem.parts[k];
    // With lists of equal length, flipping the flag would leave as many turns to draw from.
    if (part.right_angle.empty() || part.right_angle.size() >= part.orientations.size()) continue;
    const bool fits = std::any_of(part.right_angle.begin(), part.right_angle.end(), [&](std::uint32_t i) {
      const PartOrientation& o = part.orientations.at(i);
      return o.max_x - o.min_x <= w + 1e-5 && o.max_y - o.min_y <= h + 1e-5;
    });
    if (fits) out.push_back(k);
  }
  return out;
}

std::vector<PartLattices> parts_with_lattices(const NestProblem& problem) {
  std::vector<PartLattices> out;
  const std::shared_ptr<const LatticeTable> table = lattice_cache_ready(problem);
  if (!table) return out;
  // The table index doubles as the part index, hence both bounds.
  for (std::uint64_t k = 0; k < table->size() && k < problem.parts.size(); ++k)
    if (!(*table)[k].empty()) out.push_back({k, (*table)[k].size()});
  return out;
}

bool gather_keeps_strip_width(Gather gather) { return gather == Gather::bottom || gather == Gather::left; }

double clamp_strip_width(double v, double lo, double hi) {
  // Negated so that NaN, which fails every comparison, lands here. With lo 5 above hi 3, 4 gives 5
  // but 6 gives 3.
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

}  // namespace torvane::nest
