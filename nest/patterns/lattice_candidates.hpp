// Every lattice considered for one part: single-copy lattices per orientation
// and row direction, and paired lattices whose second copy touches the first
// along the boundary of their no-fit polygon, at the offsets where the two sit
// most compactly.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "nest/patterns/lattice_record.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// Asked before each orientation, each pair and each chosen offset; true ends
// the work at once, keeping what was appended.
using LatticeStopTest = std::function<bool()>;

// Appends to `out`, per orientation o1 of the list: its single-copy lattices
// (one per row direction), then for each o2 from o1 on the paired lattices at
// up to 2 offsets (6 when `thorough`, which also tries the narrowest and
// lowest pairings and fills up by hull area).
void collect_lattice_candidates(const NestProblem& problem, std::uint64_t part,
                                std::span<const std::uint64_t> orientations, std::span<const bool> row_directions,
                                bool thorough, const LatticeStopTest& stop_test, std::vector<Lattice>& out);

}  // namespace torvane::nest
