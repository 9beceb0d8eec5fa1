/*
 * Collects the shapes of a placed sheet by layer name and writes them as DXF through write_dxf.
 * The two collect functions work in millimetres and also feed the SVG export, so both formats
 * carry the same shapes under the same names. export_sheet_dxf converts to the output unit only
 * when it builds the entities, with one factor for all of them; depths inside layer names are
 * converted separately, when the name is made.
 */
#include "io/export_dxf.hpp"

#include <cmath>

#include <fmt/format.h>

#include "geometry/place.hpp"

namespace torvane::io {
namespace {

int kind_colour(geometry::FeatureKind kind) {
  switch (kind) {
    case geometry::FeatureKind::Pocket: return 5;
    case geometry::FeatureKind::Drill: return 6;
    case geometry::FeatureKind::Engrave: return 4;
  }
  return 7;
}

// A 6 mm pocket is POCKET_6 in metric; one of 6.35 mm is POCKET_0.25in in inches, and a drill
// without a depth is plain DRILL. Depths that round to the same four decimals share a name and so
// a group.
std::string feature_layer_name(const geometry::Feature& f, bool metric) {
  std::string name(feature_kind_word(f.kind));
  if (!f.depth_mm) return name;
  if (metric) return name + "_" + format_coord(*f.depth_mm);
  return name + "_" + format_coord(*f.depth_mm * inch_per_mm) + "in";
}

}  // namespace

std::string_view feature_kind_word(geometry::FeatureKind kind) {
  switch (kind) {
    case geometry::FeatureKind::Pocket: return "POCKET";
    case geometry::FeatureKind::Drill: return "DRILL";
    case geometry::FeatureKind::Engrave: return "ENGRAVE";
  }
  return "POCKET";
}

std::vector<ExportPolyline> collect_sheet_outlines(const SheetExport& sheet) {
  std::vector<ExportPolyline> out;
  // Counter-clockwise from the origin, with y up.
  const kernel::P corners[] = {{0, 0}, {sheet.w_mm, 0}, {sheet.w_mm, sheet.l_mm}, {0, sheet.l_mm}};
  out.push_back({std::string(sheet_layer), kernel::pline_from_points(corners, true)});
  for (const std::vector<double>& flat : sheet.cut) {
    std::vector<kernel::P> points;
    // Takes the numbers in pairs and drops a last one without a partner: seven numbers give three
    // points.
    for (std::size_t i = 0; i + 1 < flat.size(); i += 2) points.push_back({flat[i], flat[i + 1]});
    if (points.size() >= 3)
      out.push_back({std::string(sheet_layer), kernel::pline_from_points(points, true)});
  }
  for (const SheetExport::Copy& copy : sheet.parts) {
    // Every shape of a copy is placed about this one point. Using another for holes, marks or
    // features would shift them against the outer contour.
    const kernel::P c = geometry::part_reference_point(copy.part);
    out.push_back({std::string(cut_layer),
                   geometry::place_polyline(copy.placement, c, copy.part.outer.pline)});
    for (const geometry::Contour& hole : copy.part.holes)
      out.push_back(
          {std::string(cut_layer), geometry::place_polyline(copy.placement, c, hole.pline)});
    for (const geometry::Mark& mark : copy.part.marks)
      out.push_back(
          {std::string(mark_layer), geometry::place_polyline(copy.placement, c, mark.pline)});
  }
  return out;
}

std::vector<FeatureGroup> collect_feature_groups(const SheetExport& sheet) {
  std::vector<FeatureGroup> groups;
  for (const SheetExport::Copy& copy : sheet.parts) {
    const kernel::P c = geometry::part_reference_point(copy.part);
    for (const geometry::Feature& f : copy.part.features) {
      const std::string name = feature_layer_name(f, sheet.metric);
      FeatureGroup* group = nullptr;
      for (FeatureGroup& g : groups)
        if (g.layer == name) group = &g;
      if (group == nullptr) {
        groups.push_back({name, f.kind, {}});
        // The pointer holds only until the next push_back, which may move the groups, so it is
        // looked up again for each feature.
        group = &groups.back();
      }
      // Islands join the same list as plain polylines of their own, so the group no longer tells
      // which outline they lie in.
      group->plines.push_back(geometry::place_polyline(copy.placement, c, f.outline));
      for (const geometry::Contour& island : f.islands)
        group->plines.push_back(geometry::place_polyline(copy.placement, c, island.pline));
    }
  }
  return groups;
}

std::string format_coord(double value) {
  // Fixed notation never switches to exponent form; a number too large or not
  // finite still gives its plain digits or "inf"/"nan".
  std::string s = fmt::format("{:.4f}", value);
  // Zeros are stripped only after a point, and the loop stops at it, so 100.0000 becomes 100 and
  // not 1.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative such as -0.00001 rounds to -0.0000 and is cut down to this.
  if (s == "-0") s = "0";
  return s;
}

// A bulge is a ratio, the tangent of a quarter of the arc's angle, so it stays the same at any
// scale and only the coordinates are multiplied.
DxfWriteLwPolyline lwpolyline_entity(std::string_view layer, const kernel::Pline& pline,
                                     double factor) {
  DxfWriteLwPolyline e;
  e.layer = std::string(layer);
  e.closed = pline.closed;
  e.vertices.reserve(pline.vertices.size());
  for (const kernel::PlineVertex& v : pline.vertices)
    e.vertices.push_back({v.x * factor, v.y * factor, v.bulge, 0.0, 0.0});
  return e;
}

torvane::expected<std::string, std::string> export_sheet_dxf(const SheetExport& sheet) {
  const double f = sheet.metric ? 1.0 : inch_per_mm;
  const std::vector<ExportPolyline> outlines = collect_sheet_outlines(sheet);
  const std::vector<FeatureGroup> groups = collect_feature_groups(sheet);

  DxfWriteDrawing d;
  d.version = "AC1015";
  // Must agree with the factor above, or the file would state one unit and hold coordinates in
  // another.
  d.insunits = sheet.metric ? 4 : 1;
  d.layers.push_back({std::string(sheet_layer), 7});
  d.layers.push_back({std::string(cut_layer), 1});
  d.layers.push_back({std::string(mark_layer), 3});
  // write_dxf refuses an entity whose layer isn't declared and a layer declared twice. Grouping by
  // name gives each feature layer once, and the kind words differ from the three fixed names.
  for (const FeatureGroup& g : groups) d.layers.push_back({g.layer, kind_colour(g.kind)});
  for (const ExportPolyline& o : outlines) d.entities.push_back(lwpolyline_entity(o.layer, o.pline, f));
  for (const FeatureGroup& g : groups)
    for (const kernel::Pline& pl : g.plines) d.entities.push_back(lwpolyline_entity(g.layer, pl, f));
  return write_dxf(d);
}

}  // namespace torvane::io
