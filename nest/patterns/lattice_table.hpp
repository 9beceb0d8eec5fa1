// The per-run lattice table: the lattices of every part with at least 6
// copies, filled once by the search's warm-up while other threads wait, then
// shared read-only. An empty slot means that no part has a lattice.
#pragma once

#include <memory>

#include "nest/patterns/lattice_candidates.hpp"
#include "nest/patterns/lattice_record.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// Fills the problem's lattice slot unless it is filled: per part in order,
// its lattices when it has at least 6 instances and the stop test (asked once
// per such part, before its work) answers false, else none; then the other
// orientations' extension for those parts with primary orientations. A stop
// still fills the slot with what was found. A problem without cells does
// nothing.
void build_lattice_cache(const NestProblem& problem, const LatticeStopTest& stop_test);

// The filled table, or null while the slot is empty.
std::shared_ptr<const LatticeTable> lattice_cache_ready(const NestProblem& problem);

}  // namespace torvane::nest
