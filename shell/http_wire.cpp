/*
 * Parses the head of an HTTP/1.0 or 1.1 request and writes the status text of an answer.
 * parse_request_head splits the request line, decodes path and query, then collects the headers,
 * giving up with no result at the first malformed part. The HttpRequest methods search the
 * collected lists: header names in any letter case, parameter names exactly. Nothing here reads
 * from a connection; the caller passes the complete head.
 */
#include "shell/http_wire.hpp"

#include <fmt/format.h>

namespace torvane::shell {

namespace {

// Folds ASCII letters by hand, so the process's locale has no influence.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!is_token_char(c)) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". A "%" without two hex digits after it
// stays as it is. "a%2Fb+c" gives "a/b+c", or "a/b c" when plus_is_space is set, as it is for
// query text but not for the path.
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_is_space && c == '+') ? ' ' : c;
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Lets a caller notice a repeated header, of which header() returns just the first.
std::size_t HttpRequest::header_count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) ++n;
  return n;
}

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return {};
}

// Tells a parameter given without a value from one not given; param() returns an empty text for
// both.
bool HttpRequest::has_param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return true;
  return false;
}

std::string HttpRequest::param(std::string_view name) const {
  for (const auto& [key, value] : params)
    if (key == name) return value;
  return {};
}

// HTTP/1.0 closes unless asked to keep the connection, 1.1 keeps it unless told to close. A
// missing header reads as empty and so leaves the version's default.
bool HttpRequest::keeps_alive() const {
  const std::string connection = header("Connection");
  if (minor_version == 0) return same_name(connection, "keep-alive");
  return !same_name(connection, "close");
}

// The head must come without the blank line that ends it: an empty line in the header loop has no
// colon and is refused. A single line break after the last header is accepted.
std::optional<HttpRequest> parse_request_head(std::string_view head) {
  HttpRequest req;
  std::size_t end = head.find("\r\n");
  std::string_view line = head.substr(0, end);
  head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);

  // METHOD SP target SP HTTP/1.x
  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return std::nullopt;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed, so a doubled space or one inside the target is refused.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
  req.method = std::string(line.substr(0, sp1));
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(req.method)) return std::nullopt;
  if (version == "HTTP/1.1")
    req.minor_version = 1;
  else if (version == "HTTP/1.0")
    req.minor_version = 0;
  else
    return std::nullopt;
  // Only targets that start with a slash are taken, not "*" or a full address.
  if (target.empty() || target.front() != '/') return std::nullopt;
  for (char c : target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  const std::size_t q = target.find('?');
  // The target is split at "?" before decoding, so an encoded %3F stays part of the path. In the
  // same way %26 and %3D stay inside a parameter below.
  req.path = percent_decode(target.substr(0, q), false);
  if (q != std::string_view::npos) {
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
      if (pair.empty()) continue;
      const std::size_t eq = pair.find('=');
      // Splits at the first "=": "a=b=c" gives "a" with "b=c", and a bare "a" gets an empty value.
      req.params.emplace_back(percent_decode(pair.substr(0, eq), true),
                              eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true));
    }
  }

  while (!head.empty()) {
    end = head.find("\r\n");
    line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (!is_token(name)) return std::nullopt;  // folded lines start with a space
    // Lines are split at \r\n pairs, so a lone \r or \n would still be inside the value; it is
    // refused here. The cast lets bytes from 0x80 up pass where char is signed.
    for (char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return std::nullopt;
    req.headers.emplace_back(std::string(name), std::string(value));
  }
  return req;
}

// Gives the code and reason without the version or a line break; a code not in the table still
// yields a line, as in "418 Unknown".
std::string status_line(int status) {
  std::string_view reason;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 200: reason = "OK"; break;
    case 303: reason = "See Other"; break;
    case 400: reason = "Bad Request"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 408: reason = "Request Timeout"; break;
    case 411: reason = "Length Required"; break;
    case 413: reason = "Payload Too Large"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 500: reason = "Internal Server Error"; break;
    case 503: reason = "Service Unavailable"; break;
    default: reason = "Unknown"; break;
  }
  return fmt::format("{} {}", status, reason);
}

}  // namespace torvane::shell
