/*
 * Checks the UTF-8 functions against each other and against byte strings written out by hand.
 * Ill-formed input goes both through CodePoints and through lossy_utf8, and the two must agree on
 * where each U+FFFD stands. Validation is compared with a table of offsets and then with a slow
 * reference decoder inside the test. append_utf8 builds the expected text in several tests, so a
 * change to it can move their results as well as its own.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace torvane::base {
namespace {

// Collects one element per well-formed sequence and one U+FFFD per ill-formed subpart, so a
// comparison also catches a wrong number of replacements.
std::u32string decoded(std::string_view text) {
  std::u32string out;
  for (char32_t c : CodePoints(text)) out.push_back(c);
  return out;
}

// Taking the bytes as numbers keeps a hex escape from swallowing the character after it: in a
// literal, \x80 followed by the letter c would be read as one longer escape.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// The examples of the Unicode Standard (chapter 3, "U+FFFD Substitution of
// Maximal Subparts") and its tables of non-shortest forms, surrogates, other
// ill-formed and truncated sequences.
TEST(Utf8, LossyDecodingFollowsUnicodesExamples) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  const char32_t R = replacement_character;
  // In the first case F1 80 80 is a four-byte sequence cut off by E1, so its three bytes give one
  // R; E1 80 gives the second and C2 the third. The later 80 BF gives two, since a stray
  // continuation byte stands alone. In the second case E0 does not allow 80 after it, so E0, 80
  // and BF are replaced one by one.
  const Case cases[] = {
      {bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
       {U'a', R, R, R, U'b', R, U'c', R, R, U'd'}},
      {bytes({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}), {R, R, R, R, R, R, R, R, U'A'}},
      {bytes({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}), {R, R, R, R, R, R, R, R, U'A'}},
      {bytes({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}), {R, R, R, R, R, U'A', R, R, U'B'}},
      {bytes({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}), {R, R, R, R, U'A'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.in), c.out);
    std::string expected_text;
    // Encoding the expected code points gives the text that lossy_utf8 must return, so iteration
    // and whole-text replacement are held to the same table.
    for (char32_t cp : c.out) append_utf8(expected_text, cp);
    EXPECT_EQ(lossy_utf8(c.in), expected_text);
    EXPECT_FALSE(is_valid_utf8(c.in));
  }
}

TEST(Utf8, ValidationFindsTheFirstBadByte) {
  struct Case {
    std::string text;
    std::size_t first_bad;
  };
  constexpr auto npos = std::string_view::npos;
  // The offsets 8 and 16 put the bad byte right after one or two full eight-byte words, where the
  // ASCII scan hands over to the decoder. A truncated sequence is reported at its lead byte, not
  // at the end of the text: "x\xC3" gives 1.
  const Case cases[] = {
      {"", npos},
      {"plain ASCII text that is long enough for the word loop", npos},
      {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", npos},  // ß € 😀 U+10FFFF
      {bytes({0xEF, 0xBB, 0xBF}), npos},                                          // BOM is a code point
      {"abc\xC0\x80", 3},                                                         // overlong NUL
      {"abcdefgh\xC1\xBF", 8},                                                    // overlong 7F
      {"\xE0\x9F\xBF", 0},                                                        // overlong 3-byte
      {"\xF0\x8F\xBF\xBF", 0},                                                    // overlong 4-byte
      {"ok \xED\xA0\x80", 3},                                                     // high surrogate
      {"\xED\xBF\xBF", 0},                                                        // low surrogate
      {"\xED\x9F\xBF", npos},                                                     // U+D7FF
      {"\xF4\x90\x80\x80", 0},                                                    // U+110000
      {"\xF5\x80\x80\x80", 0},
      {"abcdefghijklmnop\x80", 16},                                               // stray continuation
      {"\xE2\x82", 0},                                                            // truncated at the end
      {"\xF0\x9F\x98", 0},
      {"x\xC3", 1},
  };
  // PrintToString shows bytes that are not printable as escapes, so a failing case can be told
  // from its message.
  for (const auto& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.first_bad) << ::testing::PrintToString(c.text);
}

// Checks the decoder against its definition: a sequence is well formed when
// decoding its bit pattern and encoding the value back gives the same bytes
// and the value is a scalar value. Every string of up to three bytes whose
// first byte can lead a multi-byte sequence is tried.
TEST(Utf8, AgreesWithEncodingOnEveryShortSequence) {
  // Uses only the bit patterns and no table of allowed second bytes, so it does not share the
  // decoder's way of reaching a verdict.
  auto reference_valid = [](const unsigned char* p, std::size_t n) {
    std::size_t pos = 0;
    while (pos < n) {
      const unsigned b = p[pos];
      std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0 || pos + len > n) return false;
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
      // 0x07 for four.
      char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
      for (std::size_t i = 1; i < len; ++i) {
        if ((p[pos + i] & 0xC0) != 0x80) return false;
        cp = cp << 6 | (p[pos + i] & 0x3F);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      std::string again;
      append_utf8(again, cp);
      // This comparison is what refuses overlong forms. C0 80 decodes to 0, which encodes as the
      // single byte 00, and that differs from the two bytes read.
      if (again != std::string_view(reinterpret_cast<const char*>(p + pos), len)) return false;
      pos += len;
    }
    return true;
  };
  // Counted and asserted once at the end, because the loops try 64 * 65536 = 4,194,304 three-byte
  // strings.
  std::size_t mismatches = 0;
  unsigned char buf[3];
  for (unsigned a = 0xC0; a <= 0xFF; ++a) {
    for (unsigned b = 0; b <= 0xFF; ++b) {
      for (unsigned c = 0; c <= 0xFF; ++c) {
        buf[0] = static_cast<unsigned char>(a);
        buf[1] = static_cast<unsigned char>(b);
        buf[2] = static_cast<unsigned char>(c);
        const std::string_view s(reinterpret_cast<const char*>(buf), 3);
        if (is_valid_utf8(s) != reference_valid(buf, 3)) ++mismatches;
        // The two-byte prefix does not depend on c, so it is tried once for each pair of a and b.
        if (c == 0 && is_valid_utf8(s.substr(0, 2)) != reference_valid(buf, 2)) ++mismatches;
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  std::string all;
  std::u32string values;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // append_utf8 would write U+FFFD for a surrogate, and the decoded text would then no longer
    // equal the list of values.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    append_utf8(all, c);
    values.push_back(c);
  }
  // All 1,112,064 values stand in one string without separators, so a wrong length for one
  // sequence would also upset what follows it.
  EXPECT_TRUE(is_valid_utf8(all));
  EXPECT_EQ(decoded(all), values);
  EXPECT_EQ(lossy_utf8(all), all);

  // One value from the surrogate range and the first one above U+10FFFF each become the three
  // bytes EF BF BD.
  std::string surrogate;
  append_utf8(surrogate, 0xD800);
  append_utf8(surrogate, 0x110000);
  EXPECT_EQ(surrogate, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, IterationGivesOffsetsAndValidity) {
  const std::string text = "a\xC3\xA9\xFF\xE2\x82\xAC";  // a é <bad> €
  std::vector<std::size_t> offsets;
  std::vector<bool> valid;
  // begin() and end() come from different temporary CodePoints objects. This works because an
  // iterator holds its own view of the text and equality compares positions only; the text itself
  // must outlive the loop.
  for (auto it = CodePoints(text).begin(); it != CodePoints(text).end(); ++it) {
    offsets.push_back(it.offset());
    valid.push_back(it.valid());
  }
  // The two bytes of é put the bad byte at 3, and that byte takes one place, so the euro sign
  // starts at 4.
  EXPECT_EQ(offsets, (std::vector<std::size_t>{0, 1, 3, 4}));
  EXPECT_EQ(valid, (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(decoded(text), (std::u32string{U'a', U'\u00E9', replacement_character, U'\u20AC'}));
  EXPECT_TRUE(decoded("").empty());
}

}  // namespace
}  // namespace torvane::base
