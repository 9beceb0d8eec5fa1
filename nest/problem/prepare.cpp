/*
 * Turns the parts and fixed items of a sheet run into the polygons, angles and obstacles that the
 * placer's problem is built from. A part goes from contour to nesting outline, to grown footprint
 * about its reference point, to convex pieces and allowed angles; a fixed item takes a similar
 * path but ends as pieces in sheet coordinates. The free functions compute these steps without
 * shared state. PreparedShapes wraps them in caches guarded by one mutex, which it releases while
 * shapes are being made and takes again to store them. When the input carries such a cache,
 * prepare_problem_until takes parts from it, otherwise it computes them directly.
 */
#include "nest/problem/prepare.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/order.hpp"
#include "geometry/place.hpp"
#include "kernel/offset.hpp"
#include "kernel/overlay.hpp"
#include "nest/problem/footprint.hpp"
#include "nest/problem/footprint_ring.hpp"
#include "nest/patterns/loops.hpp"
#include "nest/problem/nfp.hpp"
#include "nest/problem/numbers.hpp"
#include "nest/problem/ring_point.hpp"

namespace torvane::nest {

namespace {

using kernel::P;

// The outline's flattening before the union, and the fallback hull's.
constexpr double union_flattening = 0.01;
constexpr double hull_flattening = 0.1;

// The points turned by angle_deg about the origin.
std::vector<P> prep_turned(std::span<const P> points, double angle_deg) {
  const geometry::CosSin cs = geometry::rotation_cos_sin(angle_deg);
  std::vector<P> out;
  out.reserve(points.size());
  for (const P& p : points) out.push_back({cs.cos * p.x - cs.sin * p.y, cs.sin * p.x + cs.cos * p.y});
  return out;
}

// Only the extents are kept, because area and fit do not depend on where the points lie. An empty
// point set gives extents of minus infinity, which area() clamps to 0.
struct PrepBox {
  double w = 0.0;
  double h = 0.0;
  double area() const { return std::max(w, 0.0) * std::max(h, 0.0); }
  bool fits(P sheet) const { return w <= sheet.x && h <= sheet.y; }
};

PrepBox prep_box(std::span<const P> points) {
  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -min_x;
  double min_y = min_x;
  double max_y = -min_x;
  for (const P& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  return {max_x - min_x, max_y - min_y};
}

// Turns the points themselves rather than their box, so the result is the tight box at that angle
// and not the larger box of a turned box.
PrepBox turned_extent_box(std::span<const P> points, double angle_deg) { return prep_box(prep_turned(points, angle_deg)); }

// The ring without the copy of its first point at the end.
std::span<const P> open_ring(std::span<const P> ring) {
  // The size test keeps a ring of one point whole, since its front and back are the same element.
  if (ring.size() > 1 && ring.front() == ring.back()) return ring.first(ring.size() - 1);
  return ring;
}

// The contour counter-clockwise.
kernel::Pline ccw_copy(const kernel::Pline& pl) {
  kernel::Pline out = pl;
  if (kernel::pline_signed_area(out) < 0.0) kernel::pline_invert(out);
  return out;
}

// Equal steps i × 360 / n.
std::vector<double> equal_steps(int n) {
  std::vector<double> out;
  // Each angle is computed from i rather than summed, so rounding does not build up. For n = 8
  // this gives 0, 45 and so on up to 315; 360 itself is not reached.
  for (int i = 0; i < n; ++i) out.push_back(static_cast<double>(i) * 360.0 / static_cast<double>(n));
  return out;
}

// The family of the smallest-box turn, when it fits a sheet the drawn part
// does not, or shrinks the box by more than 3 %.
void add_min_box_family(std::vector<double>& angles, std::span<const P> fp, P sheet, bool fits, double a0) {
  const std::optional<double> a = min_area_box_angle(fp);
  if (!a) return;
  const PrepBox ba = turned_extent_box(fp, *a);
  const PrepBox ba90 = turned_extent_box(fp, *a + 90.0);
  // Both quarter turns are tried for the fit because width and height swap against a sheet that
  // need not be square, while the area is the same for both. With a0 = 100 the turned box must be
  // below 97 to count as a gain.
  if ((!fits && (ba.fits(sheet) || ba90.fits(sheet))) || 0.97 * a0 > ba.area()) add_right_angle_family(angles, *a);
}

// At least 0.9 of the ring's length runs within 2 % of an axis.
bool mostly_axis_parallel(std::span<const P> fp) {
  if (fp.size() < 3) return false;
  double total = 0.0;
  double parallel = 0.0;
  for (std::size_t i = 0; i < fp.size(); ++i) {
    const P d = fp[(i + 1) % fp.size()] - fp[i];
    const double len = std::hypot(d.x, d.y);
    // Written as a negation so that a length that is not a number is skipped together with the
    // near-zero ones.
    if (!(len > 1e-9)) continue;
    total += len;
    // An edge of length 100 may drift up to 2 across an axis and still count, which is a slope of
    // a little over one degree.
    if (std::abs(d.x) <= 0.02 * len || std::abs(d.y) <= 0.02 * len) parallel += len;
  }
  return total > 0.0 && parallel >= 0.9 * total;
}

// Unit left normal of the edge a -> b, (0, 0) for an edge without length.
P edge_left_normal(P a, P b) {
  const P d = b - a;
  const double len = std::hypot(d.x, d.y);
  // A repeated point would divide by zero below. The zero normal also lets the neighbouring edge
  // alone decide the direction in off_ring_candidate.
  if (len == 0.0) return {0.0, 0.0};
  return {-d.y / len, d.x / len};
}

// The vertex moved 2e-4 mm off the ring, against the mean of its two edges'
// left normals: out of an outer ring, into a hole.
P off_ring_candidate(P prev, P v, P next) {
  const P arriving = edge_left_normal(prev, v);
  const P sum = arriving + edge_left_normal(v, next);
  const double len = std::hypot(sum.x, sum.y);
  // The two normals cancel where the ring doubles back on itself, so the arriving edge's normal
  // stands in for a mean that has no direction.
  const P dir = len < 1e-12 ? arriving : P{sum.x / len, sum.y / len};
  // For the corner (0, 0) of a counter-clockwise square, between (0, 1) and (1, 0), the normals
  // are (1, 0) and (0, 1). The corner then moves by about 1.4e-4 along each axis to the lower
  // left, outside the square.
  return v - 2e-4 * dir;
}

// Inside the outer ring of a no-fit polygon and outside all its holes.
bool inside_no_fit(std::span<const kernel::Polygon> nfp, P c) {
  for (const kernel::Polygon& poly : nfp) {
    // A point exactly on the outer ring is not inside, so the copies may touch there. The hole
    // test below treats a hole's edge as free in the same way.
    if (point_position_in_ring(c.x, c.y, poly.outer) != ring_inside) continue;
    const bool in_hole = std::any_of(poly.holes.begin(), poly.holes.end(), [&](const kernel::Ring& h) {
      return point_position_in_ring(c.x, c.y, h) != ring_outside;
    });
    if (!in_hole) return true;
  }
  return false;
}

// Shifts only b and leaves a where it is. The result is a bare point set for hulls and boxes, not
// a ring.
std::vector<P> joined(std::span<const P> a, std::span<const P> b, P shift) {
  std::vector<P> out(a.begin(), a.end());
  for (const P& p : b) out.push_back(p + shift);
  return out;
}

// The family of the smallest box of the footprint paired with a half-turned
// copy at the free offset whose pair hull is smallest, when that box is
// more than 3 % below twice the single box.
void add_pair_family(std::vector<double>& angles, std::span<const P> fp, double a0) {
  const std::vector<Ring> pieces = convex_decompose(fp);
  // Caps how many pieces go into the no-fit polygon, which is built from the pieces of both
  // copies. A footprint beyond the cap gets no pair family.
  if (pieces.empty() || pieces.size() > 64) return;
  const std::vector<kernel::Polygon> nfp = nfp_from_pieces(pieces, turn_pieces(pieces, 180.0));
  // The hull of two shapes together equals the hull of their two hulls, so each candidate offset
  // below needs only these few points instead of both full footprints.
  const std::vector<P> h1 = kernel::convex_hull_points(fp);
  const std::vector<P> turned = prep_turned(fp, 180.0);
  const std::vector<P> h2 = kernel::convex_hull_points(turned);
  std::optional<P> best;
  double best_area = 0.0;
  auto try_ring = [&](std::span<const P> closed_ring) {
    const std::span<const P> r = open_ring(closed_ring);
    const std::size_t m = r.size();
    for (std::size_t k = 0; k < m; ++k) {
      const P c = off_ring_candidate(r[(k + m - 1) % m], r[k], r[(k + 1) % m]);
      // A candidate pushed off one ring can land inside another polygon of the no-fit result,
      // where the copies would overlap, so it is tested against all of them.
      if (inside_no_fit(nfp, c)) continue;
      const double area = kernel::ring_signed_area(kernel::convex_hull_points(joined(h1, h2, c)));
      // The comparison is strict, so of several offsets with equal area the first one met is kept
      // and the result follows the ring order.
      if (!best || base::total_less(area, best_area)) {
        best = c;
        best_area = area;
      }
    }
  };
  for (const kernel::Polygon& poly : nfp) {
    try_ring(poly.outer);
    for (const kernel::Ring& h : poly.holes) try_ring(h);
  }
  if (!best) return;
  const std::vector<P> pair = joined(h1, h2, *best);
  const std::optional<double> b = min_area_box_angle(pair);
  // Two single boxes take 2 × a0, so with a0 = 100 the pair's box must be below 194 before its
  // angles are worth adding.
  if (b && 2.0 * 0.97 * a0 > turned_extent_box(pair, *b).area()) add_right_angle_family(angles, *b);
}

// The family of 45 degrees when a hull edge of at least 0.15 of the
// perimeter runs within 5 degrees of a diagonal.
void add_diagonal_family(std::vector<double>& angles, std::span<const P> fp) {
  const std::vector<P> hull = kernel::convex_hull_points(fp);
  if (hull.size() < 3) return;
  double perimeter = 0.0;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const P d = hull[(i + 1) % hull.size()] - hull[i];
    perimeter += std::hypot(d.x, d.y);
  }
  if (!(perimeter > 1e-5)) return;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    const P d = hull[(i + 1) % hull.size()] - hull[i];
    if (std::hypot(d.x, d.y) < 0.15 * perimeter) continue;
    // Folds the edge direction into one quarter turn, so both diagonals and both senses of travel
    // end up near 45. As fmod keeps the sign, -133 degrees becomes -43 and then 47 after the
    // correction below, which is within 5 of the diagonal.
    double deg = std::fmod(std::atan2(d.y, d.x) * 57.29577951308232, 90.0);
    if (deg < 0.0) deg += 90.0;
    if (std::abs(deg - 45.0) <= 5.0) {
      add_right_angle_family(angles, 45.0);
      // One long diagonal edge is enough, as a further one would only ask for the same four
      // angles.
      return;
    }
  }
}

std::vector<double> any_rotation_set(std::span<const P> fp, P sheet) {
  std::vector<double> angles{0.0, 90.0, 180.0, 270.0};
  const PrepBox b0 = prep_box(fp);
  const PrepBox b90 = turned_extent_box(fp, 90.0);
  // The part counts as fitting when either of its quarter turns fits, as those angles are in the
  // list already. Only when neither does can add_min_box_family add angles for the sake of fit
  // alone.
  const bool fits = b0.fits(sheet) || b90.fits(sheet);
  const double a0 = std::min(b0.area(), b90.area());
  add_min_box_family(angles, fp, sheet, fits, a0);
  // A mostly rectangular outline stops here, which also spares it the no-fit work of the pair
  // search.
  if (mostly_axis_parallel(fp)) return angles;
  add_pair_family(angles, fp, a0);
  // The list starts with 4 angles and a family adds at most 4, so the diagonal family is left out
  // once both others have added theirs. The set never exceeds 12 angles.
  if (angles.size() <= 8) add_diagonal_family(angles, fp);
  return angles;
}

// The outline of straight segments through the points.
kernel::Pline closed_points_pline(std::span<const P> ring) { return kernel::pline_from_points(open_ring(ring), true); }

}  // namespace

