/*
 * Parses JSON text on demand, without building a tree. Each call skips whitespace, consumes one
 * token at pos_ and leaves its start in token_ for error messages. Open containers are tracked by
 * depth_, with a flag per level in first_ that tells whether a comma is due. The first failure is
 * stored with its line and column, and later ones do not replace it. After next_element() or
 * next_key() reports more, the caller must read or skip that value before calling it again.
 */
#include "base/json/text_reader.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "base/json/escape.hpp"
#include "base/utf8.hpp"
#include "base/json/messages.hpp"

namespace torvane::base::json {

std::string Number::found() const {
  switch (form) {
    case Form::unsigned_int: return msg::found_unsigned(u);
    case Form::negative_int: return msg::found_signed(i);
    case Form::floating: break;
  }
  return msg::found_float(d);
}

namespace {
// Just the four characters JSON allows; std::isspace would also accept vertical tab and form feed.
bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Leaves the character unconsumed, so it can be called repeatedly. A result of '\0' may be the end
// or a NUL byte in the text, which is why callers check at_end() before choosing a message.
char TextReader::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  token_ = pos_;
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool TextReader::fail(std::string_view message, std::size_t offset) {
  if (error_) return false;
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i)
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  error_ = Error{std::string(message) + msg::at_position(line, offset - line_start + 1)};
  return false;
}

// Stops at the first byte that differs, so "nulx" fails at the x and "nul" as an unexpected end.
// What follows the word is left for the next call.
bool TextReader::literal(std::string_view word) {
  for (char w : word) {
    if (pos_ >= text_.size()) return fail(msg::eof_value, pos_);
    if (text_[pos_] != w) return fail(msg::expected_ident, pos_);
    ++pos_;
  }
  return true;
}

bool TextReader::read_null() {
  char c = peek();
  token_ = pos_;
  if (c != 'n') return fail(!at_end() ? msg::expected_value : msg::eof_value, pos_);
  return literal("null");
}

bool TextReader::read_bool(bool& out) {
  char c = peek();
  token_ = pos_;
  if (c == 't') {
    out = true;
    return literal("true");
  }
  if (c == 'f') {
    out = false;
    return literal("false");
  }
  return fail(!at_end() ? msg::expected_value : msg::eof_value, pos_);
}

bool TextReader::read_number(Number& out) {
  char c = peek();
  token_ = pos_;
  std::size_t start = pos_;
  bool negative = false;
  if (c == '-') {
    negative = true;
    ++pos_;
  }
  auto at = [&]() { return pos_ < text_.size() ? text_[pos_] : '\0'; };
  // A lone "-" at the end of the text is an invalid number, while a text with nothing left is an
  // unexpected end.
  if (!is_digit(at())) return fail(!at_end() || negative ? msg::invalid_number : msg::eof_value, pos_);
  std::uint64_t mag = 0;
  bool overflow = false;
  if (at() == '0') {
    ++pos_;
    // JSON allows no leading zeros, so "01" fails at the 1.
    if (is_digit(at())) return fail(msg::invalid_number, pos_);
  } else {
    while (is_digit(at())) {
      unsigned d = static_cast<unsigned>(at() - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With mag
      // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX, while 6 sets the
      // flag. Scanning goes on after that to find the end of the number.
      if (mag > (UINT64_MAX - d) / 10) overflow = true;
      if (!overflow) mag = mag * 10 + d;
      ++pos_;
    }
  }
  bool is_float = false;
  if (at() == '.') {
    is_float = true;
    ++pos_;
    if (!is_digit(at())) return fail(!at_end() ? msg::invalid_number : msg::eof_value, pos_);
    while (is_digit(at())) ++pos_;
  }
  if (at() == 'e' || at() == 'E') {
    is_float = true;
    ++pos_;
    if (at() == '+' || at() == '-') ++pos_;
    if (!is_digit(at())) return fail(!at_end() ? msg::invalid_number : msg::eof_value, pos_);
    while (is_digit(at())) ++pos_;
  }
  if (!is_float && !overflow) {
    if (!negative) {
      out.form = Number::Form::unsigned_int;
      out.u = mag;
      out.d = static_cast<double>(mag);
      return true;
    }
    // Zero is left out so that "-0" falls through to the floating form, which can keep its sign.
    if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
      out.form = Number::Form::negative_int;
      // 2^63 does not fit in int64_t, so it cannot be converted and then negated like smaller
      // magnitudes.
      out.i = mag == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mag);
      out.d = static_cast<double>(out.i);
      return true;
    }
  }
  // Reached by fractions, exponents, "-0" and integers too large for 64 bits; 18446744073709551616
  // is therefore read as a double instead of being refused.
  out.form = Number::Form::floating;
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  auto r = std::from_chars(b, e, out.d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow is refused; an underflow reads as zero (or the nearest subnormal).
    bool tiny = false;
    for (const char* p = b; p < e; ++p)
      if (*p == 'e' || *p == 'E') tiny = p[1] == '-';
    if (!tiny) return fail(msg::number_out_of_range, start);
    out.d = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || r.ptr != e) {
    return fail(msg::invalid_number, start);
  }
  if (std::isinf(out.d)) return fail(msg::number_out_of_range, start);
  return true;
}

