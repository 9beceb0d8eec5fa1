/*
 * Converts each entity kind by its own function, chosen in convert_dxf_entity by visiting the
 * variant. Lengths are multiplied by the scale before any flattening, so the tolerances hold in
 * millimetres at the final size. Arcs and circles stay exact as bulges, while ellipses and splines
 * become chords. Entities seen from below are mirrored by one sign that flips x and the sense of
 * turning together. A degenerate arc, circle or ellipse yields an empty conversion; a shape that
 * cannot be drawn flat or read yields a Skipped with its reason, which can be counted in a
 * SkipTally.
 */
#include "io/dxf_convert.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "io/pline_make.hpp"

namespace torvane::io {
namespace {

using kernel::P;
using kernel::Pline;
using kernel::PlineVertex;

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double flatten_tolerance = 0.01;   // mm
constexpr double spline_flat_height = 0.01;  // mm

// |a| is negligible beside max(|a|, floor).
bool near_zero(double a, double floor) { return std::abs(a) <= std::max(std::abs(a), floor) * 1e-9; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes outside A to Z must match exactly, so names that differ only in the case of accented
// letters stay apart.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

EntityConversion converted(std::vector<Pline> plines) {
  return {EntityConversion::Converted{std::move(plines)}};
}
EntityConversion converted(Pline pl) {
  std::vector<Pline> v;
  v.push_back(std::move(pl));
  return converted(std::move(v));
}
EntityConversion skipped(std::string_view type, std::string_view reason) {
  return {EntityConversion::Skipped{std::string(type), std::string(reason)}};
}
EntityConversion unsupported(std::string_view type) {
  return {EntityConversion::Unsupported{std::string(type)}};
}

constexpr std::string_view not_flat = " (not flat in the XY plane)";

bool positive_length(double r) { return std::isfinite(r) && r > 0.0; }

EntityConversion convert_arc(const DxfArc& a, double m) {
  const ExtrusionFlatness e = is_flat_extrusion(a.extrusion);
  if (!e.flat) return skipped("ARC", not_flat);
  const double s = e.mirror_sign;
  const double sweep = a.end_angle - a.start_angle;
  // Equal angles mean nothing to draw here, not a full circle; a difference of exactly 360 gets
  // past this test and becomes the full circle below.
  if (near_zero(sweep, 1.0) || !positive_length(a.radius)) return converted(std::vector<Pline>{});
  // Brings the sweep into (0, 360]: from 350 to 10 gives -340, then 20, while a difference of 360
  // gives 0 and is set back to 360.
  double f = std::fmod(sweep, 360.0);
  if (f < 0.0) f += 360.0;
  if (near_zero(f, 1.0)) f = 360.0;
  if (std::abs(f - 360.0) <= std::max(std::abs(f), 360.0) * 1e-9) {
    return converted(circle_pline({s * a.cx * m, a.cy * m}, a.radius * m));
  }
  const double a0 = a.start_angle * std::numbers::pi / 180.0;
  const double a1 = a.end_angle * std::numbers::pi / 180.0;
  // The angles are measured in the entity's own axes, so the mirroring sign is applied after the
  // point is computed.
  const P start{s * (a.cx + a.radius * std::cos(a0)) * m, (a.cy + a.radius * std::sin(a0)) * m};
  const P end{s * (a.cx + a.radius * std::cos(a1)) * m, (a.cy + a.radius * std::sin(a1)) * m};
  // A bulge is the tangent of a quarter of the sweep: 180 degrees gives 1, 20 degrees about 0.087.
  // Mirroring turns the arc the other way.
  const double bulge = s * std::tan(f * std::numbers::pi / 180.0 / 4.0);
  return converted(arc_pline(start, end, bulge));
}

EntityConversion convert_circle(const DxfCircle& c, double m) {
  const ExtrusionFlatness e = is_flat_extrusion(c.extrusion);
  if (!e.flat) return skipped("CIRCLE", not_flat);
  if (!positive_length(c.radius)) return converted(std::vector<Pline>{});
  return converted(circle_pline({e.mirror_sign * c.cx * m, c.cy * m}, c.radius * m));
}

EntityConversion convert_ellipse(const DxfEllipse& el, double m, std::size_t vertex_limit) {
  const ExtrusionFlatness e = is_flat_extrusion(el.extrusion);
  if (!e.flat) return skipped("ELLIPSE", not_flat);
  const double s = e.mirror_sign;
  const double sweep = el.end_param - el.start_param;
  if (near_zero(sweep, 1.0)) return converted(std::vector<Pline>{});
  double f = std::fmod(sweep, two_pi);
  if (f < 0.0) f += two_pi;
  if (near_zero(f, 1.0)) f = two_pi;
  const bool full = std::abs(f - two_pi) <= std::max(std::abs(f), two_pi) * 1e-9;
  const P centre{el.cx * m, el.cy * m};
  const P major{el.major_x * m, el.major_y * m};
  // The major axis turned by 90 degrees and scaled by the ratio. Centre and major axis are taken
  // as stored; a downward extrusion shows only in the minor axis, which reverses the direction of
  // travel.
  const P minor{s * el.ratio * -el.major_y * m, s * el.ratio * el.major_x * m};
  const double t0 = el.start_param;
  // A ratio of 1 is a circle, kept as true arcs instead of chords.
  if (near_zero(el.ratio - 1.0, std::abs(el.ratio))) {
    if (full) return converted(circle_pline(centre, std::hypot(major.x, major.y)));
    const auto at = [&](double t) { return centre + std::cos(t) * major + std::sin(t) * minor; };
    return converted(arc_pline(at(t0), at(t0 + f), s * std::tan(f / 4.0)));
  }
  std::vector<PlineVertex> v =
      geometry::flatten_ellipse(centre, major, minor, t0, f, flatten_tolerance, vertex_limit);
  // A result over the limit must stay over it: dropping the closing vertex could bring 101 points
  // back to a limit of 100 and hide from the caller that the curve is unfinished.
  const bool cut_short = v.size() > vertex_limit;
  if (full && !cut_short && !v.empty()) v.pop_back();
  return converted(kernel::pline_from_vertices(v, full && !cut_short));
}

// The vertices of an LWPOLYLINE or POLYLINE as the drawing sees them.
Pline polyline_vertices(const std::vector<DxfVertex>& vertices, bool skip_frame_points,
                        double s, double m, bool closed) {
  std::vector<PlineVertex> v;
  v.reserve(vertices.size());
  for (const DxfVertex& d : vertices) {
    if (skip_frame_points && (d.flags & 16) != 0) continue;
    // x and bulge change sign together; flipping x alone would bend each arc to the wrong side.
    v.push_back({s * d.x * m, d.y * m, s * d.bulge});
  }
  return kernel::pline_from_vertices(v, closed);
}

EntityConversion convert_lwpolyline(const DxfLwPolyline& pl, double m) {
  const ExtrusionFlatness e = is_flat_extrusion(pl.extrusion);
  if (!e.flat) return skipped("LWPOLYLINE", not_flat);
  return converted(polyline_vertices(pl.vertices, false, e.mirror_sign, m, (pl.flags & 1) != 0));
}

EntityConversion convert_polyline(const DxfPolyline& pl, double m) {
  // Tested before flatness, so a mesh or 3D polyline is reported as such whatever its extrusion.
  if ((pl.flags & (16 | 64)) != 0) return skipped("POLYLINE", " (mesh)");
  if ((pl.flags & 8) != 0) return skipped("POLYLINE", " (3D)");
  const ExtrusionFlatness e = is_flat_extrusion(pl.extrusion);
  if (!e.flat) return skipped("POLYLINE", not_flat);
  return converted(polyline_vertices(pl.vertices, true, e.mirror_sign, m, (pl.flags & 1) != 0));
}

// A spline's defining points in millimetres; none when they lie at heights
// further apart than a flat spline's.
std::optional<std::vector<P>> flat_spline_points(const std::vector<DxfVec3>& defining, double m) {
  // Needs at least one point, which both callers ensure.
  const double z0 = defining.front().z;
  std::vector<P> points;
  points.reserve(defining.size());
  for (const DxfVec3& c : defining) {
    // Heights are compared with the first point after scaling: a difference of 0.001 units passes
    // at 1 mm per unit, but at 25.4 it is 0.0254 mm and fails. A height shared by all points does
    // not matter.
    if (std::abs(c.z * m - z0 * m) > spline_flat_height) return std::nullopt;
    points.push_back({c.x * m, c.y * m});
  }
  return points;
}

// A spline given by fit points alone is the curve through them (a cubic
// when the file states no degree).
EntityConversion convert_fit_spline(const DxfSpline& sp, double m, std::size_t vertex_limit) {
  const DxfSplineFit& fit = *sp.fit;
  const std::optional<std::vector<P>> points = flat_spline_points(fit.points, m);
  if (!points) return skipped("SPLINE", not_flat);
  // A negative degree would become a huge unsigned number in the cast below.
  if (sp.degree < 0) return skipped("SPLINE", " (unreadable)");
  const auto direction = [](const std::optional<DxfVec3>& t) -> std::optional<P> {
    if (!t) return std::nullopt;
    // Tangents are passed on unscaled, unlike the points, and lose their z.
    return P{t->x, t->y};
  };
  const bool closed = (sp.flags & (1 | 2)) != 0;
  const auto curve = geometry::interpolate_fit_points(
      sp.degree == 0 ? 3u : static_cast<unsigned>(sp.degree), *points, direction(fit.start_tangent),
      direction(fit.end_tangent), closed);
  if (!curve) return skipped("SPLINE", " (unreadable)");
  auto v = geometry::flatten_spline(curve->degree, curve->knots, curve->control_points, {},
                                    flatten_tolerance, vertex_limit);
  if (!v) return skipped("SPLINE", " (unreadable)");
  // The curve ends where it began; its last vertex repeats the first.
  const bool whole = closed && v->size() <= vertex_limit && v->size() >= 3;
  // The lower bound of 3 leaves two vertices after the pop; a curve cut short keeps its length, so
  // the caller still sees that it exceeds the limit.
  if (whole) v->pop_back();
  return converted(kernel::pline_from_vertices(*v, whole));
}

EntityConversion convert_spline(const DxfSpline& sp, double m, std::size_t vertex_limit) {
  // Fit points count only when there are no control points, and at least two of them are needed
  // for a curve.
  if (sp.control_points.empty()) {
    if (sp.fit && sp.fit->points.size() >= 2) return convert_fit_spline(sp, m, vertex_limit);
    return skipped("SPLINE", " (no control points)");
  }
  const std::optional<std::vector<P>> points = flat_spline_points(sp.control_points, m);
  if (!points) return skipped("SPLINE", not_flat);
  if (sp.degree < 0) return skipped("SPLINE", " (unreadable)");
  auto v = geometry::flatten_spline(static_cast<unsigned>(sp.degree), sp.knots, *points, sp.weights,
                                    flatten_tolerance, vertex_limit);
  if (!v) return skipped("SPLINE", " (unreadable)");
  return converted(kernel::pline_from_vertices(*v, false));
}

}  // namespace

void SkipTally::add(std::string_view type, std::string_view reason, std::size_t count) {
  auto [it, fresh] = counts_.try_emplace(Key{std::string(type), std::string(reason)}, 0);
  it->second += count;
}

void SkipTally::add(const SkipTally& other) {
  for (const auto& [key, count] : other.counts_) add(key.first, key.second, count);
}

void add_feature_contours(std::vector<FeatureLayerGroup>& groups, std::string_view name,
                          const LayerRule::Feature& rule, std::vector<Pline> plines) {
  for (FeatureLayerGroup& g : groups) {
    if (!ascii_iequal(g.name, name)) continue;
    g.plines.insert(g.plines.end(), std::make_move_iterator(plines.begin()),
                    std::make_move_iterator(plines.end()));
    return;
  }
  groups.push_back({rule, std::string(name), std::move(plines)});
}

ExtrusionFlatness is_flat_extrusion(const DxfVec3& d) {
  const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The length tests come first, so a zero or NaN vector never reaches the division. (0, 0, -5) is
  // flat with sign -1; (0.001, 0, 1) is not flat, its ratio of about 0.001 being above 1e-6.
  const bool flat = length > 0.0 && std::isfinite(length) && std::hypot(d.x, d.y) / length <= 1e-6;
  return {flat, flat && d.z < 0.0 ? -1 : 1};
}

EntityConversion convert_dxf_entity(const DxfEntity& entity, double scale,
                                    std::size_t vertex_limit) {
  // One overload for each kind; std::visit does not compile while a kind is without one, so a new
  // kind has to be decided on here.
  struct Convert {
    double m;
    std::size_t limit;
    EntityConversion operator()(const DxfArc& a) const { return convert_arc(a, m); }
    EntityConversion operator()(const DxfCircle& c) const { return convert_circle(c, m); }
    EntityConversion operator()(const DxfEllipse& e) const { return convert_ellipse(e, m, limit); }
    EntityConversion operator()(const DxfLine& l) const {
      return converted(line_pline({l.x1 * m, l.y1 * m}, {l.x2 * m, l.y2 * m}));
    }
    EntityConversion operator()(const DxfLwPolyline& p) const { return convert_lwpolyline(p, m); }
    EntityConversion operator()(const DxfPolyline& p) const { return convert_polyline(p, m); }
    EntityConversion operator()(const DxfSpline& s) const { return convert_spline(s, m, limit); }
    EntityConversion operator()(const DxfInsert&) const { return converted(std::vector<Pline>{}); }
    EntityConversion operator()(const DxfDimension&) const { return unsupported("DIMENSION"); }
    EntityConversion operator()(const DxfLeader&) const { return unsupported("LEADER"); }
    EntityConversion operator()(const DxfMText&) const { return unsupported("MTEXT"); }
    EntityConversion operator()(const DxfPoint&) const { return unsupported("POINT"); }
    EntityConversion operator()(const DxfSolid&) const { return unsupported("SOLID"); }
    EntityConversion operator()(const DxfText&) const { return unsupported("TEXT"); }
    // The kinds without a struct of their own share the text "other" here; dxf_type_name gives the
    // real one.
    EntityConversion operator()(const DxfOther&) const { return unsupported("other"); }
  };
  return std::visit(Convert{scale, vertex_limit}, entity.kind);
}

}  // namespace torvane::io
