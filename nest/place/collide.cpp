/*
 * Finds where placed copies touch, nest, crowd each other, leave the sheet or come near earlier
 * cuts. Each copy becomes a shared outline built at the origin plus its own position, so the tests
 * shift one ring into the other's frame and move the result back to sheet coordinates. Box indexes
 * pick candidate copies and edges, exact edge distances decide, and one-vertex containment tests
 * then settle nesting, which holds only once contact is ruled out. Hits are sorted before use, so
 * the order of findings does not depend on the index. Spacing findings finally pass through the
 * shared-cut pairs, which may drop or relabel them.
 */
#include "nest/place/collide.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numbers.hpp"
#include "base/order.hpp"
#include "geometry/block.hpp"
#include "geometry/place.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/orders.hpp"
#include "nest/problem/plane_math.hpp"

namespace torvane::nest {

namespace {

using kernel::P;
using kernel::Rect;

constexpr double contact = 1e-5;  // a distance at or below this is contact
constexpr double slack = 0.02;    // slack of every clearance and boundary test
// Two flattened outlines can together be off by 0.02, which is just what slack absorbs.
constexpr double arc_deviation = 0.01;

Rect grow(const Rect& r, double d) { return {{r.min.x - d, r.min.y - d}, {r.max.x + d, r.max.y + d}}; }
Rect shift(const Rect& r, P d) { return {r.min + d, r.max + d}; }
P box_centre(const Rect& r) { return {(r.min.x + r.max.x) * 0.5, (r.min.y + r.max.y) * 0.5}; }
bool box_contains(const Rect& outer, const Rect& inner) {
  return inner.min.x >= outer.min.x && inner.max.x <= outer.max.x && inner.min.y >= outer.min.y &&
         inner.max.y <= outer.max.y;
}
// Every coordinate of b between r's bounds on its axis, grown by d.
bool box_within(const Rect& b, const Rect& r, double d) {
  // Both bounds of b are tested against both sides of r, and a NaN coordinate fails, so such a box
  // never counts as within.
  auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  return in(b.min.x, r.min.x - d, r.max.x + d) && in(b.max.x, r.min.x - d, r.max.x + d) &&
         in(b.min.y, r.min.y - d, r.max.y + d) && in(b.max.y, r.min.y - d, r.max.y + d);
}

Rect points_box(std::span<const P> points) {
  // Without this an empty ring would keep the inverted infinite box set up below.
  if (points.empty()) return {};
  const double inf = std::numeric_limits<double>::infinity();
  Rect r{{inf, inf}, {-inf, -inf}};
  for (const P& p : points) {
    // A NaN never wins a comparison, so it never becomes an extreme.
    if (p.x < r.min.x) r.min.x = p.x;
    if (p.x > r.max.x) r.max.x = p.x;
    if (p.y < r.min.y) r.min.y = p.y;
    if (p.y > r.max.y) r.max.y = p.y;
  }
  return r;
}

// One box per edge, stored under the number of the edge's start point; the modulo adds the closing
// edge from the last point to the first. A single point gives one zero-length edge.
kernel::BoxIndex edge_index(std::span<const P> points) {
  std::vector<kernel::BoxEntry> entries;
  entries.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const P a = points[i];
    const P b = points[(i + 1) % points.size()];
    entries.push_back({{{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}},
                       static_cast<std::uint32_t>(i)});
  }
  return kernel::BoxIndex(entries);
}

// Clears out first, so callers can reuse one buffer across queries. The hook sees the raw list
// before the sort, so whatever order it leaves behind is replaced by overlap_hit_order.
void sorted_hits(const kernel::BoxIndex& index, const Rect& query, std::vector<std::uint32_t>& out,
                 const HitListHook* hook = nullptr) {
  out.clear();
  index.query(query, out);
  if (hook && *hook) (*hook)(out);
  sort_stable(out, [](std::uint32_t a, std::uint32_t b) { return overlap_hit_order(a, b); });
}

// Distance from p to the segment a-b (parameter clamped; a zero-length
// segment projects to a) with the projected point.
std::pair<double, P> point_to_segment(P p, P a, P b) {
  const P d = b - a;
  const double len2 = d.x * d.x + d.y * d.y;
  double t = 0.0;
  // A zero-length segment would divide by zero here; t then stays 0 and the distance is taken to
  // a.
  if (len2 > 0.0) t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2, 0.0, 1.0);
  const P q = a + t * d;
  return {std::hypot(p.x - q.x, p.y - q.y), q};
}

