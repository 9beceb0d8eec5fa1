/*
 * Checks the export of presets to a file the user picks and their import into the machine in use.
 * The bench saves preset files, loads a state from them and then sets a machine with the id
 * "shop", which the test presets also name. Import tests then compare the returned lists of added
 * names and problems with the presets in memory or with the files on disk. An import fails as a
 * whole only when the file can't be read or parsed; a single bad element becomes one problem
 * sentence while the others go in. The last test sends the export through the dispatcher.
 */
#include "app/commands/preset_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/dispatch.hpp"
#include "app/tests/fake_shell.hpp"
#include "app/tests/log_fixture.hpp"
#include "app/tests/preset_fixture.hpp"
#include "base/tests/temp_folder.hpp"
#include "core/machine/machine_library.hpp"
#include "core/preset/preset_json.hpp"
#include "core/preset/preset_store.hpp"

namespace torvane::app {
namespace {

namespace fs = std::filesystem;

// A data folder with preset files, a state read from it with a machine in
// use, and a second folder for the files the user chooses.
struct PresetFileBench {
  base::testing::TempFolder data;
  base::testing::TempFolder user;
  std::shared_ptr<AppState> state;

  // The files have to be written before the state is loaded, because loading is what brings them
  // into memory. The machine is set afterwards and only in memory. `EXPECT_TRUE` is used because
  // GoogleTest's fatal assertions can't be used in a constructor.
  explicit PresetFileBench(const std::vector<core::ProcessPreset>& presets,
                           core::Process process = core::Process::Plasma) {
    for (const auto& p : presets) EXPECT_TRUE(core::save_preset_file(data.path(), p));
    state = load_app_state(data.path(), data.path() / "logs");
    core::MachineProfile machine = core::builtin_profiles_for_process(process).at(0);
    machine.id = "shop";
    state->inner.value.machine = machine;
  }
  AppInner& inner() { return state->inner.value; }  // only while no body runs
  // Writes the bytes as given, without newline translation, and closes the file before returning
  // its path.
  fs::path user_file(const std::string& name, const std::string& text) const {
    std::ofstream(user.path() / name, std::ios::binary) << text;
    return user.path() / name;
  }
  // The preset files only (their backups left out).
  std::map<std::string, std::string> preset_files() const {
    std::map<std::string, std::string> files;
    for (auto& [name, text] : testing::data_folder_files(data.path()))
      if (name.ends_with(".json")) files[name] = text;
    return files;
  }
};

// Thickness is what sets these presets apart. Presets of 6 and 8 mm are different cuts and stay
// side by side, while 6 and 6.01 mm count as the same cut, so an import replaces one with the
// other.
core::ProcessPreset shop_preset(std::string id, std::string name, double thickness_mm) {
  core::ProcessPreset p = testing::plasma_test_preset(std::move(id), std::move(name), "shop");
  p.thickness_mm = thickness_mm;
  return p;
}

std::string preset_element(const core::ProcessPreset& p) { return core::preset_compact_text(p); }

TEST(ExportPresets, WritesTheChosenPresetsInListOrderAsAnIndentedArray) {
  PresetFileBench bench({shop_preset("mild-6", "Mild 6", 6), shop_preset("mild-8", "Mild 8", 8)});
  const fs::path all = bench.user.path() / "all.json";
  // An empty list of ids means every preset, not none.
  ASSERT_TRUE(export_presets(*bench.state, all, {}));
  const std::string text = testing::file_text(all);
  // Pins the exact layout: two-space indentation, the schema and id as the first keys, and a
  // newline at the end of the file.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"schema\": 3,\n    \"id\": \"mild-6\",\n")) << text;
  EXPECT_TRUE(text.ends_with("}\n]\n")) << text;
  const auto value = nlohmann::json::parse(text);
  ASSERT_EQ(value.size(), 2u);
  EXPECT_EQ(value[1]["id"], "mild-8");

  const fs::path some = bench.user.path() / "some.json";
  // The unknown id is passed over without an error and the repeated one is written once, so three
  // ids give one element.
  ASSERT_TRUE(export_presets(*bench.state, some, {"gone", "mild-8", "mild-8"}));
  const auto chosen = nlohmann::json::parse(testing::file_text(some));
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0]["id"], "mild-8");

  const fs::path none = bench.user.path() / "none.json";
  // Ids that match nothing still succeed and write an empty array. This must not fall back to
  // exporting everything, as an empty list of ids does.
  ASSERT_TRUE(export_presets(*bench.state, none, {"gone"}));
  EXPECT_EQ(testing::file_text(none), "[]\n");

