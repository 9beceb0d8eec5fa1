// What the strip optimizer adapter hands to the optimizer and gets back: the
// turns a run allows, the strip frame the optimizer packs in and how it lies
// on the sheet, one part item per distinct part with its packing outline,
// the candidate turns and fit test of a part, the trimming of copy counts by
// area, the optimizer's item records, the mapping of a solution item back
// onto the sheet, and the small steps around them (the rows fallback, the
// strip cut-off, the demands, the overlap-check records).
//
// Part items are keyed by the id of the copy's part: a mirrored copy comes
// with the twin that geometry::mirror_part makes, whose id differs, so it is
// an item of its own. A block copy turns only in quarter turns.
//
// Where the fit test is stated twice (once over the given turns, once over a
// part's candidate turns), the candidate turns are used: with free rotation
// they are the hull edge turns followed by the whole degrees.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/uuid.hpp"
#include "collision/item.hpp"
#include "collision/layout.hpp"
#include "collision/problem.hpp"
#include "geometry/part.hpp"
#include "kernel/pline.hpp"
#include "nest/place/collide.hpp"
#include "nest/race/run_records.hpp"

namespace torvane::nest {

// The turns a run allows, i × 360 / n for as_drawn (1), 90 (4), 45 (8) and
// 15 (24); none for any (free rotation).
using TurnList = std::optional<std::vector<double>>;
TurnList turn_angles(Turns turns);

// The strip the optimizer packs in: 0 <= v <= strip_height, its length u
// kept short. Strip point (u, v) lies at (x0 + u, y0 + v), or at
// (x0 + strip_height - v, y0 + u) when swapped; a strip turn t is a sheet
// turn t + 90 when swapped.
struct StripFrame {
  kernel::Rect sheet;
  double strip_height = 0.0;
  bool swapped = false;
};

// Swapped for gather bottom, or unless gather is left when the sheet is at
// least as tall as wide; strip_height the sheet's other extent.
StripFrame full_strip_frame(const kernel::Rect& sheet, Gather gather);

// The sheet's length along the strip.
double strip_length(const StripFrame& frame);

// One distinct part of a sheet run.
struct PartItem {
  std::vector<base::Uuid> copy_ids;              // every copy of the part, in input order
  kernel::Pline outline;                         // the first copy's nesting outline
  std::vector<collision::Point> packing_outline;  // grown, about the centre of the part's bbox
  TurnList allowed_turns;                        // quarter turns (0 alone as drawn) for a block copy
  std::shared_ptr<const geometry::Part> part;
  double item_area = 0.0;  // |area| of the packing outline
};

// A solution item on the sheet.
struct StripPlacement {
  kernel::Rect box;  // the placed shape's box on the sheet
  std::uint64_t part_index = 0;
  double reach = 0.0;  // its far edge along the strip
  double x = 0.0;      // the centre of the part's bbox
  double y = 0.0;
  double rotation_deg = 0.0;  // sheet frame, [0, 360)
  std::uint32_t sheet = 0;
  bool placed = false;  // false: refused
};

// One item per distinct part id, in order of first appearance: the nesting
// outline grown by spacing / 2 + 0.005 (its largest closed non-sliver loop,
// arcs flattened outward within 0.1 mm; the outline's box grown by as much
// when that leaves fewer than 3 points).
std::vector<PartItem> build_part_items(const NestInput& input);

// The items of the part ids in that order; ids without an entry skipped.
std::vector<PartItem> items_in_first_order(std::span<const base::Uuid> ids,
                                           std::unordered_map<base::Uuid, PartItem>& items);

// The turns to try: the list when there is one; else the hull edge turns of
// the outline followed by 0, 1, ..., 359.
std::vector<double> candidate_turns(std::span<const collision::Point> outline, const TurnList& turns,
                                    const StripFrame& frame);

// Some candidate turn (the item's own list, else `turns`) gives an extent
// along the strip of at most its length and one across below
// strip_height - 0.001.
bool fits_on_sheet(const StripFrame& frame, const PartItem& item, const TurnList& turns);

// Each item's copy count when it fits, else 0.
std::vector<std::uint64_t> item_demands(std::span<const PartItem> items, const StripFrame& frame,
                                        const TurnList& turns);

// While the demanded area exceeds the capacity, copies go one at a time from
// the items of smallest area first.
void trim_demand_to_area(std::span<const PartItem> items, std::vector<std::uint64_t>& counts, double capacity);

// One record per item with a positive demand (id its position, the turns in
// the strip's frame as f32 degrees or any angle without a list); pairing
// ends at the shorter of the two lists.
std::vector<collision::ItemInput> optimizer_item_records(std::span<const PartItem> items,
                                                         std::span<const std::uint64_t> demands,
                                                         const TurnList& default_turns, bool strip_turned);

// The solution item on the sheet; refused for an unknown part index or a
// turn none of the applicable turns matches within 0.001 degrees.
StripPlacement map_strip_placement(const collision::PlacedItem& item, const StripFrame& frame, const TurnList& turns,
                                   std::span<const PartItem> items);

// The solution's items in slot order, mapped; at the first refused one the
// flag is set and the list is to be dropped.
std::vector<StripPlacement> collect_converted_placements(const collision::SPSolution& solution,
                                                         const StripFrame& frame, const TurnList& turns,
                                                         std::span<const PartItem> items, bool& turn_failure);

// The placements whose reach is at most length + 0.001, in order.
std::vector<const StripPlacement*> placements_within_strip(std::span<const StripPlacement> placements,
                                                           double length);

// Every copy of the parts that fit the input's sheet in no allowed turn.
std::vector<base::Uuid> copies_that_fit_nowhere(const NestInput& input);

// The simple rows of the whole input with the warning `reason`, then
// " Torvane placed the parts in simple rows instead.".
NestOutcome rows_fallback_with_warning(const NestInput& input, std::string_view reason,
                                       const ArrangeProgressCallback& progress);

// One unlocked, unmirrored check record per item in order, placed from the
// map or unplaced.
std::vector<OverlapCheckItem> overlap_items_from_map(std::span<const NestItem> items,
                                                     const std::unordered_map<base::Uuid, geometry::Placement>& placed);

// Part id to part; the last of duplicate ids wins.
PartMap parts_by_id(std::span<const geometry::Part* const> parts);

}  // namespace torvane::nest
