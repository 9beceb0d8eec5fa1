// Putting a sheet's planned cuts into one toolpath so that every piece stays
// held until it is finished: parts in a hole before that hole, nearest
// first; a part's inner cuts nearest-first before its outline.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cam/order/cut_order.hpp"
#include "cam/order/cut_part_travel.hpp"
#include "cam/plan/toolpath.hpp"

namespace torvane::cam {

// One planned cut of a contour: its ops, where it enters and where the head
// stands after it.
struct ContourCut {
  std::vector<ToolpathOp> ops;
  P start;
  P end;
};

// The cuts of one copy: its holes in order, then its outline.
struct CopyCuts {
  std::vector<ContourCut> inner;
  std::optional<ContourCut> outline;
};

// One group per copy: the outline cut's ends, and each inner cut's.
std::vector<CutGroup> cut_groups_of_copies(std::span<const CopyCuts> copies);

// The groups of the given copies, in that order.
std::vector<CutGroup> cut_groups_at(std::span<const std::size_t> indices, std::span<const CutGroup> groups);

// The inner entries of every member of a block, members in order.
std::vector<CutEnds> block_group_entries(std::span<const std::size_t> members,
                                         std::span<const CutGroup> groups);

// An inner cut that frees no slug worth keeping off.
inline constexpr std::size_t no_slug = std::numeric_limits<std::size_t>::max();

// What the emission walks and what it appends to.
struct Emission {
  std::vector<ToolpathOp>& ops;
  P at;
  std::vector<bool> visited;
  std::span<const std::string* const> names;  // each copy's part name
  std::span<const CopyCuts> cuts;
  std::span<const CutGroup> groups;
  std::span<const std::vector<std::size_t>> children;
  // Each copy as its outline is appended, or its block's cut: from then on
  // it lies free. Slugs cut free count too, by their tags from `slugs`.
  std::vector<FreedAt> freed;
  // Per copy, per inner cut: the tag of the slug the cut frees, or no_slug;
  // empty when no cut frees one.
  std::span<const std::vector<std::size_t>> slugs = {};
  // Set once a copy's inner cuts end with a cut that freed a slug.
  bool after_slug = false;
  // The copy's outline cut started near where the head stands, when the
  // lead rules allow one there: asked for after a slug, so that the move out
  // of the hole crosses the plate and not the slug.
  std::function<std::optional<ContourCut>(std::size_t copy, P at)> outline_near = {};
};

// Appends the copy's outline cut, when it has one, and notes it cut free;
// after a slug, the one `outline_near` gives when it gives one.
void emit_outline(Emission& e, std::size_t copy);

// The copy's nested copies (nearest first by their entry point, the lower
// index on ties; each with its own nested copies, then its outline), a
// Comment with its part name, then its inner cuts nearest-first. Its own
// outline is left to the caller.
void emit_copy_with_nested(Emission& e, std::size_t copy);

}  // namespace torvane::cam
