// Reading the ESICUP strip-packing instances of the benchmark data (name,
// strip_width, items with quantity, orientations in degrees and points) into
// the collision engine's item descriptions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collision/item.hpp"

namespace torvane::bench {

struct EsicupInstance {
  std::string name;
  float strip_height = 0.0f;  // the instance's strip_width: the fixed side
  std::vector<collision::ItemInput> items;
};

// The folder of the benchmark data: $TORVANE_BENCH_DATA when set, else the build's.
inline std::string bench_data_folder(const char* built_in) {
  const char* env = std::getenv("TORVANE_BENCH_DATA");
  return env && *env ? std::string(env) : std::string(built_in);
}

inline std::optional<EsicupInstance> read_esicup(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  EsicupInstance out;
  out.name = j.value("name", path);
  out.strip_height = j.at("strip_width").get<float>();
  std::uint64_t id = 0;
  for (const auto& it : j.at("items")) {
    collision::ItemInput item;
    item.id = id++;
    item.demand = it.at("quantity").get<std::uint64_t>();
    std::vector<collision::Point> pts;
    for (const auto& p : it.at("points")) pts.push_back({p.at(0).get<float>(), p.at(1).get<float>()});
    item.shape.value = collision::ShapeInput::Outline{std::move(pts)};
    item.rotations.value = collision::RotationInput::Discrete{it.at("orientations").get<std::vector<float>>()};
    out.items.push_back(std::move(item));
  }
  return out;
}

}  // namespace torvane::bench
