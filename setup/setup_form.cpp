/*
 * Turns stored machines and presets into the setup-file form, then writes that form as indented
 * text or as a parsed JSON value. Data goes from a core record through a to_setup_ function into a
 * setup record, and from there through that record's one fields declaration into either sink.
 * Inputs are left unchanged and no state is kept between calls. The preset id spelling of numbers
 * also lives here.
 */
#include "setup/setup_form.hpp"

#include "base/json/sink.hpp"
#include "base/numbers.hpp"

namespace torvane::setup {

namespace {

// The indented text of one record; the text sink leaves the final line
// feed to the caller, and this form has none.
template <class T>
std::string setup_form_text(const T& record) {
  std::string out;
  auto sink = base::json::text_sink(out, base::json::Style::indented);
  base::json::Codec<T>::write(*sink, record);
  return out;
}

// Uses the same Codec as the text form and differs only in the sink, which is what keeps keys and
// values alike in both.
template <class T>
nlohmann::json setup_form_value(const T& record) {
  nlohmann::json out;
  auto sink = base::json::value_sink(out);
  base::json::Codec<T>::write(*sink, record);
  return out;
}

// The example file; written only.
struct SetupFileExample {
  // A second copy of the format number: it has to change together with setup_format_version in
  // setup_file.hpp.
  std::uint32_t torvane_setup = 1;
  std::optional<SetupMachine> machine;
  std::vector<SetupPreset> presets;
  std::vector<std::string> check;
  std::vector<std::string> sources;
};

template <class V>
void fields(V& v, SetupFileExample& f) {
  namespace json = base::json;
  v.record("SetupFileExample", json::refuse_unknown);
  v("torvane_setup", f.torvane_setup);
  // With no machine the key is left out altogether, not written as null.
  v("machine", f.machine, json::omit_default);
  v("presets", f.presets);
  v("check", f.check);
  v("sources", f.sources);
}

}  // namespace

// Fills at most one of the three extra entries, by process, to show a key the post's own form
// would hide at its default.
SetupPost to_setup_post(const core::MachineProfile& machine) {
  SetupPost out;
  out.post = machine.post;
  // The head is written by the extra entry below; left here as well, the bevel key would come out
  // twice.
  out.post.bevel.reset();
  switch (machine.process) {
    case core::Process::Mill:
      // Another Z zero differs from the default, so the post's own form already writes it and a
      // second entry would repeat the key.
      if (machine.post.z_zero == core::ZZero::StockTop) out.z_zero = core::ZZero::StockTop;
      break;
    case core::Process::Laser:
      // Compared with a fresh PostConfig, so this follows the default if it changes. At 1000 the
      // extra entry writes the key; at 500 the post itself does.
      if (machine.post.s_max == core::PostConfig{}.s_max) out.s_max = machine.post.s_max;
      break;
    case core::Process::Plasma:
    case core::Process::Waterjet: {
      std::optional<core::BevelHead> head = machine.post.bevel;
      if (head) head->positive_tilt.reset();
      // The outer optional is set even when there is no head. That gives "bevel": null, whereas an
      // unset outer one drops the key, as for Mill and Laser.
      out.bevel = std::move(head);
      break;
    }
  }
  return out;
}

SetupMachine to_setup_machine(const core::MachineProfile& machine) {
  SetupMachine out;
  out.name = machine.name;
  out.controller = machine.controller;
  out.process = machine.process;
  out.bed_mm = machine.bed_mm;
  out.display_units = machine.display_units;
  out.cut_direction = machine.cut_direction;
  out.rapid_mm_min = machine.rapid_mm_min;
  out.ihs_overhead_s = machine.ihs_overhead_s;
  out.stock_sizes = machine.stock_sizes;
  out.corner_slowdown = machine.corner_slowdown;
  out.mark_layers = machine.mark_layers;
  out.ignore_layers = machine.ignore_layers;
  // Left unset for other processes so that the key disappears. For a Mill, a list with no layers
  // still counts as set.
  if (machine.process == core::Process::Mill) out.milled_layers = machine.milled_layers;
  out.post = to_setup_post(machine);
  return out;
}

// Copied field by field: a new preset setting needs a line here, a member in SetupPreset and an
// entry in its fields, or the file will lack it without any error.
SetupPreset to_setup_preset(const core::ProcessPreset& p) {
  SetupPreset out;
  out.name = p.name;
  out.process = p.process;
  out.material = p.material;
  out.thickness_mm = p.thickness_mm;
  out.amps = p.amps;
  out.kerf_mm = p.kerf_mm;
  out.feed_mm_min = p.feed_mm_min;
  out.pierce_delay_s = p.pierce_delay_s;
  out.pierce_height_mm = p.pierce_height_mm;
  out.cut_height_mm = p.cut_height_mm;
  out.plunge_mm_min = p.plunge_mm_min;
  out.thc_volts = p.thc_volts;
  out.lead_in = p.lead_in;
  out.lead_out = p.lead_out;
  out.small_holes = p.small_holes;
  out.overcut_mm = p.overcut_mm;
  out.chain_blocks = p.chain_blocks;
  out.part_spacing_mm = p.part_spacing_mm;
  out.edge_margin_mm = p.edge_margin_mm;
  out.note = p.note;
  out.laser = p.laser;
  out.mill = p.mill;
  out.waterjet = p.waterjet;
  return out;
}

std::vector<SetupPreset> setup_presets_of_machine(std::span<const core::ProcessPreset> presets,
                                                  std::string_view machine_id) {
  std::vector<SetupPreset> out;
  for (const auto& p : presets)
    if (p.machine_id == machine_id) out.push_back(to_setup_preset(p));
  return out;
}

std::string write_setup_machine_text(const SetupMachine& machine) { return setup_form_text(machine); }
std::string write_setup_post_text(const SetupPost& post) { return setup_form_text(post); }
std::string write_setup_preset_text(const SetupPreset& preset) { return setup_form_text(preset); }

std::string write_setup_preset_list_text(std::span<const SetupPreset> presets) {
  // The span is copied into a vector to give the codec an owning list type to write.
  return setup_form_text(std::vector<SetupPreset>(presets.begin(), presets.end()));
}

nlohmann::json setup_machine_to_value(const SetupMachine& machine) { return setup_form_value(machine); }
// Writes the whole SetupPost, the post's own keys as well as the extra entries.
nlohmann::json write_setup_post_optional_fields_to_value(const SetupPost& post) { return setup_form_value(post); }
nlohmann::json setup_preset_to_value(const SetupPreset& preset) { return setup_form_value(preset); }

std::string write_setup_file_example(const std::optional<SetupMachine>& machine,
                                     std::span<const SetupPreset> presets) {
  SetupFileExample file;
  file.machine = machine;
  file.presets.assign(presets.begin(), presets.end());
  file.check = one_text_list(setup_example_check_text);
  file.sources = one_text_list(setup_example_sources_text);
  return setup_form_text(file);
}

std::string number_word(double value) {
  std::string text = base::fixed_text(value, 3);
  // Without this test a text with no point, such as "100", would lose its own zeros and become
  // "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    // 12 goes "12.000", "12.", "12", and 0 ends as "0" because the loop stops at the point. 6.35
    // goes "6.350", "6.35" and then "6p35" below.
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  for (char& c : text)
    if (c == '.') c = 'p';
  return text;
}

std::vector<std::string> one_text_list(std::string text) { return {std::move(text)}; }

}  // namespace torvane::setup
