// torvane-dev side-offset: runs the per-side offset of polylines given as JSON
// so the external checks can judge the results with tools of their own.
//   side-offset FILE  {"cases": [{"closed": b, "vertices": [[x, y, bulge], ...],
//                     "distances": [d, ...]}, ...]}
//                     -> {"results": [{"closed": b, "vertices": [...], "area": a} or null, ...]}
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "geometry/side_offset.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

int run_cases(const json& in) {
  std::string out = "{\"results\":[";
  bool first = true;
  for (const json& c : in.at("cases")) {
    kernel::Pline pl;
    pl.closed = c.at("closed").get<bool>();
    for (const json& v : c.at("vertices")) {
      pl.vertices.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
    }
    const std::vector<double> distances = c.at("distances").get<std::vector<double>>();
    const std::optional<kernel::Pline> moved = geometry::offset_pline_per_side(pl, distances);
    if (!first) out += ',';
    first = false;
    if (!moved) {
      out += "null";
      continue;
    }
    out += "{\"vertices\":[";
    for (std::size_t i = 0; i < moved->vertices.size(); ++i) {
      const kernel::PlineVertex& v = moved->vertices[i];
      fmt::format_to(std::back_inserter(out), "{}[{},{},{}]", i > 0 ? "," : "", v.x, v.y, v.bulge);
    }
    fmt::format_to(std::back_inserter(out), "],\"closed\":{},\"area\":{}}}", moved->closed,
                   kernel::pline_signed_area(*moved));
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

int side_offset_command(dev::Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev side-offset FILE\n";
    return 2;
  }
  std::string text;
  if (!dev::read_input(args[0], text)) return 2;
  try {
    return run_cases(json::parse(text));
  } catch (const json::exception& e) {
    std::cerr << "torvane-dev side-offset: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("side-offset", "side-offset FILE", side_offset_command);
