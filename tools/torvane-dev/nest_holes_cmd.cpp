// torvane-dev nest-holes FILE: the free region, the largest rectangle and the
// inset rings of hole contours, for the check against shapely.
//   in:  [{"contour": [[x, y, bulge], ...], "clearance": c}, ...]
//   out: [{"region": null | {"box": [x0, y0, x1, y1], "obstacles": [[[x, y], ...], ...]},
//          "region_ring": null | [[x, y], ...],   the clearance + 0.75 inset, within 0.75 mm
//          "rect": null | [x0, y0, x1, y1],
//          "inset": null | [[x, y], ...]}, ...]  the clearance inset, within 0.01 mm
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nest/holes/holes.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

kernel::Pline holes_cmd_contour(const json& j) {
  std::vector<kernel::PlineVertex> vs;
  for (const json& v : j) vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  return kernel::pline_from_vertices(vs, true);
}

void holes_cmd_points(std::string& out, const std::vector<kernel::P>& r) {
  out += '[';
  for (std::size_t i = 0; i < r.size(); ++i) fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", r[i].x, r[i].y);
  out += ']';
}

void holes_cmd_rect(std::string& out, const kernel::Rect& r) {
  fmt::format_to(std::back_inserter(out), "[{},{},{},{}]", r.min.x, r.min.y, r.max.x, r.max.y);
}

void holes_cmd_inset(std::string& out, const kernel::Pline& contour, double d, double deviation) {
  const auto inset = nest::inset_hole_outline(contour, d);
  if (inset) {
    holes_cmd_points(out, kernel::pline_points_within(*inset, deviation));
  } else {
    out += "null";
  }
}

int nest_holes_command(dev::Args args) {
  std::string text;
  if (!dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    std::string out = "[";
    for (std::size_t k = 0; k < in.size(); ++k) {
      const kernel::Pline contour = holes_cmd_contour(in[k].at("contour"));
      const double c = in[k].at("clearance").get<double>();
      out += k ? ",{\"region\":" : "{\"region\":";
      if (const auto region = nest::free_region_of_hole(contour, c)) {
        out += "{\"box\":";
        holes_cmd_rect(out, region->box);
        out += ",\"obstacles\":[";
        for (std::size_t i = 0; i < region->obstacles.size(); ++i) {
          if (i) out += ',';
          holes_cmd_points(out, region->obstacles[i]);
        }
        out += "]}";
      } else {
        out += "null";
      }
      out += ",\"region_ring\":";
      holes_cmd_inset(out, contour, c + 0.75, 0.75);
      out += ",\"rect\":";
      if (const auto rect = nest::largest_hole_rect(contour, c)) {
        holes_cmd_rect(out, *rect);
      } else {
        out += "null";
      }
      out += ",\"inset\":";
      holes_cmd_inset(out, contour, c, 0.01);
      out += "}";
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-holes: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("nest-holes", "nest-holes [FILE|-]: hole regions and rectangles as JSON", nest_holes_command);
