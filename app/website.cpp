/*
 * Hands an address to xdg-open as a single argument. A launcher that cannot start and one that
 * ends badly give the same Io error, which repeats the address so that the user can type it.
 */
#include "app/website.hpp"

#include <fmt/format.h>

#include <array>

#include "app/child_process.hpp"

namespace torvane::app {

std::string_view website_base() { return TORVANE_WEBSITE; }

expected<void, AppError> open_web_address(std::string_view address) {
  const std::array<std::string, 1> args{std::string(address)};
  auto end = run_child("xdg-open", args);
  std::string reason;
  if (!end)
    reason = end.error().message;
  else if (*end != ChildEnd{})
    reason = "the browser launcher ended with " + child_end_text(*end);
  else
    return {};
  return unexpected(new_app_error(
      fmt::format("Torvane couldn't open your browser ({}). Go to {} instead.", reason, address), ErrorKind::Io));
}

}  // namespace torvane::app
