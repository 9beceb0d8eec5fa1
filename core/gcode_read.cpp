/*
 * Lexes G-code with a cursor that the caller carries: next_gcode_word reads one word from a
 * position and reports where it ended or, on failure, where a scan may go on. The lexer knows no
 * comments, and a parenthesis is a stray character to it, so strip_comments is run on the line
 * beforehand. scan_gcode_words joins the two in a loop that steps over errors.
 */
#include "core/gcode_read.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/utf8.hpp"
#include "fmt/format.h"

namespace torvane::core {

namespace {

// Fixed ASCII ranges, because the standard character functions depend on the locale and are
// undefined for negative char values such as UTF-8 bytes.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The whole character at `pos` as text, and its byte length; an ill-formed
// byte shows as U+FFFD.
std::pair<std::string, std::size_t> character_at(std::string_view line, std::size_t pos) {
  // Where char is signed, a byte from 0x80 up would be negative and pass the ASCII test without
  // this cast.
  const auto b = static_cast<unsigned char>(line[pos]);
  if (b < 0x80) return {std::string(1, line[pos]), 1};
  const base::DecodedCodePoint d = base::decode_utf8_at(line, pos);
  std::string text;
  base::append_utf8(text, d.code_point);
  // The length counts bytes of the input, not of `text`; the two can differ, as U+FFFD itself
  // takes three bytes.
  return {text, d.length};
}

// The number's value, or why it can't be one. from_chars takes no "+", so a
// leading "+" is stepped over by hand. Out of range means overflow when a
// digit other than zero stands before the point, else underflow to zero.
expected<double, std::string> number_value(char letter, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  double value = 0.0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                 std::chars_format::fixed);
  // from_chars reports overflow and underflow alike and leaves `value` untouched, so the text has
  // to decide. A 1 with 400 zeros after it has a nonzero digit in `whole` and fails; "-0."
  // followed by 400 zeros and a 1 leaves "0" in `whole` and gives -0.0.
  if (r.ec == std::errc::result_out_of_range) {
    std::string_view whole = digits;
    if (!whole.empty() && whole.front() == '-') whole.remove_prefix(1);
    whole = whole.substr(0, whole.find('.'));
    if (whole.find_first_not_of('0') != std::string_view::npos)
      return unexpected(fmt::format("{}{} is too large", letter, text));
    return digits.front() == '-' ? -0.0 : 0.0;
  }
  // Success alone is not enough, as from_chars stops after a valid prefix: "1.2.3" would give 1.2
  // with the pointer at the second point.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size())
    return unexpected(fmt::format("{}{} isn't a number", letter, text));
  // from_chars also accepts "inf" and "nan"; refusing them keeps the promise that a word's number
  // is finite.
  if (!std::isfinite(value)) return unexpected(fmt::format("{}{} is too large", letter, text));
  return value;
}

}  // namespace

expected<std::string, std::string> strip_comments(std::string_view line) {
  std::string kept;
  kept.reserve(line.size());
  bool in_comment = false;
  for (char c : line) {
    // A semicolon inside parentheses is comment text and does not end the line, so "G1 (a;b) X2"
    // keeps both words.
    if (in_comment) {
      if (c == ')') in_comment = false;
      else if (c == '(') return unexpected(std::string("a comment has a parenthesis inside it"));
      // Nothing is put in a comment's place: "G(x)1" becomes "G1", and positions in the result are
      // not positions in the original line.
      continue;
    }
    if (c == '(') in_comment = true;
    else if (c == ')') return unexpected(std::string("a closing parenthesis has no opening one"));
    else if (c == ';') return kept;
    else kept += c;
  }
  if (in_comment) return unexpected(std::string("a comment isn't closed"));
  return kept;
}

expected<std::optional<LexedGcodeWord>, GcodeWordError> next_gcode_word(std::string_view line,
                                                                        std::size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size()) return std::optional<LexedGcodeWord>();
  if (!is_ascii_letter(line[pos])) {
    auto [text, length] = character_at(line, pos);
    // Resuming after the whole character gives one error for a multi-byte character instead of one
    // for each byte.
    return unexpected(GcodeWordError{fmt::format("'{}' isn't part of a G-code word", text), pos, pos + length});
  }
  const std::size_t begin = pos;
  const char letter = ascii_upper(line[pos]);
  std::size_t end = pos + 1;
  if (end < line.size() && (line[end] == '-' || line[end] == '+')) ++end;
  bool point = false;
  bool digit = false;
  // A second point ends the number, so "X1.2.3" reads as X1.2 and the next call fails at the point
  // left over.
  for (; end < line.size(); ++end) {
    const char c = line[end];
    if (is_ascii_digit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit)
    return unexpected(GcodeWordError{fmt::format("{} has no number after it", letter), begin, begin + 1});
  const std::string_view text = line.substr(begin + 1, end - begin - 1);
  auto value = number_value(letter, text);
  if (!value) return unexpected(GcodeWordError{std::move(value.error()), begin, end});
  return std::optional<LexedGcodeWord>(LexedGcodeWord{GcodeWord{letter, *value}, begin, end});
}

std::vector<GcodeWord> scan_gcode_words(std::string_view line) {
  auto stripped = strip_comments(line);
  // With the raw line as fallback, the text of a broken comment is scanned too: "G1 (X5" gives G1
  // and X5.
  const std::string text = stripped ? std::move(*stripped) : std::string(line);
  std::vector<GcodeWord> words;
  std::size_t pos = 0;
  // The loop ends only because `end` and `resume` both lie past the position handed in; an error
  // resuming at its own start would repeat forever.
  for (;;) {
    auto next = next_gcode_word(text, pos);
    if (!next) {
      pos = next.error().resume;
      continue;
    }
    if (!*next) break;
    words.push_back((*next)->word);
    pos = (*next)->end;
  }
  return words;
}

}  // namespace torvane::core
