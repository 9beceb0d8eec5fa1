/*
 * Picks copies that could lie in a hole, nests them with the hole's box as the one sheet, checks
 * the result against the host and turns it into concrete copies. A fill names parts rather than
 * copies, so one fill can serve several copies of the host, with assign_hole_copies called per
 * host copy. The used copies and assignments are read here but not changed, so the caller must
 * record what one call hands out before making the next, or a copy could be given twice.
 */
#include "nest/holes/hole_fill.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "nest/place/collide.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/prepare.hpp"
#include "nest/place/validate.hpp"

namespace torvane::nest {

namespace {

// A box area of 5000 over an outline of 1200 gives 4.17, so 4 copies; over 9000 it floors to 0 and
// is raised to 1. The negated test sends NaN to 1 as well.
std::uint64_t copies_by_area(double box_area, double outline_area) {
  const double cap = std::floor(box_area / outline_area);
  if (!(cap >= 1.0)) return 1;
  // As a double this constant is 2^64, so whatever gets past it fits the cast below.
  if (cap >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(cap);
}

// The fill keeps the host's distance and the parts' own spacing.
bool fill_passes_check(const HoleFillContext& ctx, std::span<const NestItem> candidates,
                       std::span<const PlacedInstance> records) {
  const NestInput& in = *ctx.input;
  const geometry::Part& host = *ctx.region->host;
  std::vector<geometry::Part> outlined;
  outlined.reserve(candidates.size());
  PartMap parts{{host.id, &host}};
  for (const NestItem& c : candidates) {
    if (parts.contains(c.part->id)) continue;
    geometry::Part p = *c.part;
    p.outer.pline = in.shapes ? in.shapes->outline(c.part, c.cover_points) : nesting_outline(*c.part, c.cover_points);
    outlined.push_back(std::move(p));
  }
  // Pointers are taken once the vector is full, so no later push_back can move the parts under
  // them.
  for (const geometry::Part& p : outlined) parts.emplace(p.id, &p);

  const base::Uuid host_id = fixed_copy_id(0);
  std::vector<OverlapCheckItem> items;
  OverlapCheckItem h;
  h.instance_id = host_id;
  h.part_id = host.id;
  // A placement gives the centre of a part's box, so this puts the host at its own drawing
  // coordinates, which the fill's placements share.
  h.x = (host.bbox.min.x + host.bbox.max.x) / 2.0;
  h.y = (host.bbox.min.y + host.bbox.max.y) / 2.0;
  h.locked = true;
  items.push_back(h);
  // Record j is read as candidate j's, so the runner has to return its placements in item order.
  const std::size_t n = std::min(records.size(), candidates.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (!records[j].placed) continue;
    const geometry::Placement& at = *records[j].placed;
    OverlapCheckItem c;
    c.instance_id = candidates[j].id;
    c.part_id = candidates[j].part->id;
    c.x = at.x_mm;
    c.y = at.y_mm;
    c.rotation_deg = at.rotation_deg;
    c.sheet = static_cast<std::int32_t>(at.sheet);
    items.push_back(c);
  }
  const double margin = in.spacing + in.lead_reach + 100.0;
  LayoutCheckContext check;
  check.sheet_box = {{host.bbox.min.x - margin, host.bbox.min.y - margin},
                     {host.bbox.max.x + margin, host.bbox.max.y + margin}};
  check.usable_box = check.sheet_box;
  check.spacing = std::max(in.lead_reach, 0.0) + in.spacing;
  OverlapShapeCache cache;
  for (const LayoutConflict& f : check_overlaps(cache, parts, instances_from_check_items(items), check)) {
    // The check runs with the lead reach added, which two fill copies don't owe each other. With
    // spacing 5 and lead reach 3, a gap of 6 is reported against 8; between fill copies it passes,
    // as 6 >= 4.98, but against the host it fails the fill.
    if (f.kind != ConflictKind::TooClose || f.instance_id == host_id || (f.other_id && *f.other_id == host_id) ||
        !(f.gap_mm >= in.spacing - 0.02)) {
      return false;
    }
  }
  return true;
}

bool any_placed(std::span<const PlacedInstance> records) {
  return std::any_of(records.begin(), records.end(), [](const PlacedInstance& r) { return r.placed.has_value(); });
}

}  // namespace

std::vector<NestItem> select_hole_candidates(const HoleCandidateContext& ctx, const UsedCopies& used,
                                             const HoleAssignments& assignments) {
  const double diagonal = std::hypot(ctx.long_side, ctx.short_side);
  std::unordered_map<base::Uuid, std::uint64_t> taken;
  std::vector<NestItem> out;
  for (const NestItem& item : ctx.input->items) {
    const geometry::Part& p = *item.part;
    if (p.id == ctx.host->id || used.contains(item.id) || assignments.contains(item.id)) continue;
    const double w = p.bbox.max.x - p.bbox.min.x;
    const double h = p.bbox.max.y - p.bbox.min.y;
    // A 300 x 200 hole has a diagonal of 360.6, so a 340 x 100 part stays a candidate although it
    // is longer than the hole; the run decides whether it fits at some turn.
    if (!(ctx.short_side > std::min(w, h) && diagonal > std::max(w, h))) continue;
    double outline = 1.0;
    if (ctx.outline_area)
      if (auto it = ctx.outline_area->find(p.id); it != ctx.outline_area->end()) outline = it->second;
    std::uint64_t& count = taken[p.id];
    if (count >= copies_by_area(ctx.box_area, outline)) continue;
    ++count;
    out.push_back(item);
  }
  return out;
}

std::optional<HoleFill> fill_hole(const HoleFillContext& ctx, std::span<const NestItem> candidates) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(base::steady_now() - ctx.pass_start);
  if (ctx.steps == 0 && elapsed >= ctx.pass_budget) return std::nullopt;
  NestInput sub = input_with_items(*ctx.input, {candidates.begin(), candidates.end()});
  sub.fixed.clear();
  sub.usable = ctx.region->box;
  sub.seconds = ctx.steps > 0 ? ctx.per_hole : std::min(ctx.per_hole, ctx.pass_budget - elapsed);
  sub.steps = ctx.steps;
  sub.max_sheets = 1;
  sub.fill_holes = false;
  sub.gather = Gather::bottom_left;
  std::vector<FixedObstacle> extra;
  if (!ctx.region->keep_out.empty()) extra.push_back({ctx.region->keep_out, 0});

