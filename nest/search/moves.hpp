// The random changes a search worker makes to a clone of its genome: the
// whole-order moves of its main phase, the tail moves of its sheet-reduction
// phase (entries after a fixed prefix only), and the strip_width drawn at a
// restart. Each move returns the first order position whose placement can
// differ from the parent's, so the placer can resume from a checkpoint.
//
// The generator is a template parameter with the draw members of
// base::Xoshiro256pp (below, inclusive, percent, chance, unit52); a move's
// result is a pure function of the genome, the problem and the generator's
// state.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "nest/patterns/breadth.hpp"
#include "nest/search/genome.hpp"
#include "nest/search/genome_ops.hpp"
#include "nest/problem/problem.hpp"

namespace torvane::nest {

// The orientations a Turn choice picks from: every orientation of the part
// (`all` of them, indices 0 .. all - 1) or its primary list.
struct TurnCandidates {
  std::span<const std::uint32_t> primary;  // used when not whole
  std::uint64_t all = 0;
  bool whole = false;
  std::uint64_t size() const { return whole ? all : primary.size(); }
  std::uint16_t at(std::uint64_t k) const { return static_cast<std::uint16_t>(whole ? k : primary[k]); }
};
// The whole list when the part's all-turns flag is set or it has no primary
// orientations, else the primary list.
TurnCandidates turn_candidates(const SearchGenome& genome, const NestProblem& problem, std::uint64_t part);

// Parts whose primary list is non-empty, shorter than the orientation list,
// and holds an orientation whose box fits the sheet box (1e-5 slack), in part
// order: the parts whose all-turns flag a move may flip.
std::vector<std::uint64_t> parts_with_widenable_turns(const NestProblem& problem);

// The lattice count of every part with at least one lattice, in part order
// (empty while the lattice table is not filled).
struct PartLattices {
  std::uint64_t part = 0;
  std::uint64_t count = 0;
};
std::vector<PartLattices> parts_with_lattices(const NestProblem& problem);

// The edge gathers keep strip_width as their seed set it.
bool gather_keeps_strip_width(Gather gather);

// v clamped into [lo, hi]; a NaN gives lo.
double clamp_strip_width(double v, double lo, double hi);

// --- Shared steps -----------------------------------------------------------

// Two positions s + below(m), drawn in this order.
template <class G>
std::pair<std::uint64_t, std::uint64_t> draw_two_positions(std::uint64_t s, std::uint64_t m, G& rng) {
  const std::uint64_t i = s + rng.below(m);
  const std::uint64_t j = s + rng.below(m);
  return {i, j};
}

// Two swaps of entries at positions s + below(n - s), four draws; the smallest
// of the four positions. Fewer than two entries from s on: nothing, s.
template <class G>
std::uint64_t double_swap(std::vector<OrderEntry>& order, std::uint64_t s, G& rng) {
  const std::uint64_t n = order.size();
  if (n <= s || n - s < 2) return s;
  const std::uint64_t m = n - s;
  std::uint64_t first = n;
  for (int k = 0; k < 2; ++k) {
    const auto [i, j] = draw_two_positions(s, m, rng);
    std::swap(order[i], order[j]);
    first = std::min({first, i, j});
  }
  return first;
}

// Absent when the candidates are fewer than two or chance(q) holds (drawn
// first), else a candidate drawn by below(count).
template <class G>
std::optional<std::uint16_t> turn_choice(const SearchGenome& genome, const NestProblem& problem, std::uint64_t part,
                                         double q, G& rng) {
  const TurnCandidates c = turn_candidates(genome, problem, part);
  if (c.size() < 2) return std::nullopt;
  if (rng.chance(q)) return std::nullopt;
  return c.at(rng.below(c.size()));
}

// strip_width x (1 - spread + 2 spread u), u = unit52(), clamped into the
// problem's strip_width range.
template <class G>
void stretch_strip_width(SearchGenome& genome, const NestProblem& problem, double spread, G& rng) {
  const CrossExtentBounds b = cross_extent_bounds(problem);
  const double u = rng.unit52();
  genome.strip_width = clamp_strip_width(genome.strip_width * (1.0 - spread + 2.0 * spread * u), b.lower, b.upper);
}

// A worker restart's strip_width: lo + unit52() (hi - lo) within [lo, max(lo,
// hi)]; unchanged without a draw under the edge gathers.
template <class G>
void draw_strip_width(SearchGenome& genome, const NestProblem& problem, G& rng) {
  if (gather_keeps_strip_width(problem.gather)) return;
  const CrossExtentBounds b = cross_extent_bounds(problem);
  const double hi = std::max(b.lower, b.upper);
  genome.strip_width = clamp_strip_width(b.lower + rng.unit52() * (hi - b.lower), b.lower, hi);
}

namespace move_steps {

// Exchange the entries at two drawn positions from s on.
template <class G>
std::uint64_t swap_entries(std::vector<OrderEntry>& order, std::uint64_t s, G& rng) {
  const std::uint64_t m = order.size() - s;
  if (m < 2) return s;
  const auto [i, j] = draw_two_positions(s, m, rng);
  std::swap(order[i], order[j]);
  return std::min(i, j);
}

// Take the entry at one drawn position out and put it back so that it ends at
// the other; the entries between shift by one.
template <class G>
std::uint64_t move_entry(std::vector<OrderEntry>& order, std::uint64_t s, G& rng) {
  const std::uint64_t m = order.size() - s;
  if (m < 2) return s;
  const auto [i, j] = draw_two_positions(s, m, rng);
  const auto at = [&](std::uint64_t k) { return order.begin() + static_cast<std::ptrdiff_t>(k); };
  if (i < j) std::rotate(at(i), at(i + 1), at(j + 1));
  if (j < i) std::rotate(at(j), at(i), at(i + 1));
  return std::min(i, j);
}

template <class G>
std::uint64_t turn_one(SearchGenome& genome, const NestProblem& problem, std::uint64_t s, G& rng) {
  const std::uint64_t i = s + rng.below(genome.order.size() - s);
  genome.order[i].turn = turn_choice(genome, problem, entry_part(problem, genome.order[i]), 0.3, rng);
  return i;
}

// The copies of one drawn part gathered into one run, inserted at a drawn
// place among the others.
template <class G>
std::uint64_t group_copies(SearchGenome& genome, const NestProblem& problem, G& rng) {
  std::vector<OrderEntry>& order = genome.order;
  if (problem.parts.size() < 2 || order.size() < 3) return double_swap(order, 0, rng);
  const std::uint64_t p = rng.below(problem.parts.size());
  std::vector<OrderEntry> x, y;
  for (const OrderEntry& e : order) (entry_part(problem, e) == p ? x : y).push_back(e);
  if (x.empty() || y.empty()) return 0;
  const auto k = static_cast<std::ptrdiff_t>(rng.inclusive(0, y.size()));
  order.assign(y.begin(), y.begin() + k);
  order.insert(order.end(), x.begin(), x.end());
  order.insert(order.end(), y.begin() + k, y.end());
  return 0;
}

// One Turn choice stored in every entry of a drawn entry's part.
template <class G>
std::uint64_t turn_part(SearchGenome& genome, const NestProblem& problem, G& rng) {
  std::vector<OrderEntry>& order = genome.order;
  if (order.size() == 1) return 0;
  const std::uint64_t p = entry_part(problem, order[rng.below(order.size())]);
  const std::optional<std::uint16_t> turn = turn_choice(genome, problem, p, 0.35, rng);
  std::optional<std::uint64_t> first;
  for (std::uint64_t k = 0; k < order.size(); ++k)
    if (entry_part(problem, order[k]) == p) {
      order[k].turn = turn;
      if (!first) first = k;
    }
  return first.value_or(0);
}

// Reverse entries a .. b, both included.
inline void reverse_span(std::vector<OrderEntry>& order, std::uint64_t a, std::uint64_t b) {
  std::reverse(order.begin() + static_cast<std::ptrdiff_t>(a), order.begin() + static_cast<std::ptrdiff_t>(b + 1));
}

template <class G>
std::uint64_t reverse_or_shuffle(std::vector<OrderEntry>& order, G& rng) {
  const std::uint64_t n = order.size();
  if (n < 3) return double_swap(order, 0, rng);
  const auto [i, j] = draw_two_positions(0, n, rng);
  const std::uint64_t a = std::min(i, j), b = std::max(i, j);
  if (b - a > 6) {
    reverse_span(order, a, b);
  } else {
    for (std::uint64_t t = b; t > a; --t) std::swap(order[t], order[rng.inclusive(a, t)]);
  }
  return a;
}

template <class G>
std::uint64_t widen_turns_tie_break_or_sheets(SearchGenome& genome, const NestProblem& problem, G& rng) {
  const std::vector<std::uint64_t> widenable = parts_with_widenable_turns(problem);
  if (!widenable.empty() && rng.chance(0.6)) {
    const std::uint64_t p = widenable[rng.below(widenable.size())];
    if (genome.all_turns.size() < problem.parts.size()) genome.all_turns.resize(problem.parts.size(), false);
    genome.all_turns[p] = !genome.all_turns[p];
    return first_position_of_part(genome.order, problem, p).value_or(0);
  }
  if (!gather_keeps_strip_width(problem.gather) && rng.chance(0.7)) {
    genome.tie_break = !genome.tie_break;
  } else if (problem.sheet_limit > 1) {
    const std::uint32_t most = std::min(problem.sheet_limit - 1, full_sheet_estimate(problem) + 1);
    genome.full_sheets = static_cast<std::uint32_t>(rng.inclusive(0, most));
  }
  return 0;
}

template <class G>
std::uint64_t pattern(SearchGenome& genome, const NestProblem& problem, G& rng) {
  const std::vector<PartLattices> parts = parts_with_lattices(problem);
  if (!has_lattice_patterns(problem) || parts.empty()) return double_swap(genome.order, 0, rng);
  const PartLattices chosen = parts[rng.below(parts.size())];
  const std::uint64_t c = rng.inclusive(0, chosen.count);
  if (genome.pattern_genes.size() < problem.parts.size()) genome.pattern_genes.resize(problem.parts.size());
  genome.pattern_genes[chosen.part] =
      c < chosen.count && c < 256 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(c)) : std::nullopt;
  return first_position_of_part(genome.order, problem, chosen.part).value_or(0);
}

}  // namespace move_steps