// Distance of two edges: 0 at a proper crossing, else the nearest end point
// to the other edge, at the midpoint between it and its projection.
std::pair<double, P> edge_distance(P p0, P p1, P q0, P q1) {
  const double d0 = cross(q0, q1, p0);
  const double d1 = cross(q0, q1, p1);
  const double e0 = cross(p0, p1, q0);
  const double e1 = cross(p0, p1, q1);
  // Only strict sign changes on both edges count as a crossing. An end point lying on the other
  // edge, or collinear overlap, gives a zero here and is caught below as an end-point distance of
  // 0.
  if (((d0 > 0 && d1 < 0) || (d0 < 0 && d1 > 0)) && ((e0 > 0 && e1 < 0) || (e0 < 0 && e1 > 0))) {
    // The offsets from the line q0-q1 change linearly along p0-p1, so d0 = 3 and d1 = -1 put the
    // crossing at t = 3 / 4. The signs differ, so the divisor cannot be 0.
    const double t = d0 / (d0 - d1);
    return {0.0, p0 + t * (p1 - p0)};
  }
  const std::pair<double, P> cands[4] = {point_to_segment(p0, q0, q1), point_to_segment(p1, q0, q1),
                                         point_to_segment(q0, p0, p1), point_to_segment(q1, p0, p1)};
  // Must stay in the order of cands: ends[k] is the point whose projection cands[k] holds, and the
  // midpoint pairs them by index.
  const P ends[4] = {p0, p1, q0, q1};
  std::size_t best = 0;
  for (std::size_t k = 1; k < 4; ++k)
    if (base::total_less(cands[k].first, cands[best].first)) best = k;
  return {cands[best].first, 0.5 * (ends[best] + cands[best].second)};
}

LayoutConflict pair_conflict(const PlacedShape& a, const PlacedShape& b, ConflictKind kind, P at, double gap) {
  return {a.instance_id, b.instance_id, kind, at, gap};
}


// The containment step of a pair whose outlines neither touch nor cross:
// nothing when `inner` does not start inside `outer`'s outline.
std::optional<std::optional<LayoutConflict>> nested_outline_finding(const PlacedShape& inner,
                                                                    const PlacedShape& outer,
                                                                    const PlacedShape& a, const PlacedShape& b,
                                                                    double spacing) {
  // The result has two layers. An empty outer optional means not nested, so the caller goes on
  // testing; a filled outer one is final, even when it holds no conflict.
  const EdgeRing& in = inner.shape->outline;
  const EdgeRing& out = outer.shape->outline;
  if (in.points.empty() || out.points.empty()) return std::nullopt;
  // Moves inner's points into outer's frame, so outer's rings can be used as stored. Inner at
  // (130, 50) and outer at (100, 40) give (30, 10).
  const P offset = inner.position - outer.position;
  // One vertex can stand for the whole outline only because the caller has already ruled out
  // contact between the two outlines.
  const P v = in.points.front() + offset;
  if (!point_in_ring_even_odd(v, out.points)) return std::nullopt;
  for (const EdgeRing& hole : outer.shape->holes) {
    if (hole.points.empty() || !point_in_ring_even_odd(v, hole.points)) continue;
    // Inside a hole the clearance that counts is to the hole's edge, not to outer's outline. An
    // inner outline that crosses the hole's edge gets distance 0 and is an overlap.
    const RingDistance d = ring_distance(in, offset, hole, spacing);
    const P at = d.at + outer.position;
    if (d.distance <= contact) return std::optional{pair_conflict(a, b, ConflictKind::Overlap, at, 0.0)};
    if (d.distance < spacing - slack) return std::optional{pair_conflict(a, b, ConflictKind::TooClose, at, d.distance)};
    // Nested in a hole with enough room: a filled outer optional around an empty one, which ends
    // the pair's test without a finding.
    return std::optional<LayoutConflict>{};
  }
  // Inside the outline but in none of its holes means inside the material. No edges meet, so the
  // centre of inner's box marks the place; a and b keep the caller's order whichever of them is
  // inner.
  return std::optional{pair_conflict(a, b, ConflictKind::Overlap, box_centre(inner.box), 0.0)};
}

