// The JSON form of machine profiles: the one declaration of `MachineProfile`
// and its sub-records that both read roads (text and parsed value) and every
// writer follow, the machine file's loader and its indented writer.
#pragma once

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/machine/machine.hpp"
#include "core/post/post_config_json.hpp"
#include "geometry/json_feature.hpp"

namespace torvane::core {

// Every machine record refuses keys it does not know. Fields without an
// option are required; json::defaulted ones take their member initializer
// when absent and may be left off the end of the positional form, so a
// profile array runs to `post` at least (16 elements) and must hold
// `hot_folder`, as null for none. Written always except: `process` while
// Plasma, empty `offcut_sizes` and `milled_layers`, `offcut_smallest` within
// 1e-9 of 0.9, an absent `corner_slowdown` and an absent `depth_mm`.
template <class V>
void fields(V& v, Bed& b) {
  v.record("Bed", base::json::refuse_unknown);
  v("x", b.x);
  v("y", b.y);
}

template <class V>
void fields(V& v, StockSize& s) {
  v.record("StockSize", base::json::refuse_unknown);
  v("name", s.name);
  v("w_mm", s.w_mm);
  v("l_mm", s.l_mm);
}

template <class V>
void fields(V& v, MilledLayer& m) {
  namespace json = base::json;
  v.record("MilledLayer", json::refuse_unknown);
  v("layer", m.layer);
  v("kind", m.kind);
  v("depth_mm", m.depth_mm, json::defaulted, json::omit_default);
}

template <class V>
void fields(V& v, CornerSlowdown& c) {
  v.record("CornerSlowdown", base::json::refuse_unknown);
  v("angle_deg", c.angle_deg);
  v("feed_share", c.feed_share);
  v("distance_mm", c.distance_mm);
}

template <class V>
void fields(V& v, MachineProfile& m) {
  namespace json = base::json;
  v.record("MachineProfile", json::refuse_unknown);
  v("schema", m.schema);
  v("id", m.id);
  v("name", m.name);
  v("process", m.process, json::defaulted, json::omit_default);
  v("controller", m.controller, json::defaulted);
  v("about", m.about, json::defaulted);
  v("bed_mm", m.bed_mm);
  v("display_units", m.display_units);
  v("cut_direction", m.cut_direction);
  v("rapid_mm_min", m.rapid_mm_min);
  v("ihs_overhead_s", m.ihs_overhead_s);
  v("hot_folder", m.hot_folder);
  v("stock_sizes", m.stock_sizes);
  v("ignore_layers", m.ignore_layers, json::defaulted);
  v("mark_layers", m.mark_layers, json::defaulted);
  v("post", m.post);
  v("setup_notes", m.setup_notes, json::defaulted);
  v("recut_clearance_mm", m.recut_clearance_mm, json::defaulted);
  v("offcut_sizes", m.offcut_sizes, json::defaulted, json::omit_default);
  v("offcut_smallest", m.offcut_smallest, json::defaulted, json::omit_default);
  v("corner_slowdown", m.corner_slowdown, json::defaulted, json::omit_default);
  v("milled_layers", m.milled_layers, json::defaulted, json::omit_default);
  v("controller_pierce_delay", m.controller_pierce_delay, json::defaulted, json::omit_default);
}

// How far `offcut_smallest` may be from its default and still be left out
// (it then reads back as exactly 0.9).
inline constexpr double OFFCUT_SMALLEST_SLACK = 1e-9;

}  // namespace torvane::core

namespace torvane::base::json {

// The profile's codec is the declaration's, except that a writer treats an
// `offcut_smallest` within the slack of 0.9 as 0.9 itself, so it is left out.
template <>
struct Codec<core::MachineProfile> {
  static bool read(Source& s, core::MachineProfile& out) {
    core::MachineProfile r{};
    detail::FieldList fl;
    fields(fl, r);
    if (!detail::read_fields(s, fl)) return false;
    out = std::move(r);
    return true;
  }
  static void write(Sink& k, const core::MachineProfile& m) {
    constexpr double dflt = core::DEFAULT_OFFCUT_SMALLEST;
    if (m.offcut_smallest != dflt && std::fabs(m.offcut_smallest - dflt) <= core::OFFCUT_SMALLEST_SLACK) {
      core::MachineProfile near = m;
      near.offcut_smallest = dflt;
      write_declared(k, near);
    } else {
      write_declared(k, m);
    }
  }

