// The nested-sheet export that the DXF and SVG files share (what one export
// is given, the placed outlines and feature groups it collects, layer names
// and number text) and the sheet written as DXF through our DXF writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "geometry/part.hpp"
#include "io/dxf_write.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// Millimetres to inches.
inline constexpr double inch_per_mm = 1.0 / 25.4;

// What one sheet export is given.
struct SheetExport {
  struct Copy {
    geometry::Part part;
    geometry::Placement placement;
  };
  std::vector<Copy> parts;               // the sheet's placed copies, in job order
  std::vector<std::vector<double>> cut;  // outlines already cut, flat x0, y0, x1, y1, ... in mm
  double w_mm = 0.0;
  double l_mm = 0.0;
  bool metric = true;  // false: inches
};

// A layer name and a polyline in sheet coordinates (mm, y up).
struct ExportPolyline {
  std::string layer;
  kernel::Pline pline;
};

// The features of one layer name, in sheet coordinates.
struct FeatureGroup {
  std::string layer;
  geometry::FeatureKind kind = geometry::FeatureKind::Pocket;
  std::vector<kernel::Pline> plines;
};

// The fixed layers.
inline constexpr std::string_view sheet_layer = "SHEET";
inline constexpr std::string_view cut_layer = "CUT";
inline constexpr std::string_view mark_layer = "MARK";

// "POCKET", "DRILL" or "ENGRAVE".
std::string_view feature_kind_word(geometry::FeatureKind kind);

// The sheet rectangle and the outlines already cut (on SHEET), then for each
// copy its outer contour and holes (on CUT) and its marks (on MARK), placed.
// Open lines are not exported; a cut outline under 3 points is left out.
std::vector<ExportPolyline> collect_sheet_outlines(const SheetExport& sheet);

// The copies' features grouped by exact layer name in first-seen order; a
// group keeps the kind of its first feature.
std::vector<FeatureGroup> collect_feature_groups(const SheetExport& sheet);

// Fixed notation to 4 decimals, rounded, without trailing zeros or point;
// "-0" becomes "0". Never exponent form.
std::string format_coord(double value);

// One LWPOLYLINE on `layer`: coordinates times `factor`, bulges as they are,
// widths 0.
DxfWriteLwPolyline lwpolyline_entity(std::string_view layer, const kernel::Pline& pline,
                                     double factor);

// The failure as the caller reports it.
struct DxfWriteError {
  std::string writer_text;
  std::string text() const { return "Torvane couldn't write the DXF: " + writer_text; }
};

// The sheet as ASCII DXF bytes, or the writer's error text.
torvane::expected<std::string, std::string> export_sheet_dxf(const SheetExport& sheet);

}  // namespace torvane::io
