/*
 * Sorts one part's candidate lattices, drops those over 1.1 times the first one's area per copy,
 * and keeps at most six that differ. lattices_for_part passes the main orientations through the
 * collector into select_lattices; add_lattices_from_other_orientations does the same for the
 * remaining angles and appends the winners to a given list. That tail is not merged into the
 * order, so the list as a whole may be unsorted.
 */
#include "nest/patterns/lattice_select.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "base/order.hpp"
#include "nest/patterns/lattice.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/orders.hpp"

namespace torvane::nest {

namespace {

// Sorted, so a motif with orientations 3 and 1 equals one with 1 and 3. Offsets play no part, and
// a single copy of orientation 2 differs from a pair of 2 and 2.
std::vector<std::uint64_t> motif_signature(const Lattice& l) {
  std::vector<std::uint64_t> sig;
  for (const MotifCopy& c : l.motif) sig.push_back(c.orientation);
  base::sort_unstable_u64(sig);
  return sig;
}

// True when the row vector has no component across the given axis, which tells apart the two row
// directions of one motif.
bool cross_is_zero(const Lattice& l, bool rows_along_x) { return std::abs(rows_along_x ? l.a.y : l.a.x) < 1e-9; }

void sort_by_candidate_order(std::vector<Lattice>& lattices, int axis) {
  base::stable_merge_sort(lattices, [axis](const Lattice& a, const Lattice& b) {
    return lattice_candidate_order(axis, LatticeKeys{a.area_per_copy, a.a}, LatticeKeys{b.area_per_copy, b.a});
  });
}

}  // namespace

std::vector<Lattice> select_lattices(const NestProblem& problem, std::vector<Lattice> candidates) {
  if (candidates.empty()) return {};
  const bool primary = primary_rows_along_x(problem);
  const int axis = primary ? 1 : 0;
  sort_by_candidate_order(candidates, axis);
  const double cut = 1.1 * candidates.front().area_per_copy;
  std::vector<Lattice> kept;
  std::vector<Lattice> others;
  std::vector<std::vector<std::uint64_t>> kept_sigs;
  for (Lattice& l : candidates) {
    // With 200 per copy in front the cut is 220; the negated test also drops a NaN area.
    if (!(l.area_per_copy <= cut)) continue;
    auto sig = motif_signature(l);
    if (std::find(kept_sigs.begin(), kept_sigs.end(), sig) != kept_sigs.end()) {
      others.push_back(std::move(l));
    } else {
      kept_sigs.push_back(std::move(sig));
      kept.push_back(std::move(l));
    }
  }
  if (kept.size() > 6) kept.resize(6);
  for (Lattice& r : others) {
    if (kept.size() >= 6) break;
    const auto sig = motif_signature(r);
    const bool zero = cross_is_zero(r, primary);
    const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Lattice& c) {
      return std::abs(c.area_per_copy - r.area_per_copy) <= 1e-6 * c.area_per_copy && motif_signature(c) == sig &&
             cross_is_zero(c, primary) == zero;
    });
    if (!duplicate) kept.push_back(std::move(r));
  }
  // The fill-ups were appended behind the signature winners, so the order has to be restored.
  sort_by_candidate_order(kept, axis);
  return kept;
}

std::vector<Lattice> lattices_for_part(const NestProblem& problem, std::uint64_t part,
                                       const LatticeStopTest& stop_test) {
  const NestPart& shape = problem.parts[part];
  std::vector<std::uint64_t> orientations(shape.right_angle.begin(), shape.right_angle.end());
  if (orientations.empty()) {
    orientations.resize(shape.orientations.size());
    std::iota(orientations.begin(), orientations.end(), 0);
  }
  const bool primary = primary_rows_along_x(problem);
  const bool dirs[2] = {primary, !primary};
  const std::size_t ndirs = shape.orientations.size() == 1 ? 2 : 1;
  std::vector<Lattice> candidates;
  collect_lattice_candidates(problem, part, orientations, std::span<const bool>(dirs, ndirs),
                             orientations.size() < 9, stop_test, candidates);
  return select_lattices(problem, std::move(candidates));
}

// Expects right_angle to be non-empty: otherwise every orientation counts as another one, and
// those lattices_for_part has already searched are searched again.
std::vector<Lattice> add_lattices_from_other_orientations(const NestProblem& problem, std::uint64_t part,
                                                          std::vector<Lattice> lattices,
                                                          const LatticeStopTest& stop_test) {
  const NestPart& shape = problem.parts[part];
  struct AngleGroup {
    double key = 0.0;
    std::vector<std::uint64_t> members;
  };
  std::vector<AngleGroup> groups;
  for (std::uint64_t o = 0; o < shape.orientations.size(); ++o) {
    if (std::find(shape.right_angle.begin(), shape.right_angle.end(), o) != shape.right_angle.end()) continue;
    double m = std::fmod(shape.orientations[o].angle_deg, 90.0);
    // fmod keeps the sign of the angle, so -30 becomes 60 here and joins 150.
    if (m < 0.0) m += 90.0;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const AngleGroup& g) {
      const double d = std::abs(m - g.key);
      // The second test joins angles across the wrap: 89.9995 and 0.0002 differ by 89.9993, which
      // leaves 0.0007. The key stays that of the first member, so a group cannot drift.
      return d <= 0.001 || 90.0 - d <= 0.001;
    });
    if (it == groups.end()) {
      groups.push_back({m, {o}});
    } else {
      it->members.push_back(o);
    }
  }
  const bool primary[1] = {primary_rows_along_x(problem)};
  std::vector<Lattice> collected;
  for (const AngleGroup& g : groups) {
    if (stop_test && stop_test()) break;
    collect_lattice_candidates(problem, part, g.members, primary, false, stop_test, collected);
  }
  if (collected.empty()) return lattices;
  const std::vector<Lattice> chosen = select_lattices(problem, std::move(collected));
  const double limit =
      lattices.empty() ? std::numeric_limits<double>::infinity() : 1.1 * lattices.front().area_per_copy;
  std::size_t added = 0;
  for (const Lattice& l : chosen) {
    if (added == 3) break;
    if (l.area_per_copy <= limit) {
      lattices.push_back(l);
      ++added;
    }
  }
  return lattices;
}

}  // namespace torvane::nest
