// The nested sheet written as an SVG document, by hand and byte for byte:
// one stroked group per layer, y flipped by the outer group, arcs as arc
// commands of at most a quarter turn, feature circles as circle elements.
#pragma once

#include <string>

#include "io/export_dxf.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// The whole document (UTF-8, LF line ends). Never fails.
std::string export_sheet_svg(const SheetExport& sheet);

// Path data of the polyline, every coordinate times `factor`; empty without
// vertices.
std::string svg_path_data(const kernel::Pline& pline, double factor);

// " A{r} {r} 0 0 {sweep} {x} {y}" for the arc from `start` to `end` (mm).
std::string svg_arc_command(kernel::P start, kernel::P end, double bulge, double factor);

}  // namespace torvane::io