// Used both to store and to look up pairs, so the order in which two copies are met does not
// matter.
IdPair id_pair(const base::Uuid& a, const base::Uuid& b) { return a < b ? IdPair{a, b} : IdPair{b, a}; }

// Expects copies of one sheet, since it does not compare sheets itself. The box tests reject most
// candidates cheaply before the first outline vertex is tested against the hole in the other
// copy's frame.
bool lies_in_hole_of_other(const PlacedShape& c, std::span<const PlacedShape* const> copies) {
  if (c.shape->outline.points.empty()) return false;
  const P v = c.shape->outline.points.front() + c.position;
  for (const PlacedShape* o : copies) {
    if (o->instance_id == c.instance_id || !box_contains(o->box, c.box)) continue;
    for (const EdgeRing& hole : o->shape->holes) {
      if (hole.points.empty() || !box_contains(shift(hole.box, o->position), c.box)) continue;
      if (point_in_ring_even_odd(v - o->position, hole.points)) return true;
    }
  }
  return false;
}

// Outlines of fewer than three points enclose no area and are dropped. Built once per check,
// because each ring carries its own edge index.
std::vector<EdgeRing> cut_rings_of(const LayoutCheckContext& ctx) {
  std::vector<EdgeRing> rings;
  for (const auto& outline : ctx.cut_outlines)
    if (outline.size() > 2) rings.push_back(edge_ring_from_points(outline));
  return rings;
}

// Copies without a shape are left out, so an index into the result need not match the index in
// copies; use instance_id to identify a copy.
std::vector<PlacedShape> shapes_of(OverlapShapeCache& cache, const PartMap& parts,
                                   std::span<const geometry::Instance> copies) {
  std::vector<PlacedShape> shapes;
  shapes.reserve(copies.size());
  for (const geometry::Instance& c : copies)
    if (auto s = placed_overlap_shape(cache, parts, c)) shapes.push_back(std::move(*s));
  return shapes;
}

// Queries grow their box by the same half, so two boxes meet when they are at most one full
// spacing apart on each axis: with spacing 5, 2.5 from each side. The stored value is the index
// into shapes.
kernel::BoxIndex copy_index(std::span<const PlacedShape> shapes, double half_spacing) {
  std::vector<kernel::BoxEntry> entries;
  entries.reserve(shapes.size());
  for (std::size_t k = 0; k < shapes.size(); ++k)
    entries.push_back({grow(shapes[k].box, half_spacing), static_cast<std::uint32_t>(k)});
  return kernel::BoxIndex(entries);
}

void append_copy_findings(const PlacedShape& s, std::span<const EdgeRing> cut_rings, const LayoutCheckContext& ctx,
                          std::vector<LayoutConflict>& out) {
  if (auto f = sheet_finding(s, ctx)) out.push_back(*f);
  if (auto f = earlier_cut_finding(s, cut_rings, ctx)) out.push_back(*f);
}

void append_pair_finding(const PlacedShape& a, const PlacedShape& b, const LayoutCheckContext& ctx,
                         const SharedCutPairs& pairs, std::vector<LayoutConflict>& out) {
  if (auto f = test_part_pair_overlap(a, b, ctx.spacing))
    if (auto kept = classify_shared_cut_pair(pairs, *f)) out.push_back(*kept);
}

}  // namespace