// Accepts both letter cases and builds the value from the left: "00e9" goes 0, 0, 14, then 14 * 16
// + 9 = 233.
bool TextReader::read_hex4(unsigned& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return fail(msg::eof_string, pos_);
    char c = text_[pos_];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      return fail(msg::invalid_escape, pos_);
    out = out * 16 + d;
    ++pos_;
  }
  return true;
}

// Without escapes the result is a view into the text and `scratch` is untouched; otherwise it is a
// view of `scratch`, valid until that buffer changes. Multi-byte sequences are checked as they are
// passed over, and an ill-formed one fails the read.
bool TextReader::read_string(std::string& scratch, std::string_view& out) {
  char c = peek();
  token_ = pos_;
  if (c != '"') return fail(!at_end() ? msg::expected_value : msg::eof_value, pos_);
  ++pos_;
  std::size_t run = pos_;
  bool escaped = false;
  const std::size_t n = text_.size();
  while (true) {
    // Plain ASCII runs are the common case.
    while (pos_ < n) {
      auto b = static_cast<unsigned char>(text_[pos_]);
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++pos_;
    }
    if (pos_ >= n) return fail(msg::eof_string, n);
    auto b = static_cast<unsigned char>(text_[pos_]);
    if (b == '"') {
      if (escaped) {
        scratch.append(text_.data() + run, pos_ - run);
        out = scratch;
      } else {
        out = text_.substr(run, pos_ - run);
      }
      ++pos_;
      return true;
    }
    if (b < 0x20) return fail(msg::control_character, pos_);
    if (b >= 0x80) {
      const base::DecodedCodePoint d = base::decode_utf8_at(text_, pos_);
      if (!d.valid) return fail(msg::invalid_utf8, pos_);
      pos_ += d.length;
      continue;
    }
    // A backslash escape.
    if (!escaped) {
      // Cleared at the first escape only, as later ones add to it. For "a\tb" the run "a" is
      // copied, the tab is added, a new run starts at b, and the closing quote copies that run.
      scratch.clear();
      escaped = true;
    }
    scratch.append(text_.data() + run, pos_ - run);
    ++pos_;
    if (pos_ >= n) return fail(msg::eof_string, n);
    char e = text_[pos_++];
    switch (e) {
      case '"': scratch += '"'; break;
      case '\\': scratch += '\\'; break;
      case '/': scratch += '/'; break;
      case 'b': scratch += '\b'; break;
      case 'f': scratch += '\f'; break;
      case 'n': scratch += '\n'; break;
      case 'r': scratch += '\r'; break;
      case 't': scratch += '\t'; break;
      case 'u': {
        // Offset of the backslash, so surrogate errors point at the start of the escape.
        std::size_t at = pos_ - 2;
        unsigned cp;
        if (!read_hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(msg::invalid_unicode_code_point, at);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            // Tells a text that breaks off where the second escape could still follow from one
            // that goes on with something else.
            if (pos_ >= n || (pos_ + 1 >= n && text_[pos_] == '\\')) return fail(msg::eof_string, n);
            return fail(msg::lone_surrogate, at);
          }
          pos_ += 2;
          unsigned low;
          if (!read_hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail(msg::invalid_unicode_code_point, at);
          // Joins the two halves of a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) +
          // 0x200 = 0x1F600.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        base::append_utf8(scratch, static_cast<char32_t>(cp));
        break;
      }
      default: return fail(msg::invalid_escape, pos_ - 1);
    }
    run = pos_;
  }
}

bool TextReader::open(char bracket) {
  char c = peek();
  token_ = pos_;
  if (c != bracket) return fail(!at_end() ? msg::expected_value : msg::eof_value, pos_);
  if (depth_ >= max_depth) return fail(msg::recursion_limit, pos_);
  ++pos_;
  ++depth_;
  // Levels are reused by sibling containers, so the flag is set again at each opening. The check
  // above keeps the index at max_depth or below.
  first_[depth_] = true;
  return true;
}

bool TextReader::begin_array() { return open('['); }
bool TextReader::begin_object() { return open('{'); }

// Consumes the comma and stops in front of the element. In "[1,2]" the first call finds no comma
// due, the second takes the comma, and the third takes the bracket and closes the level. In "[,1]"
// the stray comma is left for the value read to refuse.
bool TextReader::next_element(bool& more) {
  char c = peek();
  if (c == ']') {
    token_ = pos_;
    ++pos_;
    --depth_;
    more = false;
    return true;
  }
  if (!first_[depth_]) {
    if (c != ',') return fail(!at_end() ? msg::expected_list_comma : msg::eof_list, pos_);
    ++pos_;
    c = peek();
    if (c == ']') return fail(msg::trailing_comma, pos_);
  }
  if (at_end()) return fail(msg::eof_list, pos_);
  first_[depth_] = false;
  token_ = pos_;
  more = true;
  return true;
}

bool TextReader::next_key(std::string& scratch, std::string_view& key, bool& more) {
  char c = peek();
  if (c == '}') {
    token_ = pos_;
    ++pos_;
    --depth_;
    more = false;
    return true;
  }
  if (!first_[depth_]) {
    if (c != ',') return fail(!at_end() ? msg::expected_object_comma : msg::eof_object, pos_);
    ++pos_;
    c = peek();
    if (c == '}') return fail(msg::trailing_comma, pos_);
  }
  if (c != '"') return fail(!at_end() ? msg::key_must_be_string : msg::eof_object, pos_);
  first_[depth_] = false;
  if (!read_string(scratch, key)) return false;
  // peek() moves token_ to the colon, so the key's offset is saved and put back below. A failure
  // raised right after this call then points at the key.
  std::size_t key_at = token_;
  c = peek();
  if (c != ':') return fail(!at_end() ? msg::expected_colon : msg::eof_object, pos_);
  ++pos_;
  token_ = key_at;
  more = true;
  return true;
}

// Reads the value in full and drops it, so skipped text must still be valid: 1e999 fails here too.
// Recursion is bounded because open() refuses to go deeper than max_depth.
bool TextReader::skip_value() {
  char c = peek();
  // A local buffer, so that skipping does not disturb strings the caller still holds in its own.
  std::string scratch;
  std::string_view sv;
  bool more = false;
  switch (c) {
    case '[':
      if (!begin_array()) return false;
      while (true) {
        if (!next_element(more)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    case '{':
      if (!begin_object()) return false;
      while (true) {
        if (!next_key(scratch, sv, more)) return false;
        if (!more) return true;
        if (!skip_value()) return false;
      }
    case '"': return read_string(scratch, sv);
    case 't':
    case 'f': {
      bool b;
      return read_bool(b);
    }
    case 'n': return read_null();
    case '\0': return fail(at_end() ? msg::eof_value : msg::expected_value, pos_);
    default: {
      if (c == '-' || is_digit(c)) {
        Number num;
        return read_number(num);
      }
      return fail(msg::expected_value, pos_);
    }
  }
}

bool TextReader::finish() {
  peek();
  // Tests at_end() and not the character from peek(), as a trailing NUL byte would look like the
  // end.
  if (!at_end()) return fail(msg::trailing_characters, pos_);
  return true;
}

}  // namespace torvane::base::json