// One whole-order move of the main phase, picked by percent(): 0-11 stretch
// (spread 0.12; a double swap under the edge gathers), 12-37 swap, 38-51
// move, 52-61 group copies, 62-77 turn one, 78-83 turn part, 84-89 reverse
// or shuffle, 90-94 widen turns / tie-break / full sheets, 95-99 pattern.
// An empty order: nothing, 0.
template <class G>
std::uint64_t whole_order_move(SearchGenome& genome, const NestProblem& problem, G& rng) {
  std::vector<OrderEntry>& order = genome.order;
  if (order.empty()) return 0;
  const std::uint64_t r = rng.percent();
  if (r < 12) {
    if (gather_keeps_strip_width(problem.gather)) return double_swap(order, 0, rng);
    stretch_strip_width(genome, problem, 0.12, rng);
    return 0;
  }
  if (r < 38) return move_steps::swap_entries(order, 0, rng);
  if (r < 52) return move_steps::move_entry(order, 0, rng);
  if (r < 62) return move_steps::group_copies(genome, problem, rng);
  if (r < 78) return move_steps::turn_one(genome, problem, 0, rng);
  if (r < 84) return move_steps::turn_part(genome, problem, rng);
  if (r < 90) return move_steps::reverse_or_shuffle(order, rng);
  if (r < 95) return move_steps::widen_turns_tie_break_or_sheets(genome, problem, rng);
  return move_steps::pattern(genome, problem, rng);
}

