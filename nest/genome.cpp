/*
 * Reads a genome's per-part settings, with a default for parts it does not cover, and derives from
 * the problem the range in which strip widths may lie.
 */
#include "nest/genome.hpp"

#include <algorithm>
#include <limits>

namespace torvane::nest {

std::optional<std::uint8_t> pattern_gene(const SearchGenome& g, std::size_t part) {
  return part < g.pattern_genes.size() ? g.pattern_genes[part] : std::nullopt;
}

bool all_turns_of(const SearchGenome& g, std::size_t part) { return part < g.all_turns.size() && g.all_turns[part]; }

double sheet_breadth(const NestProblem& problem) {
  const kernel::Rect& s = problem.sheet_box;
  return cross_axis(problem.gather, s) == Axis::x ? s.max.x - s.min.x : s.max.y - s.min.y;
}

StripWidthRange strip_width_range(const NestProblem& problem) {
  const Axis axis = cross_axis(problem.gather, problem.sheet_box);
  StripWidthRange r;
  r.hi = sheet_breadth(problem);
  double lo = 0.0;
  for (std::uint64_t part : problem.instance_part) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const PartOrientation& o : problem.parts[part].orientations)
      smallest = std::min(smallest, axis == Axis::x ? o.max_x - o.min_x : o.max_y - o.min_y);
    // A part needs only its narrowest orientation to fit, but the largest such need decides: parts
    // measuring 30 or 80 and 50 or 60 give 50.
    lo = std::max(lo, smallest);
  }
  // Keeps lo <= hi when a part is wider than the sheet.
  r.lo = lo > r.hi ? r.hi : lo;
  return r;
}

}  // namespace torvane::nest