  // The parent folder doesn't exist, and the export reports that instead of creating it.
  auto unwritable = export_presets(*bench.state, bench.user.path() / "no-folder" / "x.json", {});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind, ErrorKind::Io);
  EXPECT_TRUE(unwritable.error().message.starts_with("Torvane couldn't write ")) << unwritable.error().message;
}

TEST(ImportPresets, AnExportImportedOnTheSameMachineOverwritesTheSamePresets) {
  PresetFileBench bench({shop_preset("mild-6", "Mild 6", 6), shop_preset("mild-8", "Mild 8", 8)});
  const auto before = bench.preset_files();
  const fs::path file = bench.user.path() / "shop.json";
  std::string first_export;
  // The second round exports what the first import left behind, so equal text in both rounds shows
  // that nothing drifts in a round trip.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(export_presets(*bench.state, file, {}));
    if (round == 0) first_export = testing::file_text(file);
    EXPECT_EQ(testing::file_text(file), first_export);
    auto imported = import_presets(*bench.state, file);
    ASSERT_TRUE(imported) << imported.error().message;
    // Presets that overwrite an existing one are listed as added too.
    EXPECT_EQ(imported->added, (std::vector<std::string>{"Mild 6", "Mild 8"}));
    EXPECT_TRUE(imported->problems.empty());
    EXPECT_EQ(imported->presets.presets.size(), 2u);
    EXPECT_EQ(bench.preset_files(), before);
  }
  // Overwriting leaves a backup even though the new text equals the old one.
  EXPECT_TRUE(fs::exists(bench.data.path() / "presets" / "mild-6.json.bak"));
}

TEST(ImportPresets, OnAMachineOfAnotherProcessNothingIsAddedAndEachPresetIsLeftOutInOneSentence) {
  PresetFileBench bench({}, core::Process::Laser);
  const std::string text = "[" + preset_element(shop_preset("mild-6", "Mild 6", 6)) + "," +
                           preset_element(shop_preset("mild-8", "Mild 8", 8)) + "]";
  auto imported = import_presets(*bench.state, bench.user_file("shop.json", text));
  // The import itself succeeds. Presets for the wrong process are reported as problems, not as an
  // error.
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_TRUE(imported->added.empty());
  const std::string tail = " is for plasma cutting, but this machine is set up for laser cutting, so it was left out.";
  EXPECT_EQ(imported->problems, (std::vector<std::string>{"Mild 6" + tail, "Mild 8" + tail}));
  EXPECT_TRUE(bench.preset_files().empty());
}

TEST(ImportPresets, AnElementThatCannotBeReadIsOneProblemAndTheOthersAreImported) {
  PresetFileBench bench({});
  nlohmann::json no_schema = nlohmann::json::parse(preset_element(shop_preset("mild-8", "Mild 8", 8)));
  // Damages only the middle element, so the ones before and after it show that reading goes on
  // past a bad element.
  no_schema.erase("schema");
  const std::string text = "[" + preset_element(shop_preset("mild-6", "Mild 6", 6)) + "," + no_schema.dump() +
                           "," + preset_element(shop_preset("mild-10", "Mild 10", 10)) + "]";
  auto imported = import_presets(*bench.state, bench.user_file("f.json", text));
  ASSERT_TRUE(imported) << imported.error().message;
  // Elements are counted from 1 for the user, so the one at index 1 is called Preset 2.
  EXPECT_EQ(imported->problems, std::vector<std::string>{"Preset 2 in f.json has no schema version"});
  EXPECT_EQ(imported->added, (std::vector<std::string>{"Mild 6", "Mild 10"}));
  EXPECT_EQ(bench.inner().presets.size(), 2u);

  // One preset object, not in an array, is element 1.
  auto single = import_presets(*bench.state, bench.user_file("one.json", no_schema.dump()));
  ASSERT_TRUE(single);
  EXPECT_EQ(single->problems, std::vector<std::string>{"Preset 1 in one.json has no schema version"});
  auto object = import_presets(*bench.state, bench.user_file("two.json", preset_element(shop_preset("x", "X", 3))));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->added, std::vector<std::string>{"X"});
}

