// torvane-dev setup-form: the setup-file form texts of the built-in generic
// machines of every process (with and without a bevel head, the post's own
// z_zero and s_max both ways), of the example and template presets of every
// process and of the example files, so that an external check can judge
// their key order and layout.
// Output: {"texts": [{"name", "kind" ("machine", "preset", "file"), "text"}]}.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/machine/machine_library.hpp"
#include "setup/example_presets.hpp"
#include "setup/setup_form.hpp"
#include "setup/setup_templates.hpp"
#include "tools/torvane-dev/command.hpp"

namespace {

namespace core = torvane::core;
namespace setup = torvane::setup;
using nlohmann::json;

// The array's order is the order of the output: each process adds nine texts in the loop below, so
// the four give 36.
constexpr core::Process setup_form_processes[] = {core::Process::Plasma, core::Process::Laser, core::Process::Mill,
                                                  core::Process::Waterjet};

// Looks for the profile whose id is the process's generic id and returns a copy the caller may
// change. With no match it returns a default-built profile with just the process set, so the
// command still has a machine to write.
core::MachineProfile setup_form_generic(core::Process process) {
  for (auto& m : core::builtin_profiles_for_process(process))
    if (m.id == core::generic_profile_id(process)) return m;
  core::MachineProfile m;
  m.process = process;
  return m;
}

// Starts from the process's example preset and overwrites fields with fixed values, so the
// optional parts appear in the text too.
core::ProcessPreset setup_form_full_preset(core::Process process) {
  core::ProcessPreset p = setup::example_presets_for_prompt(process);
  // The quote, backslash, line break and non-ASCII letter, like the tab in the note below, make
  // the writer show how it escapes strings.
  p.name = "Full \"preset\" \\ with\nescapes, ü";
  // The lengths are whole inch fractions in mm: 6.35 is 0.25 in, 1.524 is 0.06 in, and the feed of
  // 2540 is 100 in/min.
  p.thickness_mm = 6.35;
  p.amps = 65;
  p.kerf_mm = 1.524;
  p.feed_mm_min = 2540.0;
  p.pierce_delay_s = 0.5;
  p.cut_height_mm = 1.5;
  p.lead_out = core::Lead{core::LeadKind::Arc, 2.0, 1.0};
  p.small_holes = core::SmallHoles{25.4, 60.0, p.lead_in, std::nullopt};
  p.note = "tab\there";
  // Tabs live inside the mill settings, so a preset without those gets none.
  if (p.mill) p.mill->tabs = core::Tabs{6.0, 2.0, 150.0, true};
  return p;
}

int setup_form_command(torvane::dev::Args args) {
  if (!args.empty()) {
    std::fprintf(stderr, "usage: torvane-dev setup-form\n");
    return 2;
  }
  json texts = json::array();
  const auto add = [&](std::string name, const char* kind, std::string text) {
    texts.push_back({{"name", std::move(name)}, {"kind", kind}, {"text", std::move(text)}});
  };
  for (const core::Process process : setup_form_processes) {
    // The enumerator's number indexes the name table, so the table must keep the enumerators'
    // order.
    const std::string word(core::enum_names(process)[static_cast<std::size_t>(process)]);
    core::MachineProfile m = setup_form_generic(process);
    // 4 by 8 feet at 304.8 mm each: 1219.2 by 2438.4.
    m.stock_sizes = {{"4x8", 1219.2, 2438.4}};
    // One layer has a value and one has none, to show both forms.
    m.milled_layers = {{"POCKET", torvane::geometry::FeatureKind::Pocket, 3.0},
                       {"DRILL", torvane::geometry::FeatureKind::Drill, std::nullopt}};
    // Must come before the head is set: m is changed in place, and every later text made from it
    // carries the head.
    add(word + " machine", "machine", setup::write_setup_machine_text(setup::to_setup_machine(m)));
    core::BevelHead head = setup::example_bevel_head();
    head.positive_tilt = core::TiltSide::Right;
    head.start = {"M101"};
    m.post.bevel = head;
    m.post.z_zero = core::ZZero::Table;
    m.post.s_max = 255;
    m.corner_slowdown = core::CornerSlowdown{60.0, 0.4, 3.0};
    add(word + " machine with a head, z_zero Table, s_max 255", "machine",
        setup::write_setup_machine_text(setup::to_setup_machine(m)));
    add(word + " machine template", "machine", setup::write_setup_machine_text(setup::machine_template_form(m)));

    add(word + " example preset", "preset",
        setup::write_setup_preset_text(setup::to_setup_preset(setup::example_presets_for_prompt(process))));
    add(word + " preset template", "preset", setup::write_setup_preset_text(setup::preset_template_form(process)));
    const setup::SetupPreset full = setup::to_setup_preset(setup_form_full_preset(process));
    add(word + " full preset", "preset", setup::write_setup_preset_text(full));

    std::vector<setup::SetupPreset> two{full, setup::preset_template_form(process)};
    add(word + " example file", "file", setup::write_setup_file_example(setup::to_setup_machine(m), two));
    add(word + " example file without a machine", "file", setup::write_setup_file_example(std::nullopt, two));
    add(word + " file without presets", "file", setup::write_setup_file_example(std::nullopt, {}));
  }
  // dump throws on invalid UTF-8, and it runs before anything is written, so such a failure leaves
  // stdout empty.
  const std::string out = json{{"texts", texts}}.dump() + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace

TORVANE_DEV_COMMAND("setup-form", "setup-form: the setup-file form texts of example machines and presets as JSON",
                    setup_form_command);
