/*
 * Lower-cases, classifies and trims text. ICU supplies the case mapping and the character classes,
 * while trimming decodes from both ends with decode_utf8_at and stops at the first character that
 * is not white space.
 */
#include "base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace torvane::base {

std::string lower_case(std::string_view text) {
  // ASCII text lower-cases byte for byte; only other text needs ICU.
  bool ascii = true;
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return out;
  }
  const std::string valid = lossy_utf8(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
  // Mapping the whole string at once lets ICU see the neighbours of a letter, which the final
  // sigma depends on.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_digit(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const DecodedCodePoint d = decode_utf8_at(text, start);
    if (!d.valid || !is_white_space(d.code_point)) break;
    start += d.length;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last sequence: at most three
    // continuation bytes before it.
    std::size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const DecodedCodePoint d = decode_utf8_at(text, lead);
    // The length test catches a stray continuation byte: for a space followed by 80, lead steps
    // back to the space, which decodes with length 1 and does not reach end, so the byte is kept.
    if (!d.valid || lead + d.length != end || !is_white_space(d.code_point)) break;
    end = lead;
  }
  // The result is a view into the caller's buffer, empty when all of the text is white space.
  return text.substr(start, end - start);
}

}  // namespace torvane::base
