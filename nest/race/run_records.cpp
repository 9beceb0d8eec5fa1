/*
 * Derives a sub-run's input, two figures used by the runs, and the output records. The three
 * record builders differ in where a placement comes from: the nester's own result, a map keyed by
 * id, or ready-made rows. The nester and row variants pair entries by position, so both lists must
 * be in the same order, while the map variant does not depend on any order.
 */
#include "nest/race/run_records.hpp"

#include <algorithm>

namespace torvane::nest {

// Copied field by field so that the left-out items are never duplicated; a field added to
// NestInput must be added here too, or sub-runs get its default.
NestInput input_with_items(const NestInput& input, std::vector<NestItem> items) {
  NestInput out;
  out.share_cuts = input.share_cuts;
  out.items = std::move(items);
  out.fixed = input.fixed;
  out.seconds = input.seconds;
  out.steps = input.steps;
  out.usable = input.usable;
  out.lead_reach = input.lead_reach;
  out.spacing = input.spacing;
  out.max_sheets = input.max_sheets;
  out.fill_holes = input.fill_holes;
  out.turns = input.turns;
  out.gather = input.gather;
  out.shapes = input.shapes;
  return out;
}

double usable_utilization(double placed_area, const kernel::Rect& usable) {
  const double area = (usable.max.x - usable.min.x) * (usable.max.y - usable.min.y);
  return area > 0.0 ? std::clamp(placed_area / area, 0.0, 1.0) : 0.0;
}

std::uint32_t sheet_limit(const NestInput& input) {
  // The test runs on the signed value: -1 gives 1, where a bare cast would give 4294967295.
  return input.max_sheets < 1 ? 1u : static_cast<std::uint32_t>(input.max_sheets);
}

std::vector<PlacedInstance> build_output_placements(std::span<const NestItem> items, const NestPlacements& placements,
                                                    const NestProblem& problem) {
  const std::size_t n = std::min(items.size(), placements.size());
  std::vector<PlacedInstance> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    PlacedInstance rec{items[i].id, std::nullopt};
    if (const auto& p = placements[i]) {
      // The orientation index only has meaning within this part's own list, so item i must also be
      // instance i of the problem.
      const NestPart& part = problem.parts[problem.instance_part[i]];
      rec.placed = geometry::Placement{p->x, p->y, part.orientations[p->orientation].angle_deg, false, p->sheet};
    }
    out.push_back(rec);
  }
  return out;
}

std::vector<PlacedInstance> output_records_from_map(
    std::span<const NestItem> items, const std::unordered_map<base::Uuid, geometry::Placement>& placed) {
  std::vector<PlacedInstance> out;
  out.reserve(items.size());
  for (const NestItem& item : items) {
    auto it = placed.find(item.id);
    out.push_back({item.id, it == placed.end() ? std::nullopt : std::optional{it->second}});
  }
  return out;
}

std::vector<PlacedInstance> rows_output_records(std::span<const NestItem> items,
                                                std::span<const std::optional<geometry::Placement>> rows) {
  const std::size_t n = std::min(items.size(), rows.size());
  std::vector<PlacedInstance> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({items[i].id, rows[i]});
  return out;
}

}  // namespace torvane::nest
