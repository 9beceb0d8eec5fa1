// The settings, setup-assistant, tool-table and calibration forms: the
// arguments read as the page sends them, the answers written with every
// member, and the recorded answers under data/forms/answers/settings_*.json
// that tools/checks/forms_settings_answers.py judges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/forms/answer.hpp"
#include "app/forms/calibration_forms.hpp"
#include "app/forms/call_args.hpp"
#include "app/forms/settings_forms.hpp"
#include "app/tests/log_fixture.hpp"
#include "setup/coupons.hpp"

namespace torvane::app::forms {
namespace {

// Checks how command arguments are read from the page's JSON and how the matching answers are
// written back. Two helpers share the reading path, which parses the argument object and then
// reads one key as the wanted type: one returns the failure text, the other the value. The reading
// tests set strict forms, which refuse unknown fields and short arrays, against the lenient import
// fill. The writing tests take small sample rows, two of them computed by the coupon functions,
// and the last test reuses those rows in its recorded files.
template <class T>
std::string argument_failure(std::string_view command, std::string_view key, const std::string& args_text) {
  auto args = parse_call_arguments(args_text);
  EXPECT_TRUE(args);
  auto read = read_command_argument<T>(*args, command, key);
  // Success comes back as the plain word "read", so a caller can check for acceptance and for an
  // exact error with the same string comparison.
  return read ? std::string("read") : read.error();
}

// For arguments that should be accepted. A refusal fails the test with the reader's message and
// yields a default T, so T must be default constructible.
template <class T>
T argument(std::string_view command, std::string_view key, const std::string& args_text) {
  auto args = parse_call_arguments(args_text);
  EXPECT_TRUE(args);
  auto read = read_command_argument<T>(*args, command, key);
  EXPECT_TRUE(read) << (read ? "" : read.error());
  return read ? *read : T{};
}

// Callers wrap this in std::string before adding to it, since two character pointers can't be
// joined with +.
const char* rates_prefix = "invalid args `rates` for command `save_costs`: ";

// Rates may come as an object with named fields or as an array in field order. In both shapes each
// field must be there and nothing may be added.
TEST(SettingsForms, CostRatesAreStrict) {
  const auto failure = [](const std::string& rates) {
    return argument_failure<core::CostRates>("save_costs", "rates", "{\"rates\": " + rates + "}");
  };
  const std::string ok_price = R"({"material": "Mild steel", "price_per_kg": 1.2, "density_g_cm3": 7.85})";
  EXPECT_EQ(failure(R"({"schema": 3, "machine_per_hour": 60, "setup_fee": 0, "markup_percent": 0, "materials": []})"),
            std::string(rates_prefix) + "missing field `currency`");
  // All six known fields are present, so the extra `tax` alone causes the refusal. The line break
  // inside the raw string is ordinary JSON whitespace.
  EXPECT_EQ(failure(R"({"schema": 3, "currency": "USD", "machine_per_hour": 60, "setup_fee": 0,
                       "markup_percent": 0, "materials": [], "tax": 1})"),
            std::string(rates_prefix) +
                "unknown field `tax`, expected one of `schema`, `currency`, `machine_per_hour`, `setup_fee`, "
                "`markup_percent`, `materials`");
  // The array stops after markup_percent. The materials are missing, and the error counts the five
  // values given against the six needed.
  EXPECT_EQ(failure(R"([3, "USD", 60, 0, 0])"),
            std::string(rates_prefix) + "invalid length 5, expected struct CostRates with 6 elements");
  EXPECT_NE(failure(R"([3, "USD", 60, 0, 0, [], 1])").find("fewer elements in array"), std::string::npos);
  // The outer array is complete with six values; the inner price has two of its three. The message
  // names the inner struct but keeps the prefix of the whole argument.
  EXPECT_EQ(failure(R"([3, "USD", 60, 0, 0, [["Mild steel", 1.2]]])"),
            std::string(rates_prefix) + "invalid length 2, expected struct MaterialPrice with 3 elements");
  // The closing text after the price ends the materials array, the rates object and the argument
  // object, in that order.
  const auto rates = argument<core::CostRates>(
      "save_costs", "rates",
      R"({"rates": {"schema": 3, "currency": "USD", "machine_per_hour": 60, "setup_fee": 0, "markup_percent": 0,
                   "materials": [)" + ok_price + "]}}");
  EXPECT_EQ(rates.machine_per_hour, 60.0);
  // ASSERT stops the test here if the list is empty, before the next line indexes it.
  ASSERT_EQ(rates.materials.size(), 1u);
  EXPECT_EQ(rates.materials[0].density_g_cm3, 7.85);
}

