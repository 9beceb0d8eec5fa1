/*
 * Runs one blocking HTTPS request on a fresh curl handle and gathers the answer in memory. A
 * Transfer on the stack links the request to the write callback, which appends each piece and
 * notes why it stopped. When curl reports a failure, that note is read before curl's own code to
 * choose the error kind.
 */
#include "app/services/https_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace torvane::app {

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// libcurl's global setup must not be left to race between threads, so a first request on several
// threads at once waits here for one of them to finish it.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { static CurlGlobal global; });
}

// Holds references to the caller's request and options, so it must not outlive the https_request
// call that made it.
struct Transfer {
  const HttpsRequest& request;
  const HttpsOptions& options;
  CURL* curl = nullptr;
  HttpsResponse response;
  std::optional<HttpsError::Kind> stopped;
};

std::optional<std::uint64_t> declared_length(CURL* curl) {
  curl_off_t length = -1;
  // curl reports -1 when the answer gave no length; it must be sorted out before the cast, which
  // would turn it into a huge number.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::size_t take_piece(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Checked before appending, so the body never grows past the limit, while one of exactly the
  // limit passes. With a limit of 1000 and 900 bytes held, a piece of 101 is refused.
  if (t.response.body.size() + n > t.options.body_limit) {
    t.stopped = HttpsError::Kind::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  t.response.body.append(data, n);
  if (t.request.on_piece && !t.request.on_piece(t.response.body.size(), declared_length(t.curl))) {
    t.stopped = HttpsError::Kind::Stopped;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

HttpsError transfer_error(CURLcode code, const Transfer& t, const char* detail) {
  // Our own stops come first, because curl reports both merely as a write error.
  if (t.stopped == HttpsError::Kind::TooLarge)
    return {HttpsError::Kind::TooLarge, fmt::format("the answer is larger than {} bytes", t.options.body_limit)};
  if (t.stopped == HttpsError::Kind::Stopped) return {HttpsError::Kind::Stopped, "the transfer was stopped"};
  if (code == CURLE_OPERATION_TIMEDOUT)
    return {HttpsError::Kind::TimedOut,
            fmt::format("no answer within {} s", static_cast<double>(t.options.time_limit.count()) / 1000.0)};
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return {HttpsError::Kind::NotHttps, "only https:// addresses are used"};
  // The buffer's text is more exact than the general one for the code, but curl may leave it
  // empty.
  return {HttpsError::Kind::Transfer, detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code))};
}

}  // namespace

expected<HttpsResponse, HttpsError> https_request(const HttpsRequest& request, const HttpsOptions& options) {
  if (!request.url.starts_with("https://"))
    return unexpected(HttpsError{HttpsError::Kind::NotHttps, "only https:// addresses are used"});
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return unexpected(HttpsError{HttpsError::Kind::Transfer, "the HTTPS client could not start"});
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* more = curl_slist_append(headers.get(), line.c_str());
    if (!more) return unexpected(HttpsError{HttpsError::Kind::Transfer, "the request could not be built"});
    // Appending to a list that is not empty returns the same head. Without the release, reset
    // would free the list it had just taken over. When appending fails, the old list is still
    // owned and freed.
    headers.release();
    headers.reset(more);
  }

  Transfer t{request, options, curl.get(), {}, std::nullopt};
  char detail[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Redirects stay off as well: every address is the one asked for.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate match the host name.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &take_piece);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The size is given because curl would otherwise measure the body up to its first zero byte.
    // The body itself is not copied and must live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    // Any method other than "POST" is sent as GET, and its body is ignored.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  // A status such as 404 still gives CURLE_OK here and is returned as an answer.
  if (code != CURLE_OK) return unexpected(transfer_error(code, t, detail));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  t.response.content_length = declared_length(c);
  return std::move(t.response);
}

}  // namespace torvane::app
