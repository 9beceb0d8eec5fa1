#include "geometry/heal.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/numbers.hpp"
#include "kernel/overlay.hpp"

namespace torvane::geometry {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr double heal_tolerance_sq = heal_tolerance * heal_tolerance;

bool all_finite(const Pline& pl) {
  return std::all_of(pl.vertices.begin(), pl.vertices.end(), [](const PlineVertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.bulge);
  });
}

double dist_sq(P a, P b) {
  const double dx = a.x - b.x;
  const double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

struct Cell {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Cells of a drawing lie on a regular grid of parts; every bit of both
// coordinates is mixed into every bit of the hash, so no stride of the grid
// piles them into a few buckets.
std::uint64_t mix64(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

struct CellHash {
  std::size_t operator()(const Cell& c) const {
    return static_cast<std::size_t>(mix64(static_cast<std::uint64_t>(c.x) ^ mix64(static_cast<std::uint64_t>(c.y))));
  }
};

// Cells twice the tolerance wide.
std::int64_t wide_cell(double v) {
  return base::saturating_cast<std::int64_t>(std::floor(v / (2.0 * heal_tolerance)));
}

// How far apart the corners of two polylines that agree may lie (a hair
// more than the tolerance, for rounding).
constexpr double corner_reach = heal_tolerance * (1.0 + 1e-9);

// The polyline's lowest x and lowest y, each taken on its own; numbers that
// are not numbers are passed over.
P low_corner(const Pline& pl) {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  for (const PlineVertex& v : pl.vertices) {
    if (v.x < min_x) min_x = v.x;
    if (v.y < min_y) min_y = v.y;
  }
  return {min_x, min_y};
}

// Kept polylines by the cell of a corner, as chains through `earlier`: the
// map holds the last one kept in each cell. Only probed, never listed. A
// corner within corner_reach of another lies in one of the one to four
// cells that the other, moved by that much either way, lies in; those alone
// are looked at.
class CornerCells {
 public:
  explicit CornerCells(std::size_t n) { last_.reserve(n); earlier_.reserve(n); }

  // Whether `match` holds for a kept index whose corner may lie within
  // corner_reach of this one.
  template <class Match>
  bool any_near(P corner, Match&& match) const {
    const std::int64_t x0 = wide_cell(corner.x - corner_reach), x1 = wide_cell(corner.x + corner_reach);
    const std::int64_t y0 = wide_cell(corner.y - corner_reach), y1 = wide_cell(corner.y + corner_reach);
    // Written so that the saturated edge of the range holds.
    for (std::int64_t x = x0;; ++x) {
      for (std::int64_t y = y0;; ++y) {
        if (any_in({x, y}, match)) return true;
        if (y >= y1) break;
      }
      if (x >= x1) break;
    }
    return false;
  }

  // Files the kept polyline of this index (one more than the last filed,
  // or later) under the cell of its corner.
  void add(P corner, std::size_t index) {
    const auto [slot, inserted] = last_.try_emplace(Cell{wide_cell(corner.x), wide_cell(corner.y)}, index);
    earlier_.resize(index + 1, none);
    earlier_[index] = inserted ? none : std::exchange(slot->second, index);
  }

 private:
  template <class Match>
  bool any_in(Cell cell, Match& match) const {
    const auto it = last_.find(cell);
    if (it == last_.end()) return false;
    for (std::size_t k = it->second; k != none; k = earlier_[k]) {
      if (match(k)) return true;
    }
    return false;
  }

  static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::unordered_map<Cell, std::size_t, CellHash> last_;
  std::vector<std::size_t> earlier_;
};

bool samples_match_from(const std::vector<P>& s, const std::vector<P>& q, std::size_t offset) {
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (dist_sq(s[i], q[(offset + i) % n]) > heal_tolerance_sq) return false;
  }
  return true;
}

// Steps of cleaning one polyline; the outcome says where it goes.
enum class Cleaned { Dropped, Closed, Open };

Cleaned clean(Pline& pl) {
  if (!all_finite(pl)) return Cleaned::Dropped;
  pl = kernel::pline_remove_repeated(kernel::split_wide_arcs(std::move(pl)), heal_tolerance);
  const std::size_t n = pl.vertices.size();
  if (pl.closed) return n >= 2 ? Cleaned::Closed : Cleaned::Dropped;
  if (n < 2 || !(kernel::pline_length(pl) >= heal_tolerance)) return Cleaned::Dropped;
  const P first = kernel::vertex_point(pl.vertices.front());
  const P last = kernel::vertex_point(pl.vertices.back());
  if (dist_sq(first, last) > heal_tolerance_sq) return Cleaned::Open;
  // The ends meet: the last vertex goes and the one before it now starts the
  // closing segment.
  pl.vertices.pop_back();
  pl.closed = true;
  return pl.vertices.size() >= 2 ? Cleaned::Closed : Cleaned::Dropped;
}

}  // namespace

std::vector<P> shape_samples(const Pline& pl) {
  std::vector<P> out;
  const std::size_t n = pl.vertices.size();
  const std::size_t segs = kernel::pline_segment_count(pl);
  out.reserve(2 * n);
  for (std::size_t i = 0; i < segs; ++i) {
    const PlineVertex& v = pl.vertices[i];
    out.push_back(kernel::vertex_point(v));
    out.push_back(kernel::arc_midpoint(v, kernel::vertex_point(pl.vertices[kernel::pline_segment_end(pl, i)])));
  }
  if (!pl.closed && n >= 2) out.push_back(kernel::vertex_point(pl.vertices.back()));
  return out;
}

namespace {

// What the duplicate test reads of one polyline, computed once: its vertex
// count, its samples forwards and backwards, and the box of its samples.
struct ShapeKey {
  std::size_t vertices = 0;
  std::vector<P> forwards;
  std::vector<P> backwards;
  P low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  P high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
};

ShapeKey shape_key(const Pline& pl) {
  ShapeKey key;
  key.vertices = pl.vertices.size();
  key.forwards = shape_samples(pl);
  Pline inverted = pl;
  kernel::pline_invert(inverted);
  key.backwards = shape_samples(inverted);
  for (const P& p : key.forwards) {
    key.low = {std::min(key.low.x, p.x), std::min(key.low.y, p.y)};
    key.high = {std::max(key.high.x, p.x), std::max(key.high.y, p.y)};
  }
  return key;
}

// Samples that match one for one within the tolerance have boxes within the
// tolerance of each other (a hair wider, for the rounding of the squares).
bool boxes_within_tolerance(const ShapeKey& a, const ShapeKey& b) {
  const double reach = heal_tolerance * (1.0 + 1e-9);
  return std::fabs(a.low.x - b.low.x) <= reach && std::fabs(a.low.y - b.low.y) <= reach &&
         std::fabs(a.high.x - b.high.x) <= reach && std::fabs(a.high.y - b.high.y) <= reach;
}

bool same_key(const ShapeKey& kept, const ShapeKey& candidate, bool closed) {
  if (kept.vertices != candidate.vertices) return false;
  const std::vector<P>& s = kept.forwards;
  const std::vector<P>& q = candidate.forwards;
  const std::vector<P>& r = candidate.backwards;
  if (q.size() != s.size() || r.size() != s.size()) return false;
  if (!boxes_within_tolerance(kept, candidate)) return false;
  const std::size_t n = s.size();
  if (closed) {
    for (std::size_t f = 0; f + 2 <= n; f += 2) {
      if (samples_match_from(s, q, f)) return true;
    }
    for (std::size_t f = 0; f + 2 <= n; f += 2) {
      if (samples_match_from(s, r, f)) return true;
    }
    return false;
  }
  return samples_match_from(s, q, 0) || samples_match_from(s, r, 0);
}

}  // namespace

bool same_shape(const Pline& kept, const Pline& candidate, bool closed) {
  if (kept.vertices.size() != candidate.vertices.size()) return false;
  return same_key(shape_key(kept), shape_key(candidate), closed);
}

std::vector<Pline> remove_duplicate_plines(std::vector<Pline> plines, bool closed) {
  CornerCells kept(plines.size());
  std::vector<Pline> out;
  out.reserve(plines.size());
  std::vector<std::optional<ShapeKey>> kept_keys;  // of `out`, made at their first comparison
  kept_keys.reserve(plines.size());
  for (Pline& pl : plines) {
    // A duplicate's lowest vertex coordinates lie within the tolerance of
    // the kept one's.
    const P corner = low_corner(pl);
    std::optional<ShapeKey> own;  // made at the first comparison
    const bool duplicate = kept.any_near(corner, [&](std::size_t k) {
      if (out[k].vertices.size() != pl.vertices.size()) return false;
      if (!own) own = shape_key(pl);
      if (!kept_keys[k]) kept_keys[k] = shape_key(out[k]);
      return same_key(*kept_keys[k], *own, closed);
    });
    if (duplicate) continue;
    kept.add(corner, out.size());
    kept_keys.push_back(std::move(own));
    out.push_back(std::move(pl));
  }
  return out;
}

namespace {

// What the coincidence test reads of one loop, made once it is compared.
struct LoopOutline {
  kernel::Polygon polygon;
  double area = 0;
  double perimeter = 0;
  P centre;          // of its box
  P moment;          // of its area about that centre
  double reach = 0;  // from that centre to the box's corners
};

LoopOutline loop_outline(const Pline& pl, const kernel::Rect& box) {
  LoopOutline o;
  // Chords a tenth of the tolerance from the arcs keep the flattening's own
  // error far below what the test allows.
  o.polygon.outer = kernel::pline_points_within(pl, 0.1 * heal_tolerance);
  o.area = std::fabs(kernel::pline_signed_area(pl));
  o.perimeter = kernel::pline_length(pl);
  const P centre = 0.5 * (box.min + box.max);
  o.centre = centre;
  const std::vector<P>& ring = o.polygon.outer;
  double twice_area = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const P a = ring[i] - centre;
    const P b = ring[(i + 1) % ring.size()] - centre;
    const double cross = a.x * b.y - b.x * a.y;
    twice_area += cross;
    o.moment = o.moment + (cross / 6.0) * (a + b);
  }
  // Taken counter-clockwise, whichever way the loop runs.
  if (twice_area < 0) o.moment = -1.0 * o.moment;
  o.reach = 0.5 * std::hypot(box.max.x - box.min.x, box.max.y - box.min.y);
  return o;
}

double difference_area(const kernel::Polygon& a, const kernel::Polygon& b) {
  double area = 0;
  for (const kernel::Polygon& piece : kernel::overlay_difference(std::span(&a, 1), std::span(&b, 1))) {
    area += kernel::polygon_area(piece);
  }
  return area;
}

bool outlines_coincide(const LoopOutline& a, const LoopOutline& b) {
  const double allowed = heal_tolerance * std::min(a.perimeter, b.perimeter);
  // The symmetric difference is never smaller than the difference of areas,
  // nor than the difference of moments over the farthest reach: two cheap
  // bounds before the overlay.
  if (!(std::fabs(a.area - b.area) <= allowed)) return false;
  const double reach = std::max(a.reach, b.reach) + 2.0 * heal_tolerance;
  const P b_moment = b.moment + b.area * (b.centre - a.centre);  // about a's centre
  if (!(std::hypot(a.moment.x - b_moment.x, a.moment.y - b_moment.y) <= allowed * reach)) return false;
  const double first = difference_area(a.polygon, b.polygon);
  if (!(first <= allowed)) return false;
  return first + difference_area(b.polygon, a.polygon) <= allowed;
}

// Loops that coincide reach as far as each other in every direction, to
// within corner_reach.
bool boxes_agree(const kernel::Rect& a, const kernel::Rect& b) {
  const double reach = corner_reach;
  return std::fabs(a.min.x - b.min.x) <= reach && std::fabs(a.min.y - b.min.y) <= reach &&
         std::fabs(a.max.x - b.max.x) <= reach && std::fabs(a.max.y - b.max.y) <= reach;
}

}  // namespace

