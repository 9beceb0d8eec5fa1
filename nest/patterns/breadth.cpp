/*
 * Derives sizing facts from a prepared problem without changing it. The band bounds and the widths
 * to try both take their direction from the gather's cross axis, so they can be compared directly.
 * The area estimates count a part's footprint once per instance, not once per part.
 */
#include "nest/patterns/breadth.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.hpp"
#include "nest/problem/problem_cells.hpp"

namespace torvane::nest {

namespace {

double cross_size(const PartOrientation& o, Axis axis) { return axis == Axis::x ? o.max_x - o.min_x : o.max_y - o.min_y; }

double total_footprint_area(const NestProblem& p) {
  double total = 0.0;
  for (std::uint64_t part : p.instance_part) total += p.parts[part].footprint_area;
  return total;
}

double sheet_area(const NestProblem& p) {
  return (p.sheet_box.max.x - p.sheet_box.min.x) * (p.sheet_box.max.y - p.sheet_box.min.y);
}

}  // namespace

double sheet_cross_extent(const NestProblem& problem) {
  const kernel::Rect& s = problem.sheet_box;
  return cross_axis(problem.gather, s) == Axis::x ? s.max.x - s.min.x : s.max.y - s.min.y;
}

CrossExtentBounds cross_extent_bounds(const NestProblem& problem) {
  const Axis axis = cross_axis(problem.gather, problem.sheet_box);
  CrossExtentBounds b;
  b.upper = sheet_cross_extent(problem);
  double g = 0.0;
  for (std::uint64_t part : problem.instance_part) {
    double smallest = std::numeric_limits<double>::infinity();
    // The minimum is per part and the maximum over instances: parts of 30 x 80 and 50 x 60 that
    // can both swap sides give 30 and 50, so g becomes 50.
    for (const PartOrientation& o : problem.parts[part].orientations) smallest = std::min(smallest, cross_size(o, axis));
    g = std::max(g, smallest);
  }
  // Keeps lower at or below upper even when g is infinite; std::clamp in target_cross_extents is
  // undefined otherwise.
  b.lower = std::min(g, b.upper);
  return b;
}

std::vector<double> target_cross_extents(const NestProblem& problem) {
  const CrossExtentBounds b = cross_extent_bounds(problem);
  if (problem.gather == Gather::bottom || problem.gather == Gather::left) return {b.upper};
  const double total = total_footprint_area(problem);
  const double sheet = sheet_area(problem);
  std::vector<double> areas = {total};
  if (total > sheet && sheet > 0 && problem.sheet_limit > 1) {
    // Counts the earlier sheets as filled to 85 %: a total of 2000 on sheets of 1000 leaves 2000 -
    // 2 * 850 = 300, and r = 0.75 then gives sqrt(400) = 20 before clamping.
    const double rest = std::fmod(total, 0.85 * sheet);
    if (rest > 0) areas.push_back(rest);
  }
  std::vector<double> out;
  for (double a : areas)
    for (double r : {0.95, 0.85, 0.75, 0.65}) {
      const double v = std::clamp(std::sqrt(a / r), b.lower, b.upper);
      // Clamping can push several ratios onto the same bound.
      if (std::none_of(out.begin(), out.end(), [&](double w) { return std::abs(w - v) <= 1e-6; })) out.push_back(v);
    }
  return out;
}

std::uint32_t full_sheet_estimate(const NestProblem& problem) {
  const double sheet = sheet_area(problem);
  if (problem.sheet_limit <= 1 || !(sheet > 0)) return 0;
  const std::uint32_t full = base::saturating_cast<std::uint32_t>(std::floor(total_footprint_area(problem) / sheet));
  // The early return keeps sheet_limit - 1 from wrapping. Footprints worth 3.7 sheets with a limit
  // of 3 give min(3, 2) = 2.
  return std::min(full, problem.sheet_limit - 1);
}

bool has_lattice_patterns(const NestProblem& problem) {
  if (!problem.cells) return false;
  const auto table = problem.cells->lattice_table.load();
  if (!table) return false;
  return std::any_of(table->begin(), table->end(), [](const auto& list) { return !list.empty(); });
}

std::vector<bool> parts_needing_free_angles(const NestProblem& problem) {
  const double w = problem.sheet_box.max.x - problem.sheet_box.min.x;
  const double h = problem.sheet_box.max.y - problem.sheet_box.min.y;
  std::vector<bool> flags;
  bool any = false;
  for (const NestPart& part : problem.parts) {
    bool fits = false;
    for (std::uint32_t i : part.right_angle) {
      const PartOrientation& o = part.orientations.at(i);
      fits = fits || (w + 1e-5 >= o.max_x - o.min_x && h + 1e-5 >= o.max_y - o.min_y);
    }
    const bool needs = !part.right_angle.empty() && part.right_angle.size() < part.orientations.size() && !fits;
    flags.push_back(needs);
    any = any || needs;
  }
  // Callers must test for an empty result before indexing it by part.
  if (!any) flags.clear();
  return flags;
}

}  // namespace torvane::nest
