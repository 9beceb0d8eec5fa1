/*
 * Turns a nesting input into work for the strip optimizer and its solution back into placements on
 * the sheet. Copies are grouped by part into items with a grown outline; the fit test then sets
 * each item's demand, trimming by area lowers the demands, and what is left becomes optimizer
 * records. An item's position in the list is its identity throughout: demands pair with it,
 * records carry it as their id, and the mapping back looks the part up by it, so the list must not
 * be reordered in between. The same strip frame and turn list must also serve both directions,
 * since the turns sent out are matched again on return.
 */
#include "nest/race/pallisk_items.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "kernel/offset.hpp"
#include "nest/problem/footprint.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/patterns/loops.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/patterns/rows.hpp"

namespace torvane::nest {

namespace {

std::vector<double> quarter_turns() { return {0.0, 90.0, 180.0, 270.0}; }

// The nesting outline grown and flattened into points, or its grown box.
// The growth is the placer's footprint growth: half the spacing plus the
// 0.005 that the collision engine's single-precision placements need. Arcs,
// the grown corners' among them, become the polygon that touches them from
// outside (at most 0.1 beyond), so a straight corner stays one mitred point
// and an outline without arcs grows by the 0.005 alone at spacing 0.
std::vector<kernel::P> packing_points(const kernel::Pline& outline, const geometry::Part& part, double g) {
  std::vector<kernel::P> pts;
  // The offset's sign follows the winding, so the outline grows whichever way round it is drawn.
  const double d = kernel::pline_signed_area(outline) < 0.0 ? g : -g;
  if (auto loop = pick_largest_closed_loop(kernel::parallel_offset(outline, d, 1e-5, 1e-4))) {
    // Made counter-clockwise, the same winding as the box returned below.
    if (kernel::pline_signed_area(*loop) < 0.0) kernel::pline_invert(*loop);
    pts = flatten_arcs_outward(*loop, 0.1);
  }
  if (pts.size() >= 3) return pts;
  // The part's own box stands in when the outline has no extents, so there are always four points
  // to pack.
  const std::optional<kernel::Rect> box = kernel::pline_extents(outline);
  const kernel::Rect b = box ? *box : part.bbox;
  return {{b.min.x - g, b.min.y - g}, {b.max.x + g, b.min.y - g}, {b.max.x + g, b.max.y + g}, {b.min.x - g, b.max.y + g}};
}

// Only the first copy of a part gets here; build_part_items adds just the ids of later ones, so
// its outline and turn limits hold for them all.
PartItem new_part_item(const NestItem& copy, Turns turns, double g) {
  PartItem item;
  item.copy_ids.push_back(copy.id);
  item.part = copy.part;
  item.outline = nesting_outline(*copy.part, copy.cover_points);
  const std::vector<kernel::P> pts = packing_points(item.outline, *copy.part, g);
  // Left unset for other copies, which makes applicable_turns fall back on the run's list. A block
  // keeps to quarter turns even under free rotation.
  if (copy.is_block) item.allowed_turns = turns == Turns::as_drawn ? std::vector<double>{0.0} : quarter_turns();
  // Points are stored about the reference point, so the origin of the packing outline is the point
  // that map_strip_placement later finds on the sheet.
  const kernel::P c = geometry::part_reference_point(*copy.part);
  item.packing_outline.reserve(pts.size());
  for (const kernel::P& p : pts)
    item.packing_outline.push_back({static_cast<float>(p.x - c.x), static_cast<float>(p.y - c.y)});
  item.item_area = std::abs(kernel::pline_signed_area(kernel::pline_from_points(pts, true)));
  return item;
}

// Returns a reference into one of its arguments, so both must outlive the result.
const TurnList& applicable_turns(const PartItem& item, const TurnList& turns) {
  return item.allowed_turns ? item.allowed_turns : turns;
}

// The turns from the strip's frame in the optimizer's f32 degrees.
std::vector<float> strip_turns(std::span<const double> turns, bool strip_turned) {
  std::vector<float> out;
  out.reserve(turns.size());
  for (double t : turns) {
    // The inverse of the strip-to-sheet turn. On a swapped frame, sheet turn 0 becomes -90, which
    // fmod leaves negative, and then 270.
    double r = std::fmod(strip_turned ? t - 90.0 : t, 360.0);
    if (r < 0.0) r += 360.0;
    out.push_back(static_cast<float>(r));
  }
  return out;
}

}  // namespace

TurnList turn_angles(Turns turns) {
  int n = 0;
  switch (turns) {
    case Turns::as_drawn: n = 1; break;
    case Turns::turns_90: n = 4; break;
    case Turns::turns_45: n = 8; break;
    case Turns::turns_15: n = 24; break;
    // No list means free rotation. An empty list would instead allow no turn at all, and nothing
    // would fit.
    case Turns::any: return std::nullopt;
  }
  std::vector<double> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<double>(i) * 360.0 / static_cast<double>(n));
  return out;
}

