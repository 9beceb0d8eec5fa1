/*
 * Describes the room in a hole in two independent ways, both starting from the contour pulled in
 * by a clearance. free_region_of_hole subtracts the flattened inset from two windows side by side
 * and cuts what is left into convex obstacles, for a nesting run over the whole box.
 * largest_hole_rect instead grows rectangles by bisection from an inner point, with
 * rect_inside_ring as its test. The functions share no state, and those that return an optional
 * leave it empty when the hole is too small or too awkward.
 */
#include "nest/holes/holes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/offset.hpp"
#include "kernel/overlay.hpp"
#include "nest/place/collide.hpp"
#include "nest/patterns/loops.hpp"
#include "nest/problem/nfp.hpp"

namespace torvane::nest {

namespace {

constexpr std::size_t max_hole_pieces = 48;

// An empty ring would give an inside-out infinite box, so callers check the size of the ring
// first.
kernel::Rect hole_ring_box(std::span<const kernel::P> ring) {
  kernel::Rect b{{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
                 {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}};
  for (const kernel::P& p : ring) {
    b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y)};
    b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y)};
  }
  return b;
}

double hole_rect_area(const kernel::Rect& r) {
  return std::max(r.max.x - r.min.x, 0.0) * std::max(r.max.y - r.min.y, 0.0);
}

