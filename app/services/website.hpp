// Opening the maker's web pages in the user's browser through xdg-open, at
// fixed paths under the web site's base address, a build setting.
#pragma once

#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "app/forms/web_page.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// The web site's base address as built: https://, no final slash.
std::string_view website_base();

// "/account/", "/account/reset/", "/terms/", "/privacy/", "/account/download/".
std::string_view web_page_path(forms::WebPage page);
// The base address followed by the page's path.
std::string web_page_address(forms::WebPage page);

// Opens the page's address as open_web_address does.
expected<void, AppError> open_website(forms::WebPage page);

// Starts the browser launcher with the address and waits for it. Fails Io
// with "Torvane couldn't open your browser (<reason>). Go to <address>
// instead." when it cannot start or does not end with exit code 0.
expected<void, AppError> open_web_address(std::string_view address);

}  // namespace torvane::app
