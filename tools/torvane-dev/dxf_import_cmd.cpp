// torvane-dev dxf-import FILE: reads a DXF drawing with the default layer
// options so the external checks can compare our polylines with another
// reader's.
//   output {"units_used", "polylines": [{"layer_kind": "cut"|"mark"|"feature",
//           "closed", "points": [[x, y], ...]}], "issues": ["...", ...]}
//   or {"error": "..."}; points are flattened within 0.001 mm.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "io/dxf_read.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;
using torvane::kernel::Pline;

json polyline_json(const Pline& pl, const char* kind) {
  json points = json::array();
  for (const torvane::kernel::P p : torvane::kernel::pline_points_within(pl, 0.001)) {
    points.push_back({p.x, p.y});
  }
  return {{"layer_kind", kind}, {"closed", pl.closed}, {"points", std::move(points)}};
}

int dxf_import_command(torvane::dev::Args args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: torvane-dev dxf-import FILE\n");
    return 2;
  }
  std::string bytes;
  if (!torvane::dev::read_input(args[0], bytes)) return 1;
  const auto r = torvane::io::read_dxf(bytes, torvane::io::default_import_layers());
  json out;
  if (!r) {
    out["error"] = torvane::io::import_error_text(r.error());
  } else {
    out["units_used"] = static_cast<int>(r->units_used);
    json polylines = json::array();
    for (const Pline& p : r->contours) polylines.push_back(polyline_json(p, "cut"));
    for (const Pline& p : r->marks) polylines.push_back(polyline_json(p, "mark"));
    for (const auto& f : r->features) {
      for (const Pline& p : f.contours) polylines.push_back(polyline_json(p, "feature"));
    }
    out["polylines"] = std::move(polylines);
    json issues = json::array();
    for (const auto& i : r->issues) issues.push_back(i.message);
    out["issues"] = std::move(issues);
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("dxf-import", "dxf-import FILE: the DXF reader's polylines and issues as JSON",
                    dxf_import_command);
