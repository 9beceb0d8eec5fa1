/*
 * Holds the command table against three lists: the names the page uses with their owners, the
 * argument table, and the guarded commands. The first two tests only compare data, and a row or
 * argument too many fails as well as one too few. The last test sends calls through
 * dispatch_app_command to a state with a PIN and no unlock, and compares the data folder before
 * and after. A new command needs its entry in command_owner and a new count, and a guarded one
 * also needs arguments in guarded_calls.json.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "app/dispatch.hpp"
#include "app/forms/argument_table.hpp"
#include "app/tests/fake_shell.hpp"
#include "base/tests/temp_folder.hpp"

namespace torvane::app {
namespace {

using testing::answer_of;
using testing::FakeCalls;

// Every command of the page and the work that adds its row.
const std::map<std::string_view, std::string_view> command_owner = {
    {"lock", "CD1"}, {"cancel_arrange", "CD1"}, {"take_opened", "CD1"}, {"open_website", "CD1"},
    {"diagnostics", "CD1"}, {"unlock", "AP11"}, {"set_pin", "AP11"}, {"change_pin", "AP11"},
    {"remove_pin", "AP11"}, {"bootstrap", "AP11"}, {"report_ui_error", "AP11"}, {"eject_drive", "AP5"},
    {"install_update", "AP19"}, {"arrange", "AP8"}, {"find_stock", "AP16"}, {"list_stock", "AP14"},
    {"add_stock", "AP14"}, {"update_stock", "AP14"}, {"remove_stock", "AP14"}, {"reserve_stock", "AP14"},
    {"release_stock", "AP14"}, {"stock_piece", "AP14"}, {"set_unavailable", "AP14"},
    {"mark_unavailable", "AP14"}, {"uncut_part", "AP15"}, {"take_back_cuts", "AP15"}, {"mark_cut", "AP15"},
    {"record_send", "AP15"}, {"recent_jobs", "AP7"}, {"forget_recent", "AP7"}, {"open_job", "AP7"},
    {"save_job", "AP7"}, {"autosave_job", "AP7"}, {"recover_job", "AP7"}, {"discard_autosave", "AP7"},
    {"add_machine", "AP10"}, {"save_machine", "AP10"}, {"remove_machine", "AP10"},
    {"switch_machine", "AP10"}, {"use_company_machine", "AP17"}, {"share_machine", "AP17"},
    {"save_preset", "AP9"}, {"save_presets", "AP9"}, {"copy_preset", "AP9"}, {"delete_preset", "AP9"},
    {"import_presets", "AP12"}, {"export_presets", "AP12"}, {"get_costs", "AP9"}, {"save_costs", "AP9"},
    {"read_tool_library", "AP13"}, {"read_post_file", "AP12"}, {"export_post", "AP12"},
    {"test_folder", "AP9"}, {"send_to_table", "AP6"}, {"export_gcode", "AP6"}, {"sample_gcode", "AP13"},
    {"coupon_job", "AP13"}, {"bevel_coupon_job", "AP13"}, {"kerf_from_coupon", "AP13"},
    {"bevel_from_coupon", "AP13"}, {"ai_prompt", "AP13"}, {"ai_read", "AP13"}, {"ai_read_file", "AP13"},
    {"import_files", "AP3"}, {"resolve_import", "AP3"}, {"edit_part", "AP3"}, {"check_layout", "AP3"},
    {"check_moving", "AP3"}, {"generate", "AP4"}, {"export_drawings", "AP6"}, {"sync_info", "AP17"},
    {"sync_join", "AP17"}, {"sync_forget", "AP17"}, {"set_account", "AP18"}, {"sync_cursor", "AP17"},
    {"sync_outbox", "AP17"}, {"sync_apply", "AP17"}, {"sync_pushed", "AP17"}, {"sync_label_needs", "AP17"},
    {"sync_take_labels", "AP17"}, {"sync_clock", "AP17"},
};

// The works whose rows are in the table; each adds itself when it lands.
const std::set<std::string_view> landed = {"CD1", "AP3", "AP4", "AP5", "AP6", "AP7", "AP8", "AP9", "AP10", "AP11", "AP12", "AP13", "AP14", "AP15", "AP16", "AP17", "AP18", "AP19"};

// The commands whose bodies run inside the handler.
const std::set<std::string_view> handler_run = {"lock", "cancel_arrange", "report_ui_error"};

TEST(CommandTable, HoldsTheRowsOfTheLandedWorkAndNoOtherName) {
  // A map silently drops a repeated key, so the fixed count notices a name entered twice as well
  // as one lost or added.
  EXPECT_EQ(command_owner.size(), 81u);
  const auto table = app_command_table();
  // Equal neighbours pass is_sorted, so a name that occurs twice is caught by the insert below and
  // not here.
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; }));
  std::set<std::string_view> present;
  for (const auto& row : table) {
    EXPECT_TRUE(present.insert(row.name).second) << "twice: " << row.name;
    EXPECT_TRUE(command_owner.contains(row.name)) << "not a command of the page: " << row.name;
    // Fails both ways: for a row run in the handler without being listed in handler_run, and for a
    // listed one that runs elsewhere.
    EXPECT_EQ(row.runs == Runs::handler, handler_run.contains(row.name)) << row.name;
  }
  // The opposite direction of the loop above: each name whose owner has landed must have a row.
  // Names of an owner not in landed are passed over.
  for (const auto& [name, owner] : command_owner)
    if (landed.contains(owner)) {
      EXPECT_TRUE(present.contains(name)) << owner << " landed without " << name;
    }
}

TEST(CommandTable, EveryWrapperReadsTheArgumentsOfTheArgumentTableInOrder) {
  for (const auto& row : app_command_table()) {
    SCOPED_TRACE(std::string(row.name));
    const auto* spec = forms::find_command_arguments(row.name);
    ASSERT_TRUE(spec);
    // Injected parameters and channels are left out, since the argument table does not list them;
    // what remains must match it position by position.
    std::vector<WrapperParam> read;
    for (auto& p : row.params())
      if (!p.injected && p.form != "channel") read.push_back(p);
    // Must stop here on a difference, because the loop indexes both lists with one counter.
    ASSERT_EQ(read.size(), spec->arguments.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].key, spec->arguments[i].key);
      EXPECT_EQ(read[i].form, spec->arguments[i].form);
      EXPECT_EQ(read[i].optional, spec->arguments[i].optional);
    }
  }
}

// The files of a folder and their contents.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir) {
  // Keyed by path, so a file added, removed or changed makes two snapshots differ; a rewrite with
  // the same bytes goes unnoticed.
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST(CommandTable, EveryGuardedCommandRefusesALockedStateBeforeItTouchesAFile) {
  std::ifstream in(TORVANE_TEST_DATA "/guarded_calls.json");
  const auto calls = nlohmann::json::parse(in)["calls"];
  for (const auto& guarded : guarded_commands()) {
    if (!find_command(app_command_table(), guarded.name)) continue;  // its row has not landed yet
    SCOPED_TRACE(std::string(guarded.name));
    ASSERT_TRUE(calls.contains(guarded.name)) << "no arguments for the locked call in guarded_calls.json";
    // A new folder and state for each command, so that one call's effects cannot reach the next.
    base::testing::TempFolder data;
    // Gives the folder a file with known content, so that a change or removal would show in the
    // snapshot.
    std::ofstream(data.path() / "costs.json") << "{}";
    AppContext app;
    auto state = load_app_state(data.path(), data.path() / "logs");
    {
      // The lock is held just for this block and released before the call is dispatched, which may
      // need it.
      auto inner = lock_inner(*state);
      // A PIN that is set and not yet entered is what makes the state locked.
      inner->has_pin = true;
      // These commands are guarded only with a machine in use; without one the refusal would not
      // be due.
      if (guarded.only_while_machine_in_use) inner->machine = core::MachineProfile{};
    }
    app.state.store(state);
    // Taken after load_app_state, so files made by loading do not count as a change.
    const auto before = folder_snapshot(data.path());
    FakeCalls page;
    auto handler = [&app](shell::Call call) { return dispatch_app_command(app, std::move(call)); };
    auto answer = answer_of(page.send(handler, std::string(guarded.name), calls[guarded.name].dump()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    // Comparing the whole body tells the guard's refusal apart from another error answered with
    // the same status.
    EXPECT_EQ(answer->body,
              R"({"kind":"locked","message":"Admin mode is locked. Unlock it with the admin PIN first."})");
    EXPECT_EQ(folder_snapshot(data.path()), before);
  }
}

}  // namespace
}  // namespace torvane::app