EdgeRing edge_ring_from_points(std::vector<P> points) {
  EdgeRing r;
  // The box and the edge index read points, so both must be made before the vector is moved away.
  r.box = points_box(points);
  r.edges = edge_index(points);
  r.points = std::move(points);
  return r;
}

EdgeRing edge_ring_from_polyline(const kernel::Pline& pl) {
  EdgeRing r = edge_ring_from_points(kernel::pline_points_within(pl, arc_deviation));
  // Flattened points can fall short of an arc's extreme, and the sheet and margin tests rely on
  // this box, so the polyline's own extents replace the box of the points when available.
  if (pl.vertices.size() >= 2)
    if (auto ext = kernel::pline_extents(pl)) r.box = *ext;
  return r;
}

// Both 90.0000004 and 450 give 90000000. Rotations with the same key share the shape built from
// whichever came first.
std::int64_t rotation_key(double rotation_deg) {
  return base::saturating_cast<std::int64_t>(std::round(reduce_degrees(rotation_deg) / 1e-6));
}

// Takes in each field that equality compares, so equal keys hash alike. The last step flips fixed
// bits, so a mirrored key always hashes differently from its unmirrored twin.
std::size_t ShapeKeyHash::operator()(const ShapeKey& k) const noexcept {
  std::size_t h = std::hash<base::Uuid>{}(k.part_id);
  h ^= std::hash<std::int64_t>{}(k.rotation_key) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h ^ (k.mirrored ? 0x5bd1e995u : 0u);
}

// Null means the caller has to build the shape. The returned pointer shares ownership, so a shape
// in use outlives its removal from the cache.
std::shared_ptr<const OverlapShape> OverlapShapeCache::find(const ShapeKey& key) const {
  auto it = shapes_.find(key);
  return it == shapes_.end() ? nullptr : it->second;
}

void OverlapShapeCache::insert(const ShapeKey& key, std::shared_ptr<const OverlapShape> shape) {
  shapes_.insert_or_assign(key, std::move(shape));
}

// Drops the part's shapes at every rotation and mirror state. The key holds no geometry, so a
// changed part under the same id would otherwise keep getting its old outline.
void OverlapShapeCache::forget_part(const base::Uuid& part_id) {
  std::erase_if(shapes_, [&](const auto& e) { return e.first.part_id == part_id; });
}

std::optional<PlacedShape> placed_overlap_shape(OverlapShapeCache& cache, const PartMap& parts,
                                                const geometry::Instance& copy) {
  if (!copy.placed) return std::nullopt;
  const geometry::Placement& pl = *copy.placed;
  // Comes before the key is formed, so no NaN or infinite rotation reaches rotation_key.
  if (!std::isfinite(pl.x_mm) || !std::isfinite(pl.y_mm) || !std::isfinite(pl.rotation_deg)) return std::nullopt;
  auto found = parts.find(copy.part_id);
  if (found == parts.end() || found->second == nullptr) return std::nullopt;
  const geometry::Part& part = *found->second;

  const ShapeKey key{copy.part_id, rotation_key(pl.rotation_deg), copy.mirrored};
  std::shared_ptr<const OverlapShape> shape = cache.find(key);
  if (!shape) {
    // The outline and the holes must turn about the same pivot, or the holes would shift against
    // the outline.
    const P pivot = box_centre(part.bbox);
    // Building at (0, 0) keeps the position out of the shape, so copies that differ only in
    // position share one cache entry.
    const geometry::Placement at_origin{0.0, 0.0, pl.rotation_deg, copy.mirrored, pl.sheet};
    auto built = std::make_shared<OverlapShape>();
    const kernel::Pline outer = geometry::place_polyline(at_origin, pivot, part.outer.pline);
    built->outline = edge_ring_from_polyline(outer);
    built->rect = geometry::pline_as_axis_rect(outer);
    built->holes.reserve(part.holes.size());
    for (const geometry::Contour& h : part.holes)
      built->holes.push_back(edge_ring_from_polyline(geometry::place_polyline(at_origin, pivot, h.pline)));
    built->has_bevels = !part.bevels.empty();
    shape = built;
    cache.insert(key, shape);
  }
  const P position{pl.x_mm, pl.y_mm};
  return PlacedShape{shape, copy.id, position, shift(shape->outline.box, position), pl.sheet};
}

