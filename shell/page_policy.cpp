/*
 * Builds the texts that carry one launch's token and checks what a request brings back. The port
 * and token must be set first, since the address, cookie and checks derive from them. The launch
 * address hands over the token, the cookie returns it, token_in_cookie only finds it and is_token
 * decides.
 */
#include "shell/page_policy.hpp"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "base/random_bytes.hpp"

#ifndef TORVANE_SERVICE_ORIGIN
#define TORVANE_SERVICE_ORIGIN ""
#endif

namespace torvane::shell {

expected<std::string, base::Error> make_launch_token() {
  std::array<std::byte, 32> bytes{};
  if (auto r = base::random_bytes(bytes); !r) return unexpected(r.error());
  std::string hex;
  hex.reserve(64);
  // Two digits per byte keep leading zeros: 0x0a gives "0a".
  for (std::byte b : bytes) hex += fmt::format("{:02x}", static_cast<unsigned>(b));
  return hex;
}

std::string content_security_policy(std::string_view service_origin) {
  std::string connect = "'self'";
  while (service_origin.ends_with('/')) service_origin.remove_suffix(1);
  if (service_origin.starts_with("https://") && service_origin.size() > 8) {
    std::string_view host = service_origin.substr(8);
    connect += fmt::format(" https://{} wss://{}", host, host);
  }
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; "
      "connect-src {}",
      connect);
}

std::string_view configured_service_origin() { return TORVANE_SERVICE_ORIGIN; }

std::string PagePolicy::host() const { return fmt::format("127.0.0.1:{}", port); }
std::string PagePolicy::origin() const { return fmt::format("http://127.0.0.1:{}", port); }
// Browsers share cookies across ports of a host, so the port keeps two launches apart.
std::string PagePolicy::cookie_name() const { return fmt::format("torvane-{}", port); }

std::string PagePolicy::launch_cookie() const {
  return fmt::format("{}={}; SameSite=Strict; Path=/", cookie_name(), token);
}

std::string PagePolicy::launch_address() const {
  return fmt::format("http://127.0.0.1:{}/?launch={}", port, token);
}

bool PagePolicy::is_token(std::string_view text) const {
  // An unset token matches nothing, not even empty text.
  if (token.empty() || text.size() != token.size()) return false;
  unsigned char diff = 0;
  // No early exit: diff keeps every differing bit.
  for (std::size_t i = 0; i < text.size(); ++i)
    diff |= static_cast<unsigned char>(text[i] ^ token[i]);
  return diff == 0;
}

std::optional<std::string_view> PagePolicy::token_in_cookie(std::string_view header) const {
  const std::string name = cookie_name();
  while (!header.empty()) {
    std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    // Advances before the checks so that continue cannot loop forever; npos + 1 would wrap to 0.
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    while (pair.starts_with(' ') || pair.starts_with('\t')) pair.remove_prefix(1);
    while (pair.ends_with(' ') || pair.ends_with('\t')) pair.remove_suffix(1);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    // The view points into the caller's header text, which must outlive it.
    if (pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace torvane::shell
