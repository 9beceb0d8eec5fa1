// The handful of good, distinct lattices the search chooses among for one
// part: ranked by density, within 10 % of the best, near-duplicates removed,
// at most 6; the part's set from its primary orientations and up to 3 more
// from its other orientations when they come close to the best.
#pragma once

#include <cstdint>
#include <vector>

#include "nest/patterns/lattice_candidates.hpp"
#include "nest/patterns/lattice_record.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// Sorted by `lattice_candidate_order` on the problem's primary row axis,
// within 1.1 x the best, one per motif signature first and then others that
// differ in area or row direction, at most 6, sorted again.
std::vector<Lattice> select_lattices(const NestProblem& problem, std::vector<Lattice> candidates);

// The lattices of the part's primary orientations (every orientation when it
// has none): both row directions only for a part with a single orientation;
// searched thoroughly below 9 orientations.
std::vector<Lattice> lattices_for_part(const NestProblem& problem, std::uint64_t part,
                                       const LatticeStopTest& stop_test);

// `lattices` with up to 3 lattices of the other orientations (grouped by
// angle modulo 90 degrees) appended when within 1.1 x its first lattice.
std::vector<Lattice> add_lattices_from_other_orientations(const NestProblem& problem, std::uint64_t part,
                                                          std::vector<Lattice> lattices,
                                                          const LatticeStopTest& stop_test);

}  // namespace torvane::nest