// One tail move of the sheet-reduction phase, touching only entries from
// `prefix` on and no genome-wide field but strip_width, picked by percent():
// 0-21 stretch (spread 0.15; a tail double swap under the edge gathers),
// 22-51 swap, 52-69 move, 70-85 turn one, 86-93 reverse (a tail double swap
// with two entries), 94-99 tail double swap. At most one entry after the
// prefix: nothing, prefix.
template <class G>
std::uint64_t tail_move(SearchGenome& genome, std::uint64_t prefix, const NestProblem& problem, G& rng) {
  std::vector<OrderEntry>& order = genome.order;
  const std::uint64_t n = order.size();
  const std::uint64_t s = prefix;
  if (s >= n || n - s <= 1) return s;
  const std::uint64_t m = n - s;
  const std::uint64_t r = rng.percent();
  if (r < 22) {
    if (gather_keeps_strip_width(problem.gather)) return double_swap(order, s, rng);
    stretch_strip_width(genome, problem, 0.15, rng);
    return s;
  }
  if (r < 52) return move_steps::swap_entries(order, s, rng);
  if (r < 70) return move_steps::move_entry(order, s, rng);
  if (r < 86) return move_steps::turn_one(genome, problem, s, rng);
  if (r < 94) {
    if (m == 2) return double_swap(order, s, rng);
    const auto [i, j] = draw_two_positions(s, m, rng);
    move_steps::reverse_span(order, std::min(i, j), std::max(i, j));
    return std::min(i, j);
  }
  return double_swap(order, s, rng);
}

}  // namespace torvane::nest
