// Points, boxes and line/arc polylines (vertices x, y, bulge), with the
// operations everything above relies on: building, arc geometry from bulges,
// area, length, extents, reversal, closest point, winding number, start
// rotation and flattening. Pure functions, no state, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace torvane::kernel {

// A point or a 2-D vector, millimetres.
struct P {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const P&, const P&) = default;
};

inline constexpr P operator+(P a, P b) { return {a.x + b.x, a.y + b.y}; }
inline constexpr P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
inline constexpr P operator*(double k, P a) { return {k * a.x, k * a.y}; }
inline constexpr P operator*(P a, double k) { return {a.x * k, a.y * k}; }

// An axis-aligned box: min is the lower-left corner, max the upper-right.
struct Rect {
  P min;
  P max;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// One polyline vertex with the bulge of the segment that starts at it:
// bulge = tan(sweep / 4), positive counter-clockwise, 0 for a line.
struct PlineVertex {
  double x = 0.0;
  double y = 0.0;
  double bulge = 0.0;
  friend bool operator==(const PlineVertex&, const PlineVertex&) = default;
};

// A chain of line and arc segments. Segment i runs from vertex i to vertex
// i + 1; a closed polyline has one more segment, from the last vertex back to
// the first. In an open polyline the last bulge has no meaning.
struct Pline {
  std::vector<PlineVertex> vertices;
  bool closed = false;
  friend bool operator==(const Pline&, const Pline&) = default;
};

// A bulge of smaller magnitude than this counts as a straight segment.
inline constexpr double straight_bulge = 1e-8;

inline constexpr bool bulge_is_straight(double bulge) {
  return bulge < straight_bulge && bulge > -straight_bulge;
}

inline constexpr P vertex_point(const PlineVertex& v) { return {v.x, v.y}; }

// Number of segments: vertices - 1 when open, vertices when closed, 0 below
// two vertices.
inline std::size_t pline_segment_count(const Pline& pl) {
  const std::size_t n = pl.vertices.size();
  if (n < 2) return 0;
  return pl.closed ? n : n - 1;
}

// Index of the vertex that ends segment i.
inline std::size_t pline_segment_end(const Pline& pl, std::size_t i) {
  return i + 1 == pl.vertices.size() ? 0 : i + 1;
}

struct CenterRadius {
  P center;
  double radius = 0.0;
};

struct SegmentDistance {
  double distance = 0.0;
  double distance_sq = 0.0;
};

struct ClosestPoint {
  P point;
  std::size_t segment = 0;  // index of the segment the point lies on
  double distance = 0.0;
};

// --- building ---------------------------------------------------------------

// The points as vertices in order, every bulge 0; nothing checked or removed.
Pline pline_from_points(std::span<const P> points, bool closed);

// The vertices and flag, passed through split_wide_arcs.
Pline pline_from_vertices(std::span<const PlineVertex> vertices, bool closed);

// Splits every arc of more than half a turn (|bulge| > 1) at its midpoint.
Pline split_wide_arcs(Pline pl);

// Lists of [x0, y0, x1, y1, ...] to point lists; lists of fewer than 3
// points are dropped, a trailing odd number ignored.
std::vector<std::vector<P>> outlines_from_flat_coords(
    std::span<const std::vector<double>> lists);

// --- segments ---------------------------------------------------------------

// Centre and radius of the arc from start (with its bulge) to end. A bulge of
// 0 gives infinite values; callers pass arcs only.
CenterRadius arc_center_radius(const PlineVertex& start, P end);

// The point halfway along the segment (chord midpoint for a line).
P arc_midpoint(const PlineVertex& start, P end);

// Unit direction of travel at point p of the segment, or (0, 0) when it has
// no length (a zero-length line, p at an arc's centre).
P segment_tangent_at(const PlineVertex& start, P end, P p);

// Distance and squared distance from p to the straight segment ab.
SegmentDistance point_segment_distance(P p, P a, P b);

// Nearest point of the line or arc to q. For an arc: the point on the ray
// from the centre through q when it falls within the sweep, else the nearer
// end; q within 1e-5 of the centre in both coordinates gives the start.
P closest_point_on_segment(const PlineVertex& start, P end, P q);

// Length of one segment (arc length for an arc).
double segment_length(const PlineVertex& start, P end);

// Smallest box holding the segment (an arc's extremes included).
Rect segment_extents(const PlineVertex& start, P end);

// --- whole polylines --------------------------------------------------------

// Signed area, arcs included; positive counter-clockwise; 0 when open or
// under 2 vertices.
double pline_signed_area(const Pline& pl);

// Sum of segment lengths, closing segment included when closed.
double pline_length(const Pline& pl);

// True when |area| < length * 0.025 * 0.5, when either is not a finite
// number, or with fewer than 2 vertices.
bool pline_is_sliver(const Pline& pl);

// Smallest box holding every point of the polyline (arc extremes included);
// none below 2 vertices.
std::optional<Rect> pline_extents(const Pline& pl);

// Same path traversed backwards, in place: vertices reversed, each bulge
// moved to the vertex that now starts its segment and negated.
void pline_invert(Pline& pl);

// Removes consecutive vertices within eps of each other in both x and y
// (for a closed polyline the last against the first too), keeping the shape
// of the segments that remain.
Pline pline_remove_repeated(const Pline& pl, double eps);

// Closest point on the polyline; none without vertices; one vertex gives that
// vertex; the first of equally near segments wins.
std::optional<ClosestPoint> pline_closest_point(const Pline& pl, P q);

// Winding number of a closed polyline around q (0 for an open one).
int pline_winding_number(const Pline& pl, P q);

// Non-zero winding number; an open polyline holds no point.
bool pline_contains_point(const Pline& pl, P q);

// A closed polyline restarted at point `at` on segment `segment`: the path
// and its length stay the same (an arc is split into two arcs with their own
// bulges). A point within pos_eps of a vertex starts at that vertex. None for
// an open polyline, under 2 vertices or a segment index out of range.
std::optional<Pline> pline_starting_at(const Pline& pl, std::size_t segment, P at,
                                       double pos_eps = 1e-5);

// The same, on the segment nearest to `at`.
std::optional<Pline> pline_starting_at(const Pline& pl, P at, double pos_eps = 1e-5);

// The polyline's points in order with each arc replaced by chords that stay
// within max_deviation of it, repeated vertices within 1e-5 merged first. A
// closed polyline's first point is not repeated at the end.
std::vector<P> pline_points_within(const Pline& pl, double max_deviation);

// --- point sets -------------------------------------------------------------

// Convex hull (monotone chain), counter-clockwise, not closed; non-finite
// points dropped; collinear and repeated points dropped.
std::vector<P> convex_hull_points(std::span<const P> points);

}  // namespace torvane::kernel
