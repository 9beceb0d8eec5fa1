// The JSON form of the post settings: the one declaration of `PostConfig`,
// `Probe` and `BevelHead` that every reader and writer follows, the readers
// from text and from parsed values, the key matchers and the writers,
// including the inline rendering into an object the caller has opened.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/post/post_config.hpp"

namespace torvane::core {

namespace json = base::json;

// All three records refuse keys they do not have. Required fields carry no
// option; json::defaulted fields read as their initializer when absent; only
// `bevel` and `positive_tilt` accept null. Left out when written: `z_zero`
// while StockTop, `s_max` while 1000, an absent `bevel` and an unset
// `positive_tilt`.
template <class V>
void fields(V& v, Probe& p) {
  v.record("Probe", json::refuse_unknown);
  v("feed_mm_min", p.feed_mm_min);
  v("depth_mm", p.depth_mm);
  v("switch_offset_mm", p.switch_offset_mm);
}

template <class V>
void fields(V& v, BevelHead& b) {
  v.record("BevelHead", json::refuse_unknown);
  v("max_tilt_deg", b.max_tilt_deg);
  v("positive_tilt", b.positive_tilt, json::defaulted, json::omit_default);
  v("pivot_height_mm", b.pivot_height_mm, json::defaulted);
  v("tilt_speed_deg_s", b.tilt_speed_deg_s);
  v("corner_loop", b.corner_loop, json::defaulted);
  v("loop_extra_mm", b.loop_extra_mm, json::defaulted);
  v("start", b.start, json::defaulted);
  v("before_cut", b.before_cut, json::defaulted);
  v("end", b.end, json::defaulted);
}

template <class V>
void fields(V& v, PostConfig& p) {
  v.record("PostConfig", json::refuse_unknown);
  v("units", p.units);
  v("decimals", p.decimals);
  v("arc_center", p.arc_center);
  v("torch_on", p.torch_on);
  v("torch_off", p.torch_off);
  v("header", p.header);
  v("footer", p.footer);
  v("before_pierce", p.before_pierce, json::defaulted);
  v("after_pierce", p.after_pierce, json::defaulted);
  v("before_torch_off", p.before_torch_off, json::defaulted);
  v("after_cut", p.after_cut, json::defaulted);
  v("heights", p.heights, json::defaulted);
  v("safe_height_mm", p.safe_height_mm, json::defaulted);
  v("probe", p.probe, json::defaulted);
  v("comment_style", p.comment_style);
  v("line_numbers", p.line_numbers, json::defaulted);
  v("line_ending", p.line_ending, json::defaulted);
  v("file_extension", p.file_extension);
  v("feed_on_every_cut_line", p.feed_on_every_cut_line);
  v("marker_on", p.marker_on, json::defaulted);
  v("marker_off", p.marker_off, json::defaulted);
  v("before_mark", p.before_mark, json::defaulted);
  v("after_mark", p.after_mark, json::defaulted);
  v("mark_feed_mm_min", p.mark_feed_mm_min, json::defaulted);
  v("z_zero", p.z_zero, json::defaulted, json::omit_default);
  v("s_max", p.s_max, json::defaulted, json::omit_default);
  v("bevel", p.bevel, json::defaulted, json::omit_default);
}

// Readers. The text readers take one whole document (only whitespace around
// the value) and report errors with " at line L column C"; the value twins
// read a parsed value, where a repeated key was already reduced to its last
// occurrence, keys are visited in byte order and errors carry no position.
// A record nested in another is read through the declaration above.
expected<PostConfig, base::Error> deserialize_post_config_from_json_text(std::string_view text);
expected<PostConfig, base::Error> deserialize_post_config_from_value(const nlohmann::json& value);
expected<Probe, base::Error> deserialize_probe_from_json_text(std::string_view text);
expected<Probe, base::Error> deserialize_probe_from_value(const nlohmann::json& value);
expected<BevelHead, base::Error> deserialize_bevel_head_from_json_text(std::string_view text);
expected<BevelHead, base::Error> deserialize_bevel_head_from_value(const nlohmann::json& value);
// null gives no bevel head (no tilt side); anything else is read as one.
expected<std::optional<BevelHead>, base::Error> deserialize_optional_bevel_head_from_json_text(std::string_view text);
expected<std::optional<BevelHead>, base::Error> deserialize_optional_bevel_head_from_value(const nlohmann::json& value);
expected<std::optional<TiltSide>, base::Error> deserialize_optional_tilt_side_from_json_text(std::string_view text);
expected<std::optional<TiltSide>, base::Error> deserialize_optional_tilt_side_from_value(const nlohmann::json& value);

// Enumerations: the name as a string, or an object whose one key is the name
// holding null.
expected<WorkUnits, base::Error> deserialize_work_units_from_json_text(std::string_view text);
expected<WorkUnits, base::Error> deserialize_work_units_from_value(const nlohmann::json& value);
expected<ArcCenter, base::Error> deserialize_arc_center_from_json_text(std::string_view text);
expected<ArcCenter, base::Error> deserialize_arc_center_from_value(const nlohmann::json& value);
expected<CommentStyle, base::Error> deserialize_comment_style_from_json_text(std::string_view text);
expected<CommentStyle, base::Error> deserialize_comment_style_from_value(const nlohmann::json& value);
expected<Heights, base::Error> deserialize_heights_from_json_text(std::string_view text);
expected<Heights, base::Error> deserialize_heights_from_value(const nlohmann::json& value);
expected<LineEnding, base::Error> deserialize_line_ending_from_json_text(std::string_view text);
expected<LineEnding, base::Error> deserialize_line_ending_from_value(const nlohmann::json& value);
expected<ZZero, base::Error> deserialize_z_zero_from_json_text(std::string_view text);
expected<ZZero, base::Error> deserialize_z_zero_from_value(const nlohmann::json& value);
expected<TiltSide, base::Error> deserialize_tilt_side_from_json_text(std::string_view text);
expected<TiltSide, base::Error> deserialize_tilt_side_from_value(const nlohmann::json& value);
expected<CornerLoop, base::Error> deserialize_corner_loop_from_json_text(std::string_view text);
expected<CornerLoop, base::Error> deserialize_corner_loop_from_value(const nlohmann::json& value);

// A member name's position in declaration order (0 for `units`), matched
// byte for byte and case-sensitive; nullopt for a name the record lacks.
std::optional<std::size_t> match_post_config_key(std::string_view key);
std::optional<std::size_t> match_bevel_head_key(std::string_view key);

// Writers: the keys in declaration order under the omission rules above.
// The indented text ends with one LF; the parsed value keeps its keys in
// byte order. An error is the JSON writer's (a text it cannot write).
expected<std::string, base::Error> serialize_post_config_pretty(const PostConfig& post);
expected<std::string, base::Error> serialize_post_config_compact(const PostConfig& post);
expected<nlohmann::json, base::Error> serialize_post_config_value(const PostConfig& post);

// The inline rendering: the post's keys as the first members of an object
// that the caller has opened on `sink` (and closes after its own keys).
void serialize_post_config_inline(json::Sink& sink, const PostConfig& post);
// The same into a parsed object (made an object when null); a key the object
// already holds is replaced by the post's. False, with nothing changed, when
// `object` is some other kind of value or the post cannot be written.
bool serialize_post_config_inline(nlohmann::json& object, const PostConfig& post);

}  // namespace torvane::core
