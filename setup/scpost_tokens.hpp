// The first stage of reading a SheetCAM post (a Lua script from outside):
// its tokens and its named functions (the handlers) with their bodies. The
// script is only read as data here, never run; the tokenizer knows just
// enough of the syntax to find names, strings, numbers and punctuation and
// to skip comments, and it never rejects a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::setup {

enum class ScpostTokenKind : std::uint8_t {
  Name,    // identifiers and keywords alike
  String,  // the contents, quotes or brackets removed, escapes resolved
  Number,  // as written: 0.001, 1e, 0x1F, 3.2.1
  Symbol,  // one character, or one of == ~= <= >= .. ::
};

struct ScpostToken {
  ScpostTokenKind kind = ScpostTokenKind::Symbol;
  std::string text;

  friend bool operator==(const ScpostToken&, const ScpostToken&) = default;
};

// One named function: the tokens after its parameter list up to, not
// including, the `end` that closes it.
struct ScpostHandler {
  std::string name;
  std::vector<ScpostToken> body;
};

// The tokens of a post text (UTF-8; an ill-formed byte reads as U+FFFD).
std::vector<ScpostToken> tokenize_scpost(std::string_view text);

// Every `function NAME` of the tokens in file order, repeated names included;
// a function without a name (stored in a variable) is passed over, and one
// defined inside a handler stays in that handler's body.
std::vector<ScpostHandler> find_scpost_handlers(std::span<const ScpostToken> tokens);

struct LongBracket {
  std::string text;  // UTF-8
  std::size_t next;  // the position after the closer, or the end
};

// The text of a long bracket from `start` up to the closer "]" + `level`
// equal signs + "]"; without a closer, up to the end.
LongBracket read_long_bracket(std::span<const char32_t> chars, std::size_t start, std::size_t level);

// Whether a token is the Name or Symbol with exactly this text.
inline bool is_name(const ScpostToken& t, std::string_view text) {
  return t.kind == ScpostTokenKind::Name && t.text == text;
}
inline bool is_symbol(const ScpostToken& t, std::string_view text) {
  return t.kind == ScpostTokenKind::Symbol && t.text == text;
}

// The block words that the depth counting of handlers and if statements
// follows: `if`, `do`, `repeat`, `function` open; `end`, `until` close.
bool opens_block(const ScpostToken& t);
bool closes_block(const ScpostToken& t);

}  // namespace torvane::setup
