// torvane-dev nest-nfp FILE: no-fit polygons of footprint pairs and the
// collision answer for query points, for the check against shapely.
//   in:  [{"a": [[x, y], ...], "b": [...], "angle_a", "angle_b", "points": [[x, y], ...]}, ...]
//   out: [{"pieces": [na, nb], "polygons": [{"outer": [[x, y], ...], "holes": [...]}],
//          "collides": [bool, ...]}, ...]
// Points are in the fixed footprint's unturned frame.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "nest/problem/nfp.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

std::vector<kernel::P> points_of(const json& j) {
  std::vector<kernel::P> out;
  for (const json& p : j) out.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
  return out;
}

void write_nfp_ring(std::string& out, const std::vector<kernel::P>& r) {
  out += '[';
  for (std::size_t i = 0; i < r.size(); ++i) fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", r[i].x, r[i].y);
  out += ']';
}

int nest_nfp_command(dev::Args args) {
  std::string text;
  if (!dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    std::string out = "[";
    bool first = true;
    for (const json& pair : in) {
      const auto pa = nest::convex_decompose(points_of(pair.at("a")));
      const auto pb = nest::convex_decompose(points_of(pair.at("b")));
      const nest::NoFitPolygon nfp =
          nest::no_fit_polygon(pa, pair.at("angle_a").get<double>(), pb, pair.at("angle_b").get<double>());
      fmt::format_to(std::back_inserter(out), "{}{{\"pieces\":[{},{}],\"polygons\":[", first ? "" : ",", pa.size(), pb.size());
      first = false;
      for (std::size_t k = 0; k < nfp.polygons.size(); ++k) {
        out += k ? ",{\"outer\":" : "{\"outer\":";
        write_nfp_ring(out, nfp.polygons[k].outer);
        out += ",\"holes\":[";
        for (std::size_t h = 0; h < nfp.polygons[k].holes.size(); ++h) {
          if (h) out += ',';
          write_nfp_ring(out, nfp.polygons[k].holes[h]);
        }
        out += "]}";
      }
      out += "],\"collides\":[";
      bool fp = true;
      for (const kernel::P& q : points_of(pair.at("points"))) {
        out += fp ? "" : ",";
        out += nest::nfp_collides(nfp, q) ? "true" : "false";
        fp = false;
      }
      out += "]}";
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-nfp: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("nest-nfp", "nest-nfp [FILE|-]: no-fit polygons and point collisions as JSON", nest_nfp_command);
