// torvane-dev classify: nests closed loops given as JSON and classifies them
// into parts, so the external checks can judge containment with tools of
// their own.
//   classify FILE  {"loops": [[[x, y, bulge], ...], ...]}  (all closed)
//                  -> {"nesting": [{"vertices": [[x, y, bulge], ...], "parent": i | null,
//                                   "depth": d}, ...]   (sorted by decreasing area; parent
//                                                       indexes this list)
//                      "parts": [{"outer": [[x, y, bulge], ...], "holes": [[...], ...]}, ...]}
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "geometry/classify.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

void write_vertices(std::string& out, const kernel::Pline& pl) {
  out += '[';
  for (std::size_t i = 0; i < pl.vertices.size(); ++i) {
    const kernel::PlineVertex& v = pl.vertices[i];
    fmt::format_to(std::back_inserter(out), "{}[{},{},{}]", i > 0 ? "," : "", v.x, v.y, v.bulge);
  }
  out += ']';
}

int run(const json& in) {
  geometry::HealedGeometry g;
  for (const json& loop : in.at("loops")) {
    kernel::Pline pl;
    pl.closed = true;
    for (const json& v : loop) pl.vertices.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
    g.loops.push_back(std::move(pl));
  }
  const std::vector<geometry::LoopInfo> loops = geometry::sorted_loop_list(g);
  const geometry::LoopNesting nesting = geometry::nest_loops(loops);
  const geometry::Classification c = geometry::classify_loops(std::move(g));

  std::string out = "{\"nesting\":[";
  for (std::size_t i = 0; i < loops.size(); ++i) {
    out += i > 0 ? ",{\"vertices\":" : "{\"vertices\":";
    write_vertices(out, loops[i].pline);
    out += ",\"parent\":";
    out += nesting.parent[i] ? std::to_string(*nesting.parent[i]) : "null";
    fmt::format_to(std::back_inserter(out), ",\"depth\":{}}}", nesting.depth[i]);
  }
  out += "],\"parts\":[";
  for (std::size_t i = 0; i < c.parts.size(); ++i) {
    out += i > 0 ? ",{\"outer\":" : "{\"outer\":";
    write_vertices(out, c.parts[i].outer);
    out += ",\"holes\":[";
    for (std::size_t h = 0; h < c.parts[i].holes.size(); ++h) {
      if (h > 0) out += ',';
      write_vertices(out, c.parts[i].holes[h]);
    }
    out += "]}";
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

int classify_command(dev::Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev classify FILE\n";
    return 2;
  }
  std::string text;
  if (!dev::read_input(args[0], text)) return 2;
  try {
    return run(json::parse(text));
  } catch (const json::exception& e) {
    std::cerr << "torvane-dev classify: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("classify", "classify FILE", classify_command);
