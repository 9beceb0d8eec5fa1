// Text DXF: the group-code/value pairs of a text file (CRLF or LF), and the
// decoding of its strings: byte-order marks, UTF-8 for R2007 and later, the
// $DWGCODEPAGE code page (through iconv) for older files, \U+XXXX escapes.
#pragma once

#include <cstddef>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/dxf_group.hpp"

namespace torvane::io {

class DxfPrescan;

// The lines of a text: each ends at "\n", one "\r" before it is dropped; a
// last line without "\n" counts. The newlines are found 64 bytes at a time,
// one bit each, so short lines cost a bit scan rather than a call.
class DxfLineSplitter {
 public:
  explicit DxfLineSplitter(std::string_view text);
  // The next line; false at the end of the text.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    if (mask_ == 0) return next_across(line);
    // The line ends in this block: its start lies in it too.
    const auto offset = static_cast<std::size_t>(std::countr_zero(mask_));
    mask_ &= mask_ - 1;
    ascii_ = high_ == 0 || !high_between(pos_ - block_, offset);
    const char* start = text_.data() + pos_;
    std::size_t length = block_ + offset - pos_;
    pos_ = block_ + offset + 1;
    if (length > 0 && start[length - 1] == '\r') --length;
    line = std::string_view(start, length);
    return true;
  }
  // Whether the line last handed out holds only ASCII bytes, found with its
  // newline, so that a UTF-8 repair is needed only where this is false.
  bool ascii() const { return ascii_; }
  std::size_t size() const { return text_.size(); }

 private:
  void load_block();
  // A line that runs past the block, or the last line without a newline.
  bool next_across(std::string_view& line);
  // Whether the block's bytes from `from` up to `to` (offsets in it) hold
  // a byte beyond ASCII.
  bool high_between(std::size_t from, std::size_t to) const;
  std::string_view text_;
  std::size_t pos_ = 0;     // where the next line starts
  std::size_t block_ = 0;   // start of the 64-byte block `mask_` covers
  std::uint64_t mask_ = 0;  // newlines of that block not yet handed out
  std::uint64_t high_ = 0;  // its bytes beyond ASCII
  bool ascii_ = true;
};

// Pull reader over the pairs of a text DXF. Lines end at "\n", one "\r"
// before it is dropped; codes are decimal integers (blanks and a "+" allowed).
// With a prescan, every pair the reader meets goes to it as read, so the
// raw passes need no reading of their own; drain() hands it the pairs that
// follow the point where the reader stopped.
class DxfTextReader {
 public:
  explicit DxfTextReader(std::string_view text, DxfPrescan* prescan = nullptr)
      : lines_(text), prescan_(prescan) {}
  // The next pair; false at the end of the text or on an error.
  bool next(DxfGroup& group);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  static std::string where(const DxfGroup& group);
  // Feeds the rest of the text to the prescan, whatever it holds.
  void drain();
  std::size_t size_hint() const { return lines_.size(); }

 private:
  bool next_line(std::string_view& line, bool& ascii);
  DxfLineSplitter lines_;
  DxfPrescan* prescan_;
  std::size_t line_ = 0;
  std::string error_;
};

// Encoding of the text of a DXF file without BOM is decided by its header.
enum class DxfBom { None, Utf8, Utf16Le, Utf16Be };
DxfBom detect_dxf_bom(std::string_view bytes);

// UTF-16 (after its BOM) to UTF-8; unpaired surrogates and an odd last byte
// become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

// UTF-8 with every invalid sequence replaced by U+FFFD (maximal subparts).
// Returns nothing when the text is valid, so callers copy only when needed.
std::optional<std::string> replace_invalid_utf8(std::string_view bytes);

// Turns "\U+XXXX" escapes (four hex digits) into the characters they name.
std::string decode_dxf_unicode_escapes(std::string_view text);

// Decodes the raw strings of one file. Starts as windows-1252 (or UTF-8 when
// a BOM fixed it) and follows $ACADVER and $DWGCODEPAGE as the header gives
// them.
class DxfTextDecoder {
 public:
  DxfTextDecoder();
  ~DxfTextDecoder();
  DxfTextDecoder(const DxfTextDecoder&) = delete;
  DxfTextDecoder& operator=(const DxfTextDecoder&) = delete;

  void fix_utf8() { fixed_utf8_ = true; }
  void set_version(std::string_view acadver);
  void set_code_page(std::string_view dwgcodepage);
  // The iconv name in use when the text is not UTF-8 ("CP1252", ...).
  std::string_view code_page() const { return code_page_; }
  bool utf8() const { return fixed_utf8_ || version_utf8_; }

  // Raw bytes of a string value to UTF-8, \U+XXXX escapes decoded.
  std::string decode(std::string_view raw);

 private:
  std::string from_code_page(std::string_view raw);
  bool fixed_utf8_ = false;
  bool version_utf8_ = false;
  std::string code_page_ = "CP1252";
  struct Iconv;
  std::unique_ptr<Iconv> iconv_;
};

// The iconv name of a $DWGCODEPAGE value; windows-1252 for unknown ones.
std::string dxf_code_page_charset(std::string_view dwgcodepage);

}  // namespace torvane::io
