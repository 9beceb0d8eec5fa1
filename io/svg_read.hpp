// The SVG reader of the drawing import: walks the resolved tree, sorts each
// visible path onto its layer's list (cut, mark, feature or dropped) by the
// layer names of its enclosing groups, flattens it to millimetres with y up,
// and reports the pixel units, the layers that look like feature layers and
// the text and images it left out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/expected.hpp"
#include "io/import_records.hpp"
#include "io/svg_tree.hpp"
#include "kernel/pline.hpp"

namespace torvane::io {

// The most vertices one drawing may flatten to, as for DXF: a few kilobytes
// of curves can otherwise ask for millions of vertices each.
inline constexpr std::size_t svg_vertex_budget = 20000000;

// The state of one walk over the tree.
struct SvgWalk {
  std::vector<kernel::Pline> contours;
  std::vector<kernel::Pline> marks;
  std::vector<FeatureLayer> features;
  std::vector<std::string> warned_layers;  // in the order first met
  const ImportOptions* options = nullptr;
  std::unordered_map<std::string, std::string> labels;  // element id -> label
  std::size_t text_count = 0;   // from the XML pass
  std::size_t image_count = 0;  // image nodes met
  std::size_t vertex_budget = svg_vertex_budget;  // vertices the rest of the file may still give
  bool over_budget = false;                       // the file gives more than the budget
  std::size_t far_paths = 0;                      // paths beyond far_from_origin_mm, skipped
  std::size_t paths = 0;                          // path nodes met, shown or not
};

// Reads an SVG drawing; fails only when the SVG parser refuses the bytes.
expected<ImportedDrawing, ImportError> read_svg(std::string_view bytes, const ImportOptions& options);

// Walks one group into the walk state; `layers` holds the names of the
// enclosing groups, innermost last, and is as it was on return.
void walk_svg_node(SvgWalk& walk, const SvgGroup& group, std::vector<std::string>& layers);

// The exact two-arc circle in place of a closed polyline that lies on a
// circle; any other polyline unchanged.
kernel::Pline exact_drill_circle(const kernel::Pline& pl);

// The polylines of one path in millimetres, y up: curves fitted within
// 0.01 mm, a repeated closing point dropped, single points left out. A path
// with a point that is not finite once transformed gives nothing.
std::vector<kernel::Pline> flatten_svg_path(const SvgPath& path);
// The same within a budget of vertices, which it lowers by what it gives;
// none when the path would take more than the budget holds.
std::optional<std::vector<kernel::Pline>> flatten_svg_path(const SvgPath& path, std::size_t& vertex_budget);
// Whether a point of the path, transformed and in millimetres, lies beyond
// far_from_origin_mm (control points included; a curve stays within them).
bool svg_path_is_far(const SvgPath& path);

}  // namespace torvane::io
