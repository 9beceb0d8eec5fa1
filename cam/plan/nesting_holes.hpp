// Copies laid in a hole of another copy, which must be cut while the
// material round them is still held: the hole that holds each copy (the
// smallest), the parents and children that drive the cut order, the free
// copies, and the set of holes holding a part for the milling set-up.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "cam/plan/placed.hpp"

namespace torvane::cam {

struct NestLink {
  bool nested = false;
  std::size_t parent = 0;                // the copy whose hole holds it
  std::uint32_t holding_contour_id = 0;  // that hole's contour id
  friend bool operator==(const NestLink&, const NestLink&) = default;
};

// For every copy, the smallest hole of another copy whose box holds the
// copy's outline box (inclusive) and whose loop winds round the outline's
// first vertex; equal boxes keep the first in copy, then contour, order.
std::vector<NestLink> find_nesting_holes(const std::vector<std::vector<PlacedContour>>& placed);

// One list per copy of the copies nested in its holes, ascending.
std::vector<std::vector<std::size_t>> nested_children(std::span<const NestLink> links);

// Ascending indices of the copies neither nested nor in a block.
std::vector<std::size_t> free_copies(std::span<const NestLink> links,
                                     std::span<const std::optional<std::size_t>> block_of_copy);

// (copy id of the parent, holding contour id) of every nested copy.
std::set<ContourKey> nested_hole_keys(std::span<const PlacedPart> copies);

}  // namespace torvane::cam
