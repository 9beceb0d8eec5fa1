/*
 * Takes a URL apart in one pass from the left: trims it, reads the scheme up to the colon, then
 * for the web schemes cuts out the authority and splits it into host and port. The small helpers
 * judge single characters by ASCII ranges, so the result does not depend on the locale. Path,
 * query and fragment are neither checked nor returned, and the first fault found ends the parse
 * with its text.
 */
#include "app/services/update_url.hpp"

#include <array>

namespace torvane::app {

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::array<std::string_view, 6> special_schemes = {"ftp", "file", "http", "https", "ws", "wss"};

bool special(std::string_view scheme) {
  for (auto s : special_schemes)
    if (s == scheme) return true;
  return false;
}

// Characters a host may not hold (the forbidden domain code points of ASCII).
bool forbidden_in_host(char c) {
  // Unsigned, so that bytes from 0x80 up do not compare as negative where char is signed and get
  // refused as controls.
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

}  // namespace

expected<AbsoluteUrl, std::string> parse_absolute_url(std::string_view text) {
  // Leading and trailing C0 controls and spaces are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  AbsoluteUrl url;
  std::size_t i = 0;
  if (text.empty() || !ascii_alpha(text[0])) return unexpected(std::string("relative URL without a base"));
  while (i < text.size() && (ascii_alpha(text[i]) || ascii_digit(text[i]) || text[i] == '+' || text[i] == '-' ||
                             text[i] == '.'))
    url.scheme.push_back(lower(text[i++]));
  if (i >= text.size() || text[i] != ':') return unexpected(std::string("relative URL without a base"));
  ++i;
  // Other schemes end here with host and port unset: "mailto:x" gives just the scheme "mailto".
  if (!special(url.scheme) || url.scheme == "file") return url;

  // The web schemes: any run of slashes (and backslashes) opens the authority.
  while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
  std::size_t end = i;
  while (end < text.size() && std::string_view("/\\?#").find(text[end]) == std::string_view::npos) ++end;
  std::string_view authority = text.substr(i, end - i);
  // The last @ ends the user information, so "a@b@host" leaves "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::optional<std::string_view> port;
  const auto colon = authority.rfind(':');
  const auto bracket = authority.rfind(']');
  // A colon inside an IPv6 literal is no port separator: "[::1]:8443" splits into "[::1]" and
  // "8443", while "[::1]" has no port.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return unexpected(std::string("empty host"));
  const bool ipv6 = host.front() == '[' && host.back() == ']';
  for (char c : ipv6 ? host.substr(1, host.size() - 2) : host)
    if (ipv6 ? !(ascii_digit(c) || ascii_alpha(c) || c == ':' || c == '.') : forbidden_in_host(c))
      return unexpected(std::string("invalid domain character"));
  for (char c : host) url.host.push_back(lower(c));

  // A colon with nothing after it, as in "host:", leaves the port unset.
  if (port && !port->empty()) {
    std::uint32_t value = 0;
    for (char c : *port) {
      if (!ascii_digit(c)) return unexpected(std::string("invalid port number"));
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so value never passes 655359 and cannot overflow.
      if (value > 65535) return unexpected(std::string("invalid port number"));
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

}  // namespace torvane::app