 private:
  static void write_declared(Sink& k, const core::MachineProfile& m) {
    detail::FieldList fl;
    fields(fl, const_cast<core::MachineProfile&>(m));
    detail::write_fields(k, fl, &detail::default_fields<core::MachineProfile>);
  }
};

}  // namespace torvane::base::json

namespace torvane::core {

// Readers. The text readers take one whole document (only whitespace around
// the value) and give errors with " at line L column C"; the value readers
// take a parsed value, where a key given twice was already reduced to its
// last occurrence, keys are visited in byte order and errors carry no
// position. Both follow the declaration above.
expected<MachineProfile, base::Error> deserialize_machine_profile_from_json_text(std::string_view text);
expected<MachineProfile, base::Error> deserialize_machine_profile_from_value(const nlohmann::json& value);
expected<Bed, base::Error> deserialize_bed_from_json_text(std::string_view text);
expected<Bed, base::Error> deserialize_bed_from_json_value(const nlohmann::json& value);
expected<StockSize, base::Error> deserialize_stock_size_from_json_text(std::string_view text);
expected<StockSize, base::Error> deserialize_stock_size_from_json_value(const nlohmann::json& value);
expected<MilledLayer, base::Error> deserialize_milled_layer_from_json_text(std::string_view text);
expected<MilledLayer, base::Error> deserialize_milled_layer_from_json_value(const nlohmann::json& value);
expected<CornerSlowdown, base::Error> deserialize_corner_slowdown_from_json_text(std::string_view text);
expected<CornerSlowdown, base::Error> deserialize_corner_slowdown_from_json_value(const nlohmann::json& value);
expected<CutDirection, base::Error> deserialize_cut_direction_from_json_text(std::string_view text);
// `null` gives none; anything else is read as a folder path or a corner slowdown.
expected<std::optional<std::filesystem::path>, base::Error> deserialize_optional_folder_path_from_json_text(
    std::string_view text);
expected<std::optional<CornerSlowdown>, base::Error> deserialize_optional_corner_slowdown_from_json_text(
    std::string_view text);

// A key's field number 0 to 21, compared byte for byte; any other key fails
// with the unknown-field error listing the 22 keys in declaration order.
expected<std::size_t, base::Error> identify_machine_profile_field(std::string_view key);

// Writers: keys in declaration order under the omission rules above; the
// indented text ends with one LF, the parsed value keeps its keys in byte
// order. The one failure is a table folder that is not valid UTF-8.
expected<std::string, base::Error> serialize_machine_profile_pretty(const MachineProfile& profile);
expected<std::string, base::Error> serialize_machine_profile_compact(const MachineProfile& profile);
expected<nlohmann::json, base::Error> serialize_machine_profile_to_value(const MachineProfile& profile);

// The sub-records' writers (they cannot fail).
std::string serialize_bed_pretty(const Bed& bed);
std::string serialize_bed_compact(const Bed& bed);
nlohmann::json serialize_bed_to_value(const Bed& bed);
std::string serialize_stock_size_pretty(const StockSize& size);
std::string serialize_stock_size_compact(const StockSize& size);
nlohmann::json serialize_stock_size_to_value(const StockSize& size);
std::string serialize_milled_layer_pretty(const MilledLayer& layer);
std::string serialize_milled_layer_compact(const MilledLayer& layer);
nlohmann::json serialize_milled_layer_to_value(const MilledLayer& layer);
std::string serialize_corner_slowdown_pretty(const CornerSlowdown& slowdown);
std::string serialize_corner_slowdown_compact(const CornerSlowdown& slowdown);
nlohmann::json serialize_corner_slowdown_to_value(const CornerSlowdown& slowdown);

// A machine file's text ("machine.json" or a saved machine): schema probe,
// schema 1 migrated (its "verified" and the post's "kind" dropped), schema 2
// read as it is. Runs no check: callers validate where they need to.
expected<MachineProfile, SettingsLoadError> load_machine_profile_text(std::string_view text);

// The indented text of a machine file with one final LF; a writer's error
// comes back as CoreError::Encode.
expected<std::string, CoreError> write_machine_profile_json(const MachineProfile& profile);

}  // namespace torvane::core
