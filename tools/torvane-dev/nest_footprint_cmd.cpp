// torvane-dev nest-footprint FILE: the nesting outline and the footprint the
// nester prepares for parts with cover points, for the check against shapely.
//   in:  [{"outer": [[x, y, bulge], ...], "cover": [[x, y], ...], "spacing": s}, ...]
//   out: [{"outline": [[x, y, bulge], ...],   the nesting outline
//          "footprint": [[x, y], ...]}, ...]  its footprint ring, in the part's coordinates
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "geometry/part.hpp"
#include "geometry/place.hpp"
#include "nest/problem/prepare.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

int nest_footprint_command(dev::Args args) {
  std::string text;
  if (!dev::read_input(args.empty() ? "-" : args[0], text)) return 1;
  try {
    const json in = json::parse(text);
    std::string out = "[";
    for (std::size_t k = 0; k < in.size(); ++k) {
      std::vector<kernel::PlineVertex> vs;
      for (const json& v : in[k].at("outer"))
        vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
      std::vector<kernel::P> cover;
      for (const json& p : in[k].at("cover")) cover.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
      const geometry::Part part = geometry::new_part_with_issues(
          {}, "part", {}, {0, kernel::pline_from_vertices(vs, true), geometry::ContourRole::Outer}, {}, {});
      const kernel::Pline outline = nest::nesting_outline(part, cover);
      const kernel::P c = geometry::part_reference_point(part);
      const auto ring =
          nest::footprint_points(outline, nest::footprint_grow(in[k].at("spacing").get<double>()), c);
      out += k ? ",{\"outline\":[" : "{\"outline\":[";
      for (std::size_t i = 0; i < outline.vertices.size(); ++i) {
        const auto& v = outline.vertices[i];
        fmt::format_to(std::back_inserter(out), "{}[{},{},{}]", i ? "," : "", v.x, v.y, v.bulge);
      }
      out += "],\"footprint\":[";
      for (std::size_t i = 0; i < ring.size(); ++i)
        fmt::format_to(std::back_inserter(out), "{}[{},{}]", i ? "," : "", ring[i].x + c.x, ring[i].y + c.y);
      out += "]}";
    }
    out += "]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nest-footprint: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("nest-footprint", "nest-footprint [FILE|-]: nesting outlines and footprints as JSON",
                    nest_footprint_command);