// Two neighbours each grow by this much, so touching footprints leave the spacing plus 0.01 mm
// between the outlines. For a spacing of 5, each grows by 2.505 and the gap is 5.01.
double footprint_grow(double spacing) { return spacing * 0.5 + 0.005; }

void add_right_angle_family(std::vector<double>& angles, double a) {
  // Fixes the range to compare against before anything is appended, so the four new angles are not
  // tested against each other.
  const std::size_t before = angles.size();
  for (int k = 0; k < 4; ++k) {
    const double t = reduce_degrees(a + 90.0 * k);
    const bool taken = std::any_of(angles.begin(), angles.begin() + static_cast<std::ptrdiff_t>(before), [&](double u) {
      const double d = std::abs(u - t);
      // Measures the shorter way round the circle. Angles 359.9995 and 0 differ by 359.9995 one
      // way but by 0.0005 the other, so they count as the same turn.
      return std::min(d, 360.0 - d) <= 0.001;
    });
    if (!taken) angles.push_back(t);
  }
}

std::vector<double> rotation_set(Turns turns, bool is_block, std::span<const P> footprint, P sheet_size) {
  // A block is held to quarter turns even when the setting allows finer ones, and its footprint
  // and the sheet are not looked at.
  if (is_block) return turns == Turns::as_drawn ? std::vector<double>{0.0} : equal_steps(4);
  switch (turns) {
    case Turns::as_drawn: return {0.0};
    case Turns::turns_90: return equal_steps(4);
    case Turns::turns_45: return equal_steps(8);
    case Turns::turns_15: return equal_steps(24);
    case Turns::any: return any_rotation_set(footprint, sheet_size);
  }
  return {0.0};
}

