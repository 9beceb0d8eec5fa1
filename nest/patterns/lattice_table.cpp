/*
 * Counts the instances of each part, finds lattices for parts with at least six, and publishes the
 * table for readers. The table is built privately and stored in one step at the end, so a reader
 * gets either null or the finished table.
 */
#include "nest/patterns/lattice_table.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

#include "nest/patterns/lattice_select.hpp"
#include "nest/problem/problem_cells.hpp"

namespace torvane::nest {

void build_lattice_cache(const NestProblem& problem, const LatticeStopTest& stop_test) {
  if (!problem.cells) return;
  ProblemCells& cells = *problem.cells;
  std::call_once(cells.lattice_once, [&] {
    auto stop = [&] { return stop_test && stop_test(); };
    std::vector<std::uint64_t> copies(problem.parts.size(), 0);
    for (std::uint64_t p : problem.instance_part) {
      if (p < copies.size()) ++copies[p];
    }
    auto table = std::make_shared<LatticeTable>(problem.parts.size());
    for (std::uint64_t p = 0; p < problem.parts.size(); ++p) {
      if (copies[p] < 6 || stop()) continue;
      (*table)[p] = lattices_for_part(problem, p, stop_test);
    }
    // A second pass, so that the main orientations of all parts come before the extras of any part
    // if the stop test cuts the work short.
    for (std::uint64_t p = 0; p < problem.parts.size(); ++p) {
      const NestPart& shape = problem.parts[p];
      if (copies[p] < 6 || shape.right_angle.empty() || shape.right_angle.size() >= shape.orientations.size()) continue;
      if (stop()) continue;
      (*table)[p] = add_lattices_from_other_orientations(problem, p, std::move((*table)[p]), stop_test);
    }
    cells.lattice_table.store(std::shared_ptr<const LatticeTable>(std::move(table)));
  });
}

std::shared_ptr<const LatticeTable> lattice_cache_ready(const NestProblem& problem) {
  if (!problem.cells) return nullptr;
  return problem.cells->lattice_table.load();
}

}  // namespace torvane::nest
