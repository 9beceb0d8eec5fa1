/*
 * Turns the text of a post script into a flat token list and cuts that list into named handlers.
 * The text is decoded to code points first, so the positions and lengths used by the helpers count
 * characters, and token texts are encoded back to UTF-8. tokenize_scpost picks a branch from the
 * current character, and each branch moves the position forward, so the loop ends on any input.
 * find_scpost_handlers then finds the end of a body by counting block words alone.
 */
#include "setup/scpost_tokens.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace torvane::setup {
namespace {

bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool starts_name(char32_t c) { return c < 0x80 ? (is_ascii_letter(c) || c == U'_') : base::is_letter(c); }
bool continues_name(char32_t c) {
  return c < 0x80 ? (is_ascii_letter(c) || is_ascii_digit(c) || c == U'_') : base::is_letter_or_digit(c);
}

std::string utf8_of(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      base::append_utf8(out, c);
    }
  }
  return out;
}

// When `pos` holds "[" + equal signs + "[", the level (the number of equal
// signs) and the position after the second bracket.
bool long_bracket_opener(std::span<const char32_t> chars, std::size_t pos, std::size_t& level, std::size_t& after) {
  if (pos >= chars.size() || chars[pos] != U'[') return false;
  std::size_t i = pos + 1;
  while (i < chars.size() && chars[i] == U'=') ++i;
  if (i >= chars.size() || chars[i] != U'[') return false;
  // For "[==[" at position 0, i stops at 3, so the level is 3 - 0 - 1 = 2 and the contents start
  // at 4. Both results are written only on success.
  level = i - pos - 1;
  after = i + 1;
  return true;
}

bool is_two_char_symbol(char32_t a, char32_t b) {
  return (b == U'=' && (a == U'=' || a == U'~' || a == U'<' || a == U'>')) || (a == U'.' && b == U'.') ||
         (a == U':' && b == U':');
}

// A quoted string from after its opening quote; returns the position after
// the closing quote (or the end).
std::size_t read_quoted(std::span<const char32_t> chars, std::size_t pos, char32_t quote, std::string& out) {
  while (pos < chars.size()) {
    const char32_t c = chars[pos];
    if (c == quote) return pos + 1;
    if (c == U'\\') {
      if (pos + 1 == chars.size()) return chars.size();  // a trailing backslash is dropped
      // Any escape other than n, r and t stands for the character itself, so an escaped quote is
      // added to the text here and does not end the string.
      const char32_t e = chars[pos + 1];
      if (e == U'n') {
        out += '\n';
      } else if (e == U'r') {
        out += '\r';
      } else if (e == U't') {
        out += '\t';
      } else {
        base::append_utf8(out, e);
      }
      pos += 2;
      continue;
    }
    base::append_utf8(out, c);
    ++pos;
  }
  return pos;
}

}  // namespace

bool opens_block(const ScpostToken& t) {
  if (t.kind != ScpostTokenKind::Name) return false;
  return t.text == "if" || t.text == "do" || t.text == "repeat" || t.text == "function";
}

bool closes_block(const ScpostToken& t) {
  return t.kind == ScpostTokenKind::Name && (t.text == "end" || t.text == "until");
}

LongBracket read_long_bracket(std::span<const char32_t> chars, std::size_t start, std::size_t level) {
  for (std::size_t i = start; i < chars.size(); ++i) {
    // The level must match exactly: at level 1 neither "]]" nor "]==]" closes. After a mismatch
    // the scan goes on with the next character, so in "]]=]" the second bracket still starts the
    // closer and the text is "]".
    if (chars[i] != U']') continue;
    std::size_t j = i + 1;
    while (j < chars.size() && j - i - 1 < level && chars[j] == U'=') ++j;
    if (j - i - 1 == level && j < chars.size() && chars[j] == U']') return {utf8_of(chars.subspan(start, i - start)), j + 1};
  }
  return {utf8_of(chars.subspan(std::min(start, chars.size()))), chars.size()};
}

