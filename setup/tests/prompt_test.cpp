/*
 * Checks the setup prompt as plain text: each test builds a machine and presets, calls
 * build_setup_prompt and looks for exact fragments in the result. One test compares a whole prompt
 * with a stored file, so a change of wording shows up there as well as in the fragment checks.
 * Other tests go below the prompt, to the per-process text tables, the materials line and the list
 * of placeholders a post uses. Machines come from generic_machine and are then altered, so a test
 * states just the fields that matter to it.
 */
#include "setup/prompt.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/post/post_template.hpp"
#include "core/post/post_validate.hpp"
#include "setup/prompt_texts.hpp"
#include "setup/tests/setup_fixture.hpp"

namespace torvane::setup {
namespace {

using testing::generic_machine;
using testing::plasma_preset;

// The table test below loops over this list, so a process left out here has its set sizes
// unchecked.
constexpr core::Process all_processes[] = {core::Process::Plasma, core::Process::Laser, core::Process::Mill,
                                           core::Process::Waterjet};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Binary mode keeps line endings as stored, which a byte-for-byte comparison needs. A file that
// can't be opened gives an empty string, so the comparison fails instead of passing unnoticed.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SetupPrompt, WorkedExampleByteForByte) {
  core::MachineProfile machine = generic_machine(core::Process::Plasma);
  // Both texts go into the prompt. Stopping here gives a short message if the generic machine
  // changes, instead of a mismatch of two whole documents.
  ASSERT_EQ(machine.name, "Other Plasma Table");
  ASSERT_EQ(machine.controller, "Other controller (M3 and M5)");
  // The heights setting selects one of the prompt's lines (see HeightsNotes), so it is set here
  // and doesn't depend on what the generic machine starts with.
  machine.post.heights = core::Heights::Controller;
  const std::string prompt = build_setup_prompt(Scope::presets, machine, {});
  EXPECT_EQ(prompt, read_file(TORVANE_TEST_DATA "/prompt_worked_example.md"));
}

TEST(PromptTexts, SetSizesAndSharedItems) {
  for (const auto process : all_processes) {
    SCOPED_TRACE(static_cast<int>(process));
    const auto& t = prompt_texts_for(process);
    const bool mill = process == core::Process::Mill;
    const bool plasma = process == core::Process::Plasma;
    // Plasma and waterjet are the processes with bevel notes, and they have one machine rule more
    // than the other two.
    const bool has_head = plasma || process == core::Process::Waterjet;
    EXPECT_EQ(t.machine_key_notes.size(), mill ? 14u : 13u);
    EXPECT_EQ(t.post_key_notes.size(), 25u);
    // The count of post notes is 25 for each process, but the last one differs: bevel for plasma
    // and waterjet, z_zero for mill and s_max for laser.
    EXPECT_EQ(t.post_key_notes.back().key, has_head ? "bevel" : mill ? "z_zero" : "s_max");
    EXPECT_EQ(t.preset_key_notes.size(), plasma ? 20u : 21u);
    EXPECT_EQ(t.machine_rules.size(), has_head ? 11u : 10u);
    // The || binds tighter than the ?:, so plasma and laser expect 7 rules while mill and waterjet
    // expect 8.
    EXPECT_EQ(t.preset_rules.size(), plasma || process == core::Process::Laser ? 7u : 8u);
  }
  // A shared item is Plasma's own text, not a copy of it.
  const auto& plasma = prompt_texts_for(core::Process::Plasma);
  const auto& laser = prompt_texts_for(core::Process::Laser);
  const auto& mill = prompt_texts_for(core::Process::Mill);
  const auto& waterjet = prompt_texts_for(core::Process::Waterjet);
  // Comparing data() compares addresses, so an equal text stored twice would fail. The positions
  // can differ: index 9 is the last of laser's 10 rules and index 10 the last of plasma's 11.
  EXPECT_EQ(laser.machine_rules[9].data(), plasma.machine_rules[10].data());
  EXPECT_EQ(mill.first_setup_questions[6].data(), plasma.first_setup_questions[6].data());
  EXPECT_EQ(waterjet.research_rules[4].data(), plasma.research_rules[4].data());
  EXPECT_EQ(laser.post_key_notes[0].note.data(), plasma.post_key_notes[0].note.data());
  EXPECT_EQ(waterjet.preset_key_notes[8].note.data(), plasma.preset_key_notes[8].note.data());
  // Plasma words its two phrases differently, "amps" in one and "amperage" in the other, so they
  // can't be merged. Waterjet has the same text for both.
  EXPECT_EQ(plasma.same_preset_phrase, "material, thickness and amps");
  EXPECT_EQ(plasma.per_preset_phrase, "material, thickness and amperage");
  EXPECT_EQ(waterjet.same_preset_phrase, waterjet.per_preset_phrase);
  EXPECT_EQ(bevel_head_key_notes().size(), 8u);
}

// One row of the table below. Each text in present must occur somewhere in the prompt and none in
// absent may; their order isn't checked. Rows are filled by position, so moving a field here means
// changing the rows too.
struct ScopeCase {
  const char* name;
  Scope scope;
  std::optional<core::MachineProfile> machine;
  std::vector<core::ProcessPreset> presets;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// A bed size is enough to turn a generic machine from a "starting point" into "My current Torvane
// setup", as the third row below shows. The profile is taken by value, so the caller's own stays
// as it was.
core::MachineProfile with_bed(core::MachineProfile m) {
  m.bed_mm = {1500.0, 3000.0};
  return m;
}

// Only the id, name and controller differ from the generic plasma machine; the post is still the
// generic one. An empty controller makes the prompt name the machine instead and drop the
// parenthesis after its name.
core::MachineProfile ready_made(std::string controller) {
  core::MachineProfile m = generic_machine(core::Process::Plasma);
  m.id = "hypertable";
  m.name = "Shop Table";
  m.controller = std::move(controller);
  return m;
}

TEST(SetupPrompt, ScopesAndMachines) {
  core::ProcessPreset own = plasma_preset("Mild steel", 6.35, 65);
  // This id equals that of the machine "mine" below, which ties the preset to that machine and
  // brings it into the prompt's list of presets.
  own.machine_id = "my-table";
  core::MachineProfile mine = with_bed(generic_machine(core::Process::Plasma));
  mine.id = "my-table";
  // Expected when everything is asked for without a machine, and forbidden once the generic
  // machine has a bed, so both rows share one copy.
  const std::string generic_sentence =
      "Torvane's starting point for a controller it has no profile for. Write the post from my controller's "
      "documents. Make the presets from the cut charts: the example preset only shows the format.";
  // Without a machine, the presets scope drops the machine sections, while the everything scope
  // falls back to "Other Plasma Table". Saved presets get their own "My presets" section under
  // everything, but under change they are part of "My setup now". The last rows check that bevel
  // notes appear for waterjet and not for mill or laser.
  const ScopeCase cases[] = {
      {"presets without a machine",
       Scope::presets,
       std::nullopt,
       {},
       {"# Presets for my plasma cutter in Torvane\n", "- \"presets\": only the ones I ask for, from the cut charts.\n",
        "\n## 5. Example\nMake the presets from the cut charts: the example preset only shows the format.\n```json\n"},
       {"## My machine", "\"machine\"", "### machine", "For the machine:", "For each preset:", "## My presets"}},
      {"everything without a machine",
       Scope::everything,
       std::nullopt,
       {},
       {"# Set up Torvane for my plasma table\n", generic_sentence, "\"machine\": {\n    \"name\": \"Other Plasma Table\"",
        "- \"machine\": my table and how its G-code is written.\n",
        "- \"presets\": one for each material, thickness and amperage I cut, from the cut charts.\n",
        "\n### machine.post.bevel\n", "For the machine:\n", "For each preset:\n"},
       {"## My presets"}},
      {"a machine with a bed",
       Scope::everything,
       with_bed(generic_machine(core::Process::Plasma)),
       {},
       {"My current Torvane setup. Keep what is right for my machine and change the rest. Make the presets from the "
        "cut charts: the example preset only shows the format."},
       {generic_sentence}},
      {"a ready-made profile names its controller",
       Scope::everything,
       ready_made("Hypertherm EDGE Connect"),
       {},
       {"Torvane's ready-made profile for Hypertherm EDGE Connect. Its post comes from that controller's documents: "
        "keep it unless they or my G-code say otherwise. The bed is mine to fill in. Make the presets from the cut "
        "charts: the example preset only shows the format."},
       {}},
      {"a ready-made profile without a controller names the machine",
       Scope::everything,
       ready_made(""),
       {},
       {"Torvane's ready-made profile for Shop Table. Its post"},
       {}},
      {"an empty controller has no parenthesis",
       Scope::presets,
       ready_made(""),
       {},
       {"\n## My machine\nTorvane is set up for Shop Table. Leave it as it is.\n"},
       {"Shop Table ("}},
      {"everything with presets of the machine",
       Scope::everything,
       mine,
       {own},
       {"\n## My presets\nTorvane has these for my machine now. A preset with the same material, thickness and amps "
        "as one of these changes it, and I pick which of its values Torvane takes.\n```json\n[\n  {\n    \"name\": "
        "\"Mild steel preset\"",
        "copy it from \"My presets\" and change only what I asked.",
        "skip anything I've already told you or that my presets below show, and wait"},
       {}},
      {"change asks about the whole setup",
       Scope::change,
       mine,
       {own},
       {"# Change my Torvane setup\n", "skip anything I've already told you or that my setup shows, and wait",
        "  - My table: make, model and cutting area.", "copy it from \"My setup now\"",
        "\n## 5. My setup now\nTorvane's file for my table and its presets as they are",
        "\"name\": \"Mild steel preset\""},
       {"## My presets", "It has no presets yet"}},
      {"change without presets of the machine",
       Scope::change,
       generic_machine(core::Process::Plasma),
       {},
       {"for the machine I pick which changes Torvane takes too. It has no presets yet: the one here only shows the "
        "format. Make presets from the cut charts.\n```json\n"},
       {"## My presets"}},
      {"a mill machine has no bevel section",
       Scope::everything,
       generic_machine(core::Process::Mill),
       {},
       {"\n### machine.post\n", "- milled_layers: "},
       {"machine.post.bevel"}},
      {"a laser machine has no bevel section",
       Scope::change,
       generic_machine(core::Process::Laser),
       {},
       {"- s_max: "},
       {"machine.post.bevel"}},
      {"a waterjet machine has one",
       Scope::everything,
       generic_machine(core::Process::Waterjet),
       {},
       {"\n### machine.post.bevel\n- max_tilt_deg: "},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prompt = build_setup_prompt(c.scope, c.machine, c.presets);
    // A missing text prints the whole prompt, since the reason is usually a nearby wording change.
    // For a forbidden text, the text itself is enough.
    for (const auto& part : c.present) EXPECT_TRUE(has(prompt, part)) << part << "\n---\n" << prompt;
    for (const auto& part : c.absent) EXPECT_FALSE(has(prompt, part)) << part;
    // Holds for every row: the prompt closes with its JSON example, and nothing may follow the
    // fence.
    EXPECT_TRUE(prompt.ends_with("\n```\n"));
  }
}

TEST(SetupPrompt, PresetsScopeFileHasNoMachine) {
  const std::string prompt = build_setup_prompt(Scope::presets, generic_machine(core::Process::Plasma), {});
  // The last JSON block is the example file. The search starts there because the prose before it
  // may mention a machine for other reasons.
  const auto at = prompt.rfind("```json\n");
  // Has to stop the test, because substr throws when given npos.
  ASSERT_NE(at, std::string::npos);
  EXPECT_FALSE(has(prompt.substr(at), "\"machine\""));
}

TEST(SetupPrompt, HeightsNotes) {
  const std::pair<core::Process, core::Heights> cases[] = {
      {core::Process::Plasma, core::Heights::Controller}, {core::Process::Plasma, core::Heights::Program},
      {core::Process::Laser, core::Heights::Program},     {core::Process::Mill, core::Heights::Controller},
      {core::Process::Waterjet, core::Heights::Controller}, {core::Process::Waterjet, core::Heights::Program}};
  // Paired with cases by index. The loop runs over cases, so a new row there needs its text at the
  // same place here.
  const char* starts[] = {"- The controller sets the torch heights,", "- The G-code moves Z, so every preset",
                          "- It cuts with a laser:",                  "- It cuts with an end mill:",
                          "- It cuts with a waterjet and the controller sets the head height:",
                          "- It cuts with a waterjet and the G-code moves Z:"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    core::MachineProfile m = generic_machine(cases[i].first);
    m.post.heights = cases[i].second;
    const std::string prompt = build_setup_prompt(Scope::presets, m, {});
    // Joining the end of the machine sentence to the start of the note proves that the note is the
    // very next line, not just present somewhere.
    EXPECT_TRUE(has(prompt, std::string(". Leave it as it is.\n") + starts[i])) << i;
  }
}

TEST(SetupPrompt, ArcVoltageLineFollowsThePost) {
  // A laser is used to show that the line depends on the placeholders in the post, not on the
  // process being plasma.
  core::MachineProfile laser = generic_machine(core::Process::Laser);
  const std::string line = "- Its post writes the arc voltage, so every preset needs thc_volts.\n";
  EXPECT_FALSE(has(build_setup_prompt(Scope::presets, laser, {}), line));
  laser.post.before_pierce = {"M67 E0 Q{thc_volts}"};
  EXPECT_TRUE(has(build_setup_prompt(Scope::presets, laser, {}), line));
  // A brace that is never closed isn't a placeholder, so the line goes away again and the prompt
  // is still built.
  laser.post.before_pierce = {"{oops"};
  EXPECT_FALSE(has(build_setup_prompt(Scope::presets, laser, {}), line));
}

TEST(SetupPrompt, MaterialsLine) {
  const std::vector<core::ProcessPreset> presets{plasma_preset("Mild steel", 6, 65), plasma_preset(" mild STEEL", 3, 45),
                                                 plasma_preset("", 3, 45), plasma_preset("Aluminum ", 3, 45)};
  // The first three presets give one name: " mild STEEL" matches "Mild steel" once trimmed and
  // compared without case, the first spelling wins, and the empty material is skipped.
  EXPECT_EQ(materials_line(std::span(presets).first(3)),
            "Name materials the way Torvane already does where they fit: Mild steel.\n");
  EXPECT_EQ(materials_line(presets), "Name materials the way Torvane already does where they fit: Mild steel, Aluminum.\n");
  EXPECT_TRUE(has(build_setup_prompt(Scope::presets, std::nullopt, presets), materials_line(presets)));
  // No materials means no line at all, not a sentence with an empty list.
  EXPECT_EQ(materials_line({}), "");
}

TEST(SetupPrompt, ExamplePresetChoice) {
  core::ProcessPreset laser_one = plasma_preset("Acrylic", 3, 0);
  laser_one.process = core::Process::Laser;
  laser_one.name = "saved laser";
  core::ProcessPreset unassigned = plasma_preset("Brass", 3, 45);
  unassigned.name = "saved unassigned";
  core::ProcessPreset other = plasma_preset("Copper", 3, 45);
  other.machine_id = "other";
  other.name = "other machine's";
  // With no machine given, the laser preset is passed over for its process and the next for
  // belonging to another machine, so the third becomes the example.
  const std::vector<core::ProcessPreset> presets{laser_one, other, unassigned};
  const std::string without_machine = build_setup_prompt(Scope::presets, std::nullopt, presets);
  EXPECT_TRUE(has(without_machine, "\"name\": \"saved unassigned\""));
  EXPECT_FALSE(has(without_machine, "other machine's"));

  // The first two presets are both unsuitable, so the prompt falls back to its built-in example.
  const std::string example = build_setup_prompt(Scope::presets, std::nullopt, std::span(presets).first(2));
  EXPECT_TRUE(has(example, "\"name\": \"1/4 in mild steel, 65 A\""));
}

TEST(PostPlaceholders, DistinctInOrderOfFirstUse) {
  core::PostConfig post = core::default_post_config();
  post.header = {"G04 P{pierce_delay}", "{thc_volts} {pierce_delay}", "{oops"};
  // The other sections are emptied so that placeholders in the default post can't add to the
  // result; the header alone decides it.
  post.footer = {};
  post.before_pierce = post.after_pierce = post.before_torch_off = post.after_cut = {};
  post.before_mark = post.after_mark = {};
  // pierce_delay comes twice in the header but is listed once, at its first place, and the
  // unclosed "{oops" adds nothing.
  EXPECT_EQ(core::section_placeholders(post),
            (std::vector<core::Placeholder>{core::Placeholder::pierce_delay, core::Placeholder::thc_volts}));
}

}  // namespace
}  // namespace torvane::setup
