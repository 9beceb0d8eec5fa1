// torvane-dev geometry: runs the placement transform and the rectangle union
// area on JSON input so the external checks can judge them with tools of
// their own.
//   geometry place FILE       {"tolerance": t, "cases": [{"placement": [x, y, deg, mirrored],
//                             "c": [x, y], "closed": b, "vertices": [[x, y, bulge], ...]}]}
//                             -> per case the placed vertices and both flattenings
//   geometry rect-union FILE  {"sets": [[[x0, y0, x1, y1], ...], ...]} -> {"areas": [...]}
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "geometry/place.hpp"
#include "geometry/rect_union.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

using namespace torvane;
using nlohmann::json;

// Appends the points as one flat array of alternating x and y, so (1, 2) and (3, 4.5) become
// [1,2,3,4.5], and no points give []. The plain {} format writes the shortest digits that read
// back as the same double, so nothing is lost to rounding.
void write_flat(std::string& out, const std::vector<kernel::P>& points) {
  out += '[';
  for (std::size_t i = 0; i < points.size(); ++i) {
    fmt::format_to(std::back_inserter(out), "{}{},{}", i > 0 ? "," : "", points[i].x, points[i].y);
  }
  out += ']';
}

// Builds the whole answer in a string and prints it only after the last case, so a missing key or
// wrong type in a later case throws before anything reaches stdout.
int run_place(const json& in) {
  const double tolerance = in.at("tolerance").get<double>();
  std::string out = "{\"placed\":[";
  bool first = true;
  for (const json& c : in.at("cases")) {
    const json& p = c.at("placement");
    // Mirrored must be a JSON true or false: get<bool> throws on 0 or 1, while the three numbers
    // may be written as integers.
    const geometry::Placement placement{p.at(0).get<double>(), p.at(1).get<double>(),
                                        p.at(2).get<double>(), p.at(3).get<bool>(), 0};
    const kernel::P ref{c.at("c").at(0).get<double>(), c.at("c").at(1).get<double>()};
    kernel::Pline pl;
    pl.closed = c.at("closed").get<bool>();
    for (const json& v : c.at("vertices")) {
      pl.vertices.push_back({v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>()});
    }
    const kernel::Pline placed = geometry::place_polyline(placement, ref, pl);
    if (!first) out += ',';
    first = false;
    out += "{\"vertices\":[";
    for (std::size_t i = 0; i < placed.vertices.size(); ++i) {
      const kernel::PlineVertex& v = placed.vertices[i];
      fmt::format_to(std::back_inserter(out), "{}[{},{},{}]", i > 0 ? "," : "", v.x, v.y, v.bulge);
    }
    // The object's own braces are appended outside the format strings, where a literal brace would
    // have to be doubled.
    fmt::format_to(std::back_inserter(out), "],\"closed\":{},\"flat_in\":", placed.closed);
    // Both flattenings use the same tolerance, one on the polyline as read and one on the placed
    // one, so a caller can move flat_in by its own transform and compare it with flat_out.
    write_flat(out, kernel::pline_points_within(pl, tolerance));
    out += ",\"flat_out\":";
    write_flat(out, kernel::pline_points_within(placed, tolerance));
    out += '}';
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

// Gives one area per set in input order, an empty set included, so areas[i] belongs to sets[i].
int run_rect_union(const json& in) {
  std::string out = "{\"areas\":[";
  bool first = true;
  for (const json& set : in.at("sets")) {
    std::vector<kernel::Rect> rects;
    for (const json& r : set) {
      // The corners are passed on in the order given, without sorting them into lower and upper.
      rects.push_back({{r.at(0).get<double>(), r.at(1).get<double>()},
                       {r.at(2).get<double>(), r.at(3).get<double>()}});
    }
    fmt::format_to(std::back_inserter(out), "{}{}", first ? "" : ",", geometry::rect_union_area(rects));
    first = false;
  }
  out += "]}\n";
  std::cout << out;
  return 0;
}

// Wrong arguments, unreadable input and bad JSON all exit with 2.
int geometry_command(dev::Args args) {
  if (args.size() != 2 || (args[0] != "place" && args[0] != "rect-union")) {
    std::cerr << "usage: torvane-dev geometry place|rect-union FILE\n";
    return 2;
  }
  std::string text;
  if (!dev::read_input(args[1], text)) return 2;
  try {
    const json in = json::parse(text);
    // The check above admits just two words, so anything but "place" is "rect-union" here. The
    // parse, at() and get() errors of either run end in the handler below.
    return args[0] == "place" ? run_place(in) : run_rect_union(in);
  } catch (const json::exception& e) {
    std::cerr << "torvane-dev geometry: " << e.what() << "\n";
    return 2;
  }
}

}  // namespace

TORVANE_DEV_COMMAND("geometry", "geometry place|rect-union FILE", geometry_command);
