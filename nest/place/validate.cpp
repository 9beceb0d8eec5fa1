/*
 * Turns a nesting result into input for the overlap checker and reduces the findings to one yes or
 * no. Outlines are gathered first, keyed by part id; then the layout's records and the locked
 * copies become instances that refer to those ids, and check_overlaps runs over both together. Its
 * findings are matched back to the items by instance id, so a conflict between two locked copies
 * does not count.
 */
#include "nest/place/validate.hpp"

#include <algorithm>
#include <unordered_map>

#include "nest/problem/prepare.hpp"

namespace torvane::nest {

base::Uuid fixed_copy_id(std::uint64_t index) {
  base::Uuid id;
  id.bytes = {'l', 'o', 'c', 'k', 0, 0, 0, 0};
  // Index 258 is 0x0102, so byte 14 becomes 1 and byte 15 becomes 2.
  for (int b = 0; b < 8; ++b) id.bytes[8 + b] = static_cast<std::uint8_t>(index >> (8 * (7 - b)));
  return id;
}

bool validate_layout(const NestInput& input, std::span<const PlacedInstance> layout) {
  OverlapShapeCache cache;
  return validate_layout(input, layout, cache);
}

bool validate_layout(const NestInput& input, std::span<const PlacedInstance> layout, OverlapShapeCache& cache) {
  // Parts with their outer contour replaced by the nesting outline of the
  // first copy met.
  std::unordered_map<base::Uuid, geometry::Part> outlined;
  auto add_part = [&](const std::shared_ptr<const geometry::Part>& part, const CoverPoints& cover) {
    if (!part || outlined.contains(part->id)) return;
    geometry::Part copy = *part;
    copy.outer.pline = input.shapes ? input.shapes->outline(part, cover) : nesting_outline(*part, cover);
    outlined.emplace(part->id, std::move(copy));
  };
  // Items go first, so when an item and a locked copy share a part id, the item's cover points
  // shape the outline.
  for (const NestItem& item : input.items) add_part(item.part, item.cover_points);
  for (const FixedItem& f : input.fixed)
    if (f.kind == FixedKind::copy) add_part(f.part, f.cover_points);
  // The map holds pointers into outlined, which must therefore outlive the check.
  PartMap parts;
  for (const auto& [id, part] : outlined) parts.emplace(id, &part);

  std::vector<geometry::Instance> copies;
  const std::size_t covered = std::min(input.items.size(), layout.size());
  for (std::size_t i = 0; i < covered; ++i) {
    const NestItem& item = input.items[i];
    copies.push_back({item.id, item.part ? item.part->id : base::Uuid{}, layout[i].placed, false, false});
  }
  std::uint64_t k = 0;
  for (const FixedItem& f : input.fixed) {
    // Only copies advance k, so fixed items of other kinds leave no gap in the ids.
    if (f.kind != FixedKind::copy) continue;
    copies.push_back({fixed_copy_id(k++), f.part ? f.part->id : base::Uuid{},
                      geometry::Placement{f.x, f.y, f.rotation_deg, false, f.sheet}, true, false});
  }
  LayoutCheckContext ctx;
  ctx.sheet_box = input.usable;
  ctx.usable_box = input.usable;
  ctx.spacing = input.spacing;
  const std::vector<LayoutConflict> findings = check_overlaps(cache, parts, copies, ctx);

  const auto names_item = [&](const base::Uuid& id) {
    return std::any_of(input.items.begin(), input.items.end(), [&](const NestItem& it) { return it.id == id; });
  };
  return std::none_of(findings.begin(), findings.end(), [&](const LayoutConflict& c) {
    return names_item(c.instance_id) || (c.other_id && names_item(*c.other_id));
  });
}

}  // namespace torvane::nest
