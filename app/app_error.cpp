/*
 * Turns the failures of the lower layers into AppError values and writes those out as JSON. A
 * converter settles the kind, from the layer's own classification or from the error's variant, and
 * passes it with the user's sentence to new_app_error. That single exit writes the common warning,
 * so an AppError filled in directly leaves no trace in the log. Nothing here keeps state between
 * calls.
 */
#include "app/app_error.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/services/log.hpp"
#include "app/services/update_url.hpp"
#include "app/services/website.hpp"
#include "base/echo.hpp"
#include "base/json/escape.hpp"

namespace torvane::app {

namespace {

constexpr std::size_t logged_message_chars = 1000;

// The invalid case leaves the switch by break, so it shares the final return with a value outside
// the enum. A kind the core adds later would therefore come out as Invalid until it gets its own
// case.
ErrorKind from_core_kind(core::AppErrorKind kind) {
  switch (kind) {
    case core::AppErrorKind::io:
      return ErrorKind::Io;
    case core::AppErrorKind::not_found:
      return ErrorKind::NotFound;
    case core::AppErrorKind::invalid:
      break;
  }
  return ErrorKind::Invalid;
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new kind; the
// return after it answers only for a value outside the enum.
std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Locked:
      return "Locked";
    case ErrorKind::Invalid:
      return "Invalid";
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::Io:
      return "Io";
    case ErrorKind::Unreachable:
      return "Unreachable";
    case ErrorKind::Busy:
      return "Busy";
    case ErrorKind::Internal:
      return "Internal";
  }
  return "Internal";
}

std::string_view error_kind_json_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Locked:
      return "locked";
    case ErrorKind::Invalid:
      return "invalid";
    case ErrorKind::NotFound:
      return "not_found";
    case ErrorKind::Io:
      return "io";
    case ErrorKind::Unreachable:
      return "unreachable";
    case ErrorKind::Busy:
      return "busy";
    case ErrorKind::Internal:
      return "internal";
  }
  return "internal";
}

// The level is tested first so that no shortened copy is made when warnings are off.
AppError new_app_error(std::string message, ErrorKind kind) {
  if (log_enabled(LogLevel::Warn)) {
    // Messages quote texts from outside only shortened; the log line is
    // bounded as well, whatever a message came to hold.
    log_warn("torvane_app::error", base::echo_text(message, logged_message_chars), {{"kind", error_kind_name(kind)}});
  }
  // Moved only now, because the log call above still reads the message; the returned error keeps
  // its full length.
  return AppError{std::move(message), kind};
}

AppError new_app_error_from_str(std::string_view message, ErrorKind kind) {
  return new_app_error(std::string(message), kind);
}

std::string app_error_json(const AppError& error) {
  std::string out = "{\"kind\":";
  base::json::append_quoted(out, error_kind_json_name(error.kind));
  out += ",\"message\":";
  base::json::append_quoted(out, error.message);
  out.push_back('}');
  return out;
}

AppError app_error_from_settings_write_error(core::CoreError error) {
  const ErrorKind kind = from_core_kind(core::app_error_kind(error));
  return new_app_error(core::fmt_core_error(error), kind);
}

AppError app_error_from_job_load_error(core::JobFileError error) {
  const ErrorKind kind = from_core_kind(core::app_error_kind(error));
  // The user reads that the file holds no job; what the reader made of it
  // is for whoever looks into the log.
  if (const auto* v = error.get<core::JobFileError::NotAJob>(); v && log_enabled(LogLevel::Warn))
    log_warn("torvane_app::error", "not a job file",
             {{"path", v->path}, {"reader", base::echo_text(v->detail, logged_message_chars)}});
  // A NotAJob failure thus leaves two warnings, the reader's detail above and the user's sentence
  // from new_app_error.
  return new_app_error(core::fmt_job_file_error(error), kind);
}

AppError app_error_from_pin_error(core::AdminPinError error) {
  return new_app_error(core::fmt_admin_pin_error(error), ErrorKind::Invalid);
}

AppError app_error_from_generate_error(core::GenerateError error) {
  return new_app_error(core::fmt_generate_error(error), ErrorKind::Invalid);
}

AppError app_error_from_post_file_error(post::PostFileError error) {
  // Only the message member is moved from, so error.kind is still whole whichever argument is
  // evaluated first.
  return new_app_error(std::move(error.message), from_core_kind(error.kind));
}

AppError app_error_from_stock_error(const core::StockError& error) {
  return new_app_error(core::fmt_stock_error(error), from_core_kind(core::app_error_kind(error)));
}

AppError app_error_from_table_folder_error(const post::TableFolderError& error) {
  // Io stands for every variant the tests below don't name.
  ErrorKind kind = ErrorKind::Io;
  if (error.is<post::TableFolderError::CheckFailed>()) {
    kind = ErrorKind::Invalid;
  } else if (error.is<post::TableFolderError::NoFolder>() || error.is<post::TableFolderError::FolderUnreachable>()) {
    kind = ErrorKind::Unreachable;
  }
  return new_app_error(post::fmt_table_folder_error(error), kind);
}

AppError app_error_from_update_error(UpdateError error) {
  if (log_enabled(LogLevel::Warn)) log_warn("torvane_app::update", "The update didn't install: " + error.text);
  // A base address that doesn't parse is quoted whole in place of its host.
  const auto site = parse_absolute_url(website_base());
  return new_app_error(fmt::format("The update didn't install ({}). Download it from your account on {} instead.",
                                   error.text, site ? site->host : std::string(website_base())),
                       ErrorKind::Io);
}

}  // namespace torvane::app