StripFrame full_strip_frame(const kernel::Rect& sheet, Gather gather) {
  const double w = sheet.max.x - sheet.min.x;
  const double h = sheet.max.y - sheet.min.y;
  // For a corner gather the strip runs along the longer side: a sheet 1000 wide and 2000 tall is
  // swapped, with strip height 1000 and length 2000. Gather left on that sheet gives height 2000
  // and length 1000.
  const bool swapped = gather == Gather::bottom || (gather != Gather::left && h >= w);
  return {sheet, swapped ? w : h, swapped};
}

double strip_length(const StripFrame& frame) {
  return frame.swapped ? frame.sheet.max.y - frame.sheet.min.y : frame.sheet.max.x - frame.sheet.min.x;
}

std::vector<PartItem> items_in_first_order(std::span<const base::Uuid> ids,
                                           std::unordered_map<base::Uuid, PartItem>& items) {
  std::vector<PartItem> out;
  out.reserve(ids.size());
  for (const base::Uuid& id : ids) {
    auto it = items.find(id);
    if (it == items.end()) continue;
    // The item is moved out and its entry erased, so an id listed twice yields its item once.
    out.push_back(std::move(it->second));
    items.erase(it);
  }
  return out;
}

std::vector<PartItem> build_part_items(const NestInput& input) {
  const double g = footprint_grow(input.spacing);
  std::unordered_map<base::Uuid, PartItem> by_part;
  std::vector<base::Uuid> first_seen;
  for (const NestItem& copy : input.items) {
    const base::Uuid& key = copy.part->id;
    auto it = by_part.find(key);
    if (it != by_part.end()) {
      it->second.copy_ids.push_back(copy.id);
      continue;
    }
    by_part.emplace(key, new_part_item(copy, input.turns, g));
    first_seen.push_back(key);
  }
  // The map's own iteration order is unspecified; the first-seen list gives the items positions
  // that depend on the input alone.
  return items_in_first_order(first_seen, by_part);
}

std::vector<double> candidate_turns(std::span<const collision::Point> outline, const TurnList& turns,
                                    const StripFrame& frame) {
  if (turns) return *turns;
  std::vector<kernel::P> pts;
  pts.reserve(outline.size());
  for (const collision::Point& p : outline) pts.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  // Under free rotation a part is judged on this finite set. The edge turns cover a tight fit that
  // falls between two whole degrees.
  std::vector<double> out = hull_edge_angles(kernel::convex_hull_points(pts), frame.swapped);
  for (int d = 0; d < 360; ++d) out.push_back(static_cast<double>(d));
  return out;
}

bool fits_on_sheet(const StripFrame& frame, const PartItem& item, const TurnList& turns) {
  const double length = strip_length(frame);
  for (double t : candidate_turns(item.packing_outline, applicable_turns(item, turns), frame)) {
    const auto [across, along] = rotated_outline_size(frame.swapped, item.packing_outline, t);
    // The length may be used up exactly, but the height may not: with a strip height of 1000, an
    // outline 999.9995 across is refused and one of 999.99 passes.
    if (along <= length && across < frame.strip_height - 0.001) return true;
  }
  return false;
}

