// JSON form of a stored part, as the job document holds it: twelve keys, the
// last four lists written only when not empty, `id` read from any of the four
// UUID text forms. The readers keep the part exactly as stored; the job loader
// rebuilds its box, area and issue ids afterwards.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "geometry/json_feature.hpp"
#include "geometry/json_part_members.hpp"
#include "geometry/json_pline.hpp"
#include "geometry/part.hpp"

namespace torvane::geometry {

// The positional form holds at least `id` through `issues`; the four lists
// after them may be left off the end. No key takes null.
template <class V>
void fields(V& v, Part& p) {
  v.record("Part", base::json::skip_unknown);
  v("id", p.id);
  v("name", p.name);
  v("source", p.source);
  v("outer", p.outer);
  v("holes", p.holes);
  v("bbox", p.bbox);
  v("area_mm2", p.area_mm2);
  v("issues", p.issues);
  v("marks", p.marks, base::json::defaulted, base::json::omit_default);
  v("open_lines", p.open_lines, base::json::defaulted, base::json::omit_default);
  v("features", p.features, base::json::defaulted, base::json::omit_default);
  v("bevels", p.bevels, base::json::defaulted, base::json::omit_default);
}

// Readers of one whole document holding a part (only whitespace around it).
// The text reader refuses a key given twice and names the line and column of
// an error; the value reader takes a parsed value, where a repeated key has
// already been reduced to its last occurrence.
expected<Part, base::Error> deserialize_part_from_json_text(std::string_view text);
expected<Part, base::Error> deserialize_part_from_value(const nlohmann::json& value);

// The indented text (two spaces a level, ending with one LF). A part nested
// in a larger document is written through the declaration above.
std::string serialize_part_pretty(const Part& part);

}  // namespace torvane::geometry
