/*
 * Builds the variable parts of JSON error messages as plain strings. The found_ functions describe
 * what was read and the struct_ functions what was wanted; invalid_type, invalid_value and
 * invalid_length join such texts into one sentence. The offending key or variant name goes through
 * echo_text, while the names in a listing are inserted whole.
 */
#include "base/json/messages.hpp"

#include <fmt/format.h>

#include "base/echo.hpp"
#include "base/json/escape.hpp"
#include "base/numbers.hpp"

namespace torvane::base::json::msg {

std::string found_null() { return "null"; }
std::string found_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }
std::string found_unsigned(std::uint64_t n) { return fmt::format("integer `{}`", n); }
std::string found_signed(std::int64_t n) { return fmt::format("integer `{}`", n); }
std::string found_float(double x) { return fmt::format("floating point `{}`", float_text(x)); }
// The texts a reader found are quoted shortened, as every outside text is.
std::string found_string(std::string_view s) {
  // Shortening comes before quoting, so the cut can't fall inside an escape or lose the closing
  // quotation mark.
  std::string out = "string ";
  append_quoted(out, echo_text(s));
  return out;
}

std::string listing(std::span<const std::string_view> names) {
  if (names.empty()) return "there are no fields";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The comma goes in front of each name but the first, so three names get two commas and none
    // trails.
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// The name is inserted uncut here and in duplicate_field, unlike the key in duplicate_key, so a
// long name makes a long message.
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}
std::string duplicate_key(std::string_view key) { return fmt::format("duplicate key `{}`", echo_text(key)); }
std::string unknown_field(std::string_view key, std::span<const std::string_view> names) {
  return fmt::format("unknown field `{}`, expected {}", echo_text(key), listing(names));
}
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", echo_text(name), listing(names));
}
std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string struct_expected(std::string_view record) { return fmt::format("struct {}", record); }
// Serves as the expected text of invalid_length: length 1 against a record X of 2 gives "invalid
// length 1, expected struct X with 2 elements". Only a count of 1 drops the s; 0 keeps it.
std::string struct_with_elements(std::string_view record, std::size_t count) {
  return fmt::format("struct {} with {} element{}", record, count, count == 1 ? "" : "s");
}
std::string struct_variant_expected(std::string_view type, std::string_view variant) {
  return fmt::format("struct variant {}::{}", type, variant);
}
std::string struct_variant_with_elements(std::string_view type, std::string_view variant,
                                         std::size_t count) {
  return fmt::format("struct variant {}::{} with {} element{}", type, variant, count,
                     count == 1 ? "" : "s");
}

std::string written_only(std::string_view type) {
  return fmt::format("{} is only written, never read", type);
}

// The leading space lets the text be appended directly to a finished message.
std::string at_position(std::size_t line, std::size_t column) {
  return fmt::format(" at line {} column {}", line, column);
}

}  // namespace torvane::base::json::msg