std::vector<std::uint64_t> item_demands(std::span<const PartItem> items, const StripFrame& frame,
                                        const TurnList& turns) {
  std::vector<std::uint64_t> out;
  out.reserve(items.size());
  // An item that does not fit keeps its place with a count of 0, so counts and items stay paired
  // by index.
  for (const PartItem& item : items) out.push_back(fits_on_sheet(frame, item, turns) ? item.copy_ids.size() : 0);
  return out;
}

// With areas 10 and 50, counts 3 and 2 and a capacity of 105, the total of 130 falls to 120, 110
// and 100, leaving counts 0 and 2.
void trim_demand_to_area(std::span<const PartItem> items, std::vector<std::uint64_t>& counts, double capacity) {
  const std::size_t n = std::min(items.size(), counts.size());
  std::vector<double> areas(n);
  double total = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    areas[i] = items[i].item_area;
    total += static_cast<double>(counts[i]) * areas[i];
  }
  std::vector<std::uint64_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  const ItemAreas ctx{areas};
  // Indices are sorted rather than the items, whose positions must hold. Those that compare equal
  // are trimmed in input order.
  base::stable_merge_sort(order, [&](std::uint64_t a, std::uint64_t b) { return item_area_order(ctx, a, b); });
  for (std::uint64_t i : order) {
    if (!(total > capacity)) break;
    // The count test keeps the unsigned count from wrapping below zero and moves on to the next
    // larger item.
    while (total > capacity && counts[i] > 0) {
      --counts[i];
      total -= areas[i];
    }
  }
}

std::vector<collision::ItemInput> optimizer_item_records(std::span<const PartItem> items,
                                                         std::span<const std::uint64_t> demands,
                                                         const TurnList& default_turns, bool strip_turned) {
  std::vector<collision::ItemInput> out;
  const std::size_t n = std::min(items.size(), demands.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (demands[i] == 0) continue;
    collision::ItemInput rec;
    // The position in `items`, not in the output: demands 2, 0, 5 give ids 0 and 2.
    rec.id = i;
    rec.demand = demands[i];
    const TurnList& turns = applicable_turns(items[i], default_turns);
    if (turns) {
      rec.rotations.value = collision::RotationInput::Discrete{strip_turns(*turns, strip_turned)};
    } else {
      rec.rotations.value = collision::RotationInput::Continuous{};
    }
    rec.shape.value = collision::ShapeInput::Outline{items[i].packing_outline};
    out.push_back(std::move(rec));
  }
  return out;
}

StripPlacement map_strip_placement(const collision::PlacedItem& item, const StripFrame& frame, const TurnList& turns,
                                   std::span<const PartItem> items) {
  StripPlacement out;
  out.part_index = item.item->external_id;
  // Returned with `placed` still false, which the caller reads as refused.
  if (out.part_index >= items.size()) return out;
  const double theta = static_cast<double>(item.d_transf.rotation) * 57.29577951308232;
  const double g = reduce_degrees(frame.swapped ? theta + 90.0 : theta);
  const TurnList& list = applicable_turns(items[out.part_index], turns);
  if (list) {
    const auto match = std::find_if(list->begin(), list->end(), [&](double t) {
      const double d = reduce_degrees(t - g);
      // Measured round the circle, so 359.9995 matches 0. The list's exact value is then taken,
      // which drops the rounding of the single-precision trip.
      return std::min(d, 360.0 - d) <= 0.001;
    });
    if (match == list->end()) return out;
    out.rotation_deg = *match;
  } else {
    // Reduced again because rounding can reach a full turn: 359.9999999 rounds to 360 and becomes
    // 0.
    out.rotation_deg = reduce_degrees(std::round(g / 1e-6) * 1e-6);
  }
  // Built from the settled turn rather than the optimizer's raw one, so the position agrees with
  // the rotation reported.
  const geometry::CosSin cs =
      geometry::rotation_cos_sin(reduce_degrees(frame.swapped ? out.rotation_deg - 90.0 : out.rotation_deg));
  const auto [rx, ry] = item.item->original_shape->pre_transformation.translation;
  const double tx = item.d_transf.translation.first;
  const double ty = item.d_transf.translation.second;
  // The shape was shifted by (rx, ry) before being placed, so the outline's origin lands at that
  // shift turned, plus the translation. A shift of (10, 0), a turn of 90 and a translation of
  // (100, 50) give (100, 60).
  const double j = tx + cs.cos * rx - cs.sin * ry;
  const double k = ty + cs.sin * rx + cs.cos * ry;
  const collision::Rect& b = item.shape->bbox;
  const double x0 = frame.sheet.min.x;
  const double y0 = frame.sheet.min.y;
  const double h = frame.strip_height;
  if (frame.swapped) {
    // Strip height runs against sheet x: with height 1000 and the sheet's corner at 0, strip point
    // (100, 60) lands at (940, 100). The box's largest strip y therefore gives its smallest sheet
    // x.
    out.x = x0 + h - k;
    out.y = y0 + j;
    out.box = {{x0 + h - b.y_max, y0 + b.x_min}, {x0 + h - b.y_min, y0 + b.x_max}};
  } else {
    out.x = x0 + j;
    out.y = y0 + k;
    out.box = {{x0 + b.x_min, y0 + b.y_min}, {x0 + b.x_max, y0 + b.y_max}};
  }
  // Kept in strip coordinates, without the sheet's corner, so it compares directly with a strip
  // length.
  out.reach = b.x_max;
  out.placed = true;
  return out;
}