RingDistance ring_distance(const EdgeRing& a, P offset, const EdgeRing& b, double clearance) {
  RingDistance best{std::numeric_limits<double>::infinity(), {0.0, 0.0}};
  if (a.points.empty() || b.points.empty()) return best;
  std::vector<std::uint32_t> a_edges, b_edges;
  // The index of a is in a's own frame, so b's box moves back by offset. With offset (30, 10),
  // clearance 5 and b's box (0, 0)-(100, 100), the query is (-35, -15)-(75, 95).
  sorted_hits(a.edges, grow(shift(b.box, P{} - offset), clearance), a_edges);
  const std::size_t na = a.points.size();
  const std::size_t nb = b.points.size();
  for (std::uint32_t i : a_edges) {
    const P p0 = a.points[i] + offset;
    const P p1 = a.points[(i + 1) % na] + offset;
    const Rect edge_box{{std::min(p0.x, p1.x), std::min(p0.y, p1.y)}, {std::max(p0.x, p1.x), std::max(p0.y, p1.y)}};
    sorted_hits(b.edges, grow(edge_box, clearance), b_edges);
    for (std::uint32_t j : b_edges) {
      const auto [d, at] = edge_distance(p0, p1, b.points[j], b.points[(j + 1) % nb]);
      // A strict comparison keeps the earlier pair on a tie, so with sorted hits the reported
      // point is repeatable.
      if (base::total_less(d, best.distance)) {
        best = {d, at};
        if (best.distance <= 0.0) return best;
      }
    }
  }
  // May exceed clearance, since boxes can meet diagonally: gaps of 4 and 4 with clearance 5 give
  // about 5.66. Such a value only tells that nothing lies nearer than clearance, not that it is
  // the true minimum.
  return best;
}

bool point_in_ring_even_odd(P p, std::span<const P> ring) {
  bool inside = false;
  const std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    const P a = ring[i];
    const P b = ring[(i + 1) % n];
    // An end exactly at p.y counts as not above, so a vertex shared by two edges is judged the
    // same way for both. Horizontal edges never pass, which keeps the division below from dividing
    // by zero.
    if ((a.y > p.y) != (b.y > p.y)) {
      const double x_at = a.x + (b.x - a.x) * (p.y - a.y) / (b.y - a.y);
      if (p.x < x_at) inside = !inside;
    }
  }
  return inside;
}

LayoutCheckContext layout_check_context(const geometry::Sheet& sheet, double margin, double spacing,
                                        double recut_clearance, double kerf) {
  LayoutCheckContext ctx;
  ctx.cut_outlines = kernel::outlines_from_flat_coords(sheet.cut);
  ctx.sheet_box = {{0.0, 0.0}, {sheet.w_mm, sheet.l_mm}};
  // A 3000 by 1500 sheet with margin 10 gives (10, 10)-(2990, 1490).
  ctx.usable_box = {{margin, margin}, {sheet.w_mm - margin, sheet.l_mm - margin}};
  ctx.spacing = spacing;
  ctx.recut_clearance = recut_clearance;
  ctx.kerf = kerf;
  return ctx;
}

std::optional<LayoutConflict> test_part_pair_overlap(const PlacedShape& a, const PlacedShape& b, double spacing) {
  if (a.sheet != b.sheet) return std::nullopt;
  const double s = spacing;
  // Cheap rejection by boxes; a pair further apart than s on either axis can have no finding.
  if (!(b.box.max.x >= a.box.min.x - s && b.box.min.x <= a.box.max.x + s && b.box.max.y >= a.box.min.y - s &&
        b.box.min.y <= a.box.max.y + s))
    return std::nullopt;
  // Contact has to be settled first, because the nesting tests below trust a single vertex.
  const RingDistance d = ring_distance(a.shape->outline, a.position - b.position, b.shape->outline, s);
  const P at = d.at + b.position;
  if (d.distance <= contact) return pair_conflict(a, b, ConflictKind::Overlap, at, 0.0);
  // Runs before the spacing test, or a copy lying in the other's material near its edge would be
  // reported as too close instead of overlapping. Both roles are tried, since either copy may be
  // the inner one.
  if (auto nested = nested_outline_finding(a, b, a, b, s)) return *nested;
  if (auto nested = nested_outline_finding(b, a, a, b, s)) return *nested;
  // With spacing 5 the limit is 4.98: a gap of 4.97 is reported, one of 4.985 is not.
  if (d.distance < s - slack) return pair_conflict(a, b, ConflictKind::TooClose, at, d.distance);
  return std::nullopt;
}

