// UTF-8 text: validation, decoding one code point at a time, lossy decoding
// that puts U+FFFD in place of each maximal ill-formed subpart (the Unicode
// Standard's recommended practice), and iteration over the code points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace torvane::base {

inline constexpr char32_t replacement_character = U'\uFFFD';

// Offset of the first byte that does not start a well-formed sequence (an
// overlong form, a surrogate, a value above U+10FFFF, a stray continuation
// byte or a sequence cut short); npos when the whole text is well formed.
std::size_t first_invalid_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return first_invalid_utf8(text) == std::string_view::npos; }

struct DecodedCodePoint {
  char32_t code_point;  // U+FFFD for an ill-formed subpart
  std::uint8_t length;  // bytes taken: 1-4; the maximal subpart's length when ill-formed
  bool valid;
};

// Decodes the code point starting at `pos` (pos < text.size()).
DecodedCodePoint decode_utf8_at(std::string_view text, std::size_t pos);

// The text with each maximal ill-formed subpart replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// Appends the UTF-8 form of a code point; surrogates and values above
// U+10FFFF are appended as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The code points of a text, decoded as lossy_utf8 does:
//   for (char32_t c : CodePoints(text)) ...
class CodePoints {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = char32_t;

    iterator() = default;
    iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { decode(); }

    char32_t operator*() const { return current_.code_point; }
    // Byte offset of the current code point, and whether it was well formed.
    std::size_t offset() const { return pos_; }
    bool valid() const { return current_.valid; }

    iterator& operator++() {
      pos_ += current_.length;
      decode();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const iterator& a, const iterator& b) { return a.pos_ == b.pos_; }

   private:
    void decode() {
      if (pos_ >= text_.size()) return;
      const auto b = static_cast<unsigned char>(text_[pos_]);
      current_ = b < 0x80 ? DecodedCodePoint{b, 1, true} : decode_utf8_at(text_, pos_);
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    DecodedCodePoint current_{0, 0, true};
  };

  explicit CodePoints(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

}  // namespace torvane::base
