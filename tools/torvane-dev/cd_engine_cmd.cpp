// torvane-dev collision-pairs FILE: for each pair of outlines in FILE
// ({"pairs": [[hazard, shape], ...]}, each outline [[x, y], ...]) builds an
// engine whose container lies well around both, registers the first as a
// placed item and asks whether the second collides with it, through the
// first-hit and the collecting query, for the external checks.
#include <algorithm>
#include <iostream>
#include <memory>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "collision/cd_engine.hpp"
#include "base/parallel.hpp"
#include "tools/torvane-dev/command.hpp"

namespace torvane::dev {
namespace {

using namespace torvane::collision;

Result<SimplePolygon> outline(const nlohmann::json& j) {
  std::vector<Point> pts;
  for (const auto& xy : j) pts.push_back({xy.at(0).get<float>(), xy.at(1).get<float>()});
  return new_simple_polygon(std::move(pts));
}

nlohmann::json judge_pair(const nlohmann::json& pair) {
  auto hazard = outline(pair.at(0));
  auto shape = outline(pair.at(1));
  if (!hazard) return {{"error", hazard.error().message}};
  if (!shape) return {{"error", shape.error().message}};
  const Rect a = hazard->bbox, b = shape->bbox;
  float x0 = std::min(a.x_min, b.x_min), y0 = std::min(a.y_min, b.y_min);
  float x1 = std::max(a.x_max, b.x_max), y1 = std::max(a.y_max, b.y_max);
  float side = std::max(x1 - x0, y1 - y0);
  Rect box{x0 - side, y0 - side, x0 + 2 * side, y0 + 2 * side};
  auto container = std::make_shared<const SimplePolygon>(polygon_from_rect(box).value());
  auto engine = new_cd_engine(box, {Hazard{HazardEntity::Exterior{}, container, false}}, CDEConfig{4, 64, {}});
  if (!engine) return {{"error", engine.error().message}};
  const HazardEntity item = HazardEntity::PlacedItem{0, PlacedItemKey{1, 1}, {}};
  if (auto r = register_hazard(*engine, Hazard{item, std::make_shared<const SimplePolygon>(*hazard), true}); !r)
    return {{"error", r.error().message}};
  auto detect = detect_poly_collision(*engine, *shape);
  HazardCollector collector;
  auto collect = collect_shape_collisions(*engine, *shape, collector);
  if (!detect) return {{"error", detect.error().message}};
  if (!collect) return {{"error", collect.error().message}};
  return {{"detect", *detect}, {"collect", collector.len() == 1 && collector.begin() != collector.end() &&
                                               (*collector.begin()).entity == item}};
}

int collision_pairs(Args args) {
  if (args.size() != 1) {
    std::cerr << "usage: torvane-dev collision-pairs FILE\n";
    return 2;
  }
  std::string text;
  if (!read_input(args[0], text)) return 1;
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.contains("pairs") || !doc["pairs"].is_array()) {
    std::cerr << "torvane-dev: expected {\"pairs\": [...]}\n";
    return 1;
  }
  // The pairs are independent: judged on up to four threads, in input order.
  const auto& pairs = doc["pairs"];
  std::vector<nlohmann::json> results(pairs.size());
  const unsigned workers = static_cast<unsigned>(std::clamp<std::size_t>(base::usable_cpus(), 1, 4));
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (std::size_t i = w; i < pairs.size(); i += workers) {
        try {
          results[i] = judge_pair(pairs[i]);
        } catch (const std::exception& e) {
          results[i] = {{"error", e.what()}};
        }
      }
    });
  for (auto& t : threads) t.join();
  nlohmann::json out = nlohmann::json::array();
  for (auto& r : results) out.push_back(std::move(r));
  std::cout << out.dump() << "\n";
  return 0;
}

TORVANE_DEV_COMMAND("collision-pairs", "collision-pairs FILE", collision_pairs);

}  // namespace
}  // namespace torvane::dev
