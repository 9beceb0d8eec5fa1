// torvane-dev collision-surrogates FILE: builds a simple polygon from each
// outline in FILE ({"polygons": [[[x, y], ...], ...]}), gives it its fail-fast
// surrogate with the system's configuration and prints the surrogate, for the
// external checks.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collision/fail_fast.hpp"
#include "collision/simple_polygon.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

using collision::Circle;
using collision::Point;

// Turns each outline of the input into a simple polygon, has a surrogate generated for it and
// prints the polygon's and the surrogate's values as one JSON array. An outline that fails at
// either step gets an error entry in its place, so results keep the order and number of the input
// polygons.
nlohmann::json circle_json(const Circle& c) { return {{"x", c.center.x}, {"y", c.center.y}, {"r", c.radius}}; }

// Reads p.surrogate without a check, so it may be called only after generate_polygon_surrogate has
// succeeded for p.
nlohmann::json surrogate_json(const collision::SimplePolygon& p) {
  const collision::SPSurrogate& s = *p.surrogate;
  nlohmann::json pts = nlohmann::json::array();
  for (const Point& q : p.points) pts.push_back({q.x, q.y});
  nlohmann::json poles = nlohmann::json::array();
  for (const Circle& c : s.poles) poles.push_back(circle_json(c));
  return {{"points", pts},
          {"area", p.area},
          {"poi", circle_json(p.poi)},
          {"poles", poles},
          {"fail_fast_pole_count", s.fail_fast_pole_count},
          {"hull_indices", s.hull_indices},
          {"hull_area", s.hull_area}};
}

int collision_surrogates(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev collision-surrogates FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 1;
  // With exceptions turned off, malformed JSON yields a discarded value, which the next test
  // handles together with a missing or wrongly typed "polygons".
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.contains("polygons") || !doc["polygons"].is_array()) {
    std::cerr << "torvane-dev: expected {\"polygons\": [...]}\n";
    return 1;
  }
  // Must be kept equal to the configuration the system itself uses, or the checks would judge
  // surrogates that it never builds.
  const collision::SPSurrogateConfig config{{{{64, 0.0f}, {16, 0.8f}, {8, 0.9f}}}, 0, 0.5f};
  nlohmann::json out = nlohmann::json::array();
  for (const auto& poly : doc["polygons"]) {
    std::vector<Point> pts;
    for (const auto& xy : poly) pts.push_back({xy.at(0).get<float>(), xy.at(1).get<float>()});
    auto p = collision::new_simple_polygon(std::move(pts));
    if (!p) {
      out.push_back({{"error", p.error().message}});
      continue;
    }
    // The surrogate is stored in the polygon itself; the returned value only tells whether that
    // worked.
    auto made = collision::generate_polygon_surrogate(*p, config);
    if (made) out.push_back(surrogate_json(*p));
    else out.push_back({{"error", made.error().message}});
  }
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("collision-surrogates", "collision-surrogates FILE", collision_surrogates);

}  // namespace
}  // namespace torvane::dev