std::optional<LayoutConflict> sheet_finding(const PlacedShape& copy, const LayoutCheckContext& ctx) {
  ConflictKind kind = ConflictKind::OffSheet;
  Rect reference = ctx.sheet_box;
  Rect tested = copy.box;
  if (box_within(copy.box, ctx.sheet_box, slack)) {
    // Half the spacing is added around the copy, so with margin 10 and spacing 10 its box must
    // stay 15 from the sheet edge, less the slack.
    const Rect grown = grow(copy.box, ctx.spacing * 0.5);
    if (box_within(grown, ctx.usable_box, slack)) return std::nullopt;
    kind = ConflictKind::InMargin;
    reference = ctx.usable_box;
    tested = grown;
  }
  // Positive values tell how far the tested box reaches past each side. The largest one picks the
  // side of the copy's own, ungrown box whose midpoint is reported.
  const double left = reference.min.x - tested.min.x;
  const double right = tested.max.x - reference.max.x;
  const double bottom = reference.min.y - tested.min.y;
  const double top = tested.max.y - reference.max.y;
  const Rect& c = copy.box;
  const P centre = box_centre(c);
  double worst = right;
  P at{c.max.x, centre.y};
  if (base::total_less(right, left)) {
    worst = left;
    at = {c.min.x, centre.y};
  }
  // Equal overshoots go to the later test here, while right wins a tie with left. The preference
  // is thus top, bottom, right, left: left 3 and bottom 3 report the bottom.
  if (!base::total_less(bottom, worst)) {
    worst = bottom;
    at = {centre.x, c.min.y};
  }
  if (!base::total_less(top, worst)) at = {centre.x, c.max.y};
  return LayoutConflict{copy.instance_id, std::nullopt, kind, at, 0.0};
}

std::optional<LayoutConflict> earlier_cut_finding(const PlacedShape& copy, std::span<const EdgeRing> cut_rings,
                                                  const LayoutCheckContext& ctx) {
  if (copy.sheet != 0 || cut_rings.empty()) return std::nullopt;
  const double f = ctx.recut_clearance;
  const EdgeRing& outline = copy.shape->outline;
  std::optional<std::pair<double, P>> kept;
  auto offer = [&](double gap, P at) {
    // Only the smallest gap over all cut outlines survives, and the first one met wins a tie, so a
    // copy gets at most one such finding.
    if (!kept || gap < kept->first) kept = std::pair{gap, at};
  };
  for (const EdgeRing& k : cut_rings) {
    const Rect& c = copy.box;
    if (!(k.box.max.x >= c.min.x - f && c.max.x + f >= k.box.min.x && k.box.max.y >= c.min.y - f &&
          c.max.y + f >= k.box.min.y))
      continue;
    // Cut rings are stored in sheet coordinates, so d.at needs no shift back.
    RingDistance d = ring_distance(outline, copy.position, k, f);
    if (d.distance <= contact) {
      offer(0.0, d.at);
      continue;
    }
    if (!outline.points.empty() && !k.points.empty()) {
      if (point_in_ring_even_odd(outline.points.front() + copy.position, k.points)) {
        offer(0.0, box_centre(copy.box));  // the copy lies where the sheet is already cut away
        continue;
      }
      // Now the opposite nesting: the cut's first point is moved into the copy's frame, where its
      // outline and holes are stored.
      const P first_cut = k.points.front() - copy.position;
      if (point_in_ring_even_odd(first_cut, outline.points)) {
        const EdgeRing* holder = nullptr;
        for (const EdgeRing& hole : copy.shape->holes)
          if (!hole.points.empty() && point_in_ring_even_odd(first_cut, hole.points)) {
            holder = &hole;
            break;
          }
        if (!holder) {
          offer(0.0, box_centre(k.box));  // the cut outline lies in the copy's material
          continue;
        }
        // The cut lies in a hole, so the hole's edge is the copy's nearest material and its
        // distance replaces the one to the outline before the clearance test below.
        d = ring_distance(*holder, copy.position, k, f);
        if (d.distance <= contact) {
          offer(0.0, d.at);
          continue;
        }
      }
    }
    if (d.distance < f - slack) offer(d.distance, d.at);
  }
  if (!kept) return std::nullopt;
  return LayoutConflict{copy.instance_id, std::nullopt, ConflictKind::EarlierCut, kept->second, kept->first};
}

