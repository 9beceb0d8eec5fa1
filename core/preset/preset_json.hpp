// The JSON form of process presets: the one declaration of `ProcessPreset`
// and every record inside it that all readers and writers follow, the readers
// from text and from parsed values, the pretty, compact and value writers, and
// the preset file loader.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "base/json/record.hpp"
#include "core/files/data_file.hpp"
#include "core/preset/preset.hpp"

namespace torvane::core {

// Every preset record refuses keys it does not know. Fields without an option
// are required; json::defaulted fields take their member initializer when
// absent (optional ones none), and may be left off the end of the positional
// form, so a preset array must reach `note` (23 elements). Null is accepted
// only by the optional fields. When written, an absent optional is null
// except where json::omit_default leaves the key out: `laser`, `mill`,
// `waterjet`, an empty `bevel`, and `stepover_pct`, `onion_skin`, `dogbones`.
template <class V>
void fields(V& v, Lead& l) {
  v.record("Lead", base::json::refuse_unknown);
  v("kind", l.kind);
  v("length_mm", l.length_mm);
  v("radius_mm", l.radius_mm);
}

template <class V>
void fields(V& v, SmallHoles& s) {
  v.record("SmallHoles", base::json::refuse_unknown);
  v("max_size_mm", s.max_size_mm);
  v("feed_percent", s.feed_percent);
  v("lead_in", s.lead_in);
  v("lead_out", s.lead_out, base::json::defaulted);
}

template <class V>
void fields(V& v, Tabs& t) {
  v.record("Tabs", base::json::refuse_unknown);
  v("width_mm", t.width_mm);
  v("height_mm", t.height_mm);
  v("spacing_mm", t.spacing_mm);
  v("on_holes", t.on_holes, base::json::defaulted);
}

template <class V>
void fields(V& v, OnionSkin& o) {
  v.record("OnionSkin", base::json::refuse_unknown);
  v("thickness_mm", o.thickness_mm);
  v("final_pass", o.final_pass, base::json::defaulted);
}

template <class V>
void fields(V& v, MillSettings& m) {
  namespace json = base::json;
  v.record("MillSettings", json::refuse_unknown);
  v("tool_diameter_mm", m.tool_diameter_mm);
  v("spindle_rpm", m.spindle_rpm);
  v("plunge_mm_min", m.plunge_mm_min);
  v("step_down_mm", m.step_down_mm);
  v("breakthrough_mm", m.breakthrough_mm, json::defaulted);
  v("ramp_angle_deg", m.ramp_angle_deg, json::defaulted);
  v("tabs", m.tabs, json::defaulted);
  v("engrave_depth_mm", m.engrave_depth_mm, json::defaulted);
  v("stepover_pct", m.stepover_pct, json::defaulted, json::omit_default);
  v("onion_skin", m.onion_skin, json::defaulted, json::omit_default);
  v("dogbones", m.dogbones, json::defaulted, json::omit_default);
}

template <class V>
void fields(V& v, LaserSettings& l) {
  v.record("LaserSettings", base::json::refuse_unknown);
  v("power_percent", l.power_percent);
  v("passes", l.passes, base::json::defaulted);
}

template <class V>
void fields(V& v, WaterjetSettings& w) {
  v.record("WaterjetSettings", base::json::refuse_unknown);
  v("quality", w.quality);
}

template <class V>
void fields(V& v, BevelRow& b) {
  v.record("BevelRow", base::json::refuse_unknown);
  v("angle_deg", b.angle_deg);
  v("tilt_deg", b.tilt_deg);
  v("kerf_mm", b.kerf_mm);
  v("feed_mm_min", b.feed_mm_min);
  v("offset_mm", b.offset_mm);
}

// "vmd_note" is a second spelling of `note`; both in one object is a
// duplicate `note`. It is never written.
template <class V>
void fields(V& v, ProcessPreset& p) {
  namespace json = base::json;
  v.record("ProcessPreset", json::refuse_unknown);
  v("schema", p.schema);
  v("id", p.id);
  v("machine_id", p.machine_id, json::defaulted);
  v("name", p.name);
  v("process", p.process);
  v("material", p.material);
  v("thickness_mm", p.thickness_mm);
  v("amps", p.amps, json::defaulted);
  v("kerf_mm", p.kerf_mm, json::defaulted);
  v("feed_mm_min", p.feed_mm_min);
  v("pierce_delay_s", p.pierce_delay_s);
  v("pierce_height_mm", p.pierce_height_mm, json::defaulted);
  v("cut_height_mm", p.cut_height_mm, json::defaulted);
  v("plunge_mm_min", p.plunge_mm_min, json::defaulted);
  v("thc_volts", p.thc_volts, json::defaulted);
  v("lead_in", p.lead_in);
  v("lead_out", p.lead_out, json::defaulted);
  v("small_holes", p.small_holes, json::defaulted);
  v("overcut_mm", p.overcut_mm, json::defaulted);
  v("chain_blocks", p.chain_blocks, json::defaulted);
  v("part_spacing_mm", p.part_spacing_mm);
  v("edge_margin_mm", p.edge_margin_mm);
  v("note", p.note, json::alias("vmd_note"));
  v("laser", p.laser, json::defaulted, json::omit_default);
  v("mill", p.mill, json::defaulted, json::omit_default);
  v("waterjet", p.waterjet, json::defaulted, json::omit_default);
  v("bevel", p.bevel, json::defaulted, json::omit_default);
}

// Readers. A text reader takes one whole document (only space, tab, LF and CR
// may follow the value), refuses a key given twice and names line and column
// in its error; a value reader takes a parsed value, where a repeated key was
// already reduced to its last occurrence, keys are visited in byte order and
// errors carry no position. `options.allow_empty_object_enum` also accepts
// {"Mill": {}} for an enumeration; only the preset of a send or mark request
// may be read that way.
#define TORVANE_PRESET_READERS(Type, name)                                            \
  expected<Type, base::Error> deserialize_##name##_from_json_text(                    \
      std::string_view text, const base::json::ReadOptions& options = {});            \
  expected<Type, base::Error> deserialize_##name##_from_json_value(                   \
      const nlohmann::json& value, const base::json::ReadOptions& options = {});
