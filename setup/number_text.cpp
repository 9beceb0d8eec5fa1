/*
 * Converts whole strings to numbers, or to nothing, and inches to an id string. Both readers check
 * the characters themselves, drop a leading '+', and then require std::from_chars to use up the
 * text without a range error.
 */
#include "setup/number_text.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace torvane::setup {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar is checked by hand because std::from_chars also takes "inf",
// "nan" and hexadecimal forms, and refuses a leading '+'.
bool is_decimal_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass and "." does
  // not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::optional<double> read_decimal(std::string_view text) {
  if (!is_decimal_text(text)) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

template <class Unsigned>
std::optional<Unsigned> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (!is_ascii_digit(c)) return std::nullopt;
  Unsigned value = 0;
  // The digits may still exceed the type: "300" read as uint8_t gives a range error and so no
  // value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The template's body is only in this file, so another type needs a line here and an extern one in
// the header.
template std::optional<std::uint8_t> read_unsigned<std::uint8_t>(std::string_view);
template std::optional<std::uint16_t> read_unsigned<std::uint16_t>(std::string_view);
template std::optional<std::uint32_t> read_unsigned<std::uint32_t>(std::string_view);

std::string thousandths_id(double inches) {
  double t = std::round(inches * 1000.0);
  if (!(t >= 0.0)) t = 0.0;  // NaN too
  // Clamped before the cast, because converting a double outside the integer's range is undefined.
  if (t > 4294967295.0) t = 4294967295.0;
  return fmt::format("{:04}", static_cast<std::uint32_t>(t));
}

}  // namespace torvane::setup
