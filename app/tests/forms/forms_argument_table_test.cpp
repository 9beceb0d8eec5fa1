// The table of every command's arguments: which may be left out, and that
// every command the page calls has its row.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/forms/argument_table.hpp"

namespace torvane::app::forms {
namespace {

// Gathers the optional arguments as command.key, so ai_prompt's base becomes "ai_prompt.base". The
// set sorts them, so the order of the table's rows does not matter here. Making an argument
// optional or required means changing this list too.
TEST(FormsArgumentTable, ExactlySixArgumentsAreOptional) {
  std::set<std::string> optional;
  for (const CommandArguments& row : command_argument_table())
    for (const ArgumentSpec& a : row.arguments)
      if (a.optional) optional.insert(std::string(row.command) + "." + std::string(a.key));
  EXPECT_EQ(optional, (std::set<std::string>{"ai_prompt.base", "ai_read.base", "ai_read_file.base",
                                             "resolve_import.units", "set_account.access_token",
                                             "set_account.company"}));
}

TEST(FormsArgumentTable, EveryCommandHasItsRowWithItsArgumentsInReadingOrder) {
  const char* commands[] = {
      "add_machine", "add_stock", "ai_prompt", "ai_read", "ai_read_file", "arrange", "autosave_job",
      "bevel_coupon_job", "bevel_from_coupon", "bootstrap", "cancel_arrange", "change_pin", "check_layout",
      "check_moving", "copy_preset", "coupon_job", "delete_preset", "diagnostics", "discard_autosave",
      "edit_part", "eject_drive", "export_drawings", "export_gcode", "export_post", "export_presets",
      "find_stock", "forget_recent", "generate", "get_costs", "import_files", "import_presets",
      "install_update", "kerf_from_coupon", "list_stock", "lock", "mark_cut", "mark_unavailable", "open_job",
      "open_website", "read_post_file", "read_tool_library", "recent_jobs", "record_send", "recover_job",
      "release_stock", "remove_machine", "remove_pin", "remove_stock", "report_ui_error", "reserve_stock",
      "resolve_import", "sample_gcode", "save_costs", "save_job", "save_machine", "save_preset",
      "save_presets", "send_to_table", "set_account", "set_pin", "set_unavailable", "share_machine",
      "stock_piece", "switch_machine", "sync_apply", "sync_clock", "sync_cursor", "sync_forget", "sync_info",
      "sync_join", "sync_label_needs", "sync_outbox", "sync_pushed", "sync_take_labels", "take_back_cuts",
      "take_opened", "test_folder", "uncut_part", "unlock", "update_stock", "use_company_machine"};
  // The equal count and the lookups below work together: the names in the list are all different,
  // so if each is found and the sizes match, the table has one row for each name and no others. A
  // new command must be added here as well.
  EXPECT_EQ(command_argument_table().size(), std::size(commands));
  for (const char* name : commands) EXPECT_NE(find_command_arguments(name), nullptr) << name;
  // A name that merely starts with a known command, here lock, finds nothing.
  EXPECT_EQ(find_command_arguments("lock_screen"), nullptr);

  // Joins a row's arguments as key:form, each followed by a space, in the table's order. The
  // command must have a row, because the pointer is followed directly.
  auto keys = [](std::string_view command) {
    std::string out;
    for (const ArgumentSpec& a : find_command_arguments(command)->arguments)
      out += std::string(a.key) + ":" + std::string(a.form) + " ";
    return out;
  };
  // The optional mark is not part of this text: units may be left out, yet it looks the same as
  // the required arguments.
  EXPECT_EQ(keys("resolve_import"), "pending_id:UUID units:WorkUnits accept:boolean ");
  EXPECT_EQ(keys("bevel_from_coupon"), "preset:ProcessPreset angle_deg:f64 readings:BevelReadings ");
  EXPECT_EQ(keys("set_account"), "company:UUID access_token:secret text ");
  EXPECT_EQ(keys("unlock"), "pin:secret text ");
  EXPECT_EQ(keys("sync_take_labels"), "kind:text start:u32 count:u32 ");
  EXPECT_EQ(keys("uncut_part"), "record:UUID copy:usize ");
  // A command without arguments still has a row, whose list is empty.
  EXPECT_EQ(keys("bootstrap"), "");
}

}  // namespace
}  // namespace torvane::app::forms