// Strictly opposite sides of the line through a and b.
double hole_side_of(kernel::P a, kernel::P b, kernel::P p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// An end that touches the other line gives a zero and so no crossing. That lets a rectangle's side
// lie along a ring edge or end on it, while (0,0)-(4,0) against (2,-1)-(2,1) has opposite signs in
// both pairs and counts.
bool segments_cross_properly(kernel::P a, kernel::P b, kernel::P c, kernel::P d) {
  const double s1 = hole_side_of(a, b, c);
  const double s2 = hole_side_of(a, b, d);
  const double s3 = hole_side_of(c, d, a);
  const double s4 = hole_side_of(c, d, b);
  return ((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0));
}

// The rectangle with side `side` (0 left, 1 right, 2 bottom, 3 top) moved out by m.
kernel::Rect hole_rect_moved_side(kernel::Rect r, int side, double m) {
  switch (side) {
    case 0: r.min.x -= m; break;
    case 1: r.max.x += m; break;
    case 2: r.min.y -= m; break;
    default: r.max.y += m; break;
  }
  return r;
}

// Room is zero, not negative, when the rectangle already reaches past the bounds on that side.
double hole_side_room(const kernel::Rect& r, const kernel::Rect& bounds, int side) {
  double room = 0.0;
  switch (side) {
    case 0: room = r.min.x - bounds.min.x; break;
    case 1: room = bounds.max.x - r.max.x; break;
    case 2: room = r.min.y - bounds.min.y; break;
    default: room = bounds.max.y - r.max.y; break;
  }
  return room > 0.0 ? room : 0.0;
}

// How far the overlay's integer grid may move a point in x or y.
constexpr double hole_grid_slack = 1.5 / kernel::overlay_scale;

// A piece point moved by the overlay's grid, put back where it belongs: onto
// the inset ring's vertex, onto the ring edge where it crosses the split line
// x = xs, or onto the window's sides. Without this the pieces would overlap
// the ring by up to an edge's length times the grid step.
kernel::P hole_piece_point(kernel::P p, std::span<const kernel::P> ring, const kernel::Rect& window, double xs) {
  auto near = [](double a, double b) { return std::abs(a - b) <= hole_grid_slack; };
  // Vertices come first: one that lies near the split line must go back to its exact place, not to
  // a point computed on a neighbouring edge.
  for (const kernel::P& v : ring) {
    if (near(p.x, v.x) && near(p.y, v.y)) return v;
  }
  if (near(p.x, xs)) {
    for (std::size_t k = 0; k < ring.size(); ++k) {
      const kernel::P a = ring[k];
      const kernel::P b = ring[(k + 1) % ring.size()];
      // Skips edges wholly on one side of the line, and vertical ones, which would divide by zero.
      // For an edge (0,0)-(10,5) and xs = 4 the crossing is at y = 2.
      if ((a.x - xs) * (b.x - xs) > 0.0 || a.x == b.x) continue;
      const double y = a.y + (xs - a.x) * (b.y - a.y) / (b.x - a.x);
      if (near(p.y, y)) return {xs, y};
    }
  }
  // The two axes are matched separately, so a window corner gets both of its coordinates back.
  for (const double x : {window.min.x, window.max.x}) {
    if (near(p.x, x)) p.x = x;
  }
  for (const double y : {window.min.y, window.max.y}) {
    if (near(p.y, y)) p.y = y;
  }
  return p;
}

// The exterior of one window piece as a counter-clockwise ring worth
// covering, or nothing.
std::optional<Ring> window_piece_ring(const kernel::Polygon& piece, std::span<const kernel::P> ring_in,
                                      const kernel::Rect& window, double xs) {
  Ring ring = piece.outer;
  // The ring is kept open, since the loops over rings here close it themselves by wrapping the
  // index.
  if (ring.size() >= 2 && ring.front() == ring.back()) ring.pop_back();
  for (kernel::P& p : ring) p = hole_piece_point(p, ring_in, window, xs);
  // Putting points back can make neighbours coincide, so the clean-up has to follow it.
  ring = drop_redundant_vertices(std::move(ring));
  if (ring.size() < 3) return std::nullopt;
  if (kernel::ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  if (!(kernel::ring_signed_area(ring) > 0.00001)) return std::nullopt;
  return ring;
}

}  // namespace

std::optional<kernel::Pline> inset_hole_outline(const kernel::Pline& contour, double d) {
  kernel::Pline pl = contour;
  // The offset goes to one side of the direction of travel, so the contour must run
  // counter-clockwise for a positive d to lead inward.
  if (pl.closed && kernel::pline_signed_area(pl) < 0.0) kernel::pline_invert(pl);
  // A narrow neck can split the offset into several loops, of which just the largest is used.
  return pick_largest_closed_loop(kernel::parallel_offset(pl, d, 1e-5, 1e-4));
}

std::optional<HoleRegion> free_region_of_hole(const kernel::Pline& contour, double clearance) {
  // The extra 0.75 pays for the flattening below: with a clearance of 2 the inset is 2.75, and a
  // chord that strays 0.75 from its arc still leaves 2.
  const auto inset = inset_hole_outline(contour, clearance + 0.75);
  if (!inset) return std::nullopt;
  Ring ring = kernel::pline_points_within(*inset, 0.75);
  if (ring.size() < 3) return std::nullopt;
  if (kernel::ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
  ring = drop_redundant_vertices(std::move(ring));
  if (ring.size() < 3) return std::nullopt;
  const double area = kernel::ring_signed_area(ring);
  if (!(area > 0.00001)) return std::nullopt;

  const kernel::Rect box = hole_ring_box(ring);
  const double w = box.max.x - box.min.x;
  const double h = box.max.y - box.min.y;
  if (!(w > 0.05) || !(h > 0.05)) return std::nullopt;
  // The area missing from the box may equal a strip 0.025 wide around its edge. A 200 x 100 box
  // allows 15, so an area of 19990 counts as a free rectangle and 19980 does not.
  if (std::abs(w * h - area) <= 0.05 * (w + h)) return HoleRegion{box, {}};

  // One window around the whole ring would leave a frame with a hole in it, which a single outer
  // ring can't describe; a cut through the ring opens it. The box being over 0.05 wide keeps the
  // clamp's lower limit below its upper one.
  const double xs = std::clamp(deepest_grid_point(ring, box).x, box.min.x + 0.025, box.max.x - 0.025);
  const kernel::Rect windows[2] = {{{box.min.x - 1.0, box.min.y - 1.0}, {xs, box.max.y + 1.0}},
                                   {{xs, box.min.y - 1.0}, {box.max.x + 1.0, box.max.y + 1.0}}};
  const std::vector<kernel::Polygon> inside{ring_to_polygon(ring)};
  HoleRegion region{box, {}};
  for (const kernel::Rect& window : windows) {
    for (const kernel::Polygon& piece : kernel::overlay_difference(rect_polygon(window), inside)) {
      if (!piece.holes.empty()) return std::nullopt;
      const auto piece_ring = window_piece_ring(piece, ring, window, xs);
      if (!piece_ring) continue;
      for (Ring& convex : convex_decompose(*piece_ring)) region.obstacles.push_back(std::move(convex));
    }
  }
  // The region is refused rather than cut short, because a dropped obstacle would make space
  // outside the hole look free.
  if (region.obstacles.size() > max_hole_pieces) return std::nullopt;
  return region;
}

std::optional<kernel::Rect> largest_hole_rect(const kernel::Pline& contour, double clearance) {
  const auto inset = inset_hole_outline(contour, clearance);
  if (!inset || inset->vertices.size() < 2) return std::nullopt;
  const Ring ring = kernel::pline_points_within(*inset, 0.1);
  const auto extents = kernel::pline_extents(*inset);
  if (!extents) return std::nullopt;
  const kernel::Rect box = *extents;
  const double bw = box.max.x - box.min.x;
  const double bh = box.max.y - box.min.y;

  std::vector<double> ratios{1.0, 1.5, 2.0, 3.0, 2.0 / 3.0, 0.5, 1.0 / 3.0};
  if (const double own = bw / bh; std::isfinite(own)) ratios.push_back(own);
  const kernel::P seeds[2] = {deepest_grid_point(ring, box),
                              {(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0}};
  std::optional<kernel::Rect> best;
  double best_area = 0.0;
  for (const kernel::P& seed : seeds) {
    // In an L-shaped hole, for instance, the box centre can lie outside the ring and can't serve
    // as a seed.
    if (!point_in_ring_even_odd(seed, ring)) continue;
    for (const double a : ratios) {
      // The half sides have ratio a and product 1, so k alone sets the area: a = 2 and k = 10 give
      // about 28.3 x 14.1, or 400.
      const kernel::P g{std::sqrt(a), 1.0 / std::sqrt(a)};
      auto around = [&](double k) { return kernel::Rect{seed - k * g, seed + k * g}; };
      double lo = 0.0;
      double hi = std::max(bw, bh);
      // Halving suits this because a smaller rectangle about the same seed lies within a larger
      // one; lo is zero or a size that passed.
      for (int step = 0; step < 24; ++step) {
        const double mid = (lo + hi) / 2.0;
        if (rect_inside_ring(around(mid), ring)) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      const kernel::Rect start = around(lo);
      // Growth along one axis can block the other, so both orders are tried and the larger result
      // is kept.
      const kernel::Rect by_x = grow_rect_in_ring(start, box, ring, true);
      const kernel::Rect by_y = grow_rect_in_ring(start, box, ring, false);
      const kernel::Rect grown = hole_rect_area(by_x) >= hole_rect_area(by_y) ? by_x : by_y;
      if (const double area = hole_rect_area(grown); area > best_area) {
        best = grown;
        best_area = area;
      }
    }
  }
  if (!best || !(best->max.x - best->min.x > 0.025) || !(best->max.y - best->min.y > 0.025)) return std::nullopt;
  return best;
}

kernel::P deepest_grid_point(std::span<const kernel::P> ring, const kernel::Rect& box) {
  const double w = box.max.x - box.min.x;
  const double h = box.max.y - box.min.y;
  std::optional<kernel::P> best;
  double best_depth = 0.0;
  for (int i = 0; i <= 24; ++i) {
    for (int j = 0; j <= 24; ++j) {
      const kernel::P p{box.min.x + i * w / 24.0, box.min.y + j * h / 24.0};
      if (!point_in_ring_even_odd(p, ring)) continue;
      double depth = std::numeric_limits<double>::infinity();
      for (std::size_t k = 0; k < ring.size(); ++k) {
        const double d = kernel::point_segment_distance(p, ring[k], ring[(k + 1) % ring.size()]).distance;
        if (!std::isnan(d)) depth = std::min(depth, d);
      }
      // The first inner point is taken even at depth 0, which the strict comparison alone would
      // turn down.
      if (!best || depth > best_depth) {
        best = p;
        best_depth = depth;
      }
    }
  }
  if (best) return *best;
  return {(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0};
}

bool rect_inside_ring(const kernel::Rect& rect, std::span<const kernel::P> ring) {
  if (ring.empty()) return false;
  const kernel::P corners[4] = {rect.min, {rect.max.x, rect.min.y}, rect.max, {rect.min.x, rect.max.y}};
  for (const kernel::P& c : corners) {
    if (!point_in_ring_even_odd(c, ring)) return false;
  }
  // Corners alone don't show a notch that pokes in through one side, which this catches by its
  // vertices. A spike that runs right across has no vertex inside and is left to the edge test
  // below.
  for (const kernel::P& v : ring) {
    if (rect.min.x < v.x && v.x < rect.max.x && rect.min.y < v.y && v.y < rect.max.y) return false;
  }
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const kernel::P a = ring[k];
    const kernel::P b = ring[(k + 1) % ring.size()];
    for (int s = 0; s < 4; ++s) {
      if (segments_cross_properly(a, b, corners[s], corners[(s + 1) % 4])) return false;
    }
  }
  return true;
}

kernel::Rect grow_rect_in_ring(const kernel::Rect& rect, const kernel::Rect& bounds, std::span<const kernel::P> ring,
                               bool x_first) {
  static constexpr int x_then_y[4] = {0, 1, 2, 3};
  static constexpr int y_then_x[4] = {2, 3, 0, 1};
  kernel::Rect r = rect;
  for (const int side : x_first ? x_then_y : y_then_x) {
    const double room = hole_side_room(r, bounds, side);
    if (!(room > 1e-5)) continue;
    double lo = 0.0;
    // The full room itself is not tried, so a side stops just short of the bounds: with 10 of
    // room, by about 0.00015.
    double hi = room;
    for (int step = 0; step < 16; ++step) {
      const double mid = (lo + hi) / 2.0;
      if (rect_inside_ring(hole_rect_moved_side(r, side, mid), ring)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    // Later sides are tested with this one already moved, which is why the order of the sides
    // changes the result.
    if (lo > 0.0) r = hole_rect_moved_side(r, side, lo);
  }
  return r;
}

}  // namespace torvane::nest