TEST(SettingsForms, ImportFillIsLenient) {
  const auto fill = [](const std::string& v) {
    return argument<setup::ImportFill>("read_tool_library", "fill", "{\"fill\": " + v + "}");
  };
  // Three ways to give nothing: no keys, no positions, and a null beside an unknown key, which
  // this form ignores.
  for (const char* empty : {"{}", "[]", R"({"lead_in": null, "other": 5})"}) {
    const auto f = fill(empty);
    // These test whether a value is present, not its size, so a 0 would count as given.
    EXPECT_FALSE(f.lead_in || f.pierce_delay_s || f.part_spacing_mm || f.edge_margin_mm) << empty;
  }
  // The lead is itself accepted as an array: the kind first, then its two numbers.
  EXPECT_EQ(fill(R"({"lead_in": ["Arc", 5, 2]})").lead_in, (core::Lead{core::LeadKind::Arc, 5.0, 2.0}));
  // Null skips lead_in, 0.5 and 6 fill the next two members, and the absent fourth position leaves
  // edge_margin_mm empty. Cost rates refuse such a short array.
  const auto positional = fill(R"([null, 0.5, 6])");
  EXPECT_EQ(positional.pierce_delay_s, 0.5);
  EXPECT_EQ(positional.part_spacing_mm, 6.0);
  EXPECT_EQ(positional.edge_margin_mm, std::nullopt);
  // When a key is repeated, the last value counts: 1 is replaced by 2.
  EXPECT_EQ(fill(R"({"pierce_delay_s": 1, "pierce_delay_s": 2})").pierce_delay_s, 2.0);
  // Leniency ends at surplus positions: five values for four members are refused. Only the refusal
  // is checked, not its wording.
  EXPECT_NE(argument_failure<setup::ImportFill>("read_tool_library", "fill", R"({"fill": [null, 1, 2, 3, 4]})"),
            "read");
  // A number inside quotes is not converted.
  EXPECT_EQ(argument_failure<setup::ImportFill>("read_tool_library", "fill", R"({"fill": {"pierce_delay_s": "1"}})"),
            "invalid args `fill` for command `read_tool_library`: invalid type: string \"1\", expected f64");
}

TEST(SettingsForms, ScopeNames) {
  EXPECT_EQ(argument_failure<setup::Scope>("ai_read", "scope", R"({"scope": "all"})"),
            "invalid args `scope` for command `ai_read`: unknown variant `all`, expected one of `everything`, "
            "`presets`, `change`");
  // A variant may also come as an object whose single key is its name and whose value is null.
  EXPECT_EQ(argument<setup::Scope>("ai_read", "scope", R"({"scope": {"presets": null}})"), setup::Scope::presets);
  EXPECT_EQ(argument<setup::Scope>("ai_read", "scope", R"({"scope": "change"})"), setup::Scope::change);
}

// Readings fall between the two forms above: an object may leave out any member, but an array
// needs all five positions, with null for a reading not taken, and unknown names are refused.
TEST(CalibrationForms, Readings) {
  const auto kerf = [](const std::string& v) {
    return argument_failure<setup::CouponReadings>("kerf_from_coupon", "readings", "{\"readings\": " + v + "}");
  };
  EXPECT_EQ(kerf("{}"), "read");
  EXPECT_EQ(kerf("[null, null, null, null, null]"), "read");
  // Positions follow the member order, so 25.5 in third place is hole_mm.
  EXPECT_EQ(argument<setup::CouponReadings>("kerf_from_coupon", "readings", R"({"readings": [101, null, 25.5, null, null]})"),
            (setup::CouponReadings{101.0, std::nullopt, 25.5, std::nullopt, std::nullopt}));
  const std::string prefix = "invalid args `readings` for command `kerf_from_coupon`: ";
  EXPECT_EQ(kerf("[null, null, null, null]"), prefix + "invalid length 4, expected struct CouponReadings with 5 elements");
  EXPECT_EQ(kerf(R"({"depth_mm": 3})"),
            prefix + "unknown field `depth_mm`, expected one of `width_mm`, `height_mm`, `hole_mm`, `slot_width_mm`, "
                     "`slot_length_mm`");
  EXPECT_EQ(kerf(R"({"width_mm": "101"})"), prefix + "invalid type: string \"101\", expected f64");
  const std::string bevel =
      argument_failure<setup::BevelReadings>("bevel_from_coupon", "readings", R"({"readings": 5})");
  EXPECT_NE(bevel.find("expected struct BevelReadings"), std::string::npos) << bevel;
}

