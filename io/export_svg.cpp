/*
 * Writes a placed sheet as SVG text from the same outlines and feature groups as the DXF export.
 * Coordinates stay y-up throughout; one outer group flips the picture, so the path code needs no
 * mirrored arcs. svg_path_data walks a polyline and hands its curved segments to svg_arc_command,
 * splitting the wide ones first.
 */
#include "io/export_svg.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "geometry/feature_check.hpp"

namespace torvane::io {
namespace {

// The bulge of a quarter turn: arcs wider than this are split in two.
constexpr double quarter_bulge = 0.41421356237309515;

std::string_view kind_stroke(geometry::FeatureKind kind) {
  switch (kind) {
    case geometry::FeatureKind::Pocket: return "#0000c0";
    case geometry::FeatureKind::Drill: return "#c000c0";
    case geometry::FeatureKind::Engrave: return "#008080";
  }
  return "#000000";
}

std::string point_text(kernel::P p, double o) {
  return format_coord(p.x * o) + " " + format_coord(p.y * o);
}

}  // namespace

// The radius comes from chord and bulge as c(1 + b²) / (4|b|): a chord of 10 with bulge 1 gives 5,
// a half circle. The bulge must not be zero. The large-arc flag is fixed at 0, so an arc has to be
// under half a turn. A positive bulge is counter-clockwise, which is sweep 1 in these y-up
// coordinates.
std::string svg_arc_command(kernel::P start, kernel::P end, double bulge, double factor) {
  const double c = std::hypot(end.x - start.x, end.y - start.y);
  const double r = (bulge * bulge + 1.0) * c / (4.0 * std::fabs(bulge)) * factor;
  const std::string rt = format_coord(r);
  return fmt::format(" A{} {} 0 0 {} {}", rt, rt, bulge > 0 ? "1" : "0", point_text(end, factor));
}

std::string svg_path_data(const kernel::Pline& pl, double o) {
  if (pl.vertices.empty()) return {};
  std::string d = "M" + point_text(kernel::vertex_point(pl.vertices.front()), o);
  const std::size_t n = pl.vertices.size();
  // A closed polyline has one more segment, from the last vertex back to the first, which the
  // modulo below reaches. A single open vertex gives only the move command.
  const std::size_t segments = pl.closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    const kernel::P a = kernel::vertex_point(v);
    const kernel::P b = kernel::vertex_point(pl.vertices[(i + 1) % n]);
    const double bulge = v.bulge;
    // Nearly straight segments become lines, which also keeps a zero bulge out of the radius
    // division.
    if (std::fabs(bulge) < 1e-12) {
      d += " L" + point_text(b, o);
    } else if (std::fabs(bulge) > quarter_bulge) {
      const kernel::P m = kernel::arc_midpoint(v, b);
      // The half-angle formula for a tangent: bulge 1, a half circle, gives 0.4142 for each
      // quarter. The result is always below 1, so each half stays under half a turn.
      const double half = bulge / (std::sqrt(bulge * bulge + 1.0) + 1.0);
      d += svg_arc_command(a, m, half, o);
      d += svg_arc_command(m, b, half, o);
    } else {
      d += svg_arc_command(a, b, bulge, o);
    }
  }
  // The closing segment is already drawn, as it may be an arc; Z then joins the ends into a proper
  // corner.
  if (pl.closed) d += " Z";
  return d;
}

std::string export_sheet_svg(const SheetExport& sheet) {
  const double o = sheet.metric ? 1.0 : inch_per_mm;
  const std::string_view unit = sheet.metric ? "mm" : "in";
  const std::string w = format_coord(sheet.w_mm * o);
  const std::string h = format_coord(sheet.l_mm * o);
  // The stroke is half a millimetre in either unit, so about 0.0197 in inches.
  const std::string s = format_coord(0.5 * o);

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}{2}\" height=\"{1}{2}\" "
      "viewBox=\"0 0 {0} {1}\">\n",
      w, h, unit);
  // Maps y to height minus y: the sheet's y = 0 lands on the bottom edge of the picture.
  out += fmt::format(
      "<g transform=\"translate(0 {}) scale(1 -1)\" fill=\"none\" stroke-width=\"{}\">\n", h, s);

  const std::vector<ExportPolyline> outlines = collect_sheet_outlines(sheet);
  const std::pair<std::string_view, std::string_view> fixed[] = {
      {sheet_layer, "#808080"}, {cut_layer, "#d00000"}, {mark_layer, "#008000"}};
  // These three groups are written even when empty, in this order, while a feature group appears
  // only if it has shapes.
  for (const auto& [name, stroke] : fixed) {
    out += fmt::format("<g id=\"{}\" stroke=\"{}\">\n", name, stroke);
    for (const ExportPolyline& e : outlines)
      if (e.layer == name) out += fmt::format("<path d=\"{}\"/>\n", svg_path_data(e.pline, o));
    out += "</g>\n";
  }

  for (const FeatureGroup& g : collect_feature_groups(sheet)) {
    out += fmt::format("<g id=\"{}\" stroke=\"{}\">\n", g.layer, kind_stroke(g.kind));
    for (const kernel::Pline& pl : g.plines) {
      if (const auto circle = geometry::pline_as_circle(pl))
        out += fmt::format("<circle cx=\"{}\" cy=\"{}\" r=\"{}\"/>\n",
                           format_coord(circle->center.x * o), format_coord(circle->center.y * o),
                           format_coord(circle->radius * o));
      else
        out += fmt::format("<path d=\"{}\"/>\n", svg_path_data(pl, o));
    }
    out += "</g>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

}  // namespace torvane::io
