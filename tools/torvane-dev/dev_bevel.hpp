// The short bevel form the developer's commands read: {"V": a}, {"A": a},
// {"YTop": [a, land]}, {"YBottom": [a, land]}, {"X": [top, bottom, top depth
// or null, bottom depth or null]}, {"K": [top, bottom, land, top depth or
// null, bottom depth or null]}, or null for none.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "geometry/part.hpp"

namespace torvane::dev {

inline std::optional<double> dev_bevel_depth(const nlohmann::json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<double>();
}

inline std::optional<geometry::Bevel> read_dev_bevel(const nlohmann::json& j) {
  if (j.is_null()) return std::nullopt;
  // The first item held in a local: a binding to *begin() would refer to a
  // temporary that is gone by the next line.
  const auto first = j.items().begin();
  const std::string& name = first.key();
  const nlohmann::json& v = first.value();
  using B = geometry::Bevel;
  if (name == "V") return B{B::V{v.get<double>()}};
  if (name == "A") return B{B::A{v.get<double>()}};
  if (name == "YTop") return B{B::YTop{v.at(0).get<double>(), v.at(1).get<double>()}};
  if (name == "YBottom") return B{B::YBottom{v.at(0).get<double>(), v.at(1).get<double>()}};
  if (name == "X") {
    return B{B::X{v.at(0).get<double>(), v.at(1).get<double>(), dev_bevel_depth(v.at(2)), dev_bevel_depth(v.at(3))}};
  }
  if (name == "K") {
    return B{B::K{v.at(0).get<double>(), v.at(1).get<double>(), v.at(2).get<double>(), dev_bevel_depth(v.at(3)),
                  dev_bevel_depth(v.at(4))}};
  }
  throw std::runtime_error("unknown bevel " + name);
}

}  // namespace torvane::dev