SharedCutPairs shared_cut_pairs(std::span<const PlacedShape* const> copies, double kerf) {
  SharedCutPairs pairs;
  // Written as a negation so that a NaN kerf also turns the rule off.
  if (!(kerf > 0.0)) return pairs;
  std::set<std::uint32_t> sheets;
  for (const PlacedShape* c : copies) sheets.insert(c->sheet);
  for (std::uint32_t sheet : sheets) {
    std::vector<const PlacedShape*> on_sheet;
    for (const PlacedShape* c : copies)
      if (c->sheet == sheet) on_sheet.push_back(c);
    // rects and usable run parallel to on_sheet, and the grid results are read back as indices
    // into it, so each copy must add one entry to both, even without a rectangle.
    std::vector<std::optional<Rect>> rects;
    std::vector<bool> usable;
    for (const PlacedShape* c : on_sheet) {
      rects.push_back(c->shape->rect ? std::optional{shift(*c->shape->rect, c->position)} : std::nullopt);
      // Bevelled copies and copies lying in another's hole are marked unusable for the grids.
      usable.push_back(!c->shape->has_bevels && !lies_in_hole_of_other(*c, on_sheet));
    }
    const geometry::PartGrids grids = geometry::detect_part_grids(rects, usable, kerf);
    // Every pair of a block is stored, not only neighbours: four cells give six pairs.
    for (const geometry::GridBlock& block : grids.blocks)
      for (std::size_t m = 0; m < block.cells.size(); ++m)
        for (std::size_t n = m + 1; n < block.cells.size(); ++n)
          pairs.block_pairs.insert(
              id_pair(on_sheet[block.cells[m]]->instance_id, on_sheet[block.cells[n]]->instance_id));
    for (const auto& [i, j] : grids.touching)
      pairs.kerf_apart_pairs.insert(id_pair(on_sheet[i]->instance_id, on_sheet[j]->instance_id));
  }
  return pairs;
}

std::optional<LayoutConflict> classify_shared_cut_pair(const SharedCutPairs& pairs, LayoutConflict finding) {
  // Only spacing findings can be excused by a shared cut; overlaps and findings without a second
  // copy pass through unchanged.
  if (finding.kind != ConflictKind::TooClose || !finding.other_id) return finding;
  const IdPair key = id_pair(finding.instance_id, *finding.other_id);
  // Block membership is looked up first, so it wins over the kerf-apart set. A relabelled finding
  // keeps its place and measured gap.
  if (pairs.block_pairs.contains(key)) return std::nullopt;
  if (pairs.kerf_apart_pairs.contains(key)) finding.kind = ConflictKind::KerfApart;
  return finding;
}

