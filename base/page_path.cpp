/*
 * Gives paths that can't travel as plain text a numbered token, and turns such tokens back into
 * the stored bytes. Both directions share one process-wide table under a mutex; it only grows, so
 * a number stays valid once given out. Text without the token prefix passes through without
 * touching the table.
 */
#include "base/page_path.hpp"

#include <charconv>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace torvane::base {

namespace {

constexpr std::string_view token_start = "torvane-path:";

struct Tokens {
  std::mutex mutex;
  std::vector<std::string> paths;  // token n names paths[n]
  std::unordered_map<std::string, std::size_t> token_of;
};

Tokens& tokens() {
  static Tokens t;
  return t;
}

}  // namespace

std::string page_text_for_path(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // A valid path that itself begins with the prefix gets a token too, or it would be read back as
  // one.
  if (is_valid_utf8(bytes) && !bytes.starts_with(token_start)) return bytes;
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  auto [it, added] = t.token_of.try_emplace(bytes, t.paths.size());
  if (added) t.paths.push_back(bytes);
  return fmt::format("{}{}:{}", token_start, it->second, lossy_utf8(bytes));
}

expected<std::filesystem::path, std::string> path_from_page_text(std::string_view text) {
  if (!text.starts_with(token_start)) return std::filesystem::path(std::string(text));
  const std::string_view rest = text.substr(token_start.size());
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  const std::string refused =
      "Torvane can't reach that file by its name any more. Choose the file again in the file dialog.";
  // The end check must come before *end is read. Missing digits and a number too large for size_t
  // also end here.
  if (ec != std::errc() || end == rest.data() + rest.size() || *end != ':') return unexpected(refused);
  const std::string_view shown = rest.substr(static_cast<std::size_t>(end - rest.data()) + 1);
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  if (n >= t.paths.size()) return unexpected(refused);
  const std::string& bytes = t.paths[n];
  const std::string replaced = lossy_utf8(bytes);
  // Whatever follows the replaced text, such as an added ".svg", is appended to the true bytes.
  if (!shown.starts_with(replaced)) return unexpected(refused);
  return std::filesystem::path(bytes + std::string(shown.substr(replaced.size())));
}

}  // namespace torvane::base
