// torvane-dev pocket-check: runs the pocket shape check on outlines with
// islands given as JSON, and gives the sample points it measures from, so the
// external checks can judge the verdicts with tools of their own.
//   pocket-check FILE  {"cases": [{"outline": [[x, y, bulge], ...],
//                      "islands": [[[x, y, bulge], ...], ...]}, ...]}  (all closed)
//                      -> {"results": [{"fault": null | "EdgeCrossesItself" | "IslandsTouch",
//                          "samples": [[x0, y0, x1, y1, ...] for the outline, then each island]}]}
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "geometry/feature_check.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

kernel::Pline closed_pline(const json& vertices) {
  kernel::Pline pl;
  pl.closed = true;
  for (const json& v : vertices) {
    pl.vertices.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  }
  return pl;
}

void write_samples(std::string& out, const kernel::Pline& pl, bool first) {
  out += first ? "[" : ",[";
  const std::vector<kernel::P> points =
      kernel::pline_points_within(pl, geometry::pocket_sample_deviation);
  for (std::size_t i = 0; i < points.size(); ++i) {
    fmt::format_to(std::back_inserter(out), "{}{},{}", i > 0 ? "," : "", points[i].x, points[i].y);
  }
  out += ']';
}

int run_cases(const json& in) {
  std::string out = "{\"results\":[";
  bool first = true;
  for (const json& c : in.at("cases")) {
    const kernel::Pline outline = closed_pline(c.at("outline"));
    std::vector<kernel::Pline> islands;
    for (const json& island : c.at("islands")) islands.push_back(closed_pline(island));
    std::vector<std::reference_wrapper<const kernel::Pline>> refs(islands.begin(), islands.end());
    const auto fault = geometry::check_pocket_shape(outline, refs);
    out += first ? "{\"fault\":" : ",{\"fault\":";
    first = false;
    if (!fault) {
      out += "null";
    } else if (*fault == geometry::PocketShapeFault::EdgeCrossesItself) {
      out += "\"EdgeCrossesItself\"";
    } else {
      out += "\"IslandsTouch\"";
    }
    out += ",\"samples\":[";
    write_samples(out, outline, true);
    for (const kernel::Pline& island : islands) write_samples(out, island, false);
    out += "]}";
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

int pocket_check_command(dev::Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev pocket-check FILE\n";
    return 2;
  }
  std::string text;
  if (!dev::read_input(args[0], text)) return 2;
  try {
    return run_cases(json::parse(text));
  } catch (const json::exception& e) {
    std::cerr << "torvane-dev pocket-check: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("pocket-check", "pocket-check FILE", pocket_check_command);
