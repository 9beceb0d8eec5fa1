/*
 * Checks the commands behind the settings pages: saving machines, saving, copying and deleting
 * presets, completing cost rates and testing a folder. Most tests prepare the in-memory state
 * directly, run one command and then look at its answer, the state and the files on disk. Two
 * helpers without state, the preset text reader and the cost completion, are run over tables of
 * cases. Saving a machine also affects other data, since presets without a machine receive its id
 * and sheets generated earlier are dropped. The final test pins the JSON text of some answers by
 * going through the dispatcher.
 */
#include "app/commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/commands/cost_completion.hpp"
#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/commands/preset_text.hpp"
#include "app/tests/log_capture.hpp"
#include "app/tests/preset_fixture.hpp"
#include "app/tests/state_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/machine/machine_library.hpp"
#include "core/machine/machine_store.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

// The empty default for the machine id stands for a preset that no machine owns yet.
core::ProcessPreset plasma_preset(std::string id, std::string name, std::string machine_id = "") {
  return testing::plasma_test_preset(std::move(id), std::move(name), std::move(machine_id));
}

using testing::library_machine;

// A data folder with the given preset files and a state read from it.
struct SettingsBench : testing::StateBench {
  using StateBench::StateBench;
  // Lists folders as well as files, relative to the data folder. Sorting is needed because
  // directory iteration has no fixed order and two such lists are compared. Names alone are
  // compared, so a change inside a file goes unnoticed here.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(data.path()))
      names.push_back(fs::relative(e.path(), data.path()).string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(SaveMachine, ALibraryOrEmptyIdGetsOneFromTheNameAndTheMachineInUseKeepsItsOwn) {
  // A start that ends in a dash marks an id that has to be generated. The name "!!!" has nothing
  // usable for an id, so "machine" takes its place, while an id of the user's own, such as
  // my-table, is kept as it is.
  struct Case {
    std::string id;  // "<library>" for the library profile's own id
    std::string name;
    std::string id_start;
  } cases[] = {
      {"<library>", "Shop Plasma", "shop-plasma-"},
      {"", "!!!", "machine-"},
      {"my-table", "Anything", "my-table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsBench bench;
    // Plants leftovers of the earlier machine. Saving has to clear both, because the G-code was
    // made for other settings and the problem no longer applies.
    bench.inner().generated.push_back(GeneratedSheet{.gcode = "G0", .file_name = "a.nc"});
    bench.inner().machine_problem = "machine.json was damaged";
    core::MachineProfile machine = library_machine(core::Process::Plasma);
    const std::string library_id = machine.id;
    if (c.id != "<library>") machine.id = c.id;
    machine.name = c.name;
    auto saved = save_machine(*bench.state, machine);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_TRUE(saved->id.starts_with(c.id_start)) << saved->id;
    // A library id must not be kept, since a saved machine is the user's own copy.
    EXPECT_NE(saved->id, library_id);
    // Generated ids end in four extra characters: "shop-plasma-" has 12, so the whole id has 16.
    // The case with its own id has no such suffix and skips this check.
    if (c.id_start.ends_with('-')) {
      EXPECT_EQ(saved->id.size(), c.id_start.size() + 4);
    }
    EXPECT_TRUE(bench.inner().generated.empty());
    EXPECT_FALSE(bench.inner().machine_problem);
    ASSERT_TRUE(bench.inner().machine);
    EXPECT_EQ(bench.inner().machine->id, saved->id);

    // Saving the machine in use again keeps its id.
    core::MachineProfile again = *saved;
    // The id was made from the first name, but a new name must not produce a new id, because
    // presets refer to the machine by it.
    again.name = "Renamed";
    auto resaved = save_machine(*bench.state, again);
    ASSERT_TRUE(resaved);
    EXPECT_EQ(resaved->id, saved->id);
  }
}

TEST(SaveMachine, PresetsWithoutAMachineAreGivenItsId) {
  // This preset is loaded with an empty machine id, and saving the first machine fills it in.
  SettingsBench bench({plasma_preset("mild-6", "Mild 6")});
  core::MachineProfile machine = library_machine(core::Process::Plasma);
  machine.id = "shop";
  ASSERT_TRUE(save_machine(*bench.state, machine));
  ASSERT_EQ(bench.inner().presets.size(), 1u);
  EXPECT_EQ(bench.inner().presets[0].machine_id, "shop");
}

TEST(SavePresets, PresetsOfAnotherProcessAreLeftOutWithOneSentenceEach) {
  SettingsBench bench;
  core::MachineProfile machine = library_machine(core::Process::Plasma);
  machine.id = "shop";
  bench.inner().machine = machine;
  core::ProcessPreset laser = plasma_preset("laser-3", "Laser 3");
  laser.process = core::Process::Laser;
  laser.amps = 0;
  std::vector<core::ProcessPreset> presets = {plasma_preset("mild-6", "Mild 6", "shop"), laser,
                                              plasma_preset("mild-8", "Mild 8", "shop")};
  // Sets the second plasma preset to a thickness of its own, so that it counts as a separate cut
  // and two presets are left at the end.
  presets[2].thickness_mm = 8;

  testing::LogCapture log;
  auto saved = save_presets(*bench.state, presets);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->added, (std::vector<std::string>{"Mild 6", "Mild 8"}));
  EXPECT_EQ(saved->problems, std::vector<std::string>{"Laser 3 is for laser cutting, but this machine is set up for "
                                                      "plasma cutting, so it was left out."});
  EXPECT_EQ(saved->presets.presets.size(), 2u);
  // A preset that is left out must not reach the disk either.
  EXPECT_FALSE(fs::exists(bench.data.path() / "presets" / "laser-3.json"));
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  // Three presets went in and one was left out, hence 2 added and 1 skipped.
  EXPECT_TRUE(lines.back().ends_with("saved imported presets added=2 skipped=1")) << lines.back();
}

TEST(SavePreset, EmptyIdsAreFilledAndABadPresetWritesNothing) {
  SettingsBench bench;
  // With no machine in the state, the id is made from the name while the machine id stays empty.
  auto saved = save_preset(*bench.state, plasma_preset("", "Mild 6"));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(saved->id.starts_with("mild-6-")) << saved->id;
  ASSERT_EQ(saved->presets.presets.size(), 1u);
  EXPECT_EQ(saved->presets.presets[0].preset.machine_id, "");

  // Joined to the presets folder, this id would lead one level up into the data folder, which is
  // why the check below looks for outside.json there.
  core::ProcessPreset bad = plasma_preset("../outside", "Bad");
  auto refused = save_preset(*bench.state, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
  EXPECT_FALSE(fs::exists(bench.data.path() / "outside.json"));
}

TEST(CopyPreset, ReplacesTheSameCutPresetOfTheTargetAndRefusesAnotherProcess) {
  // Both presets make the same cut but belong to different machines, so they can exist side by
  // side until one is copied to the other's machine.
  SettingsBench bench({plasma_preset("mild-6", "Mild 6", "shop"), plasma_preset("old-6", "Old mild 6", "second")});
  core::MachineProfile shop = library_machine(core::Process::Plasma);
  shop.id = "shop";
  core::MachineProfile second = shop;
  second.id = "second";
  core::MachineProfile laser = library_machine(core::Process::Laser);
  laser.id = "laser-1";
  // The machine in use is held apart from the list of other machines, so a copy has to look for
  // its target in both places.
  bench.inner().machine = shop;
  bench.inner().machines = {laser, second};

  auto copied = copy_preset(*bench.state, "mild-6", "second");
  ASSERT_TRUE(copied) << copied.error().message;
  // Holds the name that the target's preset had before the copy overwrote it.
  EXPECT_EQ(copied->replaced, "Old mild 6");
  const core::ProcessPreset* replaced = core::find_preset_by_id(bench.inner().presets, "old-6");
  ASSERT_TRUE(replaced);
  // The replaced preset keeps its id, old-6, and takes the name of the source. The count of
  // presets therefore stays at two.
  EXPECT_EQ(replaced->name, "Mild 6");
  EXPECT_EQ(replaced->machine_id, "second");
  EXPECT_EQ(bench.inner().presets.size(), 2u);

  // To the machine in use, which `machines` does not hold: a new preset.
  auto fresh = copy_preset(*bench.state, "old-6", "shop");
  ASSERT_TRUE(fresh);
  // The shop already has a preset for this cut, so the copy takes its place and the answer names
  // it.
  EXPECT_EQ(fresh->replaced, "Mild 6");

  struct Refusal {
    const char* id;
    const char* machine;
    const char* message;
  } refusals[] = {
      {"mild-6", "laser-1",
       "Mild 6 is for plasma cutting, but that machine is set up for laser cutting. Copy it to a machine that cuts "
       "the same way."},
      {"mild-6", "nope", "There's no machine with the id nope."},
      {"nope", "second", "There's no preset with the id nope."},
  };
  for (const auto& r : refusals) {
    auto refused = copy_preset(*bench.state, r.id, r.machine);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (AppError{r.message, ErrorKind::Invalid}));
  }
}

TEST(DeletePreset, AnIdOutsideTheRuleNamesNothingAndTouchesNothing) {
  SettingsBench bench({plasma_preset("mild-6", "Mild 6")});
  const auto before = bench.files();
  // The first three ids break the rule for ids, and the last is well formed but unknown. They all
  // give the same kind of error, and the list of files stays the same.
  for (const char* id : {"../mild-6", "mild-6/..", "", "nope"}) {
    auto refused = delete_preset(*bench.state, id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
  }
  EXPECT_EQ(bench.files(), before);
  auto deleted = delete_preset(*bench.state, "mild-6");
  ASSERT_TRUE(deleted);
  EXPECT_TRUE(deleted->presets.empty());
  // Deleting leaves the preset's text behind as a backup.
  EXPECT_TRUE(fs::exists(bench.data.path() / "presets" / "mild-6.json.bak"));
}

TEST(Costs, GetCostsWorksWhileLockedAndWritesNothingAndSavedRatesAreCompleted) {
  core::ProcessPreset stainless = plasma_preset("ss-3", "SS 3");
  stainless.material = "Stainless steel";
  SettingsBench bench({plasma_preset("mild-6", "Mild 6"), stainless});
  // A PIN that hasn't been entered locks saving. Reading the costs has to work all the same.
  bench.inner().has_pin = true;
  const auto before = bench.files();
  const forms::CostsAnswer got = get_costs(*bench.state);
  EXPECT_EQ(bench.files(), before);
  ASSERT_EQ(got.rates.materials.size(), 2u);
  // No rates were stored, so these rows come from the materials of the presets, with a price of 0
  // and a density chosen by the material's name.
  EXPECT_EQ(got.rates.materials[0], (core::MaterialPrice{"Mild steel", 0, 7.85}));
  EXPECT_EQ(got.rates.materials[1], (core::MaterialPrice{"Stainless steel", 0, 8.0}));
  EXPECT_FALSE(got.problem);

  auto locked = save_costs(*bench.state, got.rates);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().kind, ErrorKind::Locked);

  bench.inner().has_pin = false;
  core::CostRates rates = got.rates;
  // Only stainless steel gets a price. Mild steel stays at 0, so it is dropped from what is stored
  // and then added again for the answer from the preset that uses it.
  rates.materials[1].price_per_kg = 4;
  auto saved = save_costs(*bench.state, rates);
  ASSERT_TRUE(saved) << saved.error().message;
  // Stored without the unpriced material, answered with it.
  EXPECT_EQ(bench.inner().costs.materials, (std::vector<core::MaterialPrice>{{"Stainless steel", 4, 8.0}}));
  ASSERT_EQ(saved->rates.materials.size(), 2u);
  EXPECT_EQ(saved->rates.materials[0].material, "Mild steel");
}

TEST(TestFolder, ARelativePathIsRefusedWithoutTouchingTheDisk) {
  SettingsBench bench;
  base::testing::TempFolder cwd;
  const fs::path old = fs::current_path();
  // A relative path is resolved against the current folder, so an empty one is made current. Had
  // the command created anything for "jobs", it would show up there.
  fs::current_path(cwd.path());
  auto refused = test_folder(*bench.state, "jobs");
  // Restored before the assertions, because a failing `ASSERT` leaves the test at once and the
  // process would stay in a folder that is about to be removed.
  fs::current_path(old);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (AppError{"Use a full folder path for the table folder, such as /mnt/controller/jobs.", ErrorKind::Invalid}));
  EXPECT_TRUE(fs::is_empty(cwd.path()));
  // A full path is accepted, and whatever the test of the folder does must leave nothing behind.
  EXPECT_TRUE(test_folder(*bench.state, cwd.path()));
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(ReadPresetText, CaseTable) {
  std::ifstream in(TORVANE_TEST_DATA "/preset_text_cases.json");
  const auto cases = nlohmann::json::parse(in)["cases"];
  // Without this check, an empty table would pass by running no case.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c["case"].get<std::string>());
    auto read = read_preset_text(c["text"].get<std::string>());
    // A case with a schema is one that must be readable. The others must fail, and they give
    // either the whole message or only its start, where the rest may vary.
    if (c.contains("schema")) {
      ASSERT_TRUE(read) << core::fmt_settings_load_error(read.error());
      EXPECT_EQ(read->schema, c["schema"].get<std::uint32_t>());
      EXPECT_EQ(read->name, "Mild 6");
      continue;
    }
    ASSERT_FALSE(read);
    const std::string message = core::fmt_settings_load_error(read.error());
    if (c.contains("message")) {
      EXPECT_EQ(message, c["message"].get<std::string>());
    }
    if (c.contains("message_start")) {
      EXPECT_TRUE(message.starts_with(c["message_start"].get<std::string>())) << message;
    }
  }
}

// Runs the completion and returns only the material names, in the order in which the completion
// puts them.
std::vector<std::string> completed_names(const std::vector<core::MaterialPrice>& stored,
                                         const std::vector<std::string>& preset_materials) {
  core::CostRates rates;
  rates.materials = stored;
  std::vector<core::ProcessPreset> presets;
  for (const auto& m : preset_materials) {
    // The ids may repeat here, as only the material of each preset matters to the completion.
    presets.push_back(plasma_preset("p", "P"));
    presets.back().material = m;
  }
  std::vector<std::string> names;
  // Looping over a member of the returned temporary keeps the whole object alive until the loop
  // ends.
  for (const auto& m : cost_rates_with_preset_materials(rates, presets).materials) names.push_back(m.material);
  return names;
}

TEST(CostCompletion, PresetMaterialsMatchByAsciiCaseAndSortByTheirLowerCase) {
  using Names = std::vector<std::string>;
  // Matching trims blanks and ignores ASCII case: " steel " becomes "steel", matches the stored
  // "Steel" and adds nothing. É and é aren't folded, so both stay. They are equal in the lower
  // case used for sorting, which leaves the stored one first. The ideographic space U+3000 counts
  // as blank too.
  struct Case {
    const char* what;
    std::vector<core::MaterialPrice> stored;
    Names presets;
    Names expected;
  } cases[] = {
      {"listed in other capitals with blanks", {{"Steel", 2, 7.85}}, {" steel "}, {"Steel"}},
      {"two capitals, neither listed", {}, {"Steel ", "steel"}, {"Steel"}},
      {"non-ASCII case is not folded, stored first", {{"Édelstahl", 3, 8}}, {"édelstahl"}, {"Édelstahl", "édelstahl"}},
      {"empty and blank materials", {}, {"", " \t", "\u3000"}, {}},
      {"lower-case order whatever the capitals", {{"Copper", 1, 8.9}}, {"brass", "Aluminum"},
       {"Aluminum", "brass", "Copper"}},
      {"stored only, sorted", {{"b", 1, 1}, {"A", 1, 1}}, {}, {"A", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(completed_names(c.stored, c.presets), c.expected);
  }
  core::CostRates none;
  std::vector<core::ProcessPreset> stainless = {plasma_preset("p", "P")};
  stainless[0].material = "  Stainless 304 ";
  const auto added = cost_rates_with_preset_materials(none, stainless).materials;
  // The blanks are trimmed from the stored name, and the density of stainless steel is found
  // although the name goes on with a grade. An unknown material gets 0 for its density.
  EXPECT_EQ(added, (std::vector<core::MaterialPrice>{{"Stainless 304", 0, 8.0}}));
  stainless[0].material = "Unobtainium";
  EXPECT_EQ(cost_rates_with_preset_materials(none, stainless).materials[0].density_g_cm3, 0);
}

TEST(CostCompletion, OrderMatchesPythonLowerForSigmaDottedIAndSharpS) {
  // python3: sorted(names, key=lambda n: n.strip().lower().encode())
  const std::vector<std::string> names = {"ΣIGMA", "σigma", "İron", "iron", "Straße", "STRASSE", "ς", "Zinc",
                                          "ΟΔΟΣ", "οδοσ"};
  // The order follows the UTF-8 bytes of the lower-case names. İ becomes i plus a combining dot,
  // which sorts after the r of "iron". In "straße" the ß sorts after the s of "strasse". The Σ at
  // the end of ΟΔΟΣ becomes ς, one code point before σ, so it precedes οδοσ. ΣIGMA and σigma are
  // equal in lower case.
  const std::vector<std::string> expected = {"iron", "İron", "STRASSE", "Straße", "Zinc",
                                             "ΟΔΟΣ", "οδοσ", "ς",    "ΣIGMA",  "σigma"};
  EXPECT_EQ(completed_names({}, names), expected);
}

TEST(PostFileJsonError, NamesTheFileAndTheReadersMessage) {
  EXPECT_EQ(post_file_json_error("x.json", base::Error{"missing field `units`"}),
            (AppError{"x.json isn't a post Torvane exported (missing field `units`).", ErrorKind::Invalid}));
}

TEST(SettingsCommandRows, AnswerTheirFormsAndNullForTestFolder) {
  SettingsBench bench({plasma_preset("mild-6", "Mild 6")});
  AppContext app;
  app.state.store(bench.state);
  testing::FakeCalls page;
  auto handler = [&app](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  // Uses `EXPECT_TRUE` because a fatal assertion can't be used in a lambda that returns a value.
  // An empty answer stands in when none came, so the test goes on and reports its failures.
  auto call = [&](std::string name, std::string args) {
    auto answer = testing::answer_of(page.send(handler, std::move(name), std::move(args)));
    EXPECT_TRUE(answer);
    return answer.value_or(shell::CallAnswer{});
  };
  // Compared as text, so the order of the keys and the form of the numbers, such as 0.0, are fixed
  // as well. The mild steel row comes from the bench's one preset.
  EXPECT_EQ(call("get_costs", "{}").body,
            R"({"rates":{"schema":3,"currency":"USD","machine_per_hour":0.0,"setup_fee":0.0,"markup_percent":0.0,)"
            R"("materials":[{"material":"Mild steel","price_per_kg":0.0,"density_g_cm3":7.85}]},"problem":null})");
  EXPECT_EQ(call("test_folder", nlohmann::json{{"path", bench.data.path().string()}}.dump()).body, "null");
  auto deleted = nlohmann::json::parse(call("delete_preset", R"({"id":"mild-6"})").body);
  EXPECT_EQ(deleted, nlohmann::json::parse(R"({"presets":[],"problems":[]})"));
}

}  // namespace
}  // namespace torvane::app
