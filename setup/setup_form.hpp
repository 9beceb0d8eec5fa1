// The setup-file form of a machine, its post settings and its presets: what
// the setup prompt shows the assistant and what the answer reader's templates
// are written from. One declaration per record drives both the indented text
// and the parsed-value form, so the two always hold the same keys and values.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/record.hpp"
#include "core/machine/machine.hpp"
#include "core/machine/machine_json.hpp"
#include "core/post/post_config_json.hpp"
#include "core/preset/preset.hpp"
#include "core/preset/preset_json.hpp"

namespace torvane::setup {

// A machine's post settings as the setup file has them: the post without its
// bevel head in the post's own form, then the entries that make a process's
// own keys always visible.
struct SetupPost {
  core::PostConfig post;                              // its `bevel` always empty
  std::optional<core::ZZero> z_zero;                  // a Mill post at its StockTop default
  std::optional<std::uint32_t> s_max;                 // a Laser post at its default of 1000
  std::optional<std::optional<core::BevelHead>> bevel;  // Plasma and Waterjet: the head (no tilt side) or null

  friend bool operator==(const SetupPost&, const SetupPost&) = default;
};

// Written after the post's own keys; the post's own `z_zero`, `s_max` and
// `bevel` only appear when they differ from their defaults, which the extra
// entries then never do.
template <class V>
void fields(V& v, SetupPost& s) {
  namespace json = base::json;
  fields(v, s.post);
  v.record("SetupPost", json::refuse_unknown);
  v("z_zero", s.z_zero, json::defaulted, json::omit_default);
  v("s_max", s.s_max, json::defaulted, json::omit_default);
  v("bevel", s.bevel, json::defaulted, json::omit_default);
}

// A machine as the setup file has it; what the file may not change (id,
// table folder, notes, clearance, offcut settings) is not part of it.
struct SetupMachine {
  std::string name;
  std::string controller;
  core::Process process = core::Process::Plasma;
  core::Bed bed_mm;
  core::WorkUnits display_units = core::WorkUnits::in;
  core::CutDirection cut_direction = core::CutDirection::Climb;
  double rapid_mm_min = 0.0;
  double ihs_overhead_s = 0.0;
  std::vector<core::StockSize> stock_sizes;
  std::optional<core::CornerSlowdown> corner_slowdown;
  std::vector<std::string> mark_layers;
  std::vector<std::string> ignore_layers;
  std::optional<std::vector<core::MilledLayer>> milled_layers;  // Mill machines only
  SetupPost post;

  friend bool operator==(const SetupMachine&, const SetupMachine&) = default;
};

template <class V>
void fields(V& v, SetupMachine& m) {
  namespace json = base::json;
  v.record("SetupMachine", json::refuse_unknown);
  v("name", m.name);
  v("controller", m.controller);
  v("process", m.process);
  v("bed_mm", m.bed_mm);
  v("display_units", m.display_units);
  v("cut_direction", m.cut_direction);
  v("rapid_mm_min", m.rapid_mm_min);
  v("ihs_overhead_s", m.ihs_overhead_s);
  v("stock_sizes", m.stock_sizes);
  v("corner_slowdown", m.corner_slowdown);
  v("mark_layers", m.mark_layers);
  v("ignore_layers", m.ignore_layers);
  v("milled_layers", m.milled_layers, json::defaulted, json::omit_default);
  v("post", m.post);
}

// A preset as the setup file has it: no id, machine id or bevel rows.
struct SetupPreset {
  std::string name;
  core::Process process = core::Process::Plasma;
  std::string material;
  double thickness_mm = 0.0;
  std::uint16_t amps = 0;
  double kerf_mm = 0.0;
  double feed_mm_min = 0.0;
  double pierce_delay_s = 0.0;
  std::optional<double> pierce_height_mm;
  std::optional<double> cut_height_mm;
  std::optional<double> plunge_mm_min;
  std::optional<double> thc_volts;
  core::Lead lead_in;
  std::optional<core::Lead> lead_out;
  std::optional<core::SmallHoles> small_holes;
  double overcut_mm = 0.0;
  bool chain_blocks = true;
  double part_spacing_mm = 0.0;
  double edge_margin_mm = 0.0;
  std::string note;
  std::optional<core::LaserSettings> laser;
  std::optional<core::MillSettings> mill;
  std::optional<core::WaterjetSettings> waterjet;

  friend bool operator==(const SetupPreset&, const SetupPreset&) = default;
};

template <class V>
void fields(V& v, SetupPreset& p) {
  namespace json = base::json;
  v.record("SetupPreset", json::refuse_unknown);
  v("name", p.name);
  v("process", p.process);
  v("material", p.material);
  v("thickness_mm", p.thickness_mm);
  v("amps", p.amps);
  v("kerf_mm", p.kerf_mm);
  v("feed_mm_min", p.feed_mm_min);
  v("pierce_delay_s", p.pierce_delay_s);
  v("pierce_height_mm", p.pierce_height_mm);
  v("cut_height_mm", p.cut_height_mm);
  v("plunge_mm_min", p.plunge_mm_min);
  v("thc_volts", p.thc_volts);
  v("lead_in", p.lead_in);
  v("lead_out", p.lead_out);
  v("small_holes", p.small_holes);
  v("overcut_mm", p.overcut_mm);
  v("chain_blocks", p.chain_blocks);
  v("part_spacing_mm", p.part_spacing_mm);
  v("edge_margin_mm", p.edge_margin_mm);
  v("note", p.note);
  v("laser", p.laser, json::defaulted, json::omit_default);
  v("mill", p.mill, json::defaulted, json::omit_default);
  v("waterjet", p.waterjet, json::defaulted, json::omit_default);
}

SetupPost to_setup_post(const core::MachineProfile& machine);
SetupMachine to_setup_machine(const core::MachineProfile& machine);
SetupPreset to_setup_preset(const core::ProcessPreset& preset);
// The presets whose machine_id equals `machine_id` byte for byte, in order.
std::vector<SetupPreset> setup_presets_of_machine(std::span<const core::ProcessPreset> presets,
                                                  std::string_view machine_id);

// Indented text (two spaces per level from the left margin), ending with the
// closing bracket and no line feed.
std::string write_setup_machine_text(const SetupMachine& machine);
std::string write_setup_post_text(const SetupPost& post);
std::string write_setup_preset_text(const SetupPreset& preset);
std::string write_setup_preset_list_text(std::span<const SetupPreset> presets);

// The same keys and values as parsed values.
nlohmann::json setup_machine_to_value(const SetupMachine& machine);
nlohmann::json write_setup_post_optional_fields_to_value(const SetupPost& post);
nlohmann::json setup_preset_to_value(const SetupPreset& preset);

inline constexpr const char* setup_example_check_text = "What to confirm on the machine, and how";
inline constexpr const char* setup_example_sources_text = "Document title, and the page or web address";

// The whole example file: torvane_setup 1, the machine when given, the
// presets, and one example text each for check and sources.
std::string write_setup_file_example(const std::optional<SetupMachine>& machine,
                                     std::span<const SetupPreset> presets);

// A number as preset ids spell it: three decimals, trailing zeros and point
// removed, "." written "p" (6.35 gives "6p35", 12 gives "12").
std::string number_word(double value);

std::vector<std::string> one_text_list(std::string text);

}  // namespace torvane::setup