std::vector<LayoutConflict> check_overlaps(OverlapShapeCache& cache, const PartMap& parts,
                                           std::span<const geometry::Instance> copies,
                                           const LayoutCheckContext& ctx, const HitListHook& hook) {
  const std::vector<PlacedShape> shapes = shapes_of(cache, parts, copies);
  const std::vector<EdgeRing> cut_rings = cut_rings_of(ctx);
  std::vector<LayoutConflict> out;
  for (const PlacedShape& s : shapes) append_copy_findings(s, cut_rings, ctx, out);
  if (shapes.empty()) return out;

  const double half = ctx.spacing * 0.5;
  const kernel::BoxIndex index = copy_index(shapes, half);
  std::vector<const PlacedShape*> all;
  // These pointers refer into shapes, which must not be resized while they are in use.
  for (const PlacedShape& s : shapes) all.push_back(&s);
  const SharedCutPairs pairs = shared_cut_pairs(all, ctx.kerf);

  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // The hits include copy i itself and each pair from both sides; keeping only j > i drops the
    // self hit and tests a pair once.
    sorted_hits(index, grow(shapes[i].box, half), hits, &hook);
    for (std::uint32_t j : hits)
      if (j > i) append_pair_finding(shapes[i], shapes[j], ctx, pairs, out);
  }
  return out;
}

std::vector<LayoutConflict> check_moving_parts(OverlapShapeCache& cache, const PartMap& parts,
                                               std::span<const geometry::Instance> layout,
                                               std::span<const geometry::Instance> moving,
                                               const LayoutCheckContext& ctx, bool rigid,
                                               const HitListHook& hook) {
  // Moving copies are taken out of the layout by id; otherwise a copy would be tested against its
  // own old place.
  std::set<base::Uuid> moving_ids;
  for (const geometry::Instance& m : moving) moving_ids.insert(m.id);
  std::vector<geometry::Instance> fixed_copies;
  for (const geometry::Instance& c : layout)
    if (!moving_ids.contains(c.id)) fixed_copies.push_back(c);

  const std::vector<PlacedShape> fixed = shapes_of(cache, parts, fixed_copies);
  const std::vector<PlacedShape> moved = shapes_of(cache, parts, moving);
  const double half = ctx.spacing * 0.5;
  const kernel::BoxIndex index = copy_index(fixed, half);
  const std::vector<EdgeRing> cut_rings = cut_rings_of(ctx);
  // Shared cuts are looked for over fixed and moved copies together, so a block that forms only at
  // the proposed places counts too.
  std::vector<const PlacedShape*> all;
  for (const PlacedShape& s : fixed) all.push_back(&s);
  for (const PlacedShape& s : moved) all.push_back(&s);
  const SharedCutPairs pairs = shared_cut_pairs(all, ctx.kerf);

  std::vector<LayoutConflict> out;
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < moved.size(); ++i) {
    append_copy_findings(moved[i], cut_rings, ctx, out);
    sorted_hits(index, grow(moved[i].box, half), hits, &hook);
    // The moving copy is passed first, so it is the finding's instance_id and the fixed one its
    // other_id.
    for (std::uint32_t j : hits) append_pair_finding(moved[i], fixed[j], ctx, pairs, out);
    // When rigid is set, pairs among the moving copies are not tested. Otherwise they are tried
    // directly, since the index holds only fixed copies, and the box test in the pair check
    // rejects distant ones.
    if (!rigid)
      for (std::size_t j = i + 1; j < moved.size(); ++j) append_pair_finding(moved[i], moved[j], ctx, pairs, out);
  }
  return out;
}

std::vector<geometry::Instance> instances_from_check_items(std::span<const OverlapCheckItem> items) {
  std::vector<geometry::Instance> out;
  out.reserve(items.size());
  for (const OverlapCheckItem& it : items) {
    geometry::Instance c;
    c.id = it.instance_id;
    c.part_id = it.part_id;
    c.locked = it.locked;
    c.mirrored = it.mirrored;
    // The sign test guards the cast, which would turn sheet -1 into 4294967295. Items that fail
    // keep an empty placement and yield no shape in the checks.
    if (it.state != 2 && it.sheet >= 0)
      c.placed = geometry::Placement{it.x, it.y, it.rotation_deg, it.mirrored, static_cast<std::uint32_t>(it.sheet)};
    out.push_back(c);
  }
  return out;
}

}  // namespace torvane::nest
