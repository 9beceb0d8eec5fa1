// Unicode text services over UTF-8: full lower-casing of a whole text (root
// locale, context rules such as the final sigma included), the letter and
// digit classes, and the White_Space set with trimming by it.
#pragma once

#include <string>
#include <string_view>

namespace torvane::base {

// The full lower-case mapping of the whole text in the root locale: one
// character may become several (U+0130 gives "i" and U+0307) and a capital
// sigma at the end of a word becomes the final sigma. Ill-formed UTF-8 is
// first replaced as lossy_utf8 does.
std::string lower_case(std::string_view text);

// Letters: the Alphabetic property (letters of every script, letter numbers,
// and the marks that are part of letters).
bool is_letter(char32_t c);

// Digits and other numeric characters: general category N (Nd, Nl, No), so
// Arabic-Indic digits, Roman numerals and superscripts count.
bool is_digit(char32_t c);

inline bool is_letter_or_digit(char32_t c) { return is_letter(c) || is_digit(c); }

// The White_Space property: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. The zero-width
// space U+200B is not white space.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without the White_Space characters at both ends. An ill-formed
// byte is content, not white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace torvane::base
