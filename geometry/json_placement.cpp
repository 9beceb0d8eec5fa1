/*
 * Turns Instance, Sheet and Placement records into JSON and back through the generic readers and
 * writers of base/json. Each reader names its target type and passes the result on as it came, so
 * errors reach the caller untouched. The writers go through two helpers that unwrap the result
 * into a plain string or value. The functions keep no state between calls.
 */
#include "geometry/json_placement.hpp"

#include <nlohmann/json.hpp>

namespace torvane::geometry {

namespace json = base::json;

// None of these records holds a path, so their writers cannot fail.
template <class T>
std::string text_of(const T& v, json::Style style) {
  // The dereference tests nothing itself, so it is only valid for record types whose write cannot
  // fail.
  return *json::write_text(v, style);
}
template <class T>
nlohmann::json value_of(const T& v) {
  return *json::write_value(v);
}

expected<Instance, base::Error> deserialize_instance_from_json_text(std::string_view text) {
  return json::read_text<Instance>(text);
}
expected<Instance, base::Error> deserialize_instance_from_value(const nlohmann::json& value) {
  return json::read_value<Instance>(value);
}
expected<Sheet, base::Error> deserialize_sheet_from_json_text(std::string_view text) {
  return json::read_text<Sheet>(text);
}
expected<Sheet, base::Error> deserialize_sheet_from_value(const nlohmann::json& value) {
  return json::read_value<Sheet>(value);
}
expected<Placement, base::Error> deserialize_placement_from_json_text(std::string_view text) {
  return json::read_text<Placement>(text);
}
expected<Placement, base::Error> deserialize_placement_from_value(const nlohmann::json& value) {
  return json::read_value<Placement>(value);
}

// A null is a successful read here: the expected then holds an empty optional. Callers have two
// levels to test, first the expected for an error, then the optional for a placement.
expected<std::optional<Placement>, base::Error> deserialize_optional_placement_from_json_text(
    std::string_view text) {
  return json::read_text<std::optional<Placement>>(text);
}
expected<std::optional<Placement>, base::Error> deserialize_optional_placement_from_value(
    const nlohmann::json& value) {
  return json::read_value<std::optional<Placement>>(value);
}
// The text is JSON, so a label needs its quotes: "A1" in quotes reads as A1, while a bare A1 is an
// error.
expected<std::optional<std::string>, base::Error> deserialize_optional_text_from_json_text(
    std::string_view text) {
  return json::read_text<std::optional<std::string>>(text);
}
expected<std::optional<std::string>, base::Error> deserialize_optional_text_from_value(
    const nlohmann::json& value) {
  return json::read_value<std::optional<std::string>>(value);
}

// All three forms of a record rest on its one `fields` listing, so a key changed there changes the
// readers too.
std::string serialize_instance_pretty(const Instance& instance) {
  return text_of(instance, json::Style::indented);
}
std::string serialize_instance_compact(const Instance& instance) {
  return text_of(instance, json::Style::compact);
}
nlohmann::json serialize_instance_value(const Instance& instance) { return value_of(instance); }
std::string serialize_sheet_pretty(const Sheet& sheet) { return text_of(sheet, json::Style::indented); }
std::string serialize_sheet_compact(const Sheet& sheet) { return text_of(sheet, json::Style::compact); }
nlohmann::json serialize_sheet_value(const Sheet& sheet) { return value_of(sheet); }
std::string serialize_placement_pretty(const Placement& placement) {
  return text_of(placement, json::Style::indented);
}
std::string serialize_placement_compact(const Placement& placement) {
  return text_of(placement, json::Style::compact);
}
nlohmann::json serialize_placement_value(const Placement& placement) { return value_of(placement); }

}  // namespace torvane::geometry
