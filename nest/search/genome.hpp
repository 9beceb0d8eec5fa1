// The compact description of a layout that the randomised search varies and
// the sequence placer decodes: the order of the instances with optional
// forced turns, a lattice per part, the parts free to use every orientation,
// the breadth of the later sheets and the tie-break choice.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "nest/problem/problem.hpp"

namespace torvane::nest {

struct OrderEntry {
  std::uint64_t instance = 0;          // index into the problem's instances
  std::optional<std::uint16_t> turn;   // an orientation forced on this instance
  friend bool operator==(const OrderEntry&, const OrderEntry&) = default;
};

// Lists indexed by part may be shorter than the part count: a missing entry
// counts as absent (pattern_genes) or false (all_turns).
struct SearchGenome {
  std::vector<OrderEntry> order;
  std::vector<std::optional<std::uint8_t>> pattern_genes;  // lattice k of the part's lattice list
  std::vector<bool> all_turns;                            // the part may use every orientation
  double strip_width = 0.0;     // breadth kept on sheets full_sheets and later
  std::uint32_t full_sheets = 0;  // leading sheets laid out with the full breadth
  bool tie_break = false;
};

// The pattern gene and the all-turns flag of a part, missing entries read as
// absent and false.
std::optional<std::uint8_t> pattern_gene(const SearchGenome& g, std::size_t part);
bool all_turns_of(const SearchGenome& g, std::size_t part);

// The strip_width range of a problem is cross_extent_bounds (nest/patterns/breadth.hpp).

}  // namespace torvane::nest