std::vector<ScpostToken> tokenize_scpost(std::string_view text) {
  std::vector<char32_t> chars;
  chars.reserve(text.size());
  for (char32_t c : base::CodePoints(text)) chars.push_back(c);
  const std::span<const char32_t> all(chars);

  std::vector<ScpostToken> tokens;
  std::size_t pos = 0;
  const std::size_t n = chars.size();
  while (pos < n) {
    const char32_t c = chars[pos];
    std::size_t level = 0;
    std::size_t after = 0;
    if (base::is_white_space(c)) {
      ++pos;
    } else if (c == U'-' && pos + 1 < n && chars[pos + 1] == U'-') {
      // The opener must touch the dashes: "--[[" skips to its closer across lines, while "-- [["
      // ends with its line.
      if (long_bracket_opener(all, pos + 2, level, after)) {
        pos = read_long_bracket(all, after, level).next;
      } else {
        while (pos < n && chars[pos] != U'\n') ++pos;
      }
    } else if (long_bracket_opener(all, pos, level, after)) {
      LongBracket b = read_long_bracket(all, after, level);
      // Lua does not count a newline directly after the opener as part of the string; a second one
      // stays.
      if (b.text.starts_with('\n')) b.text.erase(0, 1);
      tokens.push_back({ScpostTokenKind::String, std::move(b.text)});
      pos = b.next;
    } else if (c == U'"' || c == U'\'') {
      std::string s;
      pos = read_quoted(all, pos + 1, c, s);
      tokens.push_back({ScpostTokenKind::String, std::move(s)});
    } else if (starts_name(c)) {
      std::size_t end = pos + 1;
      while (end < n && continues_name(chars[end])) ++end;
      tokens.push_back({ScpostTokenKind::Name, utf8_of(all.subspan(pos, end - pos))});
      pos = end;
    } else if (is_ascii_digit(c) || (c == U'.' && pos + 1 < n && is_ascii_digit(chars[pos + 1]))) {
      // Dots and letters are swallowed too, so "3.2.1" is one token, but a sign ends the number:
      // "1e-5" gives "1e", "-" and "5".
      std::size_t end = pos + 1;
      while (end < n && (continues_name(chars[end]) || chars[end] == U'.')) ++end;
      tokens.push_back({ScpostTokenKind::Number, utf8_of(all.subspan(pos, end - pos))});
      pos = end;
    } else {
      const std::size_t len = (pos + 1 < n && is_two_char_symbol(c, chars[pos + 1])) ? 2 : 1;
      tokens.push_back({ScpostTokenKind::Symbol, utf8_of(all.subspan(pos, len))});
      pos += len;
    }
  }
  return tokens;
}

std::vector<ScpostHandler> find_scpost_handlers(std::span<const ScpostToken> tokens) {
  std::vector<ScpostHandler> handlers;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (!is_name(tokens[i], "function") || i + 1 >= tokens.size() || tokens[i + 1].kind != ScpostTokenKind::Name) {
      ++i;
      continue;
    }
    ScpostHandler h;
    h.name = tokens[i + 1].text;
    // The first ")" ends the parameter list. Without one the body is empty.
    std::size_t start = i + 2;
    while (start < tokens.size() && !is_symbol(tokens[start], ")")) ++start;
    start = start < tokens.size() ? start + 1 : tokens.size();
    // The count starts at 1 for the function itself. In "function OnInit() if a then b() end end"
    // it goes to 2 at `if`, 1 at the first `end` and 0 at the second, which is the closer. `while`
    // and `for` are counted through their `do`. Without a closer the body runs to the last token.
    std::size_t depth = 1;
    std::size_t close = start;
    for (; close < tokens.size(); ++close) {
      if (opens_block(tokens[close])) ++depth;
      if (closes_block(tokens[close]) && --depth == 0) break;
    }
    h.body.assign(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                  tokens.begin() + static_cast<std::ptrdiff_t>(close));
    handlers.push_back(std::move(h));
    i = close + 1;
  }
  return handlers;
}

}  // namespace torvane::setup