kernel::Pline nesting_outline(const geometry::Part& part, std::span<const P> cover_points) {
  const std::vector<P> hull = kernel::convex_hull_points(cover_points);
  // This contour is returned in the direction it was drawn, unlike the other results, so a caller
  // may not rely on its orientation. footprint_points reads the sign of the area for that reason.
  if (hull.size() <= 2) return part.outer.pline;
  const kernel::Pline outer = ccw_copy(part.outer.pline);
  const std::vector<kernel::Polygon> both{{flatten_arcs_outward(outer, union_flattening), {}}, {hull, {}}};
  std::vector<kernel::Pline> loops;
  for (const kernel::Polygon& poly : kernel::overlay_union(both)) {
    loops.push_back(closed_points_pline(poly.outer));
    for (const kernel::Ring& h : poly.holes) loops.push_back(closed_points_pline(h));
  }
  std::vector<kernel::Pline> with_area = closed_loops_with_area(std::move(loops));
  if (with_area.size() == 1) return ccw_copy(with_area.front());
  // Reached when the union gives no loop with area or several, for instance when the cover points'
  // hull stands apart from the contour. One convex ring around everything then still covers both.
  std::vector<P> points = flatten_arcs_outward(outer, hull_flattening);
  points.insert(points.end(), cover_points.begin(), cover_points.end());
  return ccw_copy(kernel::pline_from_points(kernel::convex_hull_points(points), true));
}