TEST(ImportPresets, ElementsThatCutTheSameAsOnePresetTakeItsIdAndTheLaterOneStays) {
  PresetFileBench bench({shop_preset("mild-6", "Mild 6", 6)});
  // Both elements match the stored 6 mm preset. The first replaces it under the id mild-6, then
  // the second replaces that in turn. Both names are reported as added, yet one preset remains,
  // with the last name and the original id.
  const std::string text = "[" + preset_element(shop_preset("first", "First copy", 6)) + "," +
                           preset_element(shop_preset("second", "Second copy", 6.01)) + "]";
  auto imported = import_presets(*bench.state, bench.user_file("f.json", text));
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->added, (std::vector<std::string>{"First copy", "Second copy"}));
  ASSERT_EQ(bench.inner().presets.size(), 1u);
  EXPECT_EQ(bench.inner().presets[0].id, "mild-6");
  EXPECT_EQ(bench.inner().presets[0].name, "Second copy");
}

TEST(ImportPresets, AnIdOfAnotherMachinesPresetGivesANewIdFromTheElementsIdForTheMachineInUse) {
  // The id mild-6 is taken by a preset of another machine, so the import can't reuse it without
  // overwriting that preset.
  core::ProcessPreset others = testing::plasma_test_preset("mild-6", "Mild 6", "other");
  PresetFileBench bench({others});
  core::ProcessPreset thicker = shop_preset("mild-6", "Thick plate", 12);
  thicker.machine_id = "other";
  auto imported = import_presets(*bench.state, bench.user_file("f.json", preset_element(thicker)));
  ASSERT_TRUE(imported) << imported.error().message;
  ASSERT_EQ(bench.inner().presets.size(), 2u);
  // Searched by name because the new id can't be known beforehand. The pointer refers into the
  // state's vector and holds only while that isn't changed.
  const core::ProcessPreset* fresh = nullptr;
  for (const auto& p : bench.inner().presets)
    if (p.name == "Thick plate") fresh = &p;
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->id.starts_with("mild-6-")) << fresh->id;
  // The new id is the element's id, a dash and four more characters: 7 for "mild-6-" plus 4 makes
  // 11.
  EXPECT_EQ(fresh->id.size(), std::string("mild-6-").size() + 4);
  // The element named "other" as its machine, but an imported preset is given to the machine in
  // use.
  EXPECT_EQ(fresh->machine_id, "shop");
  EXPECT_EQ(core::find_preset_by_id(bench.inner().presets, "mild-6")->name, "Mild 6");
}

TEST(ImportPresets, UnreadableAndNonJsonFilesFailTheWholeImport) {
  PresetFileBench bench({});
  // The first two cases fail while the file is read and give an Io error. The last is readable
  // text but broken JSON and gives Invalid. The byte F6 never occurs in UTF-8, which is what makes
  // the second file unreadable.
  struct Case {
    std::string name;
    std::string text;  // none written for "gone.json"
    ErrorKind kind;
    std::string message_start;
  } cases[] = {
      {"gone.json", "", ErrorKind::Io, "Torvane couldn't read gone.json: No such file or directory."},
      {"latin.json", "[\"K\xf6ln\"]", ErrorKind::Io, "Torvane couldn't read latin.json: the file isn't UTF-8 text."},
      {"f.json", "[{", ErrorKind::Invalid, "f.json isn't valid preset JSON ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = c.name == "gone.json" ? bench.user.path() / c.name : bench.user_file(c.name, c.text);
    auto imported = import_presets(*bench.state, path);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().kind, c.kind);
    // Only the start is compared, since the JSON case goes on with the parser's own message.
    EXPECT_TRUE(imported.error().message.starts_with(c.message_start)) << imported.error().message;
  }
  EXPECT_TRUE(bench.preset_files().empty());
}

TEST(PresetFileRows, ExportAnswersNullAndWithoutIdsWritesNothing) {
  PresetFileBench bench({shop_preset("mild-6", "Mild 6", 6)});
  AppContext app;
  app.state.store(bench.state);
  testing::FakeCalls page;
  auto handler = [&app](shell::Call c) { return dispatch_app_command(app, std::move(c)); };
  const fs::path target = bench.user.path() / "out.json";
  const nlohmann::json args = {{"path", target.string()}, {"ids", nlohmann::json::array()}};
  auto answer = testing::answer_of(page.send(handler, "export_presets", args.dump()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "null");
  // Removes the first export, so the check at the end can only find a file written by the second
  // call.
  fs::remove(target);
  // Leaving `ids` out is not the same as sending an empty list: the call is refused with status
  // 400 and no file is written.
  auto refused =
      testing::answer_of(page.send(handler, "export_presets", nlohmann::json{{"path", target.string()}}.dump()));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("invalid args `ids` for command `export_presets`"), std::string::npos) << refused->body;
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace torvane::app