  NestOutcome run = (*ctx.runner)(sub, std::move(extra));
  if (!any_placed(run.placements) || !fill_passes_check(ctx, candidates, run.placements)) {
    if (!ctx.region->safe_rect) return std::nullopt;
    sub.usable = *ctx.region->safe_rect;
    // The rectangle lies wholly inside the hole, so this run gets no keep-out rings and its result
    // is not checked against the host again.
    run = (*ctx.runner)(sub, {});
  }
  std::unordered_map<base::Uuid, base::Uuid> part_of;
  for (const NestItem& c : candidates) part_of.emplace(c.id, c.part->id);
  HoleFill fill;
  for (const PlacedInstance& r : run.placements) {
    if (!r.placed) continue;
    const auto it = part_of.find(r.id);
    if (it == part_of.end()) continue;
    // Only the part id is kept. A part absent from part_area adds no area, so best_hole_fill sees
    // no gain from it.
    fill.records.push_back({it->second, *r.placed});
    if (ctx.part_area)
      if (auto a = ctx.part_area->find(it->second); a != ctx.part_area->end()) fill.area += a->second;
  }
  if (fill.records.empty()) return std::nullopt;
  return fill;
}

std::optional<HoleFill> best_hole_fill(HoleFillContext ctx, std::span<const NestItem> candidates,
                                       std::uint64_t steps, const std::function<bool(bool)>& climb) {
  if (ctx.steps == 0) return fill_hole(ctx, candidates);
  std::optional<HoleFill> best;
  for (std::uint64_t s = ctx.steps;; s *= 2) {
    ctx.steps = s;
    std::optional<HoleFill> fill = fill_hole(ctx, candidates);
    // The margin of 1e-5 leaves a tie, or a difference from rounding, with the earlier fill and
    // tells climb that nothing was gained.
    const bool gained = fill && (!best || fill->area > best->area + 1e-5);
    if (gained) best = std::move(fill);
    if (s >= steps || s > std::numeric_limits<std::uint64_t>::max() / 4 || (climb && !climb(gained))) break;
  }
  return best;
}

std::vector<base::Uuid> host_copies(std::span<const NestItem> items, const geometry::Part& host,
                                    const UsedCopies& used) {
  std::vector<base::Uuid> out;
  // Select_hole_candidates turns down copies that already host a fill and this turns down copies
  // that lie in a hole, which keeps the filling one level deep.
  for (const NestItem& item : items)
    if (item.part->id == host.id && !used.contains(item.id)) out.push_back(item.id);
  return out;
}

HoleAssignment assign_hole_copies(std::span<const FillRecord> fill, const NestInput& input, const UsedCopies& used,
                                  const HoleAssignments& assignments) {
  // Keeps two records of one part from taking the same copy within this call, as the caller's sets
  // don't change meanwhile.
  UsedCopies taken;
  HoleAssignment out;
  for (const FillRecord& rec : fill) {
    const auto it = std::find_if(input.items.begin(), input.items.end(), [&](const NestItem& item) {
      return item.part->id == rec.part_id && !used.contains(item.id) && !assignments.contains(item.id) &&
             !taken.contains(item.id);
    });
    if (it == input.items.end()) continue;
    taken.insert(it->id);
    out.records.push_back({it->id, rec.at});
    out.area += it->part->area_mm2;
  }
  return out;
}

}  // namespace torvane::nest