TORVANE_PRESET_READERS(ProcessPreset, process_preset)
TORVANE_PRESET_READERS(Lead, lead)
TORVANE_PRESET_READERS(SmallHoles, small_holes)
TORVANE_PRESET_READERS(MillSettings, mill_settings)
TORVANE_PRESET_READERS(Tabs, tabs)
TORVANE_PRESET_READERS(OnionSkin, onion_skin)
TORVANE_PRESET_READERS(LaserSettings, laser_settings)
TORVANE_PRESET_READERS(WaterjetSettings, waterjet_settings)
TORVANE_PRESET_READERS(BevelRow, bevel_row)
TORVANE_PRESET_READERS(Process, process)
TORVANE_PRESET_READERS(LeadKind, lead_kind)
TORVANE_PRESET_READERS(DogboneStyle, dogbone_style)
#undef TORVANE_PRESET_READERS

// Writers, one per record and form; none can fail and none judges values (a
// preset that fails validation is written just the same). The text writers
// append to `out`: the pretty form indents two spaces per level starting at
// `depth` (an enclosing writer passes its own nesting depth; 0 for a file)
// and writes nothing after the closing brace; the compact form has no
// whitespace, so equal records give byte-identical texts. A value writer
// returns a parsed object, whose keys come out in byte order when written.
#define TORVANE_PRESET_WRITERS(Type, name)                                                   \
  void serialize_##name##_pretty(std::string& out, const Type& record, std::size_t depth = 0); \
  void serialize_##name##_compact(std::string& out, const Type& record);                     \
  nlohmann::json serialize_##name##_to_value(const Type& record);
TORVANE_PRESET_WRITERS(ProcessPreset, preset)
TORVANE_PRESET_WRITERS(MillSettings, mill_settings)
TORVANE_PRESET_WRITERS(LaserSettings, laser_settings)
TORVANE_PRESET_WRITERS(WaterjetSettings, waterjet_settings)
TORVANE_PRESET_WRITERS(Tabs, tabs)
TORVANE_PRESET_WRITERS(OnionSkin, onion_skin)
TORVANE_PRESET_WRITERS(Lead, lead)
TORVANE_PRESET_WRITERS(SmallHoles, small_holes)
TORVANE_PRESET_WRITERS(BevelRow, bevel_row)
#undef TORVANE_PRESET_WRITERS

// The whole texts of a preset at depth 0, for callers that keep them.
std::string preset_pretty_text(const ProcessPreset& preset);
std::string preset_compact_text(const ProcessPreset& preset);

// A preset file's text: the schema probe (so a preset stored in the array
// form fails there), schema 3 read directly, schema 1 and 2 through a parsed
// value with schema 1's "verified" key dropped, then validate_process_preset.
expected<ProcessPreset, SettingsLoadError> load_preset_text(std::string_view text);

}  // namespace torvane::core