std::vector<StripPlacement> collect_converted_placements(const collision::SPSolution& solution,
                                                         const StripFrame& frame, const TurnList& turns,
                                                         std::span<const PartItem> items, bool& turn_failure) {
  std::vector<StripPlacement> out;
  for (const auto entry : solution.layout_snapshot.placed_items) {
    StripPlacement p = map_strip_placement(entry.value, frame, turns, items);
    if (!p.placed) {
      // The flag is only ever set here, so the caller must clear it first. It alone tells a
      // refusal from a solution without items, as both return an empty list.
      turn_failure = true;
      return {};
    }
    out.push_back(p);
  }
  return out;
}

std::vector<const StripPlacement*> placements_within_strip(std::span<const StripPlacement> placements,
                                                           double length) {
  // The pointers refer into the caller's placements, which must stay in place while the result is
  // used.
  std::vector<const StripPlacement*> out;
  for (const StripPlacement& p : placements)
    if (p.reach <= length + 0.001) out.push_back(&p);
  return out;
}

std::vector<base::Uuid> copies_that_fit_nowhere(const NestInput& input) {
  const TurnList turns = turn_angles(input.turns);
  const StripFrame frame = full_strip_frame(input.usable, input.gather);
  std::vector<base::Uuid> out;
  for (const PartItem& item : build_part_items(input))
    if (!fits_on_sheet(frame, item, turns)) out.insert(out.end(), item.copy_ids.begin(), item.copy_ids.end());
  return out;
}

NestOutcome rows_fallback_with_warning(const NestInput& input, std::string_view reason,
                                       const ArrangeProgressCallback& progress) {
  NestOutcome out = run_simple_rows(input, progress);
  // Replaces whatever warning the rows run left. The reason should be a finished sentence, as
  // another follows it.
  out.warning = std::string(reason) + " Torvane placed the parts in simple rows instead.";
  return out;
}

std::vector<OverlapCheckItem> overlap_items_from_map(std::span<const NestItem> items,
                                                     const std::unordered_map<base::Uuid, geometry::Placement>& placed) {
  std::vector<OverlapCheckItem> out;
  out.reserve(items.size());
  for (const NestItem& item : items) {
    OverlapCheckItem rec;
    rec.instance_id = item.id;
    rec.part_id = item.part->id;
    if (auto it = placed.find(item.id); it != placed.end()) {
      rec.x = it->second.x_mm;
      rec.y = it->second.y_mm;
      rec.rotation_deg = it->second.rotation_deg;
      rec.sheet = static_cast<std::int32_t>(it->second.sheet);
    } else {
      // A copy absent from the map still gets a record, so records and items match index by index.
      rec.state = 2;
    }
    out.push_back(rec);
  }
  return out;
}

PartMap parts_by_id(std::span<const geometry::Part* const> parts) {
  PartMap out;
  // Stores the pointers as given, so the parts must outlive the map.
  for (const geometry::Part* p : parts) out[p->id] = p;
  return out;
}

}  // namespace torvane::nest
