// torvane-dev collision-polygons FILE: builds a simple polygon from each
// outline in FILE ({"polygons": [[[x, y], ...], ...]}) and prints what the
// construction computed, for the external checks.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collision/simple_polygon.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

using collision::Point;

// Takes every value from the built polygon, not from the outline in the input. The float members
// widen to double in the JSON, so a coordinate given as 0.1 is printed as 0.10000000149011612.
nlohmann::json polygon_json(const collision::SimplePolygon& p) {
  nlohmann::json pts = nlohmann::json::array();
  for (const Point& q : p.points) pts.push_back({q.x, q.y});
  return {{"points", pts},
          {"area", p.area},
          {"bbox", {p.bbox.x_min, p.bbox.y_min, p.bbox.x_max, p.bbox.y_max}},
          {"diameter", p.diameter},
          {"poi", {{"x", p.poi.center.x}, {"y", p.poi.center.y}, {"r", p.poi.radius}}}};
}

int collision_polygons(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev collision-polygons FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 1;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  // The order of these tests matters: contains is false for anything but an object, and only then
  // may the non-const operator[] be used, which would otherwise insert a null member.
  if (doc.is_discarded() || !doc.contains("polygons") || !doc["polygons"].is_array()) {
    std::cerr << "torvane-dev: expected {\"polygons\": [...]}\n";
    return 1;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& poly : doc["polygons"]) {
    std::vector<Point> pts;
    for (const auto& xy : poly) pts.push_back({xy.at(0).get<float>(), xy.at(1).get<float>()});
    auto r = collision::new_simple_polygon(std::move(pts));
    // A refused outline still adds an entry, so the output at index i belongs to the input polygon
    // at index i.
    if (r) out.push_back(polygon_json(*r));
    else out.push_back({{"error", r.error().message}});
  }
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("collision-polygons", "collision-polygons FILE", collision_polygons);

}  // namespace
}  // namespace torvane::dev
