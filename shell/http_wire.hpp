// The HTTP/1.1 wire forms the page server reads and writes: a request head
// parsed from its bytes, and an answer's head. Strict on purpose: a head the
// page's browser would never send is refused, not guessed at.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::shell {

struct HttpRequest {
  std::string method;
  std::string path;  // percent-decoded, without the query
  std::vector<std::pair<std::string, std::string>> params;   // the query, decoded
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  int minor_version = 1;                                     // HTTP/1.0 or HTTP/1.1
  std::string body;

  // Header names compare without regard to case.
  std::size_t header_count(std::string_view name) const;
  bool has_header(std::string_view name) const { return header_count(name) > 0; }
  // The first value of the header, or empty.
  std::string header(std::string_view name) const;
  bool has_param(std::string_view name) const;
  std::string param(std::string_view name) const;
  // Whether the connection may carry another request after this one.
  bool keeps_alive() const;
};

// Parses a head: the request line and the header lines, without the blank
// line that ends it. Nothing for a head that breaks the grammar (bare line
// breaks, folded lines, control characters, a version other than 1.0/1.1).
std::optional<HttpRequest> parse_request_head(std::string_view head);

// "200 OK", "404 Not Found", ...
std::string status_line(int status);

}  // namespace torvane::shell
