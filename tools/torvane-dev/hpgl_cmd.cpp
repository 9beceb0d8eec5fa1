// torvane-dev hpgl-read FILE: the plot reader's result as JSON, for the check
// that compares it with another plot renderer:
//   {"error": text} or {"contours": n, "length_mm": pen-down path length,
//    "extents": [min x, min y, max x, max y] in mm, arcs included}
#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "io/hpgl_read.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using nlohmann::json;

int hpgl_read(torvane::dev::Args args) {
  if (args.size() != 1) return 2;
  std::string bytes;
  if (!torvane::dev::read_input(args[0], bytes)) return 1;
  auto drawing = torvane::io::read_hpgl(bytes);
  json out;
  if (!drawing) {
    out["error"] = torvane::io::import_error_text(drawing.error());
  } else {
    double length = 0;
    std::optional<torvane::kernel::Rect> box;
    for (const auto& pl : drawing->contours) {
      length += torvane::kernel::pline_length(pl);
      if (auto e = torvane::kernel::pline_extents(pl)) {
        if (!box) box = *e;
        box->min.x = std::min(box->min.x, e->min.x);
        box->min.y = std::min(box->min.y, e->min.y);
        box->max.x = std::max(box->max.x, e->max.x);
        box->max.y = std::max(box->max.y, e->max.y);
      }
    }
    out["contours"] = drawing->contours.size();
    out["length_mm"] = length;
    out["extents"] = box ? json::array({box->min.x, box->min.y, box->max.x, box->max.y}) : json::array();
  }
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

TORVANE_DEV_COMMAND("hpgl-read", "hpgl-read FILE", hpgl_read);

}  // namespace
