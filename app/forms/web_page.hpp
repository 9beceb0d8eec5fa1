// The maker's web pages that `open_website` opens, by the names the page
// sends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace torvane::app::forms {

enum class WebPage : std::uint8_t {
  account,   // the company account
  reset,     // the password reset
  terms,     // the terms of use
  privacy,   // the privacy notice
  download,  // the download page
};

constexpr std::array<std::string_view, 5> enum_names(WebPage) {
  return {"account", "reset", "terms", "privacy", "download"};
}

}  // namespace torvane::app::forms