std::vector<P> footprint_points(const kernel::Pline& outline, double grow, P centre) {
  std::vector<P> ring;
  std::optional<kernel::Pline> loop;
  if (grow > 0.0) {
    // The sign of the offset picks a side relative to the direction of travel, so it follows the
    // outline's orientation in order to grow outward for both.
    const double d = kernel::pline_signed_area(outline) < 0.0 ? grow : -grow;
    loop = pick_largest_closed_loop(kernel::parallel_offset(outline, d, 1e-5, 1e-4));
  } else {
    loop = outline;
  }
  if (loop) {
    if (kernel::pline_signed_area(*loop) < 0.0) kernel::pline_invert(*loop);
    const std::optional<kernel::Rect> box = kernel::pline_extents(*loop);
    const double w = box ? std::hypot(box->max.x - box->min.x, box->max.y - box->min.y) : 0.0;
    // Both tolerances scale with the diagonal w between fixed limits. A diagonal of 400 gives 0.2
    // for the arcs and 1.6 for the notches, while at 100 the arc value of 0.05 is raised to 0.1.
    ring = fill_shallow_notches(flatten_arcs_outward(*loop, std::clamp(5e-4 * w, 0.1, 0.5)),
                                std::clamp(0.004 * w, 0.1, 2.0));
  }
  // The negated comparison also sends an area that is not a number to the box fallback. The box
  // comes from the original outline, because the offset may have produced no loop at all.
  if (ring.size() <= 2 || !(kernel::ring_signed_area(ring) > 0.0)) {
    const std::optional<kernel::Rect> box = kernel::pline_extents(outline);
    const kernel::Rect b = box ? *box : kernel::Rect{centre, centre};
    ring = {{b.min.x - grow, b.min.y - grow}, {b.max.x + grow, b.min.y - grow},
            {b.max.x + grow, b.max.y + grow}, {b.min.x - grow, b.max.y + grow}};
  }
  // Puts the reference point at the origin, so that later turns about the origin turn the part
  // about that point.
  for (P& p : ring) p = p - centre;
  return ring;
}

