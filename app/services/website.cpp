/*
 * Builds a page's address from the base and a fixed path, hands it to xdg-open as its single
 * argument, and turns a failed start or a bad end of that child into one Io error.
 */
#include "app/services/website.hpp"

#include <fmt/format.h>

#include <array>

#include "app/services/child_process.hpp"

namespace torvane::app {

std::string_view website_base() { return TORVANE_WEBSITE; }

std::string_view web_page_path(forms::WebPage page) {
  switch (page) {
    case forms::WebPage::account:
      return "/account/";
    case forms::WebPage::reset:
      return "/account/reset/";
    case forms::WebPage::terms:
      return "/terms/";
    case forms::WebPage::privacy:
      return "/privacy/";
    case forms::WebPage::download:
      return "/account/download/";
  }
  // Reached only by a value outside the enumerators above; it leads to the site's root.
  return "/";
}

std::string web_page_address(forms::WebPage page) {
  return std::string(website_base()) + std::string(web_page_path(page));
}

expected<void, AppError> open_website(forms::WebPage page) { return open_web_address(web_page_address(page)); }

expected<void, AppError> open_web_address(std::string_view address) {
  const std::array<std::string, 1> args{std::string(address)};
  auto end = run_child("xdg-open", args);
  std::string reason;
  // A default ChildEnd is the successful end; any other becomes part of the reason.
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
