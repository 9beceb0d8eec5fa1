// JSON forms of a job's layout: the copies of its parts (`Instance`), where a
// copy lies (`Placement`) and the stock sheet (`Sheet`). The job document and
// the page's command arguments hold them in these forms; the readers keep both
// mirror flags of a copy as stored and check nothing beyond the form.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

// `sheet` is a whole number of 32 bits and reads as 0 when absent; the
// positional form needs the first four.
template <class V>
void fields(V& v, Placement& p) {
  v.record("Placement", base::json::skip_unknown);
  v("x_mm", p.x_mm);
  v("y_mm", p.y_mm);
  v("rotation_deg", p.rotation_deg);
  v("mirrored", p.mirrored);
  v("sheet", p.sheet, base::json::defaulted);
}

// `placed` is always written, null for a copy that is not placed; in the
// positional form it must be given (null allowed), the two flags may be left
// off the end.
template <class V>
void fields(V& v, Instance& i) {
  v.record("Instance", base::json::skip_unknown);
  v("id", i.id);
  v("part_id", i.part_id);
  v("placed", i.placed);
  v("locked", i.locked, base::json::defaulted);
  v("mirrored", i.mirrored, base::json::defaulted);
}

// `label` is always written, null when there is none, and must be given in
// the positional form; `cut` is written only when it holds an outline, each
// outline kept exactly as stored.
template <class V>
void fields(V& v, Sheet& s) {
  v.record("Sheet", base::json::skip_unknown);
  v("w_mm", s.w_mm);
  v("l_mm", s.l_mm);
  v("label", s.label);
  v("cut", s.cut, base::json::defaulted, base::json::omit_default);
}

// Readers of one whole document holding the record (only whitespace around
// it), object or positional form. The text readers refuse a key given twice
// and name the line and column of an error; the value readers take a parsed
// value, where a repeated key has already been reduced to its last occurrence.
expected<Instance, base::Error> deserialize_instance_from_json_text(std::string_view text);
expected<Instance, base::Error> deserialize_instance_from_value(const nlohmann::json& value);
expected<Sheet, base::Error> deserialize_sheet_from_json_text(std::string_view text);
expected<Sheet, base::Error> deserialize_sheet_from_value(const nlohmann::json& value);
expected<Placement, base::Error> deserialize_placement_from_json_text(std::string_view text);
expected<Placement, base::Error> deserialize_placement_from_value(const nlohmann::json& value);

// The values of `placed` and `label`: null gives none, anything else is read
// as a placement or as a JSON string.
expected<std::optional<Placement>, base::Error> deserialize_optional_placement_from_json_text(
    std::string_view text);
expected<std::optional<Placement>, base::Error> deserialize_optional_placement_from_value(
    const nlohmann::json& value);
expected<std::optional<std::string>, base::Error> deserialize_optional_text_from_json_text(
    std::string_view text);
expected<std::optional<std::string>, base::Error> deserialize_optional_text_from_value(
    const nlohmann::json& value);

// Writers: the keys in declaration order under the omissions above. The
// indented text ends with one LF; the compact text has no whitespace; the
// parsed value keeps its keys in byte order.
std::string serialize_instance_pretty(const Instance& instance);
std::string serialize_instance_compact(const Instance& instance);
nlohmann::json serialize_instance_value(const Instance& instance);
std::string serialize_sheet_pretty(const Sheet& sheet);
std::string serialize_sheet_compact(const Sheet& sheet);
nlohmann::json serialize_sheet_value(const Sheet& sheet);
std::string serialize_placement_pretty(const Placement& placement);
std::string serialize_placement_compact(const Placement& placement);
nlohmann::json serialize_placement_value(const Placement& placement);

}  // namespace torvane::geometry
