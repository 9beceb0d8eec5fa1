// What a request to the loopback page server must show before it is served:
// the per-launch token (cookie or header), the exact Host and Origin, and the
// headers every answer carries (the content-security policy among them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/expected.hpp"

namespace torvane::shell {

// 32 random bytes as 64 lower-case hex digits.
expected<std::string, base::Error> make_launch_token();

// The policy the page runs under, as one header line. `service_origin` is the
// hosted service's project origin ("https://project.example"); its https://
// and wss:// forms join connect-src. Empty: connect-src is 'self' only.
std::string content_security_policy(std::string_view service_origin);

// The build's service origin (the TORVANE_SERVICE_ORIGIN build setting).
std::string_view configured_service_origin();

// The rules of one launch: its port and token.
struct PagePolicy {
  int port = 0;
  std::string token;

  std::string host() const;         // "127.0.0.1:<port>"
  std::string origin() const;       // "http://127.0.0.1:<port>"
  std::string cookie_name() const;  // "torvane-<port>"
  // The Set-Cookie value of the launch answer: session-only, SameSite=Strict.
  std::string launch_cookie() const;
  std::string launch_address() const;  // "http://127.0.0.1:<port>/?launch=<token>"

  // Whether a text equals the token (compared in constant time).
  bool is_token(std::string_view text) const;
  // The token's value in a Cookie header, if the launch cookie is there.
  std::optional<std::string_view> token_in_cookie(std::string_view cookie_header) const;
};

}  // namespace torvane::shell
