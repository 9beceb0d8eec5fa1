// The strict pull reader over JSON text: one token at a time, line and column
// on every error, each number's lexeme kept (integer or float), \u escapes
// with surrogate pairs, nesting limited to 127 levels (checked before
// descending), and nothing but whitespace after the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace torvane::base::json {

// Arrays and objects nest at most this deep; one more level fails the read.
inline constexpr int max_depth = 127;

// A number as its lexeme gave it: a whole number without fraction or
// exponent that fits 64 bits, or else a floating value ("7.0", "7e0", and
// integers beyond 64 bits). "-0" counts as the floating value -0.0.
struct Number {
  enum class Form : std::uint8_t { unsigned_int, negative_int, floating };
  Form form = Form::unsigned_int;
  std::uint64_t u = 0;  // unsigned_int
  std::int64_t i = 0;   // negative_int
  double d = 0;         // always: the value as the nearest double

  // "integer `5`" or "floating point `2.5`", for messages.
  std::string found() const;
};

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // The next byte that is not whitespace (space, tab, LF, CR); 0 at the end.
  // A NUL byte in the text is a byte like any other: at_end() tells them apart.
  char peek();
  // Whether the reading position is past the last byte of the text.
  bool at_end() const { return pos_ >= text_.size(); }
  // Byte offset of the start of the last token read (value, key or bracket).
  std::size_t token_offset() const { return token_; }
  std::size_t offset() const { return pos_; }
  int depth() const { return depth_; }

  // Each reads one token after skipping whitespace; false on a fault, which
  // error() then describes.
  bool read_null();
  bool read_bool(bool& out);
  bool read_number(Number& out);
  // The string's text, escapes decoded: a view into the document when it has
  // no escapes, else into `scratch`.
  bool read_string(std::string& scratch, std::string_view& out);
  bool begin_array();
  // After begin_array: more = true when an element follows (positioned at it),
  // false after the closing bracket.
  bool next_element(bool& more);
  bool begin_object();
  // After begin_object: more = true with the key read and its colon passed.
  bool next_key(std::string& scratch, std::string_view& key, bool& more);
  bool skip_value();
  // Only whitespace may follow the document's value.
  bool finish();

  bool fail(std::string_view message, std::size_t offset);
  bool fail_here(std::string_view message) { return fail(message, token_); }
  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }
  Error take_error() { return std::move(*error_); }

 private:
  bool literal(std::string_view word);
  bool read_hex4(unsigned& out);
  bool open(char bracket);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t token_ = 0;
  int depth_ = 0;
  bool first_[max_depth + 2] = {};
  std::optional<Error> error_;
};

}  // namespace torvane::base::json