FixedObstacle fixed_obstacle_shape(const FixedItem& item, double spacing) {
  const geometry::Part& part = *item.part;
  double grow = footprint_grow(spacing);
  kernel::Pline outline;
  if (item.kind == FixedKind::cut_area) {
    outline = part.outer.pline;
    // A movable part's footprint already contributes its own growth, so only the rest of the
    // clearance is added here. With clearance 5 and spacing 4 the part brings 2.005 and the cut
    // area grows by 2.995. A clearance smaller than the part's own growth leaves the cut area at
    // its plain contour.
    grow = std::max(item.clearance - grow, 0.0);
  } else {
    outline = nesting_outline(part, item.cover_points);
  }
  std::vector<P> ring = footprint_points(outline, grow, geometry::part_reference_point(part));
  // The turn must come before the shift, because the ring is still centred on the reference point
  // here and would otherwise swing around the sheet's origin.
  ring = prep_turned(ring, item.rotation_deg);
  for (P& p : ring) p = p + P{item.x, item.y};
  return {convex_decompose(ring), item.sheet};
}

// What has been made so far for one part record with one set of cover points. The shared pointer
// keeps the record alive, so the raw address used as key in parts_ cannot come to mean another
// record while the entry exists. The outline and both lists are read and written under the mutex.
struct PreparedShapes::Variant {
  std::shared_ptr<const geometry::Part> part;
  CoverPoints cover;
  std::optional<kernel::Pline> outline;
  struct Grown {
    double grow = 0.0;
    std::shared_ptr<const PreparedPart> shapes;
  };
  std::vector<Grown> grown;
  // One finished part per growth, turn setting, block flag and sheet key, the values its angles
  // and shapes depend on beyond the variant itself.
  struct Turned {
    double grow = 0.0;
    Turns turns = Turns::as_drawn;
    bool is_block = false;
    P sheet;
    NestPart part;
  };
  std::vector<Turned> turned;
};

// A prepared problem together with the inputs it was made from. Holding the part pointers keeps
// their addresses valid for the comparison in same().
struct PreparedShapes::KeptProblem {
  struct Item {
    std::shared_ptr<const geometry::Part> part;
    CoverPoints cover;
    bool is_block = false;
  };
  std::vector<Item> items;
  kernel::Rect usable;
  double spacing = 0.0;
  Turns turns = Turns::as_drawn;
  Gather gather = Gather::bottom_left;
  std::uint32_t sheets = 1;
  std::vector<FixedObstacle> extra;
  std::shared_ptr<const NestProblem> problem;

  // Compares numbers exactly and lists in order, so the same items in another sequence count as a
  // different problem. Fixed items are not compared, as quick_problem neither looks up nor stores
  // an input that has some.
  bool same(const NestInput& in, std::span<const FixedObstacle> more) const {
    if (in.items.size() != items.size() || !(in.usable.min == usable.min) || !(in.usable.max == usable.max) ||
        in.spacing != spacing || in.turns != turns || in.gather != gather || sheet_limit(in) != sheets ||
        more.size() != extra.size())
      return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const NestItem& a = in.items[i];
      if (a.part != items[i].part || a.is_block != items[i].is_block || !(a.cover_points == items[i].cover)) return false;
    }
    for (std::size_t i = 0; i < extra.size(); ++i)
      if (more[i].sheet != extra[i].sheet || more[i].pieces != extra[i].pieces) return false;
    return true;
  }
};

