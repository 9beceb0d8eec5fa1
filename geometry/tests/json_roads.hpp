// Test helpers for the geometry JSON forms: read one text through both roads
// (the text reader, and the text parsed into a value first, where a repeated
// key keeps its last value) and compare the results or the messages.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json/json.hpp"

namespace torvane::geometry::testing {

namespace json = torvane::base::json;

// The message without the text road's " at line L column C".
inline std::string without_position(std::string message) {
  auto at = message.rfind(" at line ");
  if (at != std::string::npos) message.resize(at);
  return message;
}

// "ok" or the message (position cut off).
template <class T>
std::string outcome(const torvane::expected<T, torvane::base::Error>& r) {
  return r ? std::string("ok") : without_position(r.error().message);
}

template <class T>
struct Roads {
  torvane::expected<T, torvane::base::Error> text;
  torvane::expected<T, torvane::base::Error> value;
};

template <class T>
Roads<T> read_both(std::string_view text) {
  auto parsed = json::parse_text(text, json::Duplicates::last_wins);
  return {json::read_text<T>(text),
          parsed ? json::read_value<T>(*parsed)
                 : torvane::expected<T, torvane::base::Error>(torvane::unexpected(parsed.error()))};
}

}  // namespace torvane::geometry::testing
