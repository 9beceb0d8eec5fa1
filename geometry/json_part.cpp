#include "geometry/json_part.hpp"

#include <nlohmann/json.hpp>

namespace torvane::geometry {

namespace json = base::json;

expected<Part, base::Error> deserialize_part_from_json_text(std::string_view text) {
  return json::read_text<Part>(text);
}

expected<Part, base::Error> deserialize_part_from_value(const nlohmann::json& value) {
  return json::read_value<Part>(value);
}

// A part holds no path, so its writer cannot fail.
std::string serialize_part_pretty(const Part& part) {
  return *json::write_text(part, json::Style::indented);
}

}  // namespace torvane::geometry
