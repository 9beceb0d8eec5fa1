#include "nest/patterns/rows.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "nest/problem/orders.hpp"

namespace torvane::nest {

namespace {

bool row_slot_meets(const kernel::Rect& box, double x0, double y0, double x1, double y1) {
  return x0 < box.max.x && box.min.x < x1 && y0 < box.max.y && box.min.y < y1;
}

// The lowest corner, and on that level the leftmost, at which a w x h slot
// within [x0, x1] x [y0, y1] meets none of the boxes: a slot rests on the
// area's lower edge or on a box's top, at the left edge or past a box.
std::optional<kernel::P> lowest_gap(std::span<const kernel::Rect> boxes, double w, double h, double x0, double y0,
                                    double x1, double y1) {
  std::vector<double> levels{y0};
  for (const kernel::Rect& b : boxes)
    if (b.max.y > y0 && b.max.y + h <= y1) levels.push_back(b.max.y);
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::vector<const kernel::Rect*> by_x;
  by_x.reserve(boxes.size());
  for (const kernel::Rect& b : boxes) by_x.push_back(&b);
  std::sort(by_x.begin(), by_x.end(), [](const kernel::Rect* a, const kernel::Rect* b) { return a->min.x < b->min.x; });
  for (const double y : levels) {
    if (y1 < y + h) break;
    double x = x0;
    for (const kernel::Rect* b : by_x) {
      if (!(y < b->max.y && b->min.y < y + h) || !(x < b->max.x)) continue;
      if (x + w <= b->min.x) break;
      x = b->max.x;
    }
    if (x + w <= x1) return kernel::P{x, y};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::optional<geometry::Placement>> simple_rows(std::span<const geometry::Part* const> parts,
                                                            const kernel::Rect& usable, double spacing,
                                                            std::span<const kernel::Rect> obstacles) {
  const double s = spacing;
  const double x0 = usable.min.x + s / 2.0;
  const double y0 = usable.min.y + s / 2.0;
  const double x1 = usable.max.x - s / 2.0;
  const double y1 = usable.max.y - s / 2.0;
  const double room_w = x1 - x0;
  const double room_h = y1 - y0;

  std::vector<RowSize> sizes(parts.size());
  std::vector<double> angles(parts.size(), 0.0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i]) continue;
    const kernel::Rect& b = parts[i]->bbox;
    const double w = b.max.x - b.min.x;
    const double h = b.max.y - b.min.y;
    if (w <= room_w && h <= room_h) {
      sizes[i] = {true, w, h};
    } else if (h <= room_w && w <= room_h) {
      sizes[i] = {true, h, w};
      angles[i] = 90.0;
    }
  }
  std::vector<std::uint64_t> order(parts.size());
  std::iota(order.begin(), order.end(), 0);
  base::stable_merge_sort(order, [&](std::uint64_t a, std::uint64_t b) { return rows_order(sizes, a, b); });

  std::vector<std::optional<geometry::Placement>> out(parts.size());
  // The slot of each copy laid, grown by the spacing: what a copy laid in a
  // gap keeps clear of besides the obstacles.
  std::vector<kernel::Rect> laid;
  double x = x0;
  double y = y0;
  double r = 0.0;
  // Lowest top of the obstacles that turned copies away from the current
  // row; a row that placed nothing starts its successor no lower than that.
  constexpr double no_block = std::numeric_limits<double>::infinity();
  double blocked_top = no_block;
  for (std::uint64_t i : order) {
    const RowSize& size = sizes[i];
    if (!size.fits) continue;
    const double w = size.w;
    const double h = size.h;
    for (;;) {
      if (x1 < x + w) {
        double next = y + s + r;
        if (r == 0.0 && blocked_top != no_block) next = std::max(next, blocked_top);
        y = next;
        x = x0;
        r = 0.0;
        blocked_top = no_block;
      }
      if (y1 < y + h) break;
      auto hit = std::find_if(obstacles.begin(), obstacles.end(),
                              [&](const kernel::Rect& b) { return row_slot_meets(b, x, y, x + w, y + h); });
      if (hit != obstacles.end()) {
        x = hit->max.x;
        blocked_top = std::min(blocked_top, hit->max.y);
        continue;
      }
      out[i] = geometry::placement_at_corner(*parts[i], angles[i], {x, y});
      if (!obstacles.empty()) laid.push_back({{x - s, y - s}, {x + w + s, y + h + s}});
      r = std::max(r, h);
      x = x + w + s;
      break;
    }
  }
  // The rows pass by the gaps between obstacles that their tallest copy does
  // not fit, and once the cursor is above a gap nothing comes back to it: a
  // copy they left out goes into the lowest gap that holds it, so that the
  // free area between the obstacles is used before a further sheet is.
  if (!obstacles.empty()) {
    std::vector<kernel::Rect> taken(obstacles.begin(), obstacles.end());
    taken.insert(taken.end(), laid.begin(), laid.end());
    for (std::uint64_t i : order) {
      const RowSize& size = sizes[i];
      if (!size.fits || out[i]) continue;
      const std::optional<kernel::P> corner = lowest_gap(taken, size.w, size.h, x0, y0, x1, y1);
      if (!corner) continue;
      out[i] = geometry::placement_at_corner(*parts[i], angles[i], *corner);
      taken.push_back({{corner->x - s, corner->y - s}, {corner->x + size.w + s, corner->y + size.h + s}});
    }
  }
  return out;
}

namespace {

// The box of a part laid at `at` with its cover points, grown by `grow`.
kernel::Rect placed_box(const geometry::Placement& at, const geometry::Part& part, std::span<const kernel::P> cover,
                        double grow) {
  auto [lo, hi] = geometry::placed_outline_extents(at, part);
  const kernel::P c = geometry::part_reference_point(part);
  for (const kernel::P& p : cover) {
    const kernel::P q = geometry::place_point(at, c, p);
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  }
  return {{lo.x - grow, lo.y - grow}, {hi.x + grow, hi.y + grow}};
}

}  // namespace

std::vector<kernel::Rect> rows_obstacle_boxes(const NestInput& input, std::uint32_t sheet) {
  std::vector<kernel::Rect> boxes;
  for (const FixedItem& f : input.fixed) {
    if (f.sheet != sheet || !f.part) continue;
    const double grow = f.kind == FixedKind::cut_area ? std::max(input.spacing, f.clearance) : input.spacing;
    boxes.push_back(placed_box({f.x, f.y, f.rotation_deg, false, 0}, *f.part, f.cover_points, grow));
  }
  return boxes;
}

std::vector<PlacedInstance> rows_on_sheets(const NestInput& input, std::vector<PlacedInstance> records,
                                           std::uint32_t first, bool leads_apart) {
  const double reach = std::max(input.lead_reach, 0.0);
  const double row_spacing = input.spacing + (leads_apart ? 2.0 * reach : 0.0);
  const double obstacle_grow = input.spacing + (leads_apart ? 2.0 * reach : reach);
  records.resize(input.items.size(), PlacedInstance{});
  for (std::size_t i = 0; i < records.size(); ++i) records[i].id = input.items[i].id;
  for (std::uint32_t sheet = first; sheet < sheet_limit(input); ++sheet) {
    std::vector<std::size_t> pending;
    std::vector<const geometry::Part*> parts;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].placed || !input.items[i].part) continue;
      pending.push_back(i);
      parts.push_back(input.items[i].part.get());
    }
    if (pending.empty()) break;
    // The copies already on the sheet stand in the rows' way as its fixed
    // items do, grown by the leads' reach as well: a copy in the rows is laid
    // by its outline's box, and its leads reach that far beyond it.
    std::vector<kernel::Rect> obstacles = rows_obstacle_boxes(input, sheet);
    for (std::size_t i = 0; i < records.size(); ++i)
      if (const auto& at = records[i].placed; at && at->sheet == sheet && input.items[i].part)
        obstacles.push_back(placed_box(*at, *input.items[i].part, input.items[i].cover_points, obstacle_grow));
    const auto rows = simple_rows(parts, input.usable, row_spacing, obstacles);
    bool took = false;
    for (std::size_t k = 0; k < pending.size() && k < rows.size(); ++k) {
      if (!rows[k]) continue;
      geometry::Placement at = *rows[k];
      at.sheet = sheet;
      records[pending[k]].placed = at;
      took = true;
    }
    if (!took && obstacles.empty()) break;
  }
  return records;
}

double rows_utilization(const NestInput& input, std::span<const PlacedInstance> records) {
  std::uint64_t sheets = 1;
  double placed_area = 0.0;
  for (std::size_t i = 0; i < records.size() && i < input.items.size(); ++i) {
    if (!records[i].placed || !input.items[i].part) continue;
    sheets = std::max<std::uint64_t>(sheets, std::uint64_t{records[i].placed->sheet} + 1);
    placed_area += input.items[i].part->area_mm2;
  }
  return usable_utilization(placed_area / static_cast<double>(sheets), input.usable);
}

NestOutcome run_simple_rows(NestInput input, const ArrangeProgressCallback& progress) {
  NestOutcome out;
  out.placements = rows_on_sheets(input, {}, 0);
  out.utilization = rows_utilization(input, out.placements);
  const auto placed = static_cast<std::uint64_t>(std::count_if(
      out.placements.begin(), out.placements.end(), [](const PlacedInstance& r) { return r.placed.has_value(); }));
  if (progress) progress({placed, input.items.size(), out.utilization, 0.0});
  return out;
}

}  // namespace torvane::nest
