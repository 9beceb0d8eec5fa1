/*
 * Checks the text and JSON forms that a setup file uses for machines, posts and presets. A profile
 * first becomes a form through to_setup_machine, to_setup_post or to_setup_preset, and a writer
 * then turns that form into text. Several tests count keys in the raw text, because order, layout
 * and repeated keys are lost once it is parsed. The round-trip test parses the text back, compares
 * it with the value built straight from the same form, and holds it against the template. The
 * remaining tests pin the choice of presets by machine, the example file, number words and the
 * example presets.
 */
#include "setup/setup_form.hpp"

#include <gtest/gtest.h>

#include "base/json/plain.hpp"
#include "setup/example_presets.hpp"
#include "setup/setup_file.hpp"
#include "setup/setup_templates.hpp"
#include "setup/tests/setup_fixture.hpp"

namespace torvane::setup {
namespace {

using testing::calibrated_head;
using testing::generic_machine;

// The search moves on by one character after each hit, so overlapping hits count too: "aa" is
// found twice in "aaa". Pass a key with its quotes when longer names could contain it.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string post_text_of(const core::MachineProfile& m) { return write_setup_post_text(to_setup_post(m)); }

TEST(SetupForm, ProcessEntriesOfThePost) {
  core::MachineProfile mill = generic_machine(core::Process::Mill);
  mill.post.z_zero = core::ZZero::Table;
  // The first count proves the value and the second, without a value, proves that the key is not
  // written a second time with another one.
  EXPECT_EQ(count_of(post_text_of(mill), "\"z_zero\": \"Table\""), 1u);
  EXPECT_EQ(count_of(post_text_of(mill), "\"z_zero\""), 1u);
  mill.post.z_zero = core::ZZero::StockTop;
  EXPECT_EQ(count_of(post_text_of(mill), "\"z_zero\": \"StockTop\""), 1u);
  EXPECT_EQ(count_of(post_text_of(mill), "\"z_zero\""), 1u);
  // A head is set on the mill, yet no bevel key may appear: the process decides which entries are
  // written, not whether the field holds something.
  mill.post.bevel = calibrated_head();
  EXPECT_EQ(count_of(post_text_of(mill), "\"bevel\""), 0u);

  core::MachineProfile laser = generic_machine(core::Process::Laser);
  laser.post.s_max = 1000;
  EXPECT_EQ(count_of(post_text_of(laser), "\"s_max\": 1000"), 1u);
  EXPECT_EQ(count_of(post_text_of(laser), "\"s_max\""), 1u);
  laser.post.s_max = 255;
  EXPECT_EQ(count_of(post_text_of(laser), "\"s_max\": 255"), 1u);
  EXPECT_EQ(count_of(post_text_of(laser), "\"s_max\""), 1u);
  EXPECT_EQ(count_of(post_text_of(laser), "\"bevel\""), 0u);

  core::MachineProfile plasma = generic_machine(core::Process::Plasma);
  // s_max is given a value that plasma must leave out, while an absent head must still show as a
  // null entry.
  plasma.post.s_max = 1000;
  plasma.post.bevel.reset();
  const std::string plain = post_text_of(plasma);
  EXPECT_EQ(count_of(plain, "\"s_max\""), 0u);
  // Matching the end of the text also pins bevel as the last key and shows that no newline follows
  // the closing brace.
  EXPECT_TRUE(plain.ends_with("\"bevel\": null\n}")) << plain;

  plasma.post.bevel = calibrated_head();
  const std::string with_head = post_text_of(plasma);
  EXPECT_EQ(count_of(with_head, "\"bevel\": {"), 1u);
  EXPECT_EQ(count_of(with_head, "\"pivot_height_mm\": 12.5"), 1u);
  // The fixture's head sets positive_tilt to Left, so its absence here means that the writer drops
  // it, not that it was empty.
  EXPECT_EQ(count_of(with_head, "positive_tilt"), 0u);
}

TEST(SetupForm, MachineLeavesOutWhatTheFileCannotChange) {
  // The fields set below get real values first. Otherwise a key could be missing just because
  // there was nothing to write.
  core::MachineProfile plasma = generic_machine(core::Process::Plasma);
  plasma.id = "my-table";
  plasma.about = "about text";
  plasma.hot_folder = std::filesystem::path("/srv/table");
  plasma.setup_notes = {"note"};
  plasma.offcut_sizes = {{"offcut", 100.0, 200.0}};
  plasma.offcut_smallest = 0.5;
  plasma.milled_layers = {{"POCKET", geometry::FeatureKind::Pocket, 3.0}};
  plasma.post.bevel = calibrated_head();
  const std::string text = write_setup_machine_text(to_setup_machine(plasma));
  // "id" is searched with its quotes because the bare letters also occur inside words such as
  // "width". The bare "offcut" covers both offcut_sizes and offcut_smallest.
  for (const char* absent : {"positive_tilt", "hot_folder", "setup_notes", "\"id\"", "about", "offcut",
                             "recut_clearance_mm", "schema", "milled_layers"})
    EXPECT_EQ(count_of(text, absent), 0u) << absent;
  EXPECT_TRUE(text.starts_with("{\n  \"name\": ")) << text;
  // The text must close with a nested object as its last entry, and again without a newline at the
  // end.
  EXPECT_TRUE(text.ends_with("\n  }\n}")) << text;

  core::MachineProfile mill = generic_machine(core::Process::Mill);
  // The same layer list that was left out for plasma must be written for a mill.
  mill.milled_layers = {{"POCKET", geometry::FeatureKind::Pocket, 3.0}};
  EXPECT_EQ(count_of(write_setup_machine_text(to_setup_machine(mill)), "\"milled_layers\": ["), 1u);
}

TEST(SetupForm, PresetNullsAndProcessSettings) {
  core::ProcessPreset plasma = testing::plasma_preset("Mild steel", 6.35, 65);
  // The bevel row, like the id "saved" from the fixture, is there so that the absence checks below
  // have something to catch.
  plasma.bevel = {{30.0, 31.0, 1.5, 2000.0, 0.0}};
  const std::string text = write_setup_preset_text(to_setup_preset(plasma));
  // The fixture leaves these four unset. They must stay in the text as null, so that a reader of
  // the file sees which settings are open.
  for (const char* key : {"pierce_height_mm", "cut_height_mm", "plunge_mm_min", "thc_volts"})
    EXPECT_EQ(count_of(text, fmt::format("\"{}\": null", key)), 1u) << key;
  for (const char* absent : {"laser", "mill", "waterjet", "bevel", "\"id\"", "machine_id", "schema"})
    EXPECT_EQ(count_of(text, absent), 0u) << absent;
  // The comma after the number closes the match, so 65 cannot be satisfied by 650 or 65.0.
  EXPECT_EQ(count_of(text, "\"amps\": 65,"), 1u);
  EXPECT_EQ(count_of(text, "\"thickness_mm\": 6.35,"), 1u);
}

TEST(SetupForm, PresetsOfOneMachine) {
  std::vector<core::ProcessPreset> presets{testing::plasma_preset("A", 1, 1), testing::plasma_preset("B", 1, 1),
                                           testing::plasma_preset("C", 1, 1)};
  presets[0].machine_id = "t";
  presets[2].machine_id = "t";
  const auto of_t = setup_presets_of_machine(presets, "t");
  ASSERT_EQ(of_t.size(), 2u);
  EXPECT_EQ(of_t[0].material, "A");
  EXPECT_EQ(of_t[1].material, "C");
  // An empty machine id is no wildcard: it picks only preset B, whose machine_id was never set,
  // and not the two that belong to "t".
  const auto of_none = setup_presets_of_machine(presets, "");
  ASSERT_EQ(of_none.size(), 1u);
  EXPECT_EQ(of_none[0].material, "B");
}

// Every number whose template field is whole must be an integer in the
// value, and every length a float even at 0.
void expect_number_kinds(const nlohmann::json& v, std::string_view key = "") {
  // Names the whole-number fields. A new integer field has to be added here, or the check below
  // will expect a float for it.
  static const std::vector<std::string_view> whole{"amps", "decimals", "line_numbers", "s_max", "passes", "quality"};
  if (v.is_object()) {
    for (const auto& [k, item] : v.items()) expect_number_kinds(item, k);
  } else if (v.is_array()) {
    // Array items have no key of their own, so they are judged by the key of the array that holds
    // them.
    for (const auto& item : v) expect_number_kinds(item, key);
  } else if (v.is_number()) {
    const bool is_whole = std::find(whole.begin(), whole.end(), key) != whole.end();
    // Comparing the two flags tests both directions at once: amps must not be a float, and a
    // length must be one even when it is 0.0.
    EXPECT_EQ(v.is_number_float(), !is_whole) << key;
  }
}

struct MachineFixture {
  const char* name;
  core::MachineProfile machine;
};

// Each push_back stores a copy of the profile as it stands at that moment, so the later changes to
// the same variable make a new case and leave the earlier entries alone.
std::vector<MachineFixture> machine_fixtures() {
  std::vector<MachineFixture> out;
  core::MachineProfile plasma = generic_machine(core::Process::Plasma);
  out.push_back({"plasma", plasma});
  plasma.post.bevel = calibrated_head();
  plasma.corner_slowdown = core::CornerSlowdown{60.0, 0.4, 3.0};
  plasma.stock_sizes = {{"4x8", 1219.2, 2438.4}, {"5x10", 1524.0, 3048.0}};
  out.push_back({"plasma with a head", plasma});
  core::MachineProfile laser = generic_machine(core::Process::Laser);
  out.push_back({"laser", laser});
  laser.post.s_max = 255;
  out.push_back({"laser at 255", laser});
  core::MachineProfile mill = generic_machine(core::Process::Mill);
  // POCKET carries 3.0 while DRILL leaves its last member at the default, so both shapes of a
  // layer go through the round trip.
  mill.milled_layers = {{"POCKET", geometry::FeatureKind::Pocket, 3.0}, {"DRILL", geometry::FeatureKind::Drill, {}}};
  out.push_back({"mill", mill});
  mill.post.z_zero = core::ZZero::Table;
  out.push_back({"mill from the table", mill});
  out.push_back({"waterjet", generic_machine(core::Process::Waterjet)});
  return out;
}

TEST(SetupForm, TextAndValueAgreeAndPassTheirTemplates) {
  for (const auto& f : machine_fixtures()) {
    SCOPED_TRACE(f.name);
    const SetupMachine form = to_setup_machine(f.machine);
    // Refusing duplicates turns a repeated key into a parse error. A parsed object holds each key
    // once, so the comparison below could not show it.
    const auto reread = base::json::parse_text(write_setup_machine_text(form), base::json::Duplicates::refuse);
    ASSERT_TRUE(reread) << reread.error().message;
    const nlohmann::json value = setup_machine_to_value(form);
    EXPECT_EQ(*reread, value);
    // nlohmann treats 1 and 1.0 as equal, so the comparison above cannot tell an integer from a
    // float. This separate pass does.
    expect_number_kinds(value);
    EXPECT_EQ(value.at("post"), write_setup_post_optional_fields_to_value(form.post));
    std::vector<std::string> problems;
    check_against_template("machine", "", value, setup_file_template(f.machine), machine_may_be_null_paths(),
                           problems);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  for (const core::Process process :
       {core::Process::Plasma, core::Process::Laser, core::Process::Mill, core::Process::Waterjet}) {
    SCOPED_TRACE(static_cast<int>(process));
    // Both the filled-in example and the blank template form of each process must satisfy the same
    // template.
    for (const SetupPreset& form : {to_setup_preset(example_presets_for_prompt(process)), preset_template_form(process)}) {
      const auto reread = base::json::parse_text(write_setup_preset_text(form), base::json::Duplicates::refuse);
      ASSERT_TRUE(reread) << reread.error().message;
      EXPECT_EQ(*reread, setup_preset_to_value(form));
      expect_number_kinds(*reread);
      std::vector<std::string> problems;
      check_against_template("presets[0]", "", *reread, setup_file_template(process),
                             preset_may_be_null_paths(process), problems);
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

TEST(SetupForm, ExampleFile) {
  const SetupPreset preset = to_setup_preset(example_presets_for_prompt(core::Process::Plasma));
  const std::string text = write_setup_file_example(std::nullopt, std::span(&preset, 1));
  EXPECT_TRUE(text.ends_with("\n}")) << text;
  const auto value = base::json::parse_text(text, base::json::Duplicates::refuse);
  ASSERT_TRUE(value);
  std::vector<std::string> keys;
  // nlohmann keeps object keys sorted, so the expected list is alphabetical. The order in the file
  // itself is checked on the text further down.
  for (const auto& [k, v] : value->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"check", "presets", "sources", "torvane_setup"}));
  EXPECT_EQ(value->at("torvane_setup"), 1);
  EXPECT_EQ(value->at("check"), nlohmann::json::array({"What to confirm on the machine, and how"}));
  EXPECT_EQ(value->at("sources"), nlohmann::json::array({"Document title, and the page or web address"}));
  EXPECT_EQ(count_of(text, "\"check\": [\n    \"What to confirm on the machine, and how\"\n  ],"), 1u);
  EXPECT_TRUE(text.starts_with("{\n  \"torvane_setup\": 1,\n  \"presets\": [\n    {\n      \"name\": ")) << text;

  // With a machine given, its block comes right after the version entry, and an empty span of
  // presets still writes "presets" as an empty list.
  const std::string with_machine = write_setup_file_example(to_setup_machine(generic_machine(core::Process::Laser)), {});
  EXPECT_NE(with_machine.find("\"torvane_setup\": 1,\n  \"machine\": {"), std::string::npos);
  EXPECT_NE(with_machine.find("\"presets\": [],\n"), std::string::npos);
}

// The decimal point becomes "p" and zeros at the end of the fraction go, but those of a whole
// number stay: 100 gives "100". At 0.0004 nothing is left after rounding to three places, so the
// result is "0".
TEST(SetupForm, NumberWord) {
  EXPECT_EQ(number_word(6.35), "6p35");
  EXPECT_EQ(number_word(12), "12");
  EXPECT_EQ(number_word(0.5), "0p5");
  EXPECT_EQ(number_word(100), "100");
  EXPECT_EQ(number_word(1.0006), "1p001");  // rounded to three places first
  EXPECT_EQ(number_word(1.0005), "1");      // just below 1.0005 in binary
  EXPECT_EQ(number_word(0.0004), "0");
}

TEST(ExamplePresets, TheFourOfThePrompt) {
  const auto plasma = example_presets_for_prompt(core::Process::Plasma);
  EXPECT_EQ(plasma.name, "1/4 in mild steel, 65 A");
  EXPECT_EQ(plasma.material, "Mild steel");
  EXPECT_EQ(plasma.id, "example");
  // The example shows the shape of a preset, not cutting data: amps and both lead-in measures stay
  // at zero.
  EXPECT_EQ(plasma.amps, 0);
  EXPECT_FALSE(plasma.laser || plasma.mill || plasma.waterjet || plasma.lead_out || plasma.small_holes);
  EXPECT_EQ(plasma.lead_in, (core::Lead{core::LeadKind::Line, 0.0, 0.0}));

  const auto laser = example_presets_for_prompt(core::Process::Laser);
  EXPECT_EQ(laser.name, "3 mm birch plywood, 80 %");
  EXPECT_EQ(laser.material, "Birch plywood");
  EXPECT_EQ(laser.laser, (core::LaserSettings{0.0, 1}));

  const auto mill = example_presets_for_prompt(core::Process::Mill);
  EXPECT_EQ(mill.name, "1/2 in plywood, 1/4 in end mill");
  EXPECT_EQ(mill.material, "Plywood");
  // This has to be an ASSERT, since the lines below read through the optional.
  ASSERT_TRUE(mill.mill);
  EXPECT_EQ(mill.mill->breakthrough_mm, 0.3);
  EXPECT_FALSE(mill.mill->tabs || mill.mill->ramp_angle_deg || mill.mill->stepover_pct || mill.mill->onion_skin);

  const auto waterjet = example_presets_for_prompt(core::Process::Waterjet);
  EXPECT_EQ(waterjet.name, "1/2 in mild steel, Q3");
  EXPECT_EQ(waterjet.waterjet, (core::WaterjetSettings{0}));
}

}  // namespace
}  // namespace torvane::setup
