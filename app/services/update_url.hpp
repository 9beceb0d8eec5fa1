// Reading the release manifest's address as an absolute URL, in the way web
// browsers read one (scheme, then for the web schemes an authority with a
// host and an optional port), with the browsers' fault descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace torvane::app {

struct AbsoluteUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for a scheme without an authority
  std::optional<std::uint16_t> port;
};

// Fails with "relative URL without a base", "empty host", "invalid port
// number" or "invalid domain character".
expected<AbsoluteUrl, std::string> parse_absolute_url(std::string_view text);

}  // namespace torvane::app
