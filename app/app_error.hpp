// The one error every command of the page fails with: a user sentence and a
// kind the page can tell apart. Every app error is logged at WARN when it is
// made; the lower layers' errors convert to it with their kinds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/sync/admin_pin.hpp"
#include "core/files/data_file.hpp"
#include "core/files/errors.hpp"
#include "core/stock/stock.hpp"
#include "post/post_file.hpp"
#include "post/table_folder.hpp"

namespace torvane::app {

enum class ErrorKind : std::uint8_t {
  Locked,       // the admin lock
  Invalid,      // input or stored settings that are not valid, a wrong PIN, a generate that cannot run
  NotFound,     // something named is not there
  Io,           // the file system or the system refused
  Unreachable,  // the table folder is not set or cannot be reached
  Busy,         // the nester already runs
  Internal,     // a background task stopped abnormally
};

// A failure of the self-update: the updater's own description of it.
struct UpdateError {
  std::string text;
};

// "Locked" ... "Internal": the variant's name, as the log writes it.
std::string_view error_kind_name(ErrorKind kind);
// "locked", "invalid", "not_found", "io", "unreachable", "busy", "internal".
std::string_view error_kind_json_name(ErrorKind kind);

struct AppError {
  std::string message;  // whole sentences, shown as they are
  ErrorKind kind = ErrorKind::Internal;
  friend bool operator==(const AppError&, const AppError&) = default;
};

// Both log one WARN event, target "torvane_app::error", with the message and
// the field `kind` (the variant's name), then return the error.
AppError new_app_error(std::string message, ErrorKind kind);
AppError new_app_error_from_str(std::string_view message, ErrorKind kind);

// {"kind":"busy","message":"Arrange is already running."}: kind first.
std::string app_error_json(const AppError& error);

// Io for a failed file operation with its path, Invalid for every other variant.
AppError app_error_from_settings_write_error(core::CoreError error);
// Io when the job file could not be read, Invalid when it does not load.
AppError app_error_from_job_load_error(core::JobFileError error);
// Always Invalid.
AppError app_error_from_pin_error(core::AdminPinError error);
// Always Invalid.
AppError app_error_from_generate_error(core::GenerateError error);
// NotFound for a missing piece or cut, Invalid for the rest.
AppError app_error_from_stock_error(const core::StockError& error);
// Always Io: "The update didn't install (<text>). Download it from your
// account on <the web site's host> instead.", after a WARN line "The update
// didn't install: <text>" (target "torvane_app::update").
AppError app_error_from_update_error(UpdateError error);
// Invalid for a failed safety check, Unreachable for a missing or unreachable
// table folder, Io for a failed write.
AppError app_error_from_table_folder_error(const post::TableFolderError& error);
// Io or Invalid as the post file's reader or writer names it.
AppError app_error_from_post_file_error(post::PostFileError error);

}  // namespace torvane::app