// A single width reading of 101.6 mm gives back the 2.0 mm kerf passed in, so the result shows no
// deviation.
setup::CutWidthResult one_reading_result() {
  return *setup::kerf_from_coupon_readings(2.0, {101.6, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
}

// The first three readings are absent, which leaves the measured angle empty in the resulting row.
setup::BevelCouponRow no_angle_row() {
  return *setup::bevel_from_coupon_readings({30.0, 6.0, 0.0, core::BevelRow{30.0, 30.0, 1.5, 2000.0, 1.0}},
                                            {std::nullopt, std::nullopt, std::nullopt, 102.2, 101.6});
}

// Sets only the name and the problem; the other members keep their defaults, which the tests below
// expect as nulls, false and an empty list.
setup::ToolLibraryRow marker_row() {
  setup::ToolLibraryRow row;
  row.tool_name = "Scribe";
  row.problem = "Marker tools aren't supported yet.";
  return row;
}

// The fragments include neighbouring commas and braces on purpose: they pin where a member stands,
// not just that it exists. Whole doubles keep their point, as in 2.0.
TEST(CalibrationForms, AnswersWriteEveryMember) {
  const std::string kerf = write_answer(one_reading_result());
  EXPECT_TRUE(kerf.starts_with("{\"kerf_mm\":2.0,")) << kerf;
  // Only the width was measured, so the list holds one name and value pair.
  EXPECT_NE(kerf.find(",\"each\":[[\"Width\",2.0]],"), std::string::npos) << kerf;
  // With one reading nothing differs from the result, so the worst deviation is 0.0. The final
  // brace shows that `off` is the last member.
  EXPECT_NE(kerf.find(",\"worst\":\"Width\",\"worst_mm\":0.0,\"fit_mm\":0.254,\"off\":false}"), std::string::npos)
      << kerf;
  const std::string bevel = write_answer(no_angle_row());
  EXPECT_NE(bevel.find("\"measured_deg\":null"), std::string::npos) << bevel;
  EXPECT_NE(bevel.find("\"recut\":false,\"fit_mm\":0.254}"), std::string::npos) << bevel;
  EXPECT_TRUE(bevel.starts_with("{\"row\":{\"angle_deg\":30.0,\"tilt_deg\":30.0,")) << bevel;
}

TEST(SettingsForms, AnswersWithTheirNulls) {
  EXPECT_EQ(write_answer(marker_row()),
            "{\"tool_name\":\"Scribe\",\"tool_number\":null,\"preset\":null,\"replaces\":null,\"kept_lead_in\":false,"
            "\"needs\":[],\"problem\":\"Marker tools aren't supported yet.\"}");
  // A deletion answers with the preset list itself, while a copy nests that list under `presets`
  // to make room for `replaced`.
  EXPECT_EQ(write_answer(PresetDeleted{}), "{\"presets\":[],\"problems\":[]}");
  EXPECT_EQ(write_answer(PresetCopied{}), "{\"presets\":{\"presets\":[],\"problems\":[]},\"replaced\":null}");
  const AiAnswer unusable{std::nullopt,
                          {"Torvane couldn't find the setup file in the answer. Ask for the whole file in one ```json "
                           "block."},
                          std::nullopt,
                          std::nullopt};
  EXPECT_EQ(write_answer(unusable),
            "{\"answer\":null,\"problems\":[\"Torvane couldn't find the setup file in the answer. Ask for the whole "
            "file in one ```json block.\"],\"fix_request\":null,\"other_machine\":null}");
}

TEST(SettingsForms, BootstrapKeysInOrder) {
  BootstrapInfo info;
  info.app_version = "1.0.22";
  // The byte FF is never valid in UTF-8, though a Linux path may contain it. The answer must still
  // be valid text, so the expected string has U+FFFD there, the bytes EF BF BD.
  info.data_dir = std::filesystem::path("/data/\xFF");
  info.has_pin = true;
  const std::string text = write_answer(info);
  // Comparing the whole text fixes the key order, and shows that members left at their defaults
  // are still written, as null, false or empty.
  EXPECT_EQ(text,
            "{\"app_version\":\"1.0.22\",\"computer_name\":\"\",\"data_dir\":\"/data/\xEF\xBF\xBD\",\"has_pin\":true,"
            "\"admin\":false,\"machine\":null,\"machine_problem\":null,\"machines\":[],\"templates\":[],"
            "\"presets\":{\"presets\":[],\"problems\":[]},\"recent\":[],\"recovery\":[],\"open_path\":null,"
            "\"import_paths\":[]}");
}

// The recorded answers of these forms, for the page's tests and the
// key-order check.
TEST(SettingsForms, RecordedAnswers) {
  setup::SetupAnswer proposal;
  core::ProcessPreset preset;
  preset.id = "mild-steel-6p35mm-65a-k3x9";
  preset.machine_id = "shop-table";
  preset.name = "1/4 in mild steel, 65 A";
  preset.material = "Mild steel";
  // 6.35 mm is 25.4 / 4, the quarter inch in the preset's name; likewise the feed of 2540 is 100 x
  // 25.4.
  preset.thickness_mm = 6.35;
  preset.amps = 65;
  preset.kerf_mm = 1.5;
  preset.feed_mm_min = 2540;
  preset.pierce_delay_s = 0.5;
  preset.lead_in = {core::LeadKind::Arc, 4, 2};
  preset.part_spacing_mm = 6;
  preset.edge_margin_mm = 10;
  proposal.presets = {{preset, std::nullopt}};
  // Index 1 is the second preset of the source list, which is why the proposal above keeps just
  // one. The recorded fix request repeats this message.
  proposal.left_out = {"presets[1].kerf_mm: Kerf must be greater than 0."};
  proposal.check = {"Measure the bed travel."};
  proposal.sources = {"Cut chart, page 12"};
  setup::ToolLibraryRow imported;
  imported.tool_name = "Mild steel 1/4 in 65A";
  imported.tool_number = 3;
  imported.preset = preset;
  imported.replaces = "Old 1/4 in";
  imported.kept_lead_in = true;
  // The library file gets three kinds of row: one with a preset, this one with needs instead, and
  // the marker row with a problem.
  setup::ToolLibraryRow needing;
  needing.tool_name = "Mild steel 3 mm 45A";
  needing.tool_number = 4;
  needing.needs = {setup::FillNeed::LeadIn, setup::FillNeed::PierceDelay};
  const std::pair<std::string, std::string> recorded[] = {
      {"settings_ai_answer.json",
       write_answer(AiAnswer{proposal, {}, "Torvane can't use these presets yet. Fix them and send only those presets "
                                           "again, in a setup file in one ```json block:\n- presets[1].kerf_mm: Kerf "
                                           "must be greater than 0.\n",
                             std::nullopt})},
      {"settings_ai_answer_other_machine.json",
       write_answer(AiAnswer{std::nullopt, {}, std::nullopt, setup::OtherMachine{core::Process::Laser, std::nullopt}})},
      {"settings_tool_library.json",
       write_answer(ToolLibrary{"plasma.tools", {imported, needing, marker_row()}})},
      {"settings_cut_width.json", write_answer(one_reading_result())},
      {"settings_bevel_coupon_row.json", write_answer(no_angle_row())},
  };
  const std::filesystem::path dir = TORVANE_TEST_DATA "/forms/answers";
  // The variable is the one the other recorded answers use. Both sets share a directory, and the
  // settings_ prefix keeps their names apart.
  if (std::getenv("TORVANE_RECORD_ANSWERS") != nullptr)
    for (const auto& [file, answer] : recorded) std::ofstream(dir / file, std::ios::binary) << answer;
  for (const auto& [file, answer] : recorded) EXPECT_EQ(testing::file_text(dir / file), answer) << file;
}

}  // namespace
}  // namespace torvane::app::forms
