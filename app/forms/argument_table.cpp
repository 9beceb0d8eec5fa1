/*
 * Holds a fixed table, built at compile time, of the arguments that each command takes, and looks
 * a command up in it by exact name. Each command with arguments has its own small array of keys
 * and forms, and a row in the main array ties the command's name to a view of it. The rows must be
 * in strict name order, because the lookup halves them; a check at compile time holds them to
 * that. Nothing here changes at run time, so the functions can be called from several threads
 * without a lock.
 */
#include "app/forms/argument_table.hpp"

#include <algorithm>
#include <array>

namespace torvane::app::forms {

namespace {
// The arrays have names at namespace scope because a row holds only a span of them, which owns
// nothing; they have to last as long as the rows do. The span takes its length from the array, so
// an argument added here reaches the row without a second edit.
constexpr ArgumentSpec add_machine_args[] = {{"machine", "MachineProfile"}};
constexpr ArgumentSpec add_stock_args[] = {{"new", "NewStock"}, {"count", "u32"}};
// The third member marks a key that may be left out. Where it isn't given it is false, so "scope"
// is required here and "base" is not.
constexpr ArgumentSpec ai_prompt_args[] = {{"scope", "Scope"}, {"base", "MachineProfile", true}};
constexpr ArgumentSpec ai_read_args[] = {
    {"scope", "Scope"}, {"text", "text"}, {"base", "MachineProfile", true}};
constexpr ArgumentSpec ai_read_file_args[] = {
    {"scope", "Scope"}, {"path", "path"}, {"base", "MachineProfile", true}};
// Only the top-level keys of a call are listed. The members inside a record such as ArrangeRequest
// belong to that record's own declaration, so a new member there needs no change here.
constexpr ArgumentSpec arrange_args[] = {{"req", "ArrangeRequest"}};
constexpr ArgumentSpec autosave_job_args[] = {{"doc", "JobDoc"}};
constexpr ArgumentSpec bevel_coupon_job_args[] = {
    {"preset", "ProcessPreset"}, {"sheet", "Sheet"}, {"angle_deg", "f64"}};
constexpr ArgumentSpec bevel_from_coupon_args[] = {
    {"preset", "ProcessPreset"}, {"angle_deg", "f64"}, {"readings", "BevelReadings"}};
// PINs and the access token carry the form "secret text" instead of "text", which lets a reader of
// the table tell them from plain text by the form alone.
constexpr ArgumentSpec change_pin_args[] = {{"current", "secret text"}, {"new", "secret text"}};
constexpr ArgumentSpec check_layout_args[] = {{"layout", "LayoutDto"}};
constexpr ArgumentSpec check_moving_args[] = {{"moving", "list of Instance"}, {"rigid", "boolean"}};
constexpr ArgumentSpec copy_preset_args[] = {{"id", "text"}, {"machine", "text"}};
constexpr ArgumentSpec coupon_job_args[] = {{"preset", "ProcessPreset"}, {"sheet", "Sheet"}};
constexpr ArgumentSpec delete_preset_args[] = {{"id", "text"}};
// The same key can have another form in another command, so the form can't be worked out from the
// key: "id" is a UUID here but text in delete_preset, and "machine" is a whole MachineProfile in
// add_machine but text in copy_preset.
constexpr ArgumentSpec discard_autosave_args[] = {{"id", "UUID"}};
constexpr ArgumentSpec edit_part_args[] = {{"id", "UUID"}, {"edit", "PartEdit"}};
constexpr ArgumentSpec eject_drive_args[] = {{"root", "path"}};
constexpr ArgumentSpec export_drawings_args[] = {{"path", "path"}, {"req", "DrawingRequest"}};
constexpr ArgumentSpec export_gcode_args[] = {{"path", "path"}};
constexpr ArgumentSpec export_post_args[] = {{"path", "path"}, {"post", "PostConfig"}};
constexpr ArgumentSpec export_presets_args[] = {{"path", "path"}, {"ids", "list of text"}};
constexpr ArgumentSpec find_stock_args[] = {{"req", "FindRequest"}};
constexpr ArgumentSpec forget_recent_args[] = {{"path", "path"}};
constexpr ArgumentSpec generate_args[] = {{"req", "GenerateRequest"}};
constexpr ArgumentSpec import_files_args[] = {{"paths", "list of path"}};
constexpr ArgumentSpec import_presets_args[] = {{"path", "path"}};
constexpr ArgumentSpec install_update_args[] = {{"url", "text"}};
constexpr ArgumentSpec kerf_from_coupon_args[] = {{"cut_with_mm", "f64"}, {"readings", "CouponReadings"}};
constexpr ArgumentSpec mark_cut_args[] = {{"req", "MarkRequest"}};
constexpr ArgumentSpec mark_unavailable_args[] = {{"piece", "UUID"}, {"area", "Rect"}};
constexpr ArgumentSpec open_job_args[] = {{"path", "path"}};
constexpr ArgumentSpec open_website_args[] = {{"page", "WebPage"}};
constexpr ArgumentSpec read_post_file_args[] = {{"path", "path"}};
constexpr ArgumentSpec read_tool_library_args[] = {{"path", "path"}, {"fill", "ImportFill"}};
constexpr ArgumentSpec record_send_args[] = {{"req", "SendRequest"}};
constexpr ArgumentSpec recover_job_args[] = {{"id", "UUID"}};
constexpr ArgumentSpec release_stock_args[] = {{"id", "UUID"}};
constexpr ArgumentSpec remove_machine_args[] = {{"id", "text"}};
constexpr ArgumentSpec remove_pin_args[] = {{"current", "secret text"}};
constexpr ArgumentSpec remove_stock_args[] = {{"id", "UUID"}};
constexpr ArgumentSpec report_ui_error_args[] = {{"message", "text"}};
constexpr ArgumentSpec reserve_stock_args[] = {{"req", "ReserveRequest"}};
// An optional key may stand between required ones: "units" can be missing while "accept" after it
// must still be there.
constexpr ArgumentSpec resolve_import_args[] = {
    {"pending_id", "UUID"}, {"units", "WorkUnits", true}, {"accept", "boolean"}};
constexpr ArgumentSpec sample_gcode_args[] = {{"machine", "MachineProfile"}, {"preset", "ProcessPreset"}};
constexpr ArgumentSpec save_costs_args[] = {{"rates", "CostRates"}};
constexpr ArgumentSpec save_job_args[] = {{"path", "path"}, {"doc", "JobDoc"}};
constexpr ArgumentSpec save_machine_args[] = {{"machine", "MachineProfile"}};
constexpr ArgumentSpec save_preset_args[] = {{"preset", "ProcessPreset"}};
constexpr ArgumentSpec save_presets_args[] = {{"presets", "list of ProcessPreset"}};
// Both keys may be left out, so a call with neither of them still misses no required key.
constexpr ArgumentSpec set_account_args[] = {{"company", "UUID", true},
                                             {"access_token", "secret text", true}};
constexpr ArgumentSpec set_pin_args[] = {{"pin", "secret text"}};
constexpr ArgumentSpec set_unavailable_args[] = {{"record", "UUID"}, {"area", "Rect"}};
constexpr ArgumentSpec share_machine_args[] = {{"on", "boolean"}};
constexpr ArgumentSpec stock_piece_args[] = {{"id", "UUID"}};
constexpr ArgumentSpec switch_machine_args[] = {{"id", "text"}};
constexpr ArgumentSpec sync_apply_args[] = {{"records", "list of Record"}};
// The form "time" is used by this command alone; the value becomes the base::Timestamp that
// sync_clock measures the clock offset against.
constexpr ArgumentSpec sync_clock_args[] = {{"service_time", "time"}};
constexpr ArgumentSpec sync_join_args[] = {{"company", "UUID"}};
constexpr ArgumentSpec sync_pushed_args[] = {{"sent", "list of Record"}, {"answers", "list of Pushed"}};
// The keys follow the order of sync_take_labels' own parameters after the state. Its start and
// count are std::uint32_t, hence "u32": each holds 0 to 4294967295.
constexpr ArgumentSpec sync_take_labels_args[] = {{"kind", "text"}, {"start", "u32"}, {"count", "u32"}};
constexpr ArgumentSpec take_back_cuts_args[] = {{"records", "list of UUID"}};
constexpr ArgumentSpec test_folder_args[] = {{"path", "path"}};
constexpr ArgumentSpec uncut_part_args[] = {{"record", "UUID"}, {"copy", "usize"}};
constexpr ArgumentSpec unlock_args[] = {{"pin", "secret text"}};
constexpr ArgumentSpec update_stock_args[] = {{"item", "StockItem"}};
constexpr ArgumentSpec use_company_machine_args[] = {{"id", "text"}};

// A command without arguments still needs its row, with {} as an empty span:
// find_command_arguments then returns a row with nothing in it, while null is kept for a name that
// is no command. A new row goes in at its alphabetical place, not at the end.
constexpr CommandArguments commands[] = {
    {"add_machine", add_machine_args},
    {"add_stock", add_stock_args},
    {"ai_prompt", ai_prompt_args},
    {"ai_read", ai_read_args},
    {"ai_read_file", ai_read_file_args},
    {"arrange", arrange_args},
    {"autosave_job", autosave_job_args},
    {"bevel_coupon_job", bevel_coupon_job_args},
    {"bevel_from_coupon", bevel_from_coupon_args},
    {"bootstrap", {}},
    {"cancel_arrange", {}},
    {"change_pin", change_pin_args},
    {"check_layout", check_layout_args},
    {"check_moving", check_moving_args},
    {"copy_preset", copy_preset_args},
    {"coupon_job", coupon_job_args},
    {"delete_preset", delete_preset_args},
    {"diagnostics", {}},
    {"discard_autosave", discard_autosave_args},
    {"edit_part", edit_part_args},
    {"eject_drive", eject_drive_args},
    {"export_drawings", export_drawings_args},
    {"export_gcode", export_gcode_args},
    {"export_post", export_post_args},
    {"export_presets", export_presets_args},
    {"find_stock", find_stock_args},
    {"forget_recent", forget_recent_args},
    {"generate", generate_args},
    {"get_costs", {}},
    {"import_files", import_files_args},
    {"import_presets", import_presets_args},
    {"install_update", install_update_args},
    {"kerf_from_coupon", kerf_from_coupon_args},
    {"list_stock", {}},
    {"lock", {}},
    {"mark_cut", mark_cut_args},
    {"mark_unavailable", mark_unavailable_args},
    {"open_job", open_job_args},
    {"open_website", open_website_args},
    {"read_post_file", read_post_file_args},
    {"read_tool_library", read_tool_library_args},
    {"recent_jobs", {}},
    {"record_send", record_send_args},
    {"recover_job", recover_job_args},
    {"release_stock", release_stock_args},
    {"remove_machine", remove_machine_args},
    {"remove_pin", remove_pin_args},
    {"remove_stock", remove_stock_args},
    {"report_ui_error", report_ui_error_args},
    {"reserve_stock", reserve_stock_args},
    {"resolve_import", resolve_import_args},
    {"sample_gcode", sample_gcode_args},
    {"save_costs", save_costs_args},
    {"save_job", save_job_args},
    {"save_machine", save_machine_args},
    {"save_preset", save_preset_args},
    {"save_presets", save_presets_args},
    {"send_to_table", {}},
    {"set_account", set_account_args},
    {"set_pin", set_pin_args},
    {"set_unavailable", set_unavailable_args},
    {"share_machine", share_machine_args},
    {"stock_piece", stock_piece_args},
    {"switch_machine", switch_machine_args},
    {"sync_apply", sync_apply_args},
    {"sync_clock", sync_clock_args},
    {"sync_cursor", {}},
    {"sync_forget", {}},
    {"sync_info", {}},
    {"sync_join", sync_join_args},
    {"sync_label_needs", {}},
    {"sync_outbox", {}},
    {"sync_pushed", sync_pushed_args},
    {"sync_take_labels", sync_take_labels_args},
    {"take_back_cuts", take_back_cuts_args},
    {"take_opened", {}},
    {"test_folder", test_folder_args},
    {"uncut_part", uncut_part_args},
    {"unlock", unlock_args},
    {"update_stock", update_stock_args},
    {"use_company_machine", use_company_machine_args},
};

// Compares each row with the one before it, starting at the second. The test is a strict "less
// than", so a name listed twice fails as well as one out of place. A name that begins another
// comes first: "save_preset" before "save_presets".
constexpr bool sorted_by_name() {
  for (std::size_t i = 1; i < std::size(commands); ++i)
    if (!(commands[i - 1].command < commands[i].command)) return false;
  return true;
}
// A misplaced row stops the build here; otherwise the halving search could pass it by and report a
// listed command as unknown.
static_assert(sorted_by_name(), "the command rows must stay in alphabetical order");

}  // namespace

std::span<const CommandArguments> command_argument_table() { return commands; }

const CommandArguments* find_command_arguments(std::string_view command) {
  // Finds the first row whose name isn't less than the one asked for, which need not be equal to
  // it: "sync" lands on "sync_apply" and gives null through the comparison below. A name after the
  // last row, such as "zoom", lands on the end, so the end is tested before the row is read.
  const auto* it =
      std::lower_bound(std::begin(commands), std::end(commands), command,
                       [](const CommandArguments& row, std::string_view name) { return row.command < name; });
  return it != std::end(commands) && it->command == command ? it : nullptr;
}

}  // namespace torvane::app::forms
