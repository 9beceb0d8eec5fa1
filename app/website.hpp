// Opening the maker's web pages in the user's browser through xdg-open, at
// fixed paths under the web site's base address, a build setting.
#pragma once

#include <string>
#include <string_view>

#include "app/app_error.hpp"
#include "base/expected.hpp"

namespace torvane::app {

// The web site's base address as built: https://, no final slash.
std::string_view website_base();

// Starts the browser launcher with the address and waits for it. Fails Io
// with "Torvane couldn't open your browser (<reason>). Go to <address>
// instead." when it cannot start or does not end with exit code 0.
expected<void, AppError> open_web_address(std::string_view address);

}  // namespace torvane::app