std::shared_ptr<PreparedShapes::Variant> PreparedShapes::variant(const std::shared_ptr<const geometry::Part>& part,
                                                                 const CoverPoints& cover) {
  // The mutex is not recursive, so variant() must be called without holding it; outline(), part()
  // and nest_part() call it before they lock.
  const std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Variant>>& list = parts_[part.get()];
  for (const std::shared_ptr<Variant>& v : list)
    if (v->cover == cover) return v;
  auto v = std::make_shared<Variant>();
  v->part = part;
  v->cover = cover;
  list.push_back(v);
  return v;
}

kernel::Pline PreparedShapes::outline(const std::shared_ptr<const geometry::Part>& part, const CoverPoints& cover) {
  const std::shared_ptr<Variant> v = variant(part, cover);
  {
    const std::lock_guard lock(mutex_);
    if (v->outline) return *v->outline;
  }
  // Made outside the lock: two threads may make the same outline, and
  // either one is kept.
  kernel::Pline made = nesting_outline(*part, cover);
  const std::lock_guard lock(mutex_);
  // Looks again because another thread may have stored an outline meanwhile. The first one stored
  // wins, so later callers get the same one.
  if (!v->outline) v->outline = made;
  return *v->outline;
}

std::shared_ptr<const PreparedPart> PreparedShapes::part(const std::shared_ptr<const geometry::Part>& part,
                                                         const CoverPoints& cover, double grow) {
  const std::shared_ptr<Variant> v = variant(part, cover);
  {
    const std::lock_guard lock(mutex_);
    for (const Variant::Grown& g : v->grown)
      if (g.grow == grow) return g.shapes;
  }
  auto made = std::make_shared<PreparedPart>();
  // outline() locks the mutex itself, so the lookup above has to have released it by now.
  made->outline = outline(part, cover);
  made->footprint = footprint_points(made->outline, grow, geometry::part_reference_point(*part));
  made->pieces = convex_decompose(made->footprint);
  const std::lock_guard lock(mutex_);
  // A second lookup under the lock keeps one entry per growth. A thread that finished later drops
  // its own result and shares the stored one.
  for (const Variant::Grown& g : v->grown)
    if (g.grow == grow) return g.shapes;
  v->grown.push_back({grow, made});
  return made;
}

NestPart PreparedShapes::nest_part(const NestItem& item, double spacing, Turns turns, P sheet) {
  const double grow = footprint_grow(spacing);
  // Only any turn looks at the sheet (and not for a block).
  const P key = turns == Turns::any && !item.is_block ? sheet : P{0.0, 0.0};
  const std::shared_ptr<Variant> v = variant(item.part, item.cover_points);
  // Call this only with the mutex held. The pointer leads into a vector that a later push_back may
  // move, so both callers copy the part out before the lock ends.
  const auto find = [&]() -> const NestPart* {
    for (const Variant::Turned& t : v->turned)
      if (t.grow == grow && t.turns == turns && t.is_block == item.is_block && t.sheet == key) return &t.part;
    return nullptr;
  };
  {
    const std::lock_guard lock(mutex_);
    if (const NestPart* found = find()) return *found;
  }
  const std::shared_ptr<const PreparedPart> shapes = part(item.part, item.cover_points, grow);
  const std::vector<double> angles = rotation_set(turns, item.is_block, shapes->footprint, sheet);
  NestPart made = prepare_nest_part(shapes->footprint, shapes->pieces, angles, item.part->area_mm2);
  const std::lock_guard lock(mutex_);
  if (const NestPart* found = find()) return *found;
  v->turned.push_back({grow, turns, item.is_block, key, made});
  return made;
}

