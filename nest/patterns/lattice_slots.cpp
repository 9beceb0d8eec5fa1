/*
 * Places the first copy of a part freely, lays the lattice over the sheet from that spot, and
 * serves later copies from the resulting list. The list is kept in the cache under the part's
 * index, so once it exists the pattern argument is no longer read. Scores are computed afresh on
 * each call because they depend on the cache's used area.
 */
#include "nest/patterns/lattice_slots.hpp"

#include <algorithm>
#include <cmath>

namespace torvane::nest {

namespace {

using kernel::P;
using kernel::Rect;

Rect box_at(const PartOrientation& o, P at) { return {{at.x + o.min_x, at.y + o.min_y}, {at.x + o.max_x, at.y + o.max_y}}; }

// The small step away from the gather sides that the lattice is anchored by.
P anchor_offset(Gather g) {
  switch (g) {
    case Gather::bottom_right: return {-0.001, 0.001};
    case Gather::top_left: return {0.001, -0.001};
    case Gather::top_right: return {-0.001, -0.001};
    default: return {0.001, 0.001};
  }
}

std::vector<LatticeSlot> lay_slots(const NestProblem& problem, std::uint64_t part, const Lattice& pattern, P origin,
                                   P anchor, std::uint64_t first_orientation) {
  std::vector<LatticeSlot> slots;
  const P a = pattern.a, b = pattern.b;
  const double k = a.x * b.y - a.y * b.x;
  // Parallel or zero vectors span no plane and cannot be divided by k; the negated test also
  // catches NaN.
  if (!(std::abs(k) > 1e-9)) return slots;
  const Rect& s = problem.sheet_box;
  const Rect range{{s.min.x - pattern.box_max.x - origin.x, s.min.y - pattern.box_max.y - origin.y},
                   {s.max.x - pattern.box_min.x - origin.x, s.max.y - pattern.box_min.y - origin.y}};
  double i_lo = INFINITY, i_hi = -INFINITY, j_lo = INFINITY, j_hi = -INFINITY;
  for (const P c : {range.min, P{range.max.x, range.min.y}, range.max, P{range.min.x, range.max.y}}) {
    // Solves c = i a + j b. With a = (10, 0), b = (5, 8) and c = (100, 40), k is 80, i is 7.5 and
    // j is 5. Both are linear in c, so their extremes lie at the corners of the range.
    const double i = (c.x * b.y - c.y * b.x) / k;
    const double j = (a.x * c.y - a.y * c.x) / k;
    i_lo = std::min(i_lo, i), i_hi = std::max(i_hi, i), j_lo = std::min(j_lo, j), j_hi = std::max(j_hi, j);
  }
  // One extra cell on each side absorbs rounding; a non-finite bound falls back to -1 or 1, since
  // converting it to an integer is undefined.
  auto low = [](double v) { return std::isfinite(v) ? std::floor(v) - 1 : -1.0; };
  auto high = [](double v) { return std::isfinite(v) ? std::ceil(v) + 1 : 1.0; };
  const long long il = static_cast<long long>(low(i_lo)), ih = static_cast<long long>(high(i_hi));
  const long long jl = static_cast<long long>(low(j_lo)), jh = static_cast<long long>(high(j_hi));
  const NestPart& np = problem.parts[part];
  for (long long j = jl; j <= jh; ++j)
    for (long long i = il; i <= ih; ++i)
      for (const MotifCopy& e : pattern.motif) {
        const P at = origin + static_cast<double>(i) * a + static_cast<double>(j) * b + e.offset;
        const Rect box = box_at(np.orientations.at(e.orientation), at);
        if (s.min.x - 1e-6 <= box.min.x && box.max.x <= s.max.x + 1e-6 && s.min.y - 1e-6 <= box.min.y &&
            box.max.y <= s.max.y + 1e-6)
          slots.push_back({e.orientation, at.x, at.y, box, true});
      }
  // Drops the position the first copy takes. It was recomputed from the origin and may differ from
  // the anchor by rounding, hence the 1e-6.
  std::erase_if(slots, [&](const LatticeSlot& sl) {
    return sl.orientation == first_orientation && std::hypot(sl.x - anchor.x, sl.y - anchor.y) <= 1e-6;
  });
  return slots;
}

}  // namespace

std::optional<SlotPlacement> place_on_lattice_slots(PlacerCache& cache, const NestProblem& problem,
                                                    std::uint32_t sheet, std::uint64_t part, const Lattice& pattern,
                                                    double cross_limit, bool area_first) {
  const NestPart& np = problem.parts.at(part);
  auto found = cache.lattice_slots.find(part);
  if (found == cache.lattice_slots.end()) {
    const MotifCopy& first = pattern.motif.at(pattern.anchor);
    const std::uint64_t orientations[1] = {first.orientation};
    const auto r = place_one(cache, problem, sheet, part, orientations, cross_limit, area_first);
    // Nothing is stored on this path, so the next call tries place_one again.
    if (!r) return std::nullopt;
    const PartOrientation& o = np.orientations.at(first.orientation);
    P anchor{r->x, r->y};
    // The step is taken only where it stays feasible; otherwise the lattice hangs from the
    // position place_one found.
    const P moved = anchor + anchor_offset(problem.gather);
    if (is_feasible_point(problem, sheet, part, first.orientation, moved.x, moved.y, box_at(o, moved), cache.placed))
      anchor = moved;
    const P origin = anchor - first.offset;
    cache.lattice_slots[part] = lay_slots(problem, part, pattern, origin, anchor, first.orientation);
    return SlotPlacement{first.orientation, anchor.x, anchor.y};
  }
  std::vector<LatticeSlot>& slots = found->second;
  if (slots.empty()) return std::nullopt;
  while (true) {
    LatticeSlot* best = nullptr;
    CandidateScore best_score;
    for (LatticeSlot& sl : slots) {
      if (!sl.available) continue;
      const CandidateScore sc = candidate_score(problem, cache.used, sl.box, cross_limit);
      if (!best || candidate_score_order(sc, best_score, area_first) < 0) {
        best = &sl;
        best_score = sc;
      }
    }
    if (!best) return std::nullopt;
    // Cleared before the test, so each pass uses up one slot and the loop ends even when none is
    // feasible.
    best->available = false;
    if (is_feasible_point(problem, sheet, part, best->orientation, best->x, best->y, best->box, cache.placed))
      return SlotPlacement{best->orientation, best->x, best->y};
  }
}

}  // namespace torvane::nest
