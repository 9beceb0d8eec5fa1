// The program's one HTTPS client (libcurl), for the hosted service and the
// update downloads: https:// only, the peer's certificate and host name
// always checked, a time limit per request, a limit on the answer's body,
// and each received piece reported as it arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace torvane::app {

inline constexpr std::size_t https_default_body_limit = 1024 * 1024;

struct HttpsOptions {
  // Certificates to trust in place of the system's (a test's own CA).
  std::optional<std::filesystem::path> ca_file;
  // The whole request, connection included.
  std::chrono::milliseconds time_limit{8000};
  std::size_t body_limit = https_default_body_limit;
};

struct HttpsRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // After every received piece of the body: the bytes so far and the
  // Content-Length when the answer gave one. Returning false stops the transfer.
  std::function<bool(std::uint64_t received, std::optional<std::uint64_t> length)> on_piece;
};

struct HttpsResponse {
  long status = 0;
  std::string body;
  std::optional<std::uint64_t> content_length;
};

struct HttpsError {
  enum class Kind : std::uint8_t {
    NotHttps,   // the URL is not an https:// URL
    TimedOut,   // the time limit passed
    TooLarge,   // the body passed its limit
    Stopped,    // on_piece asked to stop
    Transfer,   // anything else: no connection, a refused certificate, a cut transfer
  };
  Kind kind = Kind::Transfer;
  std::string message;  // names no header value, so no secret reaches a log
};

// Runs one request. Any status is an answer; the caller judges it.
expected<HttpsResponse, HttpsError> https_request(const HttpsRequest& request, const HttpsOptions& options);

}  // namespace torvane::app