std::vector<Pline> remove_coinciding_loops(std::vector<Pline> loops) {
  // Kept loops by their box's lower corner.
  CornerCells kept(loops.size());
  std::vector<kernel::Rect> boxes;
  boxes.reserve(loops.size());
  std::vector<std::optional<LoopOutline>> outlines;  // of `out`, made at their first comparison
  outlines.reserve(loops.size());
  std::vector<Pline> out;
  out.reserve(loops.size());
  for (Pline& pl : loops) {
    const std::optional<kernel::Rect> box = kernel::pline_extents(pl);
    if (!box) {
      out.push_back(std::move(pl));
      continue;
    }
    std::optional<LoopOutline> own;
    const bool duplicate = kept.any_near(box->min, [&](std::size_t k) {
      if (!boxes_agree(boxes[k], *box)) return false;
      if (!own) own = loop_outline(pl, *box);
      if (!outlines[k]) outlines[k] = loop_outline(out[k], boxes[k]);
      return outlines_coincide(*outlines[k], *own);
    });
    if (duplicate) continue;
    // A loop without a box (none has one, having two vertices) leaves a
    // gap in these lists that no cell points to.
    const std::size_t index = out.size();
    kept.add(box->min, index);
    boxes.resize(index + 1);
    outlines.resize(index + 1);
    boxes[index] = *box;
    outlines[index] = std::move(own);
    out.push_back(std::move(pl));
  }
  return out;
}

