/*
 * Joins the command rows of the program's families into one table and runs the row that a call
 * names. The table is built on first use and then kept, and its sort order is what the lookup by
 * halving relies on. Rows marked Runs::handler run before dispatch_call returns; the others are
 * handed to the runtime with the call moved into the task. The remaining functions make the texts
 * and errors for refused or failed calls.
 */
#include "app/dispatch.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "app/services/account_role.hpp"
#include "app/job/commands_arrange.hpp"
#include "app/commands/commands_stock_fit.hpp"
#include "app/commands/cut_commands.hpp"
#include "app/job/generate_command.hpp"
#include "app/job/import_commands.hpp"
#include "app/job/job_commands.hpp"
#include "app/commands/machine_commands.hpp"
#include "app/job/output_commands.hpp"
#include "app/commands/pin_commands.hpp"
#include "app/commands/post_files.hpp"
#include "app/commands/preset_files.hpp"
#include "app/commands/settings_commands.hpp"
#include "app/commands/setup_commands.hpp"
#include "app/commands/stock_commands.hpp"
#include "app/commands/sync_commands.hpp"
#include "app/services/update.hpp"
#include "base/utf8.hpp"

namespace torvane::app {

namespace {

std::vector<CommandRow> gather_commands() {
  std::vector<CommandRow> rows;
  // One family per line, so that adding a family touches one line.
  for (auto family : {
           account_commands(),
           app_commands(),
           arrange_commands(),
           cut_commands(),
           generate_commands(),
           import_commands(),
           job_commands(),
           machine_commands(),
           output_commands(),
           pin_commands(),
           post_file_commands(),
           preset_file_commands(),
           settings_commands(),
           setup_commands(),
           stock_commands(),
           stock_fit_commands(),
           sync_commands(),
           update_commands(),
       })
    rows.insert(rows.end(), family.begin(), family.end());
  // std::sort promises no order among equal names, so a name given by two families would leave it
  // open which row find_command returns.
  std::sort(rows.begin(), rows.end(), [](const CommandRow& a, const CommandRow& b) { return a.name < b.name; });
  return rows;
}

}  // namespace

std::string state_not_ready_text(std::string_view command) {
  return fmt::format("The program isn't ready for command {} yet: its state is still being set up.", command);
}

std::optional<AppError> path_refusal(const std::filesystem::path& path) {
  // System file calls take null-terminated text, so a path with a null byte inside would be cut
  // there: "/a\0b" would reach them as "/a".
  if (path.native().find('\0') != std::string::npos)
    return new_app_error_from_str("That path isn't valid.", ErrorKind::Invalid);
  if (!path.is_absolute())
    return new_app_error_from_str("Use a full path, such as /home/you/jobs/part.torvane.", ErrorKind::Invalid);
  return std::nullopt;
}

// dump() throws on text that isn't valid UTF-8, so the text is made valid first.
std::string failure_json(std::string_view text) { return nlohmann::json(base::lossy_utf8(text)).dump(); }

AppError wrapper_detail::escaped_failure(std::string_view command, std::exception_ptr error) {
  std::string why = "an unknown error";
  try {
    // An exception_ptr can be read only by rethrowing it, and it must not be null; a thrown value
    // not derived from std::exception keeps the preset text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
  }
  return new_app_error(fmt::format("Command {} stopped unexpectedly: {}", command, why), ErrorKind::Internal);
}

std::span<const CommandRow> app_command_table() {
  static const std::vector<CommandRow> table = gather_commands();
  return table;
}

const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandRow& row, std::string_view n) { return row.name < n; });
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

bool dispatch_call(std::span<const CommandRow> table, AppContext& context, shell::Call call) {
  const CommandRow* row = find_command(table, call.name);
  if (!row) return false;
  if (row->runs == Runs::handler) {
    row->run(context, call);
    return true;
  }
  // The call is moved in because the parameter is gone once this returns; the context is held by
  // reference and must outlive the task.
  context.runtime.spawn([&context, run = row->run, call = std::move(call)] { run(context, call); });
  return true;
}

bool dispatch_app_command(AppContext& context, shell::Call call) {
  return dispatch_call(app_command_table(), context, std::move(call));
}

}  // namespace torvane::app