std::shared_ptr<const NestProblem> PreparedShapes::quick_problem(const NestInput& input,
                                                                 std::span<const FixedObstacle> extra,
                                                                 const MakeProblem& make) {
  // A problem with fixed items is not kept: its copies are not known by
  // their records alone.
  const bool keeps = input.fixed.empty();
  if (keeps) {
    const std::lock_guard lock(mutex_);
    for (auto it = problems_.begin(); it != problems_.end(); ++it) {
      if (!(*it)->same(input, extra)) continue;
      // The shared pointer is copied before the erase, which would destroy the element it refers
      // to. Moving the entry to the back marks it as the latest used.
      std::shared_ptr<KeptProblem> kept = *it;
      problems_.erase(it);
      problems_.push_back(kept);
      return kept->problem;
    }
  }
  // Runs without the lock, so a long preparation does not hold up other threads. An empty result
  // is passed on as null and nothing is stored.
  std::optional<NestProblem> made = make();
  if (!made) return nullptr;
  auto problem = std::make_shared<const NestProblem>(std::move(*made));
  if (!keeps) return problem;
  auto kept = std::make_shared<KeptProblem>();
  for (const NestItem& item : input.items) kept->items.push_back({item.part, item.cover_points, item.is_block});
  kept->usable = input.usable;
  kept->spacing = input.spacing;
  kept->turns = input.turns;
  kept->gather = input.gather;
  kept->sheets = sheet_limit(input);
  kept->extra.assign(extra.begin(), extra.end());
  kept->problem = problem;
  const std::lock_guard lock(mutex_);
  problems_.push_back(std::move(kept));
  // The front is the entry unused for longest, since a hit moves its entry to the back. A caller
  // still holding the dropped problem keeps it alive through its own shared pointer.
  if (problems_.size() > kept_problems) problems_.erase(problems_.begin());
  return problem;
}

std::optional<NestProblem> prepare_problem_until(const NestInput& input, const PrepareStopTest& stop) {
  const double grow = footprint_grow(input.spacing);
  // The small margin lets a part exactly as large as the usable area pass the fit tests despite
  // rounding.
  const P sheet{input.usable.max.x - input.usable.min.x + 1e-5, input.usable.max.y - input.usable.min.y + 1e-5};
  std::unordered_map<base::Uuid, std::uint64_t> shape_of_part;
  std::vector<NestPart> parts;
  std::vector<std::uint64_t> item_shape;
  item_shape.reserve(input.items.size());
  for (const NestItem& item : input.items) {
    const geometry::Part& part = *item.part;
    // Maps a part id to its index in parts, so items A, B, A give the shape indices 0, 1, 0. The
    // first item of an id supplies the cover points and block flag for all later ones with that
    // id.
    const auto [it, added] = shape_of_part.try_emplace(part.id, parts.size());
    if (added) {
      if (stop && stop()) return std::nullopt;
      if (input.shapes) {
        parts.push_back(input.shapes->nest_part(item, input.spacing, input.turns, sheet));
      } else {
        const kernel::Pline outline = nesting_outline(part, item.cover_points);
        const std::vector<P> fp = footprint_points(outline, grow, geometry::part_reference_point(part));
        const std::vector<double> angles = rotation_set(input.turns, item.is_block, fp, sheet);
        parts.push_back(prepare_nest_part(fp, angles, part.area_mm2));
      }
    }
    item_shape.push_back(it->second);
  }
  std::vector<FixedObstacle> obstacles;
  obstacles.reserve(input.fixed.size());
  for (const FixedItem& f : input.fixed) {
    if (stop && stop()) return std::nullopt;
    obstacles.push_back(fixed_obstacle_shape(f, input.spacing));
  }
  return new_nest_problem(input.usable, input.gather, sheet_limit(input), std::move(parts), std::move(item_shape),
                          std::move(obstacles));
}

// An empty stop test can never fire, and a stop is the only way to get no problem, so the result
// can be dereferenced unchecked.
NestProblem prepare_problem(const NestInput& input) { return *prepare_problem_until(input, {}); }

bool spacing_leaves_no_room(const NestInput& input) {
  const double w = input.usable.max.x - input.usable.min.x, h = input.usable.max.y - input.usable.min.y;
  // The negated comparison makes a spacing that is not a number answer true. With a shorter side
  // of 10, a spacing of 10 needs 10.01 and leaves no room.
  return !(2.0 * footprint_grow(input.spacing) <= std::min(w, h));
}

}  // namespace torvane::nest
