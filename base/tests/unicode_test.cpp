#include "base/unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace torvane::base {
namespace {

TEST(Unicode, LowerCaseIsFullAndContextual) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Mild Steel 6MM", "mild steel 6mm"},
      {"", ""},
      {"ÉCOLE ÀÇÑ", "école àçñ"},
      {"STRASSE Straße", "strasse straße"},
      {"\u0130STANBUL", "i\u0307stanbul"},                 // full mapping: two code points
      {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος."},                        // final sigma at each word's end
      {"ΣΑ Σ", "σα σ"},                                    // a lone sigma is not final
      {"ДЮРАЛЬ", "дюраль"},
      {"ǅ", "ǆ"},                                          // title-case digraph
      {"A\xFF" "B", "a\uFFFD" "b"},                        // ill-formed byte replaced
  };
  for (const auto& c : cases) EXPECT_EQ(lower_case(c.in), c.out) << c.in;
}

TEST(Unicode, LetterAndDigitClasses) {
  for (char32_t c : {U'a', U'Z', U'é', U'ß', U'Ж', U'ع', U'中', U'ǅ', U'Ⅻ'}) EXPECT_TRUE(is_letter(c)) << unsigned(c);
  for (char32_t c : {U'0', U' ', U'-', U'_', U'.', U'€', U'\u0301', U'\u200B'}) EXPECT_FALSE(is_letter(c)) << unsigned(c);
  for (char32_t c : {U'0', U'9', U'٣', U'५', U'²', U'Ⅻ', U'½'}) EXPECT_TRUE(is_digit(c)) << unsigned(c);
  for (char32_t c : {U'a', U'-', U' ', U'x', U'€'}) EXPECT_FALSE(is_digit(c)) << unsigned(c);
  EXPECT_TRUE(is_letter_or_digit(U'é'));
  EXPECT_TRUE(is_letter_or_digit(U'7'));
  EXPECT_FALSE(is_letter_or_digit(U'#'));
}

// The built-in table must be exactly ICU's White_Space property.
TEST(Unicode, WhiteSpaceTableIsTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c)))) << unsigned(c);
  }
}

TEST(Unicode, TrimRemovesWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"  machine \t\n", "machine"},
      {"\u3000\u00A0name\u2028\u0085", "name"},
      {"\u200Bname\u200B", "\u200Bname\u200B"},  // zero-width space is content
      {" a b ", "a b"},
      {" \t\r\n\u2000\u200A ", ""},
      {"", ""},
      {" \xFF ", "\xFF"},
      {"\xA0 x", "\xA0 x"},                      // a stray continuation byte is content
      {"x \xE3\x80", "x \xE3\x80"},              // a cut-short U+3000 is content
      {"é ", "é"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace torvane::base
