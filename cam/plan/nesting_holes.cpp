/*
 * Works out which copy lies in whose hole and derives the cut order's lists from it.
 * find_nesting_holes compares each copy's outline with the holes of the other copies; the
 * remaining functions read its links, which are indexed by copy.
 */
#include "cam/plan/nesting_holes.hpp"

#include "cam/order/cut_order.hpp"

namespace torvane::cam {

std::vector<NestLink> find_nesting_holes(const std::vector<std::vector<PlacedContour>>& placed) {
  std::vector<NestLink> links(placed.size());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const PlacedContour* outline = nullptr;
    for (const PlacedContour& k : placed[i])
      if (k.role == geometry::ContourRole::Outer) {
        outline = &k;
        break;
      }
    // Without a usable outline the copy keeps the default link and counts as not nested.
    if (!outline || outline->pline.vertices.empty()) continue;
    const P first = kernel::vertex_point(outline->pline.vertices.front());
    // The smallest hole is the direct holder: a disc in a ring that itself lies in a plate's hole
    // links to the ring, not to the plate.
    std::optional<HoleChoice> best;
    for (std::size_t j = 0; j < placed.size(); ++j) {
      if (j == i) continue;
      for (std::size_t h = 0; h < placed[j].size(); ++h) {
        const PlacedContour& k = placed[j][h];
        if (k.role != geometry::ContourRole::Hole) continue;
        best = prefer_smaller_enclosing_hole(outline->extents, first, best,
                                             HoleChoice{j, h, k.extents, &k.pline});
      }
    }
    if (best) links[i] = NestLink{true, best->copy_index, placed[best->copy_index][best->hole_index].contour_id};
  }
  return links;
}

std::vector<std::vector<std::size_t>> nested_children(std::span<const NestLink> links) {
  // Links 1 and 2 with parent 0 give the list 1, 2 at index 0; a copy nested deeper appears under
  // its direct parent alone.
  std::vector<std::vector<std::size_t>> out(links.size());
  for (std::size_t i = 0; i < links.size(); ++i)
    if (links[i].nested && links[i].parent < out.size()) out[links[i].parent].push_back(i);
  return out;
}

std::vector<std::size_t> free_copies(std::span<const NestLink> links,
                                     std::span<const std::optional<std::size_t>> block_of_copy) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < links.size(); ++i) {
    // A copy past the end of block_of_copy counts as outside a block.
    const bool in_block = i < block_of_copy.size() && block_of_copy[i].has_value();
    if (!links[i].nested && !in_block) out.push_back(i);
  }
  return out;
}

std::set<ContourKey> nested_hole_keys(std::span<const PlacedPart> copies) {
  // Two copies in one hole give the same key, which the set keeps once.
  std::set<ContourKey> out;
  const auto links = find_nesting_holes(placed_contours_of_sheet(copies));
  for (const NestLink& l : links)
    if (l.nested) out.insert({copies[l.parent].instance_id, l.holding_contour_id});
  return out;
}

}  // namespace torvane::cam