HealedGeometry heal_geometry(std::vector<Pline> plines) {
  std::vector<Pline> closed;
  std::vector<Pline> open;
  closed.reserve(plines.size());
  open.reserve(plines.size());
  for (Pline& pl : plines) {
    switch (clean(pl)) {
      case Cleaned::Closed: closed.push_back(std::move(pl)); break;
      case Cleaned::Open: open.push_back(std::move(pl)); break;
      case Cleaned::Dropped: break;
    }
  }
  const std::size_t closed_drawn = closed.size();
  closed = remove_duplicate_plines(std::move(closed), true);
  HealedGeometry out;
  out.duplicate_loops = closed_drawn - closed.size();
  open = remove_duplicate_plines(std::move(open), false);
  JoinedPaths joined = join_open_paths(std::move(open));

  out.loops.reserve(closed.size() + joined.loops.size());
  const auto keep = [&out](Pline& pl) {
    if (pl.vertices.size() < 2 || kernel::pline_is_sliver(pl)) return;
    out.loops.push_back(std::move(pl));
  };
  for (Pline& pl : closed) keep(pl);
  for (Pline& pl : joined.loops) keep(pl);
  // Only now can a loop closed by joining meet the closed one it repeats.
  const std::size_t kept = out.loops.size();
  out.loops = remove_coinciding_loops(std::move(out.loops));
  out.duplicate_loops += kept - out.loops.size();
  out.open_chains = std::move(joined.open_chains);
  return out;
}

}  // namespace torvane::geometry
