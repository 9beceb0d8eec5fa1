// torvane-dev svg-paths and svg-read: the SVG resolver's and reader's
// results as JSON, for the checks that compare them with other SVG tools.
//   svg-paths FILE  {"paths": [{"visible": bool, "runs": [[[x, y], ...], ...]}]}
//                   every path of the tree in document order, each subpath
//                   sampled along its segments, millimetres with y up
//   svg-read FILE   {"error": text} or {"contours", "marks", "features": counts,
//                   "issues": [text], "groups": {id: [min x, min y, max x, max y]}}
//                   the groups' boxes over their visible paths as read
#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/svg_read.hpp"
#include "io/svg_tree.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane::io;
using nlohmann::json;

constexpr double mm_per_px = 25.4 / 96.0;

json point_mm(const SvgTransform& m, SvgPoint p) {
  const SvgPoint q = m.apply(p);
  return json::array({q.x * mm_per_px, -q.y * mm_per_px});
}

json path_runs(const SvgPath& path) {
  json runs = json::array();
  json run = json::array();
  SvgPoint current, start;
  const auto flush = [&] {
    if (run.size() >= 2) runs.push_back(run);
    run = json::array();
  };
  for (const SvgSegment& s : path.segments) {
    switch (s.kind) {
      case SvgSegmentKind::MoveTo:
        flush();
        current = start = s.p[0];
        run.push_back(point_mm(path.transform, current));
        break;
      case SvgSegmentKind::LineTo:
        current = s.p[0];
        run.push_back(point_mm(path.transform, current));
        break;
      case SvgSegmentKind::QuadTo:
      case SvgSegmentKind::CubicTo: {
        const bool cubic = s.kind == SvgSegmentKind::CubicTo;
        for (int i = 1; i <= 128; ++i) {
          const float t = static_cast<float>(i) / 128.0F, u = 1.0F - t;
          SvgPoint p;
          if (cubic) {
            p = {u * u * u * current.x + 3 * u * u * t * s.p[0].x + 3 * u * t * t * s.p[1].x + t * t * t * s.p[2].x,
                 u * u * u * current.y + 3 * u * u * t * s.p[0].y + 3 * u * t * t * s.p[1].y + t * t * t * s.p[2].y};
          } else {
            p = {u * u * current.x + 2 * u * t * s.p[0].x + t * t * s.p[1].x,
                 u * u * current.y + 2 * u * t * s.p[0].y + t * t * s.p[1].y};
          }
          run.push_back(point_mm(path.transform, p));
        }
        current = cubic ? s.p[2] : s.p[1];
        break;
      }
      case SvgSegmentKind::Close:
        run.push_back(point_mm(path.transform, start));
        current = start;
        flush();
        break;
    }
  }
  flush();
  return runs;
}

void collect_paths(const SvgGroup& g, json& out) {
  for (const SvgNode& c : g.children) {
    if (const auto* sub = std::get_if<SvgGroup>(&c.value)) collect_paths(*sub, out);
    if (const auto* p = std::get_if<SvgPath>(&c.value)) {
      out.push_back({{"visible", p->visible}, {"runs", path_runs(*p)}});
    }
  }
}

int svg_paths(torvane::dev::Args args) {
  std::string bytes;
  if (args.size() != 1 || !torvane::dev::read_input(args[0], bytes)) return 2;
  const auto tree = parse_svg_tree(bytes);
  if (!tree) {
    std::printf("%s\n", json{{"error", tree.error()}}.dump().c_str());
    return 0;
  }
  json paths = json::array();
  collect_paths(tree->root, paths);
  std::printf("%s\n", json{{"paths", paths}}.dump().c_str());
  return 0;
}

// The box of every group with an id over its visible paths; returns the
// box of the group itself (empty when it draws nothing).
std::vector<double> group_boxes(const SvgGroup& g, json& out) {
  std::vector<double> box;
  const auto grow = [&](const std::vector<double>& b) {
    if (b.empty()) return;
    if (box.empty()) {
      box = b;
      return;
    }
    box = {std::min(box[0], b[0]), std::min(box[1], b[1]), std::max(box[2], b[2]), std::max(box[3], b[3])};
  };
  for (const SvgNode& c : g.children) {
    if (const auto* sub = std::get_if<SvgGroup>(&c.value)) grow(group_boxes(*sub, out));
    if (const auto* p = std::get_if<SvgPath>(&c.value); p && p->visible) {
      for (const auto& pl : flatten_svg_path(*p)) {
        if (const auto e = torvane::kernel::pline_extents(pl)) grow({e->min.x, e->min.y, e->max.x, e->max.y});
      }
    }
  }
  // A copy through `use` repeats the id: the element itself comes first.
  if (!g.id.empty() && !box.empty() && !out.contains(g.id)) out[g.id] = box;
  return box;
}

int svg_read(torvane::dev::Args args) {
  std::string bytes;
  if (args.size() != 1 || !torvane::dev::read_input(args[0], bytes)) return 2;
  const auto drawing = read_svg(bytes, default_import_layers());
  if (!drawing) {
    std::printf("%s\n", json{{"error", import_error_text(drawing.error())}}.dump().c_str());
    return 0;
  }
  json issues = json::array();
  for (const auto& i : drawing->issues) issues.push_back(i.message);
  json groups = json::object();
  if (const auto tree = parse_svg_tree(bytes)) group_boxes(tree->root, groups);
  std::printf("%s\n", json{{"contours", drawing->contours.size()},
                           {"marks", drawing->marks.size()},
                           {"features", drawing->features.size()},
                           {"issues", issues},
                           {"groups", groups}}
                          .dump()
                          .c_str());
  return 0;
}

TORVANE_DEV_COMMAND("svg-paths", "svg-paths FILE: the resolved paths, sampled, in mm", svg_paths);
TORVANE_DEV_COMMAND("svg-read", "svg-read FILE: what the SVG reader reads, with group boxes in mm", svg_read);

}  // namespace
