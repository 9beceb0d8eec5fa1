// torvane-dev offset: runs the kernel's parallel offset and shape offset on
// JSON input so that an external check can judge the loops with shapely.
//   offset run [FILE|-]
// Input: {"cases": [{"loop": [[x, y, bulge], ...], "d": distance}],
// "shapes": [{"outer": [...], "islands": [[...], ...], "d": distance}]};
// every loop is closed.
// Output: per case {"simple", "perimeter", "area", "loops": [{"closed",
// "area", "ccw", "samples": [x, y, ...]}]}; per shape {"perimeter", "ccw":
// [loops], "cw": [loops]}. Samples are exact
// points of the loops (ends and fractions of every segment, arcs on arcs).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/arc_math.hpp"
#include "kernel/intersect.hpp"
#include "kernel/offset.hpp"
#include "kernel/pline.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane::kernel;
using nlohmann::json;

Pline read_loop(const json& j) {
  std::vector<PlineVertex> vs;
  for (const json& v : j) vs.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
  return pline_from_vertices(vs, true);
}

json samples(const Pline& pl) {
  json out = json::array();
  for (std::size_t i = 0; i < pline_segment_count(pl); ++i) {
    const PlineVertex& v = pl.vertices[i];
    const P a = vertex_point(v);
    const P b = vertex_point(pl.vertices[pline_segment_end(pl, i)]);
    for (double t : {0.0, 0.25, 0.5, 0.75}) {
      P q;
      if (bulge_is_straight(v.bulge)) {
        q = a + t * (b - a);
      } else {
        const arc_math::Arc arc = arc_math::make_arc(a, b, v.bulge);
        const double ang = std::atan2(a.y - arc.center.y, a.x - arc.center.x) + t * arc.sweep;
        q = {arc.center.x + arc.radius * std::cos(ang), arc.center.y + arc.radius * std::sin(ang)};
      }
      out.push_back(q.x);
      out.push_back(q.y);
    }
  }
  return out;
}

json loop_json(const Pline& pl) {
  Pline closed = pl;
  closed.closed = true;
  const double area = pline_signed_area(closed);
  return {{"closed", pl.closed}, {"area", area}, {"ccw", area > 0.0}, {"samples", samples(pl)}};
}

int run(const json& in) {
  json out = {{"cases", json::array()}, {"shapes", json::array()}};
  for (const json& c : in.at("cases")) {
    const Pline pl = read_loop(c.at("loop"));
    json loops = json::array();
    for (const Pline& l : parallel_offset(pl, c.at("d").get<double>())) loops.push_back(loop_json(l));
    out["cases"].push_back({{"simple", !pline_has_self_intersection(pl)},
                            {"perimeter", pline_length(pl)},
                            {"area", pline_signed_area(pl)},
                            {"loops", loops}});
  }
  for (const json& s : in.at("shapes")) {
    const Pline outer = read_loop(s.at("outer"));
    std::vector<Pline> islands;
    for (const json& i : s.at("islands")) islands.push_back(read_loop(i));
    const ShapeOffset r = shape_offset(outer, islands, s.at("d").get<double>());
    double perimeter = pline_length(outer);
    for (const Pline& i : islands) perimeter += pline_length(i);
    json ccw = json::array();
    json cw = json::array();
    for (const Pline& l : r.ccw_loops) ccw.push_back(loop_json(l));
    for (const Pline& l : r.cw_loops) cw.push_back(loop_json(l));
    out["shapes"].push_back({{"perimeter", perimeter}, {"ccw", ccw}, {"cw", cw}});
  }
  const std::string text = out.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int offset_command(torvane::dev::Args args) {
  if (args.empty() || args[0] != "run") {
    std::fprintf(stderr, "offset: expected run\n");
    return 2;
  }
  std::string text;
  if (!torvane::dev::read_input(args.size() > 1 ? args[1] : "-", text)) return 1;
  try {
    return run(json::parse(text));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "offset: %s\n", e.what());
    return 1;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("offset", "offset run [FILE|-]: parallel and shape offsets as JSON", offset_command);
