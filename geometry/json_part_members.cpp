/*
 * Reads a parsed JSON value into a Bevel, handing any error back unchanged.
 */
#include "geometry/json_part_members.hpp"

#include <nlohmann/json.hpp>

namespace torvane::geometry {

expected<Bevel, base::Error> deserialize_bevel_from_value(const nlohmann::json& value) {
  return base::json::read_value<Bevel>(value);
}

}  // namespace torvane::geometry
